#!/usr/bin/env bash
# Builds the app fixture (this folder) in a new build folder, offline with the tarball given, in
# one WAY, and checks that the library it built encrypts with the IV the app gave: its
# ciphertext is OpenSSL's under that IV. Each way has an IV of its own, unlike the test presets'.
#   set              the settings by set() before add_subdirectory(), RelWithDebInfo
#   command-line     the settings by -D, Debug
#   foreign-settings the app's own mbedtls/aes.h folder and MBEDTLS_CONFIG_FILE, under -Werror
#   oldest-cmake     CMAKE is the oldest CMake that the project declares (checked), run as the
#                    Android Gradle plugin runs it: Ninja, CMAKE_LIBRARY_OUTPUT_DIRECTORY, Debug
#   read-only        a copy of the source tree mounted read-only, with the tarball at a URL: one
#                    message of the project's that names TAVO_CACHE_DIR, then built with it set
#   app_fixture_test.sh WAY CMAKE SOURCE_DIR TARBALL SCRATCH
set -euo pipefail
way=$1 cmake=$2 source=$3 tarball=$4 scratch=$5
fail() { echo "FAILED ($way): $*" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
build_type=RelWithDebInfo
options=()
run=()
case "$way" in
  set) iv=00112233445566778899aabbccddeeff
       settings=("-DAPP_IV=$iv" "-DAPP_TARBALL=$tarball") ;;
  command-line) iv=f0e1d2c3b4a5968778695a4b3c2d1e0f build_type=Debug
                settings=("-DTAVO_FIXED_IV=$iv" "-DTAVO_MBEDTLS_TARBALL=$tarball") ;;
  foreign-settings) iv=0f1e2d3c4b5a69788796a5b4c3d2e1f0
                    settings=("-DTAVO_FIXED_IV=$iv" "-DTAVO_MBEDTLS_TARBALL=$tarball" -DAPP_FOREIGN_SETTINGS=ON) ;;
  oldest-cmake) iv=8899aabbccddeeff0011223344556677 build_type=Debug
                settings=("-DTAVO_FIXED_IV=$iv" "-DTAVO_MBEDTLS_TARBALL=$tarball")
                options=(-G Ninja "-DCMAKE_LIBRARY_OUTPUT_DIRECTORY=$scratch/obj/x86_64")
                [ -x "$cmake" ] || fail "no $cmake: scripts/setup.sh --tests unpacks it"
                declared=$(sed -n 's/^cmake_minimum_required(VERSION \([0-9]*\.[0-9]*\).*/\1/p' "$source/CMakeLists.txt")
                version=$("$cmake" --version | sed -n 's/^cmake version //p')
                [[ "$version" == "$declared".* ]] ||
                  fail "$cmake is CMake $version, not the $declared that CMakeLists.txt declares" ;;
  read-only) iv=7766554433221100ffeeddccbbaa9988
             settings=("-DTAVO_FIXED_IV=$iv" "-DTAVO_MBEDTLS_TARBALL=file://$tarball")
             # The build folder and the cache stay writable; the mount is this command's own.
             run=(unshare --mount -- sh -c 'mount --bind -o ro "$0" "$0" && exec "$@"' "$scratch/source") ;;
  *) fail "no way '$way'" ;;
esac
key=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
text='The app fixture encrypts this text: more than one block of it.'

rm -rf "$scratch" && mkdir -p "$scratch/cache"
# configure ARGS...: the fixture's configure, output in SCRATCH/configure.log.
configure() {
  "${run[@]}" env -u TAVO_CACHE_DIR "$cmake" -S "$here" -B "$scratch/build" \
    "-DCMAKE_BUILD_TYPE=$build_type" "-DTAVO_SOURCE_DIR=$source" "${options[@]}" "${settings[@]}" "$@" \
    >"$scratch/configure.log" 2>&1
}
if [ "$way" = read-only ]; then
  # Root ignores file modes, so the tree is made read-only by a mount of this command's own. A
  # chroot (a bare-system check) has no root mount to make private: the case is skipped there.
  if ! why=$(unshare --mount -- true 2>&1); then
    [[ $EUID = 0 && $why == *"propagation"* ]] ||
      fail "a read-only mount needs unshare --mount (root, as set-up is run): $why"
    echo "SKIPPED (read-only): no private mount namespace here ($why)"
    exit 77
  fi
  "$here/../support/copy_source.sh" "$source" "$scratch/source"
  source=$scratch/source
  echo "configuring the app fixture on a read-only source tree, the cache in it"
  ! configure || fail "the configure passed, with the cache folder in a read-only tree"
  errors=$(grep -c '^CMake Error' "$scratch/configure.log" || true)
  [ "$errors" = 1 ] && grep -q 'cannot write there' "$scratch/configure.log" &&
      tr '\n' ' ' <"$scratch/configure.log" | grep -q 'Set *TAVO_CACHE_DIR to a folder' ||
    { sed 's/^/  /' "$scratch/configure.log" >&2; fail "not one message naming TAVO_CACHE_DIR ($errors errors)"; }
  settings+=("-DTAVO_CACHE_DIR=$scratch/cache")
fi
# An empty set-up cache, so that a dropped tarball setting could only be a download.
echo "configuring the app fixture ($way)"
configure || { sed 's/^/  /' "$scratch/configure.log" >&2; fail "configuring"; }
grep -qF "tarball: ${settings[1]#-D*=}" "$scratch/configure.log" ||
  fail "the configure did not take the tarball given: $(grep 'tarball:' "$scratch/configure.log")"
echo "building the library and the app's caller"
"${run[@]}" "$cmake" --build "$scratch/build" --target app_encrypt --parallel 4 >"$scratch/build.log" 2>&1 ||
  { tail -n 30 "$scratch/build.log" >&2; fail "building"; }
if [ "$way" = oldest-cmake ]; then
  [ -f "$scratch/obj/x86_64/libTavoEncryption.so" ] || fail "no library in CMAKE_LIBRARY_OUTPUT_DIRECTORY"
fi

built=$("$scratch/build/app_encrypt" "$key" "$text")
expected=$(printf '%s' "$text" | openssl enc -aes-256-cbc -K "$key" -iv "$iv" | od -An -v -tx1 | tr -d ' \n')
[ "$built" = "$expected" ] || fail "ciphertext $built, expected $expected under IV $iv"
echo "the app's library encrypts with the app's IV $iv"
