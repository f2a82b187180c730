#!/usr/bin/env bash
# Runs one fuzz target and prints its execution count; on a finding, prints its whole log.
#   run_fuzzer.sh FUZZER SECONDS CORPUS_DIR SEED_DIR
# TAVO_FUZZ_SECONDS in the environment, where set, overrides SECONDS.
set -uo pipefail
fuzzer=$1 seconds=${TAVO_FUZZ_SECONDS:-$2} corpus=$3 seeds=$4
log=$corpus.log
"$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "$seeds" >"$log" 2>&1
status=$?
[ "$status" -eq 0 ] || cat "$log"
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "$(basename "$fuzzer"): $executions executions in ${seconds}s, corpus of $(ls "$corpus" | wc -l)"
exit "$status"
