#!/usr/bin/env bash
# tavo-crypt against its yardsticks, on two sets of a million short texts: --lines in each direction
# against a C loop on libcrypto doing the same per record (bench/record_loop.c), run in turn; the
# SQLite extension's tavo_decrypt over the same records, as BLOBs and as Base64, beside SQLite's own
# cost of a call that copies each value; the peak memory of --lines over one and three million
# records; and one invocation on one record against `openssl enc`, run in turn. Checks that the tool,
# the extension and the yardsticks give the same records.
#   record_bench.sh BUILD_DIR OUTPUT_TSV
# Rows: method, record set, direction, records, then the median, least and greatest seconds (KiB
# for the peak rows).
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
extension=$build_dir/sqlite/tavo_sqlite

# The record sets, the same on every run. page: 15 to 64 characters, one in eight with letters
# beyond ASCII. chat: two to nine words of the non-Latin scripts of chat messages, half of the
# records ending with a character beyond U+FFFF.
echo "  making two sets of $records records..." >&2
awk -v n="$records" 'BEGIN {
  srand(31); split("Grüße|日本語|ключ|café|Ελληνικά", wide, "|")
  for (i = 0; i < n; i++) {
    length_ = 15 + int(rand() * 50); text = ""
    while (length(text) < length_) text = text sprintf("%c", 97 + int(rand() * 26)) (rand() < 0.2 ? " " : "")
    if (i % 8 == 0) text = wide[1 + i % 5] " " text
    print text
  }
}' >"$work/page-texts"
awk -v n="$records" 'BEGIN {
  srand(37)
  words = split("привет|как|дела|сегодня|вечером|увидимся|завтра|Καλημέρα|τι|κάνεις|απόψε|مرحبا|كيف|حالك|" \
                "שלום|מה|שלומך|नमस्ते|आप|कैसे|हैं|สวัสดี|ครับ|你好|今天|晚上|见面|吗|こんにちは|元気|ですか|" \
                "안녕하세요|오늘|저녁|만나요", word, "|")
  signs = split("😀|😂|👍|🙏|📞|🎉|🔥|🤔", sign, "|")
  for (i = 0; i < n; i++) {
    text = word[1 + int(rand() * words)]
    for (count = 2 + int(rand() * 8); count > 1; count--) text = text " " word[1 + int(rand() * words)]
    if (i % 2 == 0) text = text " " sign[1 + int(rand() * signs)]
    print text
  }
}' >"$work/chat-texts"
printf 'method\tset\tdirection\trecords\tmedian\tleast\tgreatest\n' >"$output"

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
# sql SET QUERY: QUERY on the set's database, with the extension loaded.
sql() { sqlite3 -bail -cmd ".load \"$extension\"" "$work/$1.db" "$2"; }

printf '%s\n' "$records" >"$work/count"
for set in page chat; do
  texts=$work/$set-texts
  "$tool" encrypt --lines --key-file "$work/key" <"$texts" >"$work/$set-ciphertexts"
  # The loop encrypts the bytes the app stores (the texts' modified UTF-8: a character beyond
  # U+FFFF as its surrogate pair), so that both give the same ciphertexts.
  "$loop" decrypt "$key_hex" "$iv_hex" <"$work/$set-ciphertexts" >"$work/$set-stored"
  "$loop" encrypt "$key_hex" "$iv_hex" <"$work/$set-stored" | cmp -s - "$work/$set-ciphertexts" \
    || { echo "the C loop and tavo-crypt give other ciphertexts for the $set records" >&2; exit 1; }

  # --lines against the C loop, in turn so that the machine's load falls on each alike.
  for direction in encrypt decrypt; do
    echo "  $set records: --lines $direction, $line_runs runs of the tool and of the C loop..." >&2
    if [ "$direction" = encrypt ]; then
      tool_input=$texts loop_input=$work/$set-stored tool_expected=$work/$set-ciphertexts loop_expected=$tool_expected
    else
      tool_input=$work/$set-ciphertexts loop_input=$tool_input tool_expected=$texts loop_expected=$work/$set-stored
    fi
    tool_times=() loop_times=()
    for run in $(seq "$line_runs"); do
      tool_times+=("$(timed "$tool_input" "$tool_expected" "$tool" "$direction" --lines --key-file "$work/key")")
      loop_times+=("$(timed "$loop_input" "$loop_expected" "$loop" "$direction" "$key_hex" "$iv_hex")")
    done
    printf 'tool-lines\t%s\t%s\t%d\t%s\n' "$set" "$direction" "$records" "$(median_min_max "${tool_times[@]}")" >>"$output"
    printf 'libcrypto-loop\t%s\t%s\t%d\t%s\n' "$set" "$direction" "$records" "$(median_min_max "${loop_times[@]}")" >>"$output"
  done

  # The extension over the same records in a table, as BLOBs and as Base64 TEXT, against SQLite's
  # own cost of a call that gives each value back as a copy (the built-in substr), in turn.
  echo "  $set records: the SQLite extension, $line_runs runs of each query..." >&2
  python3 - "$work/$set-ciphertexts" "$work/$set.db" <<'PYTHON'
import base64, sqlite3, sys
with open(sys.argv[1]) as lines, sqlite3.connect(sys.argv[2]) as db:
    db.execute("CREATE TABLE records (id INTEGER PRIMARY KEY, blob BLOB, base64 TEXT)")
    db.executemany("INSERT INTO records (blob, base64) VALUES (?, ?)",
                   ((base64.b64decode(text, validate=True), text) for text in (line.rstrip("\n") for line in lines)))
PYTHON
  for column in blob base64; do
    sql "$set" "SELECT tavo_decrypt('$key', $column) FROM records ORDER BY id" | cmp -s - "$texts" \
      || { echo "tavo_decrypt gave other texts for the $set records as $column" >&2; exit 1; }
  done
  declare -A query=(
    [sqlite-decrypt-blob]="SELECT count(tavo_decrypt('$key', blob)) FROM records"
    [sqlite-decrypt-base64]="SELECT count(tavo_decrypt('$key', base64)) FROM records"
    [sqlite-copy-blob]="SELECT count(substr(blob, 1)) FROM records"
    [sqlite-copy-base64]="SELECT count(substr(base64, 1)) FROM records"
  )
  declare -A times=()
  for run in $(seq "$line_runs"); do
    for method in sqlite-decrypt-blob sqlite-copy-blob sqlite-decrypt-base64 sqlite-copy-base64; do
      times[$method]+=" $(timed /dev/null "$work/count" sql "$set" "${query[$method]}")"
    done
  done
  for method in sqlite-decrypt-blob sqlite-copy-blob sqlite-decrypt-base64 sqlite-copy-base64; do
    # shellcheck disable=SC2086  # the times, one word each
    printf '%s\t%s\tdecrypt\t%d\t%s\n' "$method" "$set" "$records" "$(median_min_max ${times[$method]})" >>"$output"
  done
  unset query times
  rm "$work/$set.db"
done

texts=$work/page-texts
# Peak memory (the largest resident set, KiB) of --lines over 1 and 3 million records, by GNU
# time: a process that a small C program starts (one that a Python or a shell forked would count
# its parent's memory too, which Linux carries across exec).
peak_kib() {
  local input=$1
  shift
  /usr/bin/time -f %M -o "$work/peak" "$@" <"$input" >/dev/null
  cat "$work/peak"
}
cat "$texts" "$texts" "$texts" >"$work/texts-3"
cat "$work/page-ciphertexts" "$work/page-ciphertexts" "$work/page-ciphertexts" >"$work/ciphertexts-3"
echo "  peak memory of --lines over 1 and 3 million records..." >&2
for times in 1 3; do
  for direction in encrypt decrypt; do
    if [ "$times" = 1 ]; then
      input=$([ "$direction" = encrypt ] && echo "$texts" || echo "$work/page-ciphertexts")
    else
      input=$([ "$direction" = encrypt ] && echo "$work/texts-3" || echo "$work/ciphertexts-3")
    fi
    peaks=()
    for run in 1 2 3; do peaks+=("$(peak_kib "$input" "$tool" "$direction" --lines --key-file "$work/key")"); done
    printf 'tool-lines-peak-kib\tpage\t%s\t%d\t%s\n' "$direction" "$((times * records))" "$(median_min_max "${peaks[@]}")" >>"$output"
  done
done

# One invocation on one record, in turn with `openssl enc` (its Base64 on one line, -A, which
# ends it without the line break that the tool writes).
echo "  one invocation, $start_runs runs of the tool and of openssl enc..." >&2
head -n 1 "$texts" | tr -d '\n' >"$work/one-text"
head -n 1 "$work/page-ciphertexts" >"$work/one-ciphertext"
tr -d '\n' <"$work/one-ciphertext" >"$work/one-ciphertext-unterminated"
tool_times=() openssl_times=()
for run in $(seq "$start_runs"); do
  tool_times+=("$(timed "$work/one-text" "$work/one-ciphertext" "$tool" encrypt --key-file "$work/key")")
  openssl_times+=("$(timed "$work/one-text" "$work/one-ciphertext-unterminated" \
    openssl enc -aes-256-cbc -K "$key_hex" -iv "$iv_hex" -base64 -A)")
done
printf 'start-tool\tpage\tencrypt\t1\t%s\n' "$(median_min_max "${tool_times[@]}")" >>"$output"
printf 'start-openssl\tpage\tencrypt\t1\t%s\n' "$(median_min_max "${openssl_times[@]}")" >>"$output"
