#!/usr/bin/env bash
# Builds the app fixture (this folder) in a new build folder, offline with the tarball given, in
# one WAY, and checks that the library it built encrypts with the IV the app gave: its
# ciphertext is OpenSSL's under that IV. Each way has an IV of its own, unlike the test presets'.
#   set              the settings by set() before add_subdirectory(), RelWithDebInfo, run as on
#                    any host: Ninja, with a PATH of cmake, ninja and the toolchain's programs only;
#                    everything built, which compiles nothing that the library does not link
#   command-line     the settings by -D, Debug, from a copy of the source tree: a change to
#                    deps/mbedtls/release.txt or CHANGELOG.md configures the build again
#   foreign-settings the app's own mbedtls/aes.h folder and MBEDTLS_CONFIG_FILE, in its directory
#                    settings and its C and C++ flags; warnings that Mbed TLS's sources do not
#                    pass, as errors, in both; C++11 for its C++; built by clang
#   oldest-cmake     CMAKE is the oldest CMake that the project declares (checked), run as the
#                    Android Gradle plugin runs it: Ninja, CMAKE_LIBRARY_OUTPUT_DIRECTORY, Debug,
#                    and with the PATH of the way "set"
#   read-only        a copy of the source tree mounted read-only, with the tarball at a URL: one
#                    message of the project's that names TAVO_CACHE_DIR, then built with it set
#   armeabi-v7a-lto  the Android-shaped armeabi-v7a toolchain, LTO by CMAKE_INTERPROCEDURAL_OPTIMIZATION
#                    and by -flto in the flags, built in two build folders: the stripped libraries
#                    are the same file, and the project's library check holds on them
#   app_fixture_test.sh WAY CMAKE SOURCE_DIR TARBALL SCRATCH
set -euo pipefail
way=$1 cmake=$2 source=$3 tarball=$4 scratch=$5
fail() { echo "FAILED ($way): $*" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
build_type=RelWithDebInfo
options=()
run=()
bare_path=0
copy=0
case "$way" in
  set) iv=00112233445566778899aabbccddeeff bare_path=1
       settings=("-DAPP_IV=$iv" "-DAPP_TARBALL=$tarball") ;;
  command-line) iv=f0e1d2c3b4a5968778695a4b3c2d1e0f build_type=Debug copy=1
                settings=("-DTAVO_FIXED_IV=$iv" "-DTAVO_MBEDTLS_TARBALL=$tarball") ;;
  foreign-settings) iv=0f1e2d3c4b5a69788796a5b4c3d2e1f0
                    settings=("-DTAVO_FIXED_IV=$iv" "-DTAVO_MBEDTLS_TARBALL=$tarball" -DAPP_FOREIGN_SETTINGS=ON)
                    # clang, as the NDK's, which warns of more in Mbed TLS's sources than GCC does.
                    options=(-DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19) ;;
  oldest-cmake) iv=8899aabbccddeeff0011223344556677 build_type=Debug bare_path=1
                settings=("-DTAVO_FIXED_IV=$iv" "-DTAVO_MBEDTLS_TARBALL=$tarball")
                options=("-DCMAKE_LIBRARY_OUTPUT_DIRECTORY=$scratch/obj/x86_64")
                [ -x "$cmake" ] || fail "no $cmake: scripts/setup.sh --tests unpacks it"
                declared=$(sed -n 's/^cmake_minimum_required(VERSION \([0-9]*\.[0-9]*\).*/\1/p' "$source/CMakeLists.txt")
                version=$("$cmake" --version | sed -n 's/^cmake version //p')
                [[ "$version" == "$declared".* ]] ||
                  fail "$cmake is CMake $version, not the $declared that CMakeLists.txt declares" ;;
  read-only) iv=7766554433221100ffeeddccbbaa9988 copy=1
             settings=("-DTAVO_FIXED_IV=$iv" "-DTAVO_MBEDTLS_TARBALL=file://$tarball")
             # The build folder and the cache stay writable; the mount is this command's own.
             run=(unshare --mount -- sh -c 'mount --bind -o ro "$0" "$0" && exec "$@"' "$scratch/source") ;;
  armeabi-v7a-lto) iv=33221100776655447766554433221100
                   settings=("-DTAVO_FIXED_IV=$iv" "-DTAVO_MBEDTLS_TARBALL=$tarball")
                   options=(-G Ninja "-DCMAKE_TOOLCHAIN_FILE=$source/cmake/toolchains/android-armeabi-v7a.cmake"
                            -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -DCMAKE_C_FLAGS=-flto=thin -DCMAKE_CXX_FLAGS=-flto=thin)
                   # The tools the stage of that toolchain reads its library with (tests/CMakeLists.txt).
                   binutils=/usr/bin/arm-linux-gnueabihf
                   strip=$(command -v llvm-strip-19 llvm-strip | head -n 1)
                   options+=("-DAPP_LIBRARY_CHECK=$binutils-nm;$binutils-readelf;$strip;$binutils-objdump") ;;
  *) fail "no way '$way'" ;;
esac
key=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
text='The app fixture encrypts this text: more than one block of it.'

rm -rf "$scratch" && mkdir -p "$scratch/cache"
if [ "$copy" = 1 ]; then
  "$here/../support/copy_source.sh" "$source" "$scratch/source"
  source=$scratch/source
fi
environment=(env -u TAVO_CACHE_DIR)
if [ "$bare_path" = 1 ]; then
  # Nothing on PATH but cmake, ninja and the toolchain's programs (the compilers, and the
  # assembler, linker and archiver they run, as an NDK's bin/ holds them): no shell, no POSIX
  # tool. cmake is the program itself, found by asking it, with the libraries it needs (set-up's
  # CMake 3.18 starts from a wrapper script).
  printf 'message("${CMAKE_COMMAND}\\n$ENV{LD_LIBRARY_PATH}")\n' >"$scratch/cmake_program.cmake"
  { read -r cmake_program; read -r cmake_libraries || true; } < <("$cmake" -P "$scratch/cmake_program.cmake" 2>&1)
  bin=$scratch/bin
  mkdir -p "$bin"
  ln -s "$cmake_program" "$bin/cmake"
  for program in ninja cc c++ as ld ar ranlib; do
    ln -s "$(command -v "$program")" "$bin/$program" || fail "no $program on PATH"
  done
  cmake=$bin/cmake
  environment+=("PATH=$bin" "LD_LIBRARY_PATH=$cmake_libraries")
  # The trace shows what the project's configure runs, for the check below.
  options+=(-G Ninja --trace-expand "--trace-redirect=$scratch/trace.txt")
fi
# configure BUILD ARGS...: the fixture's configure into BUILD, output in BUILD.configure.log.
configure() {
  local build=$1
  shift
  "${run[@]}" "${environment[@]}" "$cmake" -S "$here" -B "$build" \
    "-DCMAKE_BUILD_TYPE=$build_type" "-DTAVO_SOURCE_DIR=$source" "${options[@]}" "${settings[@]}" "$@" \
    >"$build.configure.log" 2>&1 || { sed 's/^/  /' "$build.configure.log" >&2; return 1; }
}
# build BUILD TARGET LOG: builds TARGET in BUILD, output in LOG.
build() {
  "${run[@]}" "${environment[@]}" "$cmake" --build "$1" --target "$2" --parallel 4 >"$3" 2>&1 ||
    { tail -n 30 "$3" >&2; return 1; }
}
first=$scratch/build
if [ "$way" = read-only ]; then
  # Root ignores file modes, so the tree is made read-only by a mount of this command's own. A
  # chroot (a bare-system check) has no root mount to make private: the case is skipped there.
  if ! why=$(unshare --mount -- true 2>&1); then
    [[ $EUID = 0 && $why == *"propagation"* ]] ||
      fail "a read-only mount needs unshare --mount (root, as set-up is run): $why"
    echo "SKIPPED (read-only): no private mount namespace here ($why)"
    exit 77
  fi
  echo "configuring the app fixture on a read-only source tree, the cache in it"
  ! configure "$first" 2>/dev/null || fail "the configure passed, with the cache folder in a read-only tree"
  errors=$(grep -c '^CMake Error' "$first.configure.log" || true)
  [ "$errors" = 1 ] && grep -q 'cannot write there' "$first.configure.log" &&
      tr '\n' ' ' <"$first.configure.log" | grep -q 'Set *TAVO_CACHE_DIR to a folder' ||
    { sed 's/^/  /' "$first.configure.log" >&2; fail "not one message naming TAVO_CACHE_DIR ($errors errors)"; }
  settings+=("-DTAVO_CACHE_DIR=$scratch/cache")
fi
# An empty set-up cache, so that a dropped tarball setting could only be a download.
echo "configuring the app fixture ($way)"
configure "$first" || fail "configuring"
grep -qF "tarball: ${settings[1]#-D*=}" "$first.configure.log" ||
  fail "the configure did not take the tarball given: $(grep 'tarball:' "$first.configure.log")"
fingerprint=$(printf %s "$iv" | sha256sum | cut -c1-8)
grep -qF -- "-- IV fingerprint: $fingerprint" "$first.configure.log" ||
  fail "the configure did not print the IV's fingerprint $fingerprint: $(grep 'fingerprint' "$first.configure.log")"
if [ "$bare_path" = 1 ]; then
  # Hosts without /dev/null (Windows) or a shell: what the project's files run names neither.
  ran=$(awk -v tree="$source/" 'index($0, tree) == 1' "$scratch/trace.txt" |
         grep -E '^[^(]*\([0-9]+\): +execute_process\(' || true)
  [ -n "$ran" ] || fail "the trace shows nothing that the project's configure runs"
  ! grep -E '/dev/null|COMMAND +([^ ]*/)?(sh|bash|dash|cmd|cmd\.exe|powershell) ' <<<"$ran" ||
    fail "the project's configure runs the above, which needs /dev/null or a shell"
fi
# The way "set" builds everything the app's build has, as a plain `cmake --build` does: nothing
# more is compiled of the library's than what the library links.
target=app_encrypt
[ "$way" != set ] || target=all
echo "building the library and the app's caller"
build "$first" "$target" "$first.build.log" || fail "building"
if [ "$way" = set ]; then
  compiled=$(find "$first/tavo" -name '*.o' | sed 's|.*/||; s|\.o$||' | sort)
  linked=$(readelf --debug-dump=info "$first/tavo/libTavoEncryption.so" |
             awk '/DW_TAG_compile_unit/ { unit = 1 } unit && /DW_AT_name/ { sub(/.*: /, ""); sub(/.*\//, ""); print; unit = 0 }' |
             sort)
  [ -n "$linked" ] || fail "no compile unit named in the library's debug info"
  unlinked=$(comm -23 <(echo "$compiled") <(echo "$linked") | paste -sd' ')
  [ -z "$unlinked" ] || fail "the app's build compiled what the library does not link: $unlinked"
fi
if [ "$way" = oldest-cmake ]; then
  [ -f "$scratch/obj/x86_64/libTavoEncryption.so" ] || fail "no library in CMAKE_LIBRARY_OUTPUT_DIRECTORY"
fi

# app_encrypt, under the toolchain's emulator where there is one.
mapfile -t app_encrypt < <(tr ';' '\n' <"$first/app_encrypt_command" | sed '/^$/d')
built=$("${app_encrypt[@]}" "$key" "$text")
expected=$(printf '%s' "$text" | openssl enc -aes-256-cbc -K "$key" -iv "$iv" | od -An -v -tx1 | tr -d ' \n')
[ "$built" = "$expected" ] || fail "ciphertext $built, expected $expected under IV $iv"
echo "the app's library encrypts with the app's IV $iv"

if [ "$way" = command-line ]; then
  # What configure reads of the source tree beyond CMake's files: a change configures again.
  for changed in deps/mbedtls/release.txt CHANGELOG.md; do
    echo "# changed by the app fixture's test" >>"$source/$changed"
    build "$first" app_encrypt "$first.rebuild.log" || fail "building after a change to $changed"
    grep -q '^-- Configuring done' "$first.rebuild.log" ||
      fail "a change to $changed did not configure the build again"
  done
  echo "a change to release.txt or CHANGELOG.md configures the build again"
fi

if [ "$way" = armeabi-v7a-lto ]; then
  # Another app build folder: the same library, stripped as the Android Gradle plugin strips what
  # it packages. (At the same depth: where the app's build folder is inside the library's source
  # tree, as here, CMake before 3.20 gives Ninja include folders relative to it, which the debug
  # info keeps; an app's .cxx/ is outside the library's tree.)
  another=$scratch/other
  echo "building the library in another app build folder"
  configure "$another" || fail "configuring in $another"
  build "$another" TavoEncryption "$another.build.log" || fail "building in $another"
  for folder in "$first" "$another"; do
    "$strip" --strip-unneeded -o "$folder.stripped.so" "$folder/tavo/libTavoEncryption.so"
  done
  cmp "$first.stripped.so" "$another.stripped.so" ||
    fail "the stripped libraries of two app build folders differ"
  echo "two app build folders give the same stripped library"
  build "$first" library_check "$first.check.log" || fail "the library check"
  echo "the library check holds on the library the app built"
fi
