#!/usr/bin/env bash
# Runs the command-line tool as a user would, in a bare environment under the C locale, and
# checks its bytes, exit codes and messages, and that nothing else is printed.
#   tool_check.sh COMMAND...    (the tool, or an emulator's command line that runs it)
# TAVO_FIXED_IV, the build's IV, lets OpenSSL make data as other programs write it, and gives the
# fingerprint that --version must show.
set -euo pipefail
command=("$@")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
checks=0

# tool ARGS...: the tool with no environment but the C locale, and QEMU_CPU where it runs under
# qemu-user (and any VAR=VALUE given first).
tool() {
  local vars=()
  while [ $# -gt 0 ] && [[ $1 == *=* ]]; do vars+=("$1"); shift; done
  env -i LC_ALL=C ${QEMU_CPU+"QEMU_CPU=$QEMU_CPU"} "${vars[@]}" "${command[@]}" "$@"
}
fail() { echo "FAILED: $*" >&2; [ ! -s "$work/err" ] || sed 's/^/  stderr: /' "$work/err" >&2; exit 1; }

# check NAME STATUS MESSAGE INPUT [VAR=VALUE...] ARGS...: one case. The tool reads INPUT and
# writes $output and $work/err; it must end with STATUS, and say MESSAGE (a fixed string) on
# standard error, or nothing when MESSAGE is empty. Every line it writes there is its own (a usage
# line may go on in lines indented under it): no sanitizer's or emulator's message.
check() {
  local name=$1 expected=$2 message=$3 input=$4 status=0
  shift 4
  tool "$@" <"$input" >"$output" 2>"$work/err" || status=$?
  cat "$work/err" >>"$work/said"
  [ "$status" = "$expected" ] || fail "$name: exit status $status, expected $expected"
  if [ -z "$message" ]; then
    [ ! -s "$work/err" ] || fail "$name: unexpected output on standard error"
  else
    grep -qF -- "$message" "$work/err" || fail "$name: standard error does not say '$message'"
  fi
  ! grep -v -e '^tavo-crypt: ' -e '^usage: tavo-crypt ' -e '^   or: tavo-crypt ' -e '^ \{18\}[[<-]' -e "^Try 'tavo-crypt --help'.$" \
      "$work/err" >/dev/null || fail "$name: a stranger's line on standard error"
  checks=$((checks + 1))
}
same() { cmp -s "$1" "$2" || fail "$3"; }
output=$work/out

# The cases' files.
printf 'a key\n' >"$work/key"
printf 'a key\n' >"$work/ключ"
printf 'ключ' >"$work/cyrillic-key"
printf '\xef\xbb\xbfa key\n' >"$work/bom-key"
printf 'a key\n\n' >"$work/two-breaks-key"
printf 'Grüße 😀 日本語\n' >"$work/text"
printf 'first\r\nGrüße\n\nlast' >"$work/records"
printf 'inner\rCR\n' >"$work/cr-record"
seq 200000 >"$work/many-records"
head -c 16M /dev/zero | tr '\0' a >"$work/large"
: >"$work/empty"
# Data that OpenSSL wrote: a zero byte inside the text, and padding longer than a block.
key_hex=$(printf 'a key' | od -An -v -tx1 | tr -d ' \n')
openssl_enc() { openssl enc -aes-256-cbc -K "$(printf '%-64s' "$key_hex" | tr ' ' 0)" -iv "$TAVO_FIXED_IV" -base64 -A "$@"; }
printf 'secret\0tail' | openssl_enc >"$work/zero-byte"
{ printf 'text'; printf '\034%.0s' $(seq 28); } | openssl_enc -nopad >"$work/long-padding"
project_version=$(sed -n 's/^## \([0-9.]*\) — .*/\1/p' "$source_dir/CHANGELOG.md" | head -n 1)
mbedtls_version=$(sed -n 's/^version=//p' "$source_dir/deps/mbedtls/release.txt")
iv_fingerprint=$(printf %s "$TAVO_FIXED_IV" | tr A-F a-f | sha256sum | cut -c1-8)

check "encrypt" 0 "" "$work/text" encrypt --key-file "$work/key"
cp "$work/out" "$work/cipher"
check "decrypt" 0 "" "$work/cipher" decrypt --key-file "$work/key"
same "$work/text" "$work/out" "the decrypted text differs from the text"
check "encrypt --lines" 0 "" "$work/records" encrypt --lines --key-file "$work/key"
cp "$work/out" "$work/ciphers"
check "decrypt --lines" 0 "" "$work/ciphers" decrypt --lines --key-file "$work/key"
[ "$(cat "$work/out")" = "$(printf 'first\nGrüße\n\nlast')" ] || fail "decrypt --lines gave other lines"

# Keys: the variable's bytes whatever the locale; the file in every usual form of the option.
check "key from TAVO_KEY" 0 "" "$work/text" TAVO_KEY='a key' encrypt
same "$work/cipher" "$work/out" "TAVO_KEY gave another ciphertext than the key file"
check "key file given as --key-file=FILE" 0 "" "$work/text" encrypt --key-file="$work/key"
same "$work/cipher" "$work/out" "--key-file=FILE gave another ciphertext"
check "options ended by --" 0 "" "$work/text" --key-file "$work/key" -- encrypt
same "$work/cipher" "$work/out" "'--key-file FILE -- encrypt' gave another ciphertext"
check "non-ASCII key from TAVO_KEY under LC_ALL=C" 0 "" "$work/text" TAVO_KEY='ключ' encrypt
cp "$work/out" "$work/from-variable"
check "non-ASCII key file" 0 "" "$work/text" encrypt --key-file "$work/cyrillic-key"
same "$work/out" "$work/from-variable" "a non-ASCII TAVO_KEY was not taken byte for byte"
check "non-ASCII key-file name under LC_ALL=C" 0 "" "$work/text" encrypt --key-file "$work/ключ"
same "$work/cipher" "$work/out" "the non-ASCII key-file name gave another ciphertext"
# File names are bytes: one that is not UTF-8 opens, and is quoted with the byte escaped.
printf 'a key\n' >"$work/"$'\xff'
check "key-file name not UTF-8" 0 "" "$work/text" encrypt --key-file "$work/"$'\xff'
same "$work/cipher" "$work/out" "the key-file name that is not UTF-8 gave another ciphertext"
check "missing key file named not UTF-8" 2 "key file '$work/\\xFE': no such file" "$work/text" \
  encrypt --key-file "$work/"$'\xfe'
check "TAVO_KEY not UTF-8" 2 "TAVO_KEY: not UTF-8" "$work/text" TAVO_KEY=$'\xff' encrypt
check "TAVO_KEY and a key file" 2 "two keys: TAVO_KEY is set and a key file is given" "$work/text" \
  TAVO_KEY='a key' encrypt --key-file "$work/key"
check "key file /dev/zero" 2 "key file '/dev/zero': longer than 64 KiB" "$work/text" encrypt --key-file /dev/zero
check "key file /dev/urandom" 2 "key file '/dev/urandom': longer than 64 KiB" "$work/text" \
  encrypt --key-file /dev/urandom
# Through a pipe a key file comes in pieces: read whole, and refused, not cut, beyond 64 KiB.
check "key file through a pipe, longer than 64 KiB" 2 "longer than 64 KiB" "$work/text" \
  encrypt --key-file <(head -c 70000 /dev/zero | tr '\0' k)
check "key file through a pipe, in two pieces" 0 "" "$work/text" \
  encrypt --key-file <(printf 'a '; sleep 0.2; printf 'key\n')
same "$work/cipher" "$work/out" "a key file that came through a pipe in two pieces gave another ciphertext"
check "key file with a byte-order mark" 2 "starts with a byte-order mark, bytes EF BB BF at byte offset 0" \
  "$work/text" encrypt --key-file "$work/bom-key"
check "key file with two line breaks" 2 "the key would end in whitespace, byte 0A at byte offset 5" \
  "$work/text" encrypt --key-file "$work/two-breaks-key"
check "raw key file" 0 "" "$work/text" encrypt --key-file-raw "$work/bom-key"

# A raw key file is the key block, its first 32 bytes zero-filled, both ways with OpenSSL: U+0000
# (C0 80), a surrogate pair, a character that the 32nd byte cuts short, zero bytes at the end.
hex_of() { head -c 32 "$1" | od -An -v -tx1 | tr -d ' \n'; }
openssl_under() { openssl enc -aes-256-cbc -K "$(printf '%-64s' "$(hex_of "$1")" | tr ' ' 0)" -iv "$TAVO_FIXED_IV" "${@:2}"; }
printf '\xc0\x80' >"$work/raw-1"
printf '\xed\xa0\xbd\xed\xb8\x80 key' >"$work/raw-2"
{ printf 'k%.0s' $(seq 31); printf '\xe6\x97\xa5'; } >"$work/raw-3"
printf 'my key\0\0' >"$work/raw-4"
# A text without characters beyond U+FFFF, which are the same bytes to the app and to OpenSSL.
printf 'Grüße 日本語\n' >"$work/bmp-text"
for raw in "$work"/raw-?; do
  check "raw key block $(hex_of "$raw")" 0 "" "$work/bmp-text" encrypt --key-file-raw "$raw"
  base64 -d "$output" | openssl_under "$raw" -d >"$work/by-openssl" || fail "OpenSSL cannot decrypt under the raw key block $(hex_of "$raw")"
  same "$work/bmp-text" "$work/by-openssl" "OpenSSL decrypted another text under the raw key block $(hex_of "$raw")"
  openssl_under "$raw" -base64 -A <"$work/bmp-text" >"$work/from-openssl"
  check "raw key block $(hex_of "$raw"), OpenSSL's data" 0 "" "$work/from-openssl" decrypt --key-file-raw "$raw"
  same "$work/bmp-text" "$output" "the tool decrypted OpenSSL's data under the raw key block $(hex_of "$raw") to another text"
done
check "raw key file of a key and zero bytes" 0 "" "$work/text" encrypt --key-file-raw "$work/raw-4"
tool TAVO_KEY='my key' encrypt <"$work/text" | cmp -s - "$output" || fail "'my key' and two zero bytes raw is not the key 'my key'"
head -c 32 /dev/zero >"$work/zero-bytes"
check "raw key file of zero bytes" 2 "holds only zero bytes, the key block of the empty key" "$work/text" \
  encrypt --key-file-raw "$work/zero-bytes"
check "raw key file of zero bytes, --empty-key" 0 "" "$work/text" encrypt --key-file-raw "$work/zero-bytes" --empty-key
tool TAVO_KEY= encrypt --empty-key <"$work/text" | cmp -s - "$output" || fail "32 zero bytes raw is not the empty key"
check "--empty-key alone" 0 "" "$work/text" encrypt --empty-key
same "$work/out" <(tool TAVO_KEY= encrypt --empty-key <"$work/text") "--empty-key alone is not the empty key"
check "no key" 2 "no key: use --key-file FILE, set TAVO_KEY, or give --empty-key" "$work/text" encrypt
printf 'ab\0cd' >"$work/zero-inside"
printf 'ab\xf0\x9f\x98\x80' >"$work/emoji-key"
check "raw key block with bytes after a zero byte" 2 "byte 0x63 at byte offset 3 follows a zero byte" "$work/text" \
  encrypt --key-file-raw "$work/zero-inside"
check "raw key block with 4-byte UTF-8" 2 "byte 0xF0 at byte offset 2 starts no character of modified UTF-8" \
  "$work/text" encrypt --key-file-raw "$work/emoji-key"
# A key whose key block is not its bytes: refused unless the app's key string is meant.
check "key file with a zero byte" 2 "a zero byte at byte offset 2, which modified UTF-8, the app's key block" \
  "$work/text" encrypt --key-file "$work/zero-inside"
check "key file beyond U+FFFF" 2 "a character beyond U+FFFF at byte offset 2" "$work/text" encrypt --key-file "$work/emoji-key"
check "TAVO_KEY beyond U+FFFF" 2 "TAVO_KEY: a character beyond U+FFFF at byte offset 2" "$work/text" \
  TAVO_KEY=$'ab\xf0\x9f\x98\x80' encrypt
check "key file beyond U+FFFF, --modified-utf8" 0 "" "$work/bmp-text" encrypt --key-file "$work/emoji-key" --modified-utf8
printf 'ab\xed\xa0\xbd\xed\xb8\x80' >"$work/emoji-block"
base64 -d "$output" | openssl_under "$work/emoji-block" -d | cmp -s - "$work/bmp-text" ||
  fail "the key 'ab' U+1F600 was not the key block of its modified UTF-8"
check "--empty-key with a key" 2 "--empty-key given, but key file" "$work/text" encrypt --key-file "$work/key" --empty-key

# Data from other programs: nothing cut short silently, long padding decrypts.
check "zero byte in the data" 1 "cannot decrypt: the decrypted data holds a zero byte at byte offset 6" \
  "$work/zero-byte" decrypt --key-file "$work/key"
[ ! -s "$work/out" ] || fail "a text cut at its zero byte was written"
check "zero byte in a record" 1 "line 1: the decrypted data holds a zero byte at byte offset 6" \
  "$work/zero-byte" decrypt --lines --key-file "$work/key"
check "padding longer than a block" 0 "" "$work/long-padding" decrypt --key-file "$work/key"
[ "$(cat "$work/out")" = text ] || fail "data with long padding did not decrypt to its text"
printf 'Gr\xfc\xdfe' | openssl_enc >"$work/latin-1"
check "a wrong key" 1 "cannot decrypt: wrong key or damaged data" "$work/cipher" TAVO_KEY='another key' decrypt
{ printf 'QQ\n'; head -n 1 "$work/ciphers"; } >"$work/one-bad-record"
check "one bad record of two" 1 "tavo-crypt: 1 of 2 records failed" "$work/one-bad-record" decrypt --lines --key-file "$work/key"
check "Latin-1 text" 1 "the padding is right, but the decrypted data is not UTF-8: byte 0xFC at byte offset 2" \
  "$work/latin-1" decrypt --key-file "$work/key"
# Other programs' data: standard 4-byte UTF-8 decrypts to its characters; an encoded unpaired
# surrogate, which a Java string holds and UTF-8 cannot, is refused with its index.
openssl_enc <"$work/text" >"$work/four-byte"
check "standard UTF-8 beyond U+FFFF" 0 "" "$work/four-byte" decrypt --key-file "$work/key"
same "$work/text" "$output" "OpenSSL's 4-byte UTF-8 did not decrypt to its text"
printf 'ab\xed\xa0\x80' | openssl_enc >"$work/surrogate"
check "unpaired surrogate" 1 "the text holds an unpaired surrogate U+D800 at index 2, which UTF-8 cannot represent" \
  "$work/surrogate" decrypt --key-file "$work/key"
# Data made under another IV: the padding and the text after byte 16 right, the first block not.
other_iv=00112233445566778899aabbccddeeff
printf 'A text of three blocks, made under another IV.' >"$work/known"
openssl enc -aes-256-cbc -K "$(printf '%-64s' "$key_hex" | tr ' ' 0)" -iv "$other_iv" -base64 -A <"$work/known" >"$work/other-iv"
check "another IV" 1 "the data was made under another IV than this build's, or its first 16 bytes are damaged or not UTF-8 (for another IV: recover-iv finds it from a known text)" "$work/other-iv" \
  decrypt --key-file "$work/key"
unchecked="the IV rests on the known text's first 16 bytes alone"
check "recover-iv" 0 "$unchecked" "$work/other-iv" recover-iv --text-file "$work/known" --key-file "$work/key"
other_iv_line="$other_iv (IV fingerprint $(printf %s "$other_iv" | sha256sum | cut -c1-8))"
[ "$(cat "$output")" = "$other_iv_line" ] || fail "recover-iv gave '$(cat "$output")'"
# A typo in the known text's first 16 bytes gives another IV, which the known ciphertext cannot
# refute; a further record of the same data, shorter than the typo's offset, fails on its padding
# under that IV, and a second known text gives another IV.
printf 'A text of thRee blocks, made under another IV.' >"$work/typo"
printf 'short' >"$work/known-short"
other_enc() { openssl enc -aes-256-cbc -K "$(printf '%-64s' "$key_hex" | tr ' ' 0)" -iv "$other_iv" -base64 -A; }
{ cat "$work/other-iv"; echo; other_enc <"$work/known-short"; echo; echo; other_enc <"$work/known"; echo; } >"$work/other-iv-lines"
check "recover-iv, a typo the ciphertext cannot refute" 0 "$unchecked" "$work/other-iv" \
  recover-iv --text-file "$work/typo" --key-file "$work/key"
[ "$(cat "$output")" != "$other_iv_line" ] || fail "the typo gave the right IV"
check "recover-iv --lines, a typo that a further record refutes" 1 \
  "cannot recover the IV: line 2: it does not decrypt under the IV of the known text (wrong key or damaged data)" \
  "$work/other-iv-lines" recover-iv --lines --text-file "$work/typo" --key-file "$work/key"
[ ! -s "$output" ] || fail "recover-iv --lines printed an IV that a further record refutes"
check "recover-iv --lines, further records" 0 "2 further records decrypt under it" "$work/other-iv-lines" \
  recover-iv --lines --text-file "$work/known" --key-file "$work/key"
[ "$(cat "$output")" = "$other_iv_line" ] || fail "recover-iv --lines gave '$(cat "$output")'"
head -n 2 "$work/other-iv-lines" >"$work/two-known"
check "recover-iv, two known texts" 0 "a second known text gives the same IV" "$work/two-known" \
  recover-iv --text-file "$work/known" --text-file "$work/known-short" --key-file "$work/key"
[ "$(cat "$output")" = "$other_iv_line" ] || fail "two known texts gave '$(cat "$output")'"
check "recover-iv, two known texts that disagree" 1 "gives another IV than the first known text" "$work/two-known" \
  recover-iv --text-file "$work/typo" --text-file "$work/known-short" --key-file "$work/key"
[ ! -s "$output" ] || fail "two known texts that disagree printed an IV"
check "recover-iv, more lines than known texts" 1 "give further records of the same data with --lines" \
  "$work/other-iv-lines" recover-iv --text-file "$work/known" --text-file "$work/known-short" --key-file "$work/key"
other_enc <"$work/known-short" >"$work/one-block"
check "recover-iv, one block" 0 "with a one-block ciphertext any text of its length, or any key, gives an IV" "$work/one-block" \
  recover-iv --text-file "$work/known-short" --key-file "$work/key"
# The text file holds the bytes that were encrypted: here OpenSSL's standard UTF-8 of 😀, where
# the app's ciphertext of the same text holds its modified UTF-8, 2 bytes more.
check "recover-iv, the build's IV" 0 "$unchecked" "$work/four-byte" recover-iv --text-file "$work/text" --key-file "$work/key"
[ "$(cut -d' ' -f1 "$output")" = "$(printf %s "$TAVO_FIXED_IV" | tr A-F a-f)" ] || fail "recover-iv gave another IV than the build's"
check "recover-iv, the app's modified UTF-8" 1 "encrypts to another ciphertext: the text is not this ciphertext's" \
  "$work/cipher" recover-iv --text-file "$work/text" --key-file "$work/key"
# A text of the same length whose first block is right: only encrypting it again tells.
printf 'A text of three blocks, made under another IV!' >"$work/unknown"
check "recover-iv, another text" 1 "is not this ciphertext's, or the key is another" "$work/other-iv" \
  recover-iv --text-file "$work/unknown" --key-file "$work/key"
check "recover-iv, a text of another length" 1 "it is not this ciphertext's text" "$work/other-iv" \
  recover-iv --text-file "$work/records" --key-file "$work/key"
check "recover-iv without its text" 2 "recover-iv needs --text-file FILE" "$work/other-iv" recover-iv --key-file "$work/key"
# A text file that cannot be read is a usage problem, as a key file is.
check "recover-iv, a text file that is a directory" 2 "text file '$work': is a directory" "$work/other-iv" \
  recover-iv --text-file "$work" --key-file "$work/key"
check "recover-iv, a text file that opens but cannot be read" 2 "text file '/proc/self/mem': cannot be read" \
  "$work/other-iv" recover-iv --text-file /proc/self/mem --key-file "$work/key"
check "recover-iv, a text file that is standard input" 2 "text file '/dev/stdin': is standard input, which holds the data" \
  "$work/other-iv" recover-iv --text-file /dev/stdin --key-file "$work/key"
check "recover-iv, a text file that is the input file" 2 "is standard input, which holds the data" \
  "$work/known" recover-iv --text-file "$work/known" --key-file "$work/key"
check "record with a CR" 1 "line 1: the text holds a carriage return (CR) at byte offset 5" \
  "$work/cr-record" encrypt --lines --key-file "$work/key"

check "--version" 0 "" "$work/empty" --version
[ "$(cat "$work/out")" = "tavo-crypt $project_version (Mbed TLS $mbedtls_version, IV fingerprint $iv_fingerprint)" ] ||
  fail "--version gave '$(cat "$work/out")'"
check "--help" 0 "" "$work/empty" --help
cp "$output" "$work/help"
check "--help with an unknown option" 2 "unknown option '--bogus'" "$work/empty" --help --bogus
check "--version with an extra operand" 2 "extra operand 'extra'" "$work/empty" --version encrypt extra
cp "$work/help" "$output"
grep -q '^usage: tavo-crypt' "$work/out" || fail "--help printed no usage on standard output"
grep -q 'the first 32 bytes of the key string.s modified UTF-8,$' "$work/out" || fail "--help does not say which bytes are the key"

output=/dev/full
check "output to /dev/full" 1 "cannot write the output: No space left on device" "$work/text" \
  encrypt --key-file "$work/key"
output=$work/out
# Sparse files: a file beyond the longest ciphertext is refused by its size before it is read.
truncate -s 2100M "$work/beyond-text"
truncate -s 2900M "$work/beyond-base64"
check "input beyond the longest text" 1 "the input, 2202009600 bytes, is larger than 2147483631 bytes, the longest text one ciphertext holds; give large inputs one record per line with --lines" \
  "$work/beyond-text" encrypt --key-file "$work/key"
check "input beyond the longest Base64" 1 "the input, 3040870400 bytes, is larger than 2952789998 bytes, the Base64 of the longest ciphertext, wrapped" \
  "$work/beyond-base64" decrypt --key-file "$work/key"
rm "$work/beyond-text" "$work/beyond-base64"
# Memory running out, where the tool starts under a limit of the address space at all (a
# sanitizer's or an emulator's does not): the input's buffer cannot be had.
truncate -s 400M "$work/beyond-memory"
memory_limited=false
if (ulimit -v 300000 && tool --version) >/dev/null 2>&1; then
  memory_limited=true
  status=0
  (ulimit -v 300000 && tool decrypt --key-file "$work/key") <"$work/beyond-memory" >"$output" 2>"$work/err" || status=$?
  cat "$work/err" >>"$work/said"
  [ "$status" = 1 ] && grep -qF "tavo-crypt: out of memory: the input is too large to hold" "$work/err" ||
    fail "out of memory: exit status $status, expected 1 and a message"
  checks=$((checks + 1))
fi
rm "$work/beyond-memory"
check "a large input" 0 "" "$work/large" encrypt --key-file "$work/key"
cp "$output" "$work/large-cipher"
check "a large input, decrypted" 0 "" "$work/large-cipher" decrypt --key-file "$work/key"
same "$work/large" "$output" "a large input did not come back"

# Input that is the output, and a key file that is the input, are refused before anything is read.
# same_file NAME REDIRECTIONS ARGS...
same_file() {
  local name=$1 redirections=$2 status=0
  shift 2
  cp "$work/records" "$work/both"
  eval 'tool "$@" '"$redirections"' 2>"$work/err"' || status=$?
  [ "$status" = 2 ] || fail "$name: exit status $status, expected 2"
  grep -qF "tavo-crypt: '$work/both': input file is output file" "$work/err" || fail "$name: no message that says so"
  same "$work/records" "$work/both" "$name: the file was changed"
  checks=$((checks + 1))
}
same_file "records appended to their input" '<"$work/both" >>"$work/both"' encrypt --lines --key-file "$work/key"
same_file "records written over their input" '<"$work/both" 1<>"$work/both"' encrypt --lines --key-file "$work/key"
same_file "whole input written over itself" '1<>"$work/both" <"$work/both"' encrypt --key-file "$work/key"
ln "$work/both" "$work/hard-link"
same_file "input through a hard link" '<"$work/hard-link" >>"$work/both"' encrypt --key-file "$work/key"
status=0
printf 'text' | tool encrypt --key-file /dev/stdin >"$output" 2>"$work/err" || status=$?
[ "$status" = 2 ] && grep -qF "key file '/dev/stdin': is standard input, which holds the data" "$work/err" ||
  fail "key file /dev/stdin: exit status $status, expected 2 and a message"
checks=$((checks + 1))
check "key file that is the input file" 2 "is standard input, which holds the data" "$work/key" encrypt --key-file "$work/key"
# Names in messages are quoted: a line break in one forges no line.
check "key-file name with a line break" 2 "key file '$work/two\\nlines': no such file" "$work/text" \
  encrypt --key-file "$work/two"$'\n'"lines"
[ "$(wc -l <"$work/err")" = 1 ] || fail "a key-file name with a line break gave more than one line"
check "extra operand" 2 "tavo-crypt: extra operand 'extra'" "$work/text" encrypt extra --key-file "$work/key"

# A reader that stops early ends the run quietly with the status of a process killed by SIGPIPE.
status=0
tool encrypt --lines --key-file "$work/key" <"$work/many-records" 2>"$work/err" | head -n 1 >/dev/null ||
  status=${PIPESTATUS[0]}
[ "$status" = 141 ] || fail "a closed pipe: exit status $status, expected 141"
[ ! -s "$work/err" ] || fail "a closed pipe: unexpected output on standard error"
checks=$((checks + 1))
# The same where SIGPIPE comes ignored from the parent: the write fails, and the tool ends itself so.
status=0
(trap '' PIPE; tool encrypt --lines --key-file "$work/key" <"$work/many-records" 2>"$work/err") | head -n 1 >/dev/null ||
  status=${PIPESTATUS[0]}
[ "$status" = 141 ] || fail "a closed pipe, SIGPIPE ignored: exit status $status, expected 141"
[ ! -s "$work/err" ] || fail "a closed pipe, SIGPIPE ignored: unexpected output on standard error"
checks=$((checks + 1))

# Standard streams closed at start: exit 2, and a message on standard error, else on standard
# output, if either is open.
# closed CLOSING WHERE_IT_IS_SAID (err, out or none)
closed() {
  local closing=$1 said=$2 status=0
  eval 'tool encrypt --lines --key-file "$work/key" <"$work/records" >"$work/out" 2>"$work/err" '"$closing" ||
    status=$?
  [ "$status" = 2 ] || fail "$closing: exit status $status, expected 2"
  case $said in
    none) [ ! -s "$work/out" ] && [ ! -s "$work/err" ] || fail "$closing: output where none can be" ;;
    *) grep -q '^tavo-crypt: closed at start: standard ' "$work/$said" || fail "$closing: no message on std$said"
       [ "$(cat "$work/out" "$work/err" | wc -l)" = 1 ] || fail "$closing: more output than the message" ;;
  esac
  checks=$((checks + 1))
}
closed '<&-'          err
closed '>&-'          err
closed '2>&-'         out
closed '<&- >&-'      err
closed '<&- 2>&-'     out
closed '>&- 2>&-'     none
closed '<&- >&- 2>&-' none

# The manual's sample messages are the tool's own: each was said by a check above.
samples=$(awk '/^## /{diagnostics = $0 == "## DIAGNOSTICS"} diagnostics && /^```/{block = !block; next}
               diagnostics && block' "$source_dir/docs/tavo-crypt.md")
[ -n "$samples" ] || fail "the manual's DIAGNOSTICS show no sample messages"
while IFS= read -r sample; do
  [[ $sample == *"out of memory"* ]] && ! $memory_limited && continue
  grep -qxF -- "$sample" "$work/said" || fail "the manual's sample message '$sample' is not one the tool said"
done <<<"$samples"
checks=$((checks + 1))

echo "tool check: $checks checks passed ($*)"
