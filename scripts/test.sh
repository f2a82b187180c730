#!/usr/bin/env bash
# Builds everything and runs every test, in stages: set-up (installs what is missing), then each
# workflow preset that `cmake --workflow --list-presets` lists, in its order (a build, its tests).
#   scripts/test.sh [STAGE...]   set-up and every stage, or set-up and the stages named
#   scripts/test.sh --list       the stages and what each checks
#   TAVO_FUZZ_SECONDS   how long each fuzz target runs (default 60)
#   TAVO_CACHE_DIR      where set-up keeps what it fetched (default .cache/)
# Each stage prints its name and what it checks, then its time, CTest's verdict and what the tests
# printed of note; the run ends on "N passed, N failed". Logs: build/logs/STAGE.log (the stage's
# output) and build/logs/STAGE.tests.log (every test's output, CTest's LastTest.log). The first
# failing stage ends the run, and the end of its log is shown.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$repo"  # where CMakePresets.json is

export TAVO_FUZZ_SECONDS=${TAVO_FUZZ_SECONDS:-60}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$jobs}
log_dir=$repo/build/logs

# The stages: set-up, then the workflow presets as CMake lists them ("NAME" - displayName).
presets=$(cmake --workflow --list-presets | sed -n 's/^  "\([^"]*\)" *- /\1|/p')
stages=("setup|Debian packages, the Mbed TLS tarball, OpenSSL for the cross builds, JVMs for Arm")
mapfile -t -O 1 stages <<<"$presets"

if [ "$*" = --list ]; then
  width=$(printf '%s\n' "${stages[@]%%|*}" | wc -L)
  for entry in "${stages[@]}"; do printf "%-${width}s  %s\n" "${entry%%|*}" "${entry#*|}"; done
  exit 0
fi
if [ "$#" -gt 0 ]; then
  chosen=("${stages[0]}")
  for wanted in "$@"; do
    match=$(printf '%s\n' "${stages[@]:1}" | awk -F'|' -v wanted="$wanted" '$1 == wanted')
    [ -n "$match" ] || { echo "test.sh: no stage '$wanted' (bash scripts/test.sh --list names them)" >&2; exit 2; }
    chosen+=("$match")
  done
  stages=("${chosen[@]}")
fi

# What the tests printed of note, from CTest's log of every test's output (LastTest.log): the
# library check's stripped size, the AES code that the AES-path test found on each CPU model, the
# JDKs that the JVM runs name, each fuzz target's runs.
noted() {
  awk '
    function note(kind, value) { if (!((kind, value) in seen)) { seen[kind, value]; notes[kind] = notes[kind] (notes[kind] == "" ? "" : ", ") value } }
    /^[0-9]+\/[0-9]+ Testing: / { test = $3 }
    test == "library_check" && /^  stripped size: / { note("library", $3 " bytes") }
    /^AES path on / { sub(/^AES path on /, ""); sub(/: /, " "); note("AES code on", $0) }
    /^openjdk version "/ { split($0, quoted, "\""); note("JDKs", quoted[2]) }
    /^[a-z_]+_fuzzer: [0-9]+ executions/ { sub(/_fuzzer:$/, "", $1); note("fuzz runs", $1 " " $2) }
    END {
      split("library;AES code on;JDKs;fuzz runs", kinds, ";")
      for (i = 1; i in kinds; i++) if (kinds[i] in notes) line = line (line == "" ? "" : "; ") kinds[i] " " notes[kinds[i]]
      print line
    }' "$1"
}

rm -rf "$log_dir" && mkdir -p "$log_dir"
passed=0 failed=0 index=0
for entry in "${stages[@]}"; do
  IFS='|' read -r name what <<<"$entry"
  index=$((index + 1))
  echo "[$index/${#stages[@]}] $name: $what"
  log=$log_dir/$name.log
  started=$(date +%s)
  # A subshell outside any condition, so that errexit holds inside it. Set-up's own progress
  # notes (package installs, downloads) reach the console too.
  set +e
  if [ "$name" = setup ]; then
    (set -e; run_setup --tests; echo "Mbed TLS tarball: $mbedtls_tarball") \
      >"$log" 2> >(tee -a "$log" | sed 's/^/      /' >&2)
  else
    cmake --workflow --preset "$name" >"$log" 2>&1
  fi
  status=$?
  set -e
  verdict=$(grep -E '^[0-9]+% tests passed' "$log" || true)
  build_dir=$(sed -n 's/^-- Build files have been written to: //p' "$log" | tail -n 1)
  details="" tests_log=$build_dir/Testing/Temporary/LastTest.log
  if [ -n "$build_dir" ] && [ "$(stat -c %Y "$tests_log" 2>/dev/null || echo 0)" -ge "$started" ]; then
    cp "$tests_log" "$log_dir/$name.tests.log"
    details=$(noted "$log_dir/$name.tests.log")
  fi
  took=$(( $(date +%s) - started ))
  took=$(printf '%dm%02ds' $((took / 60)) $((took % 60)))
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    echo "      passed in $took${verdict:+: $verdict}"
  else
    failed=$((failed + 1))
    echo "      FAILED in $took${verdict:+: $verdict}"
  fi
  [ -z "$details" ] || echo "      $details"
  if [ "$status" -ne 0 ]; then
    echo "      --- last lines of $log:"
    tail -n 40 "$log" | sed 's/^/      | /'
    echo "Stage $name failed; $(( ${#stages[@]} - index )) stage(s) after it did not run."
    break
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
