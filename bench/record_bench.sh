#!/usr/bin/env bash
# tavo-crypt against its yardsticks: --lines over a million short texts in each direction against
# a C loop on libcrypto doing the same per record (bench/record_loop.c), run in turn; the peak
# memory of --lines over one and three million records; and one invocation on one record against
# `openssl enc`, run in turn. Checks that the tool and its yardsticks give the same records.
#   record_bench.sh BUILD_DIR OUTPUT_TSV
# Rows: method, direction, records, then the median, least and greatest seconds (KiB for the
# peak rows).
set -euo pipefail
build_dir=$1
output=$2
records=1000000
line_runs=5
start_runs=21
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

key='a benchmark key of thirty-two by'
(umask 077 && printf '%s' "$key" >"$work/key")
key_hex=$(printf '%s' "$key" | od -An -v -tx1 | tr -d ' \n')
iv_hex=$(sed -n 's/^TAVO_FIXED_IV:STRING=//p' "$build_dir/CMakeCache.txt")
tool=$build_dir/tavo-crypt
loop=$build_dir/bench/record_loop

# Short texts, 15 to 64 characters, one in eight with letters beyond ASCII; the same on every run.
echo "  making $records records..." >&2
awk -v n="$records" 'BEGIN {
  srand(31); split("Grüße|日本語|ключ|café|Ελληνικά", wide, "|")
  for (i = 0; i < n; i++) {
    length_ = 15 + int(rand() * 50); text = ""
    while (length(text) < length_) text = text sprintf("%c", 97 + int(rand() * 26)) (rand() < 0.2 ? " " : "")
    if (i % 8 == 0) text = wide[1 + i % 5] " " text
    print text
  }
}' >"$work/texts"
"$tool" encrypt --lines --key-file "$work/key" <"$work/texts" >"$work/ciphertexts"
printf 'method\tdirection\trecords\tmedian\tleast\tgreatest\n' >"$output"

# median_min_max VALUES...: the median, the least and the greatest.
median_min_max() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.6f\t%.6f\t%.6f", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
# timed INPUT EXPECTED COMMAND...: the seconds COMMAND takes on INPUT; its output must be EXPECTED.
timed() {
  local input=$1 expected=$2 start
  shift 2
  start=$EPOCHREALTIME
  "$@" <"$input" >"$work/out"
  awk -v start="$start" -v end="$EPOCHREALTIME" 'BEGIN { printf "%.6f", end - start }'
  cmp -s "$work/out" "$expected" || { echo "$* gave other records" >&2; exit 1; }
}

# --lines against the C loop, in turn so that the machine's load falls on each alike.
for direction in encrypt decrypt; do
  echo "  --lines $direction, $line_runs runs of the tool and of the C loop..." >&2
  if [ "$direction" = encrypt ]; then input=$work/texts expected=$work/ciphertexts
  else input=$work/ciphertexts expected=$work/texts; fi
  tool_times=() loop_times=()
  for run in $(seq "$line_runs"); do
    tool_times+=("$(timed "$input" "$expected" "$tool" "$direction" --lines --key-file "$work/key")")
    loop_times+=("$(timed "$input" "$expected" "$loop" "$direction" "$key_hex" "$iv_hex")")
  done
  printf 'tool-lines\t%s\t%d\t%s\n' "$direction" "$records" "$(median_min_max "${tool_times[@]}")" >>"$output"
  printf 'libcrypto-loop\t%s\t%d\t%s\n' "$direction" "$records" "$(median_min_max "${loop_times[@]}")" >>"$output"
done

# Peak memory (the largest resident set, KiB) of --lines over 1 and 3 million records, by GNU
# time: a process that a small C program starts (one that a Python or a shell forked would count
# its parent's memory too, which Linux carries across exec).
peak_kib() {
  local input=$1
  shift
  /usr/bin/time -f %M -o "$work/peak" "$@" <"$input" >/dev/null
  cat "$work/peak"
}
cat "$work/texts" "$work/texts" "$work/texts" >"$work/texts-3"
cat "$work/ciphertexts" "$work/ciphertexts" "$work/ciphertexts" >"$work/ciphertexts-3"
echo "  peak memory of --lines over 1 and 3 million records..." >&2
for times in 1 3; do
  suffix=$([ "$times" = 1 ] || echo "-$times")
  for direction in encrypt decrypt; do
    input=$([ "$direction" = encrypt ] && echo "$work/texts$suffix" || echo "$work/ciphertexts$suffix")
    peaks=()
    for run in 1 2 3; do peaks+=("$(peak_kib "$input" "$tool" "$direction" --lines --key-file "$work/key")"); done
    printf 'tool-lines-peak-kib\t%s\t%d\t%s\n' "$direction" "$((times * records))" "$(median_min_max "${peaks[@]}")" >>"$output"
  done
done

# One invocation on one record, in turn with `openssl enc` (its Base64 on one line, -A, which
# ends it without the line break that the tool writes).
echo "  one invocation, $start_runs runs of the tool and of openssl enc..." >&2
head -n 1 "$work/texts" | tr -d '\n' >"$work/one-text"
head -n 1 "$work/ciphertexts" >"$work/one-ciphertext"
tr -d '\n' <"$work/one-ciphertext" >"$work/one-ciphertext-unterminated"
tool_times=() openssl_times=()
for run in $(seq "$start_runs"); do
  tool_times+=("$(timed "$work/one-text" "$work/one-ciphertext" "$tool" encrypt --key-file "$work/key")")
  openssl_times+=("$(timed "$work/one-text" "$work/one-ciphertext-unterminated" \
    openssl enc -aes-256-cbc -K "$key_hex" -iv "$iv_hex" -base64 -A)")
done
printf 'start-tool\tencrypt\t1\t%s\n' "$(median_min_max "${tool_times[@]}")" >>"$output"
printf 'start-openssl\tencrypt\t1\t%s\n' "$(median_min_max "${openssl_times[@]}")" >>"$output"
