#!/usr/bin/env bash
# Builds everything and runs every test: the C++ and JVM suites, the same C++ suites under
# AddressSanitizer with UndefinedBehaviorSanitizer, the thread stress test under
# ThreadSanitizer, each fuzz target for a bounded time, and the C++ suites and library check
# cross-built for 32-bit and 64-bit Arm and run under qemu-user. Installs what is missing first.
#   TAVO_FUZZ_SECONDS   how long each fuzz target runs (default 60)
set -euo pipefail
source "$(dirname "$0")/common.sh"

run_setup --tests
fuzz_seconds=${TAVO_FUZZ_SECONDS:-60}
common=(-DTAVO_BUILD_TESTS=ON)
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_BUILD_JAVA=OFF)

step() { printf '\n=== %s\n' "$*"; }
# Prints what the library check found, sizes included, for a build folder.
show_library_check() {
  ctest --test-dir "$1" -R '^library_check$' --verbose | sed -n 's/^[0-9]*: //p' | grep -E '^ |^/'
}

step "Release build: C++ and JVM tests, library check"
configure_and_build "$repo/build/test" -DCMAKE_BUILD_TYPE=Release "${common[@]}"
ctest --test-dir "$repo/build/test" --output-on-failure --parallel "$jobs"
show_library_check "$repo/build/test"

step "AddressSanitizer + UndefinedBehaviorSanitizer (with LeakSanitizer): C++ tests"
configure_and_build "$repo/build/asan" "${sanitized[@]}" "${common[@]}" -DTAVO_SANITIZE=address,undefined
ctest --test-dir "$repo/build/asan" --output-on-failure --parallel "$jobs"

step "ThreadSanitizer: stress test"
configure_and_build "$repo/build/tsan" "${sanitized[@]}" "${common[@]}" -DTAVO_SANITIZE=thread
ctest --test-dir "$repo/build/tsan" --output-on-failure -L stress

step "libFuzzer targets, ${fuzz_seconds}s each, under ASan + UBSan"
configure_and_build "$repo/build/fuzz" "${sanitized[@]}" -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DTAVO_FUZZ=ON -DTAVO_SANITIZE=address,undefined \
  -DTAVO_FUZZ_SECONDS="$fuzz_seconds"
ctest --test-dir "$repo/build/fuzz" --output-on-failure --parallel "$jobs" -L fuzz
cat "$repo"/build/fuzz/tests/fuzz/corpus/*.summary

# The host JDK's jni.h serves the Arm builds too.
jdk=$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")
for target in arm-linux-gnueabihf:armhf:tables aarch64-linux-gnu:arm64:armv8-crypto; do
  IFS=: read -r triplet arch aes_path <<<"$target"
  step "Cross build for $triplet: C++ tests under qemu-user (AES path expected: $aes_path), library check"
  configure_and_build "$repo/build/$arch" -DCMAKE_BUILD_TYPE=Release "${common[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/$triplet.cmake" \
    -DTAVO_TEST_SYSROOT="$repo/.cache/sysroots/$arch" -DTAVO_EXPECTED_AES_PATH="$aes_path" \
    -DJAVA_INCLUDE_PATH="$jdk/include" -DJAVA_INCLUDE_PATH2="$jdk/include/linux"
  ctest --test-dir "$repo/build/$arch" --output-on-failure --parallel "$jobs"
  show_library_check "$repo/build/$arch"
done
