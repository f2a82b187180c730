#!/usr/bin/env bash
# Record mode of tavo-crypt: records per second for short texts in each direction, inside one
# JVM (start excluded), as whole runs of the launcher (start included), and for a shell loop
# that runs `openssl enc` once per record on the first records (scaled to a rate); and the time of
# one invocation on one record, the launcher with and without the class archive of the tool's
# classes and `openssl enc`, run in turn. Checks that every method gives the same records.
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

# measure METHOD DIRECTION RECORDS RUNS INPUT EXPECTED COMMAND...: runs COMMAND on INPUT RUNS
# times, checks each output against EXPECTED, and writes a row with the times.
measure() {
  local method=$1 direction=$2 count=$3 runs=$4 input=$5 expected=$6 times=() start run
  shift 6
  for run in $(seq "$runs"); do
    start=$EPOCHREALTIME
    "$@" <"$input" >"$work/out"
    times+=("$(awk -v start="$start" -v end="$EPOCHREALTIME" 'BEGIN { printf "%.6f", end - start }')")
    cmp -s "$work/out" "$expected" || { echo "$method $direction gave other records" >&2; exit 1; }
  done
  printf '%s\t%s\t%d\t%s\n' "$method" "$direction" "$count" "$(median_min_max "${times[@]}")" >>"$output"
}

# openssl_each DIRECTION: one openssl process per line of standard input, as a shell script would.
openssl_each() {
  local record format='%s' options=(-aes-256-cbc -K "$key_hex" -iv "$iv_hex" -base64 -A)
  # The text goes in without a line break; Base64 comes out, and goes in, as one line (-A).
  [ "$1" = encrypt ] || { format='%s\n'; options=(-d "${options[@]}"); }
  while IFS= read -r record; do
    printf "$format" "$record" | openssl enc "${options[@]}"
    echo
  done
}

# both_ways DIRECTION INPUT EXPECTED: the launcher on all records, the openssl loop on the first.
both_ways() {
  head -n "$openssl_records" "$2" >"$work/sample"
  head -n "$openssl_records" "$3" >"$work/sample-expected"
  measure jvm-start-included "$1" "$records" "$launcher_runs" "$2" "$3" "$tool" "$1" --lines --key-file "$work/key"
  measure openssl-per-record "$1" "$openssl_records" "$openssl_runs" "$work/sample" "$work/sample-expected" \
    openssl_each "$1"
}
both_ways encrypt "$work/texts" "$work/ciphertexts"
both_ways decrypt "$work/ciphertexts" "$work/texts"

# One invocation on one record (JVM start and all), in turn so that the machine's load falls on
# each alike: the launcher as built, the same launcher in a folder without the class archive
# (its jars and library linked), and `openssl enc` (its Base64 on one line, -A, which ends it
# without the line break that the tool writes).
start_runs=21
head -n 1 "$work/texts" | tr -d '\n' >"$work/one-text"
head -n 1 "$work/ciphertexts" >"$work/one-ciphertext"
tr -d '\n' <"$work/one-ciphertext" >"$work/one-ciphertext-unterminated"
mkdir -p "$work/no-archive/java"
cp "$tool" "$work/no-archive/"
ln -s "$build_dir/libTavoEncryption.so" "$work/no-archive/"
ln -s "$build_dir/java/tavo-encryption.jar" "$build_dir/java/tavo-crypt.jar" "$work/no-archive/java/"
starts=(start-launcher start-launcher-without-class-archive start-openssl)
declare -A start_times
for run in $(seq "$start_runs"); do
  for method in "${starts[@]}"; do
    case $method in
      start-launcher) command=("$tool" encrypt --key-file "$work/key") expected=one-ciphertext ;;
      start-launcher-without-class-archive)
        command=("$work/no-archive/tavo-crypt" encrypt --key-file "$work/key") expected=one-ciphertext ;;
      start-openssl)
        command=(openssl enc -aes-256-cbc -K "$key_hex" -iv "$iv_hex" -base64 -A) expected=one-ciphertext-unterminated ;;
    esac
    start=$EPOCHREALTIME
    "${command[@]}" <"$work/one-text" >"$work/out"
    start_times[$method]+=" $(awk -v start="$start" -v end="$EPOCHREALTIME" 'BEGIN { printf "%.6f", end - start }')"
    cmp -s "$work/out" "$work/$expected" || { echo "$method gave another record" >&2; exit 1; }
  done
done
for method in "${starts[@]}"; do
  # shellcheck disable=SC2086 # the times, one word each
  printf '%s\tencrypt\t1\t%s\n' "$method" "$(median_min_max ${start_times[$method]})" >>"$output"
done
[ -f "$build_dir/java/tavo-crypt.jsa" ] || echo "note: $build_dir has no class archive; both launcher rows ran without one" >&2
