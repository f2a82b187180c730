#!/usr/bin/env bash
# Builds the library from two copies of the source tree at different paths, each into a build
# folder of its own at a different path, with the same settings, and compares the two files byte
# for byte: no path of the machine may reach the library or its build ID.
#   reproducible.sh CMAKE SOURCE_DIR SCRATCH TOOLCHAIN ARGS...
# TOOLCHAIN: the toolchain file, relative to the source tree (each copy builds with its own);
# ARGS: the configure's settings.
set -euo pipefail
cmake=$1 source=$2 scratch=$3 toolchain=$4
shift 4
fail() { echo "FAILED: $*" >&2; exit 1; }
rm -rf "$scratch"

# copy DEST: the source tree's files, as a checkout holds them.
copy() {
  mkdir -p "$1"
  if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source" && git ls-files -z --cached --others --exclude-standard) |
      tar -C "$source" --null -T - -cf - | tar -C "$1" -xf -
  else
    tar -C "$source" --exclude=./build --exclude=./.cache -cf - . | tar -C "$1" -xf -
  fi
}

# build SOURCE BUILD: the library alone, output in BUILD.log.
build() {
  local src=$1 out=$2
  mkdir -p "$out"
  shift 2
  { TAVO_CACHE_DIR=$scratch/cache "$cmake" -S "$src" -B "$out" "-DCMAKE_TOOLCHAIN_FILE=$src/$toolchain" "$@" &&
      "$cmake" --build "$out" --target TavoEncryption --parallel 4; } >"$out.log" 2>&1
}

first=$scratch/one/src second=$scratch/another/checkout/tavo-encryption
echo "copying the source tree to $first and $second"
copy "$first"
copy "$second"
echo "building the library in each"
status=0
build "$first" "$scratch/one/build" "$@" & first_build=$!
build "$second" "$scratch/another/out/of-tree" "$@" || status=$?
wait "$first_build" || status=$?
for log in "$scratch/one/build.log" "$scratch/another/out/of-tree.log"; do
  [ "$status" = 0 ] || { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
done
[ "$status" = 0 ] || fail "a build failed"

one=$scratch/one/build/libTavoEncryption.so another=$scratch/another/out/of-tree/libTavoEncryption.so
# With debug info, which names the source and build paths unless they are mapped.
grep -q '\.debug_info' "$one" || fail "the library has no debug info"
cmp "$one" "$another" || fail "the two libraries differ"
echo "identical: $(stat -c %s "$one") bytes, $(sha256sum "$one" | cut -c1-16)..."
