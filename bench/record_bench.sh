#!/usr/bin/env bash
# Record mode of tavo-crypt: records per second for short texts in each direction, inside one
# JVM (start excluded), as whole runs of the launcher (start included), and for a shell loop
# that runs `openssl enc` once per record on the first records (scaled to a rate). Checks that
# every method gives the same records.
#   record_bench.sh BUILD_DIR OUTPUT_TSV
set -euo pipefail
build_dir=$1
output=$2
records=100000
launcher_runs=5
openssl_records=1000
openssl_runs=3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

key='a benchmark key of thirty-two by'
(umask 077 && printf '%s' "$key" >"$work/key")
key_hex=$(printf '%s' "$key" | od -An -v -tx1 | tr -d ' \n')
iv_hex=$(sed -n 's/^TAVO_FIXED_IV:STRING=//p' "$build_dir/CMakeCache.txt")
tool=$build_dir/tavo-crypt

java --enable-native-access=ALL-UNNAMED -Djava.library.path="$build_dir" \
  -cp "$build_dir/java/tavo-encryption.jar:$build_dir/java/tavo-crypt.jar:$build_dir/bench/tavo-java-bench.jar" \
  com.zel.tavo.bench.RecordBench "$records" "$work/key" "$work/texts" "$work/ciphertexts" "$output"

# median_min_max SECONDS...: the median, the least and the greatest.
median_min_max() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.6f\t%.6f\t%.6f", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
elapsed() { awk -v start="$1" -v end="$2" 'BEGIN { printf "%.6f", end - start }'; }

# launcher DIRECTION INPUT EXPECTED: whole runs of the tool, each checked against EXPECTED.
launcher() {
  local times=() start run
  for run in $(seq "$launcher_runs"); do
    start=$EPOCHREALTIME
    "$tool" "$1" --lines --key-file "$work/key" <"$2" >"$work/out"
    times+=("$(elapsed "$start" "$EPOCHREALTIME")")
    cmp -s "$work/out" "$3" || { echo "tavo-crypt $1 --lines gave other records" >&2; exit 1; }
  done
  printf 'jvm-start-included\t%s\t%d\t%s\n' "$1" "$records" "$(median_min_max "${times[@]}")" >>"$output"
}
launcher encrypt "$work/texts" "$work/ciphertexts"
launcher decrypt "$work/ciphertexts" "$work/texts"

# openssl_loop DIRECTION INPUT EXPECTED: one openssl process per record, as a shell script would.
openssl_loop() {
  local times=() start run record format='%s' options=(-aes-256-cbc -K "$key_hex" -iv "$iv_hex" -base64 -A)
  # The text goes in without a line break; Base64 comes out, and goes in, as one line (-A).
  [ "$1" = encrypt ] || { format='%s\n'; options=(-d "${options[@]}"); }
  head -n "$openssl_records" "$2" >"$work/sample"
  head -n "$openssl_records" "$3" >"$work/expected"
  for run in $(seq "$openssl_runs"); do
    start=$EPOCHREALTIME
    while IFS= read -r record; do
      printf "$format" "$record" | openssl enc "${options[@]}"
      echo
    done <"$work/sample" >"$work/out"
    times+=("$(elapsed "$start" "$EPOCHREALTIME")")
    cmp -s "$work/out" "$work/expected" || { echo "openssl enc $1 gave other records" >&2; exit 1; }
  done
  printf 'openssl-per-record\t%s\t%d\t%s\n' "$1" "$openssl_records" "$(median_min_max "${times[@]}")" >>"$output"
}
openssl_loop encrypt "$work/texts" "$work/ciphertexts"
openssl_loop decrypt "$work/ciphertexts" "$work/texts"
