#!/usr/bin/env bash
# Builds the library from two copies of the source tree at different paths, each into a build
# folder of its own at a different path, the second with a copy of the compiler's folder at
# another path too (as NDKs are installed in different places), with the same settings, and
# compares the two files byte for byte, and stripped: no path of the machine may reach the
# library or its build ID.
#   reproducible.sh CMAKE SOURCE_DIR SCRATCH TOOLCHAIN "COMPILERS" STRIP ARGS...
# TOOLCHAIN: the toolchain file, relative to the source tree (each copy builds with its own);
# COMPILERS: the paths of the C and C++ compilers that the toolchain file finds on PATH;
# STRIP: strips as the Android Gradle plugin does; ARGS: the configure's settings.
set -euo pipefail
cmake=$1 source=$2 scratch=$3 toolchain=$4 compilers=$5 strip=$6
shift 6
fail() { echo "FAILED: $*" >&2; exit 1; }
rm -rf "$scratch"

# build SOURCE BUILD [PATH]: the library alone, with PATH first on PATH, output in BUILD.log.
build() {
  local src=$1 out=$2 path=${3:-}
  mkdir -p "$out"
  shift 3
  { PATH=$path${path:+:}$PATH TAVO_CACHE_DIR=$scratch/cache "$cmake" -S "$src" -B "$out" \
        "-DCMAKE_TOOLCHAIN_FILE=$src/$toolchain" "$@" &&
      "$cmake" --build "$out" --target TavoEncryption --parallel 4; } >"$out.log" 2>&1
}

first=$scratch/one/src second=$scratch/another/checkout/tavo-encryption
echo "copying the source tree to $first and $second"
"$(dirname "$0")/../support/copy_source.sh" "$source" "$first"
"$(dirname "$0")/../support/copy_source.sh" "$source" "$second"

# The compilers' folder (the one above their bin/), copied, hard-linked where it can be; the
# compilers' names on PATH lead to the copy.
compiler_bin=$scratch/another/toolchain-bin
toolchain_root=
mkdir -p "$compiler_bin"
for compiler in $compilers; do
  real=$(realpath "$compiler")
  root=$(dirname "$(dirname "$real")")
  if [ -z "$toolchain_root" ]; then
    toolchain_root=$root
    echo "copying the compiler's folder $root to $scratch/another/toolchain"
    cp -al "$root" "$scratch/another/toolchain" 2>/dev/null || cp -a "$root" "$scratch/another/toolchain"
  fi
  [ "$root" = "$toolchain_root" ] || fail "the compilers are in two folders: $toolchain_root and $root"
  ln -s "$scratch/another/toolchain/${real#"$root"/}" "$compiler_bin/$(basename "$compiler")"
done

echo "building the library in each"
status=0
build "$first" "$scratch/one/build" "" "$@" & first_build=$!
build "$second" "$scratch/another/out/of-tree" "$compiler_bin" "$@" || status=$?
wait "$first_build" || status=$?
for log in "$scratch/one/build.log" "$scratch/another/out/of-tree.log"; do
  [ "$status" = 0 ] || { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
done
[ "$status" = 0 ] || fail "a build failed"
cat "$scratch/another/out/of-tree/CMakeFiles/"*/CMakeCCompiler.cmake | grep -q "$compiler_bin/" ||
  fail "the second build did not take the copied compilers"

one=$scratch/one/build/libTavoEncryption.so another=$scratch/another/out/of-tree/libTavoEncryption.so
# With debug info, which names the source, build and toolchain paths unless they are mapped.
grep -q '\.debug_info' "$one" || fail "the library has no debug info"
cmp "$one" "$another" || fail "the two libraries differ"
"$strip" --strip-unneeded -o "$one.stripped" "$one"
"$strip" --strip-unneeded -o "$another.stripped" "$another"
cmp "$one.stripped" "$another.stripped" || fail "the two libraries differ once stripped"
echo "identical: $(stat -c %s "$one") bytes, $(sha256sum "$one" | cut -c1-16)...;" \
     "stripped $(stat -c %s "$one.stripped") bytes, $(sha256sum "$one.stripped" | cut -c1-16)..."
