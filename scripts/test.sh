#!/usr/bin/env bash
# Builds everything and runs every test, in stages: set-up (installs what is missing), then each
# workflow preset of CMakePresets.json (the builds, the CPU models under qemu, the test suites).
#
# Each stage's output goes to build/logs/STAGE.log; the console gets one line as a stage starts
# and one as it ends, and a summary. The first failing stage ends the run: its log's end is
# shown, and the stages after it are reported as not run.
#   scripts/test.sh [STAGE...]   every stage, or set-up and the stages named
#   scripts/test.sh --list       the stages, what each runs and how long it takes
#   TAVO_FUZZ_SECONDS   how long each fuzz target runs (default 60)
#   TAVO_CACHE_DIR      where set-up keeps what it fetched (default .cache/)
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$repo"  # where CMakePresets.json is

# The stages after set-up are the workflow presets, in the presets' order (CMakePresets.json
# and the files it includes): each is run by `cmake --workflow --preset NAME`, which reruns one.
# Its displayName says what it runs; its vendor object "libTavoEncryption/stage" says how long it
# takes, roughly (cold, on a machine of a few cores), and what its summary line shows besides the
# test count (scripts/presets.cmake).
export TAVO_FUZZ_SECONDS=${TAVO_FUZZ_SECONDS:-60}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$jobs}
log_dir=$repo/build/logs

# Stages: NAME|what it runs|how long it takes|build|summary|test steps (PRESET=CPU).
stages=("setup|Debian packages, the Mbed TLS tarball, OpenSSL for the cross builds, JVMs for Arm|seconds; minutes on a fresh machine|||")
presets=$(cmake -D list=stages -P "$repo/scripts/presets.cmake")
[ -z "$presets" ] || mapfile -t -O 1 stages <<<"$presets"

# What a stage's summary line can show, each a word of the preset's "summary" list. Each reads
# what the stage's own run left behind (no test runs again): the test presets write every test's
# output to build/logs/ctest/PRESET.xml (JUnit), and some tests write a file of their own.
# test_output PRESET TEST_REGEX: the output of the stage's tests whose names match, from the
# JUnit file of that test step; an error where none ran.
test_output() {
  local junit=$log_dir/ctest/$1.xml output
  output=$(sed -n "/<testcase name=\"$2/,/<\/testcase>/p" "$junit" 2>/dev/null) || true
  [ -n "$output" ] || { echo "test.sh: no output of the tests $2 in $junit" >&2; return 1; }
  echo "$output"
}
# library: the stripped size that the library check printed, in the stage's first test step.
summary_library() {
  local first=${tests%% *} output
  output=$(test_output "${first%%=*}" 'library_check"')
  echo "library: $(sed -n 's/.*stripped size: //p' <<<"$output")"
}
# aes-path: the AES code that the AES-path test found in each test step, on its CPU model.
summary_aes-path() {
  local step cpu output
  for step in $tests; do
    cpu=${step#*=}
    output=$(test_output "${step%%=*}" 'AesPath\.')
    echo "AES path on ${cpu:-this machine}: $(sed -n 's/.*AES path: //p' <<<"$output" | head -n 1)"
  done
}
# jdks: the versions of the JDKs that ran the JVM tests of the build.
summary_jdks() {
  local list=$repo/build/$build/java-test-jdks.txt
  [ ! -f "$list" ] || echo "JDKs: $(awk '{ print $1 }' "$list" | paste -sd, | sed 's/,/, /g')"
}
# fuzz: each fuzz target's execution count.
summary_fuzz() { cat "$repo/build/$build"/tests/fuzz/corpus/*.summary; }

# The widest stage name, for the columns; and every summary word known before anything runs.
width=0
for entry in "${stages[@]}"; do
  IFS='|' read -r name _ _ _ summary_words _ <<<"$entry"
  [ "${#name}" -le "$width" ] || width=${#name}
  for word in $summary_words; do
    declare -F "summary_$word" >/dev/null || {
      echo "test.sh: workflow preset $name: no summary '$word' (there are: $(declare -F | sed -n 's/^declare -f summary_//p' | paste -sd' '))" >&2
      exit 1
    }
  done
done

# run_stage NAME BUILD SUMMARY TESTS: the stage's commands, its summary's lines last.
run_stage() {
  local name=$1 build=$2 summary=$3 tests=$4 word
  if [ "$name" = setup ]; then
    run_setup --tests
    echo "Mbed TLS tarball: $mbedtls_tarball"
    return
  fi
  cmake --workflow --preset "$name"
  for word in $summary; do "summary_$word"; done
}

# What a stage's log says in brief: the test count, and what its summary words printed.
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

if [ "$*" = --list ]; then
  for entry in "${stages[@]}"; do
    IFS='|' read -r name what how_long _ <<<"$entry"
    printf "%-${width}s  %s%s\n" "$name" "$what" "${how_long:+ ($how_long)}"
  done
  exit 0
fi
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
rm -rf "$log_dir" && mkdir -p "$log_dir"

summary=()
passed=0 failed=0 not_run=0 failed_stage=""
total=${#stages[@]} index=0
for entry in "${stages[@]}"; do
  IFS='|' read -r name what how_long build summary_words tests <<<"$entry"
  index=$((index + 1))
  if [ -n "$failed_stage" ]; then
    summary+=("$(printf "  %-8s %-${width}s" 'not run' "$name")")
    not_run=$((not_run + 1))
    continue
  fi
  echo "[$index/$total] $name${what:+: $what}${how_long:+ ($how_long)}"
  log=$log_dir/$name.log
  start=$SECONDS
  # A subshell outside any condition, so that errexit holds inside the stage. Set-up's own
  # progress notes (package installs, downloads) reach the console too.
  set +e
  if [ "$name" = setup ]; then
    (set -e; run_stage "$name" "$build" "$summary_words" "$tests") >"$log" 2> >(tee -a "$log" | sed 's/^/      /' >&2)
  else
    (set -e; run_stage "$name" "$build" "$summary_words" "$tests") >"$log" 2>&1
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
  took=$(elapsed $((SECONDS - start)))
  details=$(stage_details "$log")
  echo "      $status in $took${details:+: $details}"
  summary+=("$(printf "  %-8s %-${width}s %7s  %s" "$status" "$name" "$took" "$details")")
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
