#!/usr/bin/env bash
# The installed package under a cross toolchain, which searches for packages only inside its
# target's root (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY, as the NDK's does): found by
# TavoEncryption_DIR, an app's program builds against it; a build for another ABI of the same
# pointer size is refused by the package's version file, not left to fail at link.
#   cross_package.sh CMAKE BUILD_DIR TOOLCHAIN OTHER_ABI_TOOLCHAIN SCRATCH
set -euo pipefail
cmake=$1 build_dir=$2 toolchain=$3 other_toolchain=$4 scratch=$5
fail() { echo "FAILED: $*" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$scratch"
prefix=$scratch/prefix
for component in Runtime Development; do
  "$cmake" --install "$build_dir" --prefix "$prefix" --component "$component" >/dev/null ||
    fail "installing $component"
done
config=$(find "$prefix" -name TavoEncryptionConfig.cmake)
[ -n "$config" ] || fail "no TavoEncryptionConfig.cmake in $prefix"
package_dir=$(dirname "$config")

# consumer TOOLCHAIN FOLDER: configures the program's project in FOLDER, output in FOLDER.log.
consumer() {
  "$cmake" -S "$here/cross_consumer" -B "$2" -G Ninja "-DCMAKE_TOOLCHAIN_FILE=$1" \
    "-DTavoEncryption_DIR=$package_dir" >"$2.log" 2>&1
}
consumer "$toolchain" "$scratch/same-abi" || { cat "$scratch/same-abi.log" >&2; fail "configuring the program for this ABI"; }
"$cmake" --build "$scratch/same-abi" >"$scratch/same-abi.build.log" 2>&1 ||
  { tail -n 20 "$scratch/same-abi.build.log" >&2; fail "building the program against the package"; }
echo "found by TavoEncryption_DIR=$package_dir, and linked, under $(basename "$toolchain")"

! consumer "$other_toolchain" "$scratch/other-abi" || fail "the package was taken for $(basename "$other_toolchain")"
grep -Eq 'version: [0-9.]+ \(for [^)]+\)' "$scratch/other-abi.log" ||
  { cat "$scratch/other-abi.log" >&2; fail "no refusal of the package's ABI"; }
echo "refused under $(basename "$other_toolchain"): $(grep -Eo 'version: [0-9.]+ \(for [^)]+\)' "$scratch/other-abi.log")"
