#!/usr/bin/env bash
# Builds everything and runs every test, in stages: the C++ and JVM suites with the library
# check; the C++ suites under AddressSanitizer with UndefinedBehaviorSanitizer; the thread
# stress test under ThreadSanitizer; each fuzz target for a bounded time; the C++ suites and the
# library check cross-built for 32-bit Arm (one library, run under qemu-arm on three CPU models;
# once more built by clang, the Android NDK's compiler)
# and for 64-bit Arm. Installs what is missing first.
#
# Each stage's output goes to build/logs/STAGE.log; the console gets one line as a stage starts
# and one as it ends, and a summary. The first failing stage ends the run: its log's end is
# shown, and the stages after it are reported as not run.
#   TAVO_FUZZ_SECONDS   how long each fuzz target runs (default 60)
set -euo pipefail
source "$(dirname "$0")/common.sh"

fuzz_seconds=${TAVO_FUZZ_SECONDS:-60}
common=(-DTAVO_BUILD_TESTS=ON)
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_BUILD_JAVA=OFF)
log_dir=$repo/build/logs
rm -rf "$log_dir" && mkdir -p "$log_dir"

# Stages: NAME|what it runs|how long it takes, roughly (cold, on a machine of a few cores).
stages=(
  "setup|Debian packages, the Mbed TLS tarball, OpenSSL for Arm|seconds; minutes on a fresh machine"
  "host|Release build: C++ and JVM tests, library check|about 1 min cold"
  "asan|AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer: C++ tests|about 1 min cold"
  "tsan|ThreadSanitizer: stress test|about 1 min cold"
  "fuzz|libFuzzer targets, ${fuzz_seconds} s each in parallel, under ASan + UBSan|about $((fuzz_seconds + 40)) s"
  "armhf-cortex-a9|32-bit Arm build; C++ tests under qemu-arm on cortex-a9 (ARMv7, AES code: tables)|about 1 min cold"
  "armhf-cortex-a15|the same library on cortex-a15 (ARMv7, AES code: tables)|about 15 s"
  "armhf-max|the same library on max (ARMv8 in AArch32, AES code: armv8-crypto)|about 15 s"
  "armhf-clang|32-bit Arm built by clang, the Android NDK's compiler; C++ tests on cortex-a9 and max|about 1 min cold"
  "arm64-max|64-bit Arm build; C++ tests under qemu-aarch64 on max (AES code: armv8-crypto)|about 1 min cold"
)

# ctest_in BUILD_DIR [CTEST_ARGS...]
ctest_in() {
  local build_dir=$1
  shift
  ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" "$@"
}
library_size() {  # the stripped size that the library check printed
  ctest --test-dir "$1" -R '^library_check$' --verbose | sed -n 's/.*stripped size: //p'
}

stage_setup() {
  run_setup --tests
  echo "Mbed TLS tarball: $mbedtls_tarball"
}

stage_host() {
  configure_and_build "$repo/build/test" -DCMAKE_BUILD_TYPE=Release "${common[@]}"
  ctest_in "$repo/build/test"
  echo "library: $(library_size "$repo/build/test")"
  local jdks=$repo/build/test/java-test-jdks.txt
  [ ! -f "$jdks" ] || echo "JDKs: $(awk '{ print $1 }' "$jdks" | paste -sd, | sed 's/,/, /g')"
}

stage_asan() {
  configure_and_build "$repo/build/asan" "${sanitized[@]}" "${common[@]}" -DTAVO_SANITIZE=address,undefined
  ctest_in "$repo/build/asan"
}

stage_tsan() {
  configure_and_build "$repo/build/tsan" "${sanitized[@]}" "${common[@]}" -DTAVO_SANITIZE=thread
  ctest_in "$repo/build/tsan" -L stress
}

stage_fuzz() {
  configure_and_build "$repo/build/fuzz" "${sanitized[@]}" -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DTAVO_FUZZ=ON -DTAVO_SANITIZE=address,undefined \
    -DTAVO_FUZZ_SECONDS="$fuzz_seconds"
  ctest_in "$repo/build/fuzz" -L fuzz
  cat "$repo"/build/fuzz/tests/fuzz/corpus/*.summary
}

# cross_build TOOLCHAIN BUILD ARCH: the cross build of the tests in build/BUILD, with OpenSSL for
# the Debian architecture ARCH (after the first stage that needs it, a build with nothing to do).
cross_build() {
  local toolchain=$1 build=$2 arch=$3
  # The host JDK's jni.h serves the Arm builds too.
  local jdk
  jdk=$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")
  configure_and_build "$repo/build/$build" -DCMAKE_BUILD_TYPE=Release "${common[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/$toolchain.cmake" \
    -DTAVO_TEST_SYSROOT="$cache_dir/sysroots/$arch" \
    -DJAVA_INCLUDE_PATH="$jdk/include" -DJAVA_INCLUDE_PATH2="$jdk/include/linux"
}

# cross_tests TOOLCHAIN BUILD ARCH CPU AES_PATH: the C++ suites on one qemu CPU model, where the
# AES-path test must find AES_PATH in use.
cross_tests() {
  local toolchain=$1 build=$2 arch=$3 cpu=$4 aes_path=$5
  cross_build "$toolchain" "$build" "$arch"
  QEMU_CPU=$cpu TAVO_EXPECTED_AES_PATH=$aes_path ctest_in "$repo/build/$build"
  echo "library: $(library_size "$repo/build/$build")"
  echo "AES path on $cpu: $aes_path"
}

armhf=(arm-linux-gnueabihf armhf armhf)
stage_armhf-cortex-a9() { cross_tests "${armhf[@]}" cortex-a9 tables; }
stage_armhf-cortex-a15() { cross_tests "${armhf[@]}" cortex-a15 tables; }
stage_armhf-max() { cross_tests "${armhf[@]}" max armv8-crypto; }
stage_armhf-clang() {
  cross_tests arm-linux-gnueabihf-clang armhf-clang armhf cortex-a9 tables
  cross_tests arm-linux-gnueabihf-clang armhf-clang armhf max armv8-crypto
}
stage_arm64-max() { cross_tests aarch64-linux-gnu arm64 arm64 max armv8-crypto; }

# What a stage's log says in brief: the test count, the library size, the AES path, the JDKs,
# the fuzz runs.
stage_details() {
  local log=$1 details=()
  local tests
  tests=$(sed -n 's/.*tests passed, [0-9]* tests\{0,1\} failed out of \([0-9]*\)$/\1/p' "$log" \
            | awk '{ total += $1 } END { if (NR) print total }')
  case "$tests" in
    "") ;;
    1) details+=("1 test") ;;
    *) details+=("$tests tests") ;;
  esac
  mapfile -t -O "${#details[@]}" details < <(sed -n -e 's/^\(library\|AES path[a-z0-9 -]*\|JDKs\): /\1 /p' \
    -e 's/^\([a-z_]*\)_fuzzer: \([0-9]*\) executions.*/\1 \2 runs/p' "$log" | awk '!seen[$0]++')
  local IFS=';'
  echo "${details[*]}" | sed 's/;/, /g'
}

elapsed() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

cache_dir=${TAVO_CACHE_DIR:-$repo/.cache}
summary=()
passed=0 failed=0 not_run=0 failed_stage=""
total=${#stages[@]} index=0
for entry in "${stages[@]}"; do
  IFS='|' read -r name what how_long <<<"$entry"
  index=$((index + 1))
  if [ -n "$failed_stage" ]; then
    summary+=("$(printf '  %-8s %-18s' 'not run' "$name")")
    not_run=$((not_run + 1))
    continue
  fi
  echo "[$index/$total] $name: $what ($how_long)"
  log=$log_dir/$name.log
  start=$SECONDS
  # A subshell outside any condition, so that errexit holds inside the stage. Set-up's own
  # progress notes (package installs, downloads) reach the console too.
  set +e
  if [ "$name" = setup ]; then
    (set -e; "stage_$name") >"$log" 2> >(tee -a "$log" | sed 's/^/      /' >&2)
  else
    (set -e; "stage_$name") >"$log" 2>&1
  fi
  code=$?
  set -e
  if [ "$code" -eq 0 ]; then
    status=passed
    passed=$((passed + 1))
  else
    status=FAILED
    failed=$((failed + 1))
    failed_stage=$name
  fi
  [ "$name" != setup ] || mbedtls_tarball=$(sed -n 's/^Mbed TLS tarball: //p' "$log")
  took=$(elapsed $((SECONDS - start)))
  details=$(stage_details "$log")
  echo "      $status in $took${details:+: $details}"
  summary+=("$(printf '  %-8s %-18s %7s  %s' "$status" "$name" "$took" "$details")")
  if [ "$status" = FAILED ]; then
    echo "      --- last lines of $log:"
    tail -n 40 "$log" | sed 's/^/      | /'
  fi
done

echo
echo "Summary (logs in ${log_dir#"$repo"/}/):"
printf '%s\n' "${summary[@]}"
if [ -n "$failed_stage" ]; then
  echo "Stage $failed_stage failed (log: $log_dir/$failed_stage.log); $not_run stage(s) after it did not run."
fi
if [ "$not_run" -gt 0 ]; then
  echo "$passed passed, $failed failed, $not_run skipped"
else
  echo "$passed passed, $failed failed"
fi
[ "$failed" -eq 0 ]
