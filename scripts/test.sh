#!/usr/bin/env bash
# Builds everything and runs every test, in stages: the C++ and JVM suites with the library
# check; the C++ suites under AddressSanitizer with UndefinedBehaviorSanitizer; the thread
# stress test under ThreadSanitizer; each fuzz target for a bounded time; the C++ suites and the
# library check cross-built for 32-bit Arm (one library, run under qemu-arm on three CPU models)
# and for 64-bit Arm; and built as the Android NDK builds them, by clang and lld, for each of
# Android's four ABIs (under qemu-arm, qemu-aarch64 and qemu-i386, and on this machine); the JVM
# suites and the tool check with the Arm libraries in Debian's armhf and arm64 JVMs under
# qemu-user. Installs what is missing first.
#
# Each stage's output goes to build/logs/STAGE.log; the console gets one line as a stage starts
# and one as it ends, and a summary. The first failing stage ends the run: its log's end is
# shown, and the stages after it are reported as not run.
#   scripts/test.sh [STAGE...]   every stage, or set-up and the stages named
#   TAVO_FUZZ_SECONDS   how long each fuzz target runs (default 60)
#   TAVO_CACHE_DIR      where set-up keeps what it fetched (default .cache/)
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$repo"  # where CMakePresets.json is

# The builds, their tests and the CPU models are described in CMakePresets.json: each stage
# but set-up is the workflow preset of its name, so `cmake --workflow --preset NAME` reruns one.
export TAVO_FUZZ_SECONDS=${TAVO_FUZZ_SECONDS:-60}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$jobs}
log_dir=$repo/build/logs
rm -rf "$log_dir" && mkdir -p "$log_dir"

# Stages: NAME|what it runs|how long it takes, roughly (cold, on a machine of a few cores).
stages=(
  "setup|Debian packages, the Mbed TLS tarball, OpenSSL for the cross builds, JVMs for Arm|seconds; minutes on a fresh machine"
  "host|Release build: C++ and JVM tests, library check|about 1 min cold"
  "asan|AddressSanitizer + UndefinedBehaviorSanitizer + LeakSanitizer: C++ tests|about 1 min cold"
  "tsan|ThreadSanitizer: stress test|about 1 min cold"
  "fuzz|libFuzzer targets, ${TAVO_FUZZ_SECONDS} s each in parallel, under ASan + UBSan|about $((TAVO_FUZZ_SECONDS + 40)) s"
  "armhf-cortex-a9|32-bit Arm build; C++ tests under qemu-arm on cortex-a9 (ARMv7, AES code: tables)|about 1 min cold"
  "armhf-cortex-a15|the same library on cortex-a15 (ARMv7, AES code: tables)|about 15 s"
  "armhf-max|the same library on max (ARMv8 in AArch32, AES code: armv8-crypto)|about 15 s"
  "arm64-max|64-bit Arm build; C++ tests under qemu-aarch64 on max (AES code: armv8-crypto)|about 1 min cold"
  "android-armeabi-v7a|Android-shaped 32-bit Arm (clang, lld); C++ tests on cortex-a9 and max|about 1 min cold"
  "android-arm64-v8a|Android-shaped 64-bit Arm; C++ tests under qemu-aarch64 on max|about 1 min cold"
  "android-x86|Android-shaped x86 (i686, SSSE3); C++ tests under qemu-i386 on n270 (tables) and max (AES-NI)|about 1 min cold"
  "android-x86_64|Android-shaped x86_64; C++ and JVM tests on this machine|about 30 s cold"
  "jvm-armhf-cortex-a9|JVM suites and tool check in the armhf JVM under qemu-arm on cortex-a9, armhf library|about 2 min"
  "jvm-armhf-max|the same on max (AES code: armv8-crypto)|about 2 min"
  "jvm-android-armeabi-v7a|the same with the Android-shaped 32-bit Arm library, on cortex-a9|about 2 min"
  "jvm-arm64-max|JVM suites and tool check in the arm64 JVM under qemu-aarch64 on max, arm64 library|about 2 min"
)

workflow() { cmake --workflow --preset "$1"; }
# library BUILD: the stripped size that the library check of build/BUILD printed.
library() {
  echo "library: $(ctest --test-dir "$repo/build/$1" -R '^library_check$' --verbose \
                     | sed -n 's/.*stripped size: //p')"
}
# aes_path BUILD CPU...: the AES code that the AES-path test found on each CPU model (the test
# preset BUILD-CPU).
aes_path() {
  local build=$1 cpu
  shift
  for cpu in "$@"; do
    echo "AES path on $cpu: $(ctest --preset "$build-$cpu" -R '^AesPath\.' --verbose \
                                | sed -n 's/.*AES path: //p' | head -n 1)"
  done
}

# jdks BUILD: the versions of the JDKs that ran the JVM tests of build/BUILD.
jdks() {
  local list=$repo/build/$1/java-test-jdks.txt
  [ ! -f "$list" ] || echo "JDKs: $(awk '{ print $1 }' "$list" | paste -sd, | sed 's/,/, /g')"
}

stage_setup() {
  run_setup --tests
  echo "Mbed TLS tarball: $mbedtls_tarball"
}

stage_host() {
  workflow host
  library host
  jdks host
}
stage_asan() { workflow asan; }
stage_tsan() { workflow tsan; }
stage_fuzz() {
  workflow fuzz
  cat "$repo"/build/fuzz/tests/fuzz/corpus/*.summary
}
stage_armhf-cortex-a9() { workflow armhf-cortex-a9; library armhf; aes_path armhf cortex-a9; }
stage_armhf-cortex-a15() { workflow armhf-cortex-a15; aes_path armhf cortex-a15; }
stage_armhf-max() { workflow armhf-max; aes_path armhf max; }
stage_arm64-max() { workflow arm64-max; library arm64; aes_path arm64 max; }
stage_android-armeabi-v7a() {
  workflow android-armeabi-v7a; library android-armeabi-v7a; aes_path android-armeabi-v7a cortex-a9 max
}
stage_android-arm64-v8a() { workflow android-arm64-v8a; library android-arm64-v8a; aes_path android-arm64-v8a max; }
stage_android-x86() { workflow android-x86; library android-x86; aes_path android-x86 n270 max; }
stage_android-x86_64() { workflow android-x86_64; library android-x86_64; }
stage_jvm-armhf-cortex-a9() { workflow jvm-armhf-cortex-a9; jdks armhf; }
stage_jvm-armhf-max() { workflow jvm-armhf-max; jdks armhf; }
stage_jvm-android-armeabi-v7a() { workflow jvm-android-armeabi-v7a; jdks android-armeabi-v7a; }
stage_jvm-arm64-max() { workflow jvm-arm64-max; jdks arm64; }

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

if [ "$#" -gt 0 ]; then
  chosen=("${stages[0]}")
  for wanted in "$@"; do
    match=""
    for entry in "${stages[@]:1}"; do [ "${entry%%|*}" != "$wanted" ] || match=$entry; done
    [ -n "$match" ] || { echo "test.sh: no stage '$wanted' (stages: $(printf '%s\n' "${stages[@]:1}" | cut -d'|' -f1 | paste -sd' '))" >&2; exit 2; }
    chosen+=("$match")
  done
  stages=("${chosen[@]}")
fi

summary=()
passed=0 failed=0 not_run=0 failed_stage=""
total=${#stages[@]} index=0
for entry in "${stages[@]}"; do
  IFS='|' read -r name what how_long <<<"$entry"
  index=$((index + 1))
  if [ -n "$failed_stage" ]; then
    summary+=("$(printf '  %-8s %-23s' 'not run' "$name")")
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
  summary+=("$(printf '  %-8s %-23s %7s  %s' "$status" "$name" "$took" "$details")")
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
