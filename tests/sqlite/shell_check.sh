#!/usr/bin/env bash
# The extension as users load it into Debian's sqlite3 shell: a column encrypted, re-encrypted
# under a new key with UPDATE and read back; agreement with `openssl enc`; the key from a
# parameter and from a key file; errors with their messages; and a sweep of damaged ciphertext
# that never brings the shell down.
#   shell_check.sh SQLITE3 OPENSSL EXTENSION IV_HEX
set -euo pipefail
sqlite=$1 openssl=$2 extension=${3%.so} iv=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db=$work/app.db
checks=0

fail() { echo "FAILED: $*" >&2; [ ! -s "$work/err" ] || sed 's/^/  stderr: /' "$work/err" >&2; exit 1; }
# sql SQL...: the statements on the database, the extension loaded as `.load PATH` without the
# file's suffix; standard error goes to $work/err.
sql() { "$sqlite" -batch -bail "$db" -cmd ".load $extension" "$@" 2>"$work/err"; }
# expect NAME EXPECTED SQL...: the output of the statements is EXPECTED.
expect() {
  local name=$1 expected=$2 got
  shift 2
  got=$(sql "$@") || fail "$name: the shell failed"
  [ "$got" = "$expected" ] || fail "$name: got '$got', expected '$expected'"
  checks=$((checks + 1))
}
# expect_error NAME MESSAGE SQL...: the shell fails with status 1 and says MESSAGE.
expect_error() {
  local name=$1 message=$2 status=0
  shift 2
  sql "$@" >/dev/null || status=$?
  [ "$status" = 1 ] || fail "$name: exit status $status, expected 1"
  grep -qF -- "$message" "$work/err" || fail "$name: standard error does not say '$message'"
  checks=$((checks + 1))
}
hex_of() { od -An -v -tx1 | tr -d ' \n' | tr a-f A-F; }

# A column of texts, encrypted in place, then re-encrypted under a new key.
sql "CREATE TABLE contacts(id INTEGER PRIMARY KEY, name TEXT);
     INSERT INTO contacts(name) VALUES ('Ada'), ('Grüße, ça va? 日本語'), ('smile 😀 and 𝄞'),
       ('two' || char(10) || 'lines'), ('nul' || char(0) || 'inside'), (''), (NULL),
       (printf('%.*c', 5000, 'x'));
     CREATE TABLE original AS SELECT * FROM contacts;
     UPDATE contacts SET name = tavo_encrypt('old key', name);"
expect "every text encrypted to a BLOB, NULL left NULL" "blob|7
null|1" "SELECT typeof(name), count(*) FROM contacts GROUP BY 1 ORDER BY 1"
expect "the column decrypts back byte for byte" 0 \
  "SELECT count(*) FROM contacts JOIN original USING (id)
   WHERE tavo_decrypt('old key', contacts.name) IS NOT original.name
      OR typeof(tavo_decrypt('old key', contacts.name)) IS NOT typeof(original.name)"
sql "UPDATE contacts SET name = tavo_encrypt('new key', tavo_decrypt('old key', name))"
expect "re-encrypted under the new key, it decrypts back under it" 0 \
  "SELECT count(*) FROM contacts JOIN original USING (id)
   WHERE tavo_decrypt('new key', contacts.name) IS NOT original.name"
expect "and not under the old one" 0 \
  "SELECT count(*) FROM contacts WHERE name IS NOT NULL AND
     tavo_try_decrypt('old key', name) IS (SELECT o.name FROM original o WHERE o.id = contacts.id)"

# A column of Base64 TEXT stays one: re-encrypted under the new key, Base64 on one line again.
sql "CREATE TABLE notes(id INTEGER PRIMARY KEY, note TEXT);
     INSERT INTO notes(note) SELECT tavo_encrypt_base64('old key', name) FROM original;
     UPDATE notes SET note = tavo_encrypt_base64('new key', tavo_decrypt('old key', note));"
expect "a Base64 column re-encrypted stays Base64 TEXT" "null|1
text|7" "SELECT typeof(note), count(*) FROM notes GROUP BY 1 ORDER BY 1"
expect "and decrypts under the new key" 0 \
  "SELECT count(*) FROM notes JOIN original USING (id)
   WHERE tavo_decrypt('new key', notes.note) IS NOT original.name"
blob_hex=$(sql "SELECT hex(tavo_encrypt('new key', name)) FROM original WHERE id = 2")
expect "its Base64 is that of tavo_encrypt's BLOB, as openssl writes it" \
  "$(printf "$(sed 's/../\\x&/g' <<<"$blob_hex")" | "$openssl" base64 -A)" \
  "SELECT note FROM notes WHERE id = 2"

# Agreement with openssl enc over the bytes the app encrypts (modified UTF-8).
key="a key for openssl"
key_hex=$(printf '%s' "$key" | hex_of)
key_hex=$key_hex$(printf '%0*d' $((64 - ${#key_hex})) 0)
# Each row: a name, the text's standard UTF-8 and its modified UTF-8, as printf formats.
while IFS='|' read -r name text modified; do
  text_hex=$(printf "$text" | hex_of)
  expected=$(printf "$modified" | "$openssl" enc -aes-256-cbc -K "$key_hex" -iv "$iv" | hex_of)
  expect "openssl enc agrees: $name" "$expected" \
    "SELECT hex(tavo_encrypt('$key', CAST(X'$text_hex' AS TEXT)))"
  b64=$(printf "$modified" | "$openssl" enc -aes-256-cbc -K "$key_hex" -iv "$iv" | "$openssl" base64)
  expect "openssl's wrapped Base64 decrypts: $name" "$text_hex" \
    "SELECT hex(CAST(tavo_decrypt('$key', '$b64') AS BLOB))"
done <<'TABLE'
empty||
ASCII|text|text
accents|Gr\xc3\xbc\xc3\x9fe|Gr\xc3\xbc\xc3\x9fe
CJK|\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e|\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e
emoji|\xf0\x9f\x98\x80|\xed\xa0\xbd\xed\xb8\x80
U+0000|a\x00b|a\xc0\x80b
beyond 3 blocks|abcdefghijklmnopqrstuvwxyz \xf0\x9d\x84\x9e abcdefghijklmnopqrstuvwxyz \xe2\x82\xac|abcdefghijklmnopqrstuvwxyz \xed\xa0\xb4\xed\xb4\x9e abcdefghijklmnopqrstuvwxyz \xe2\x82\xac
TABLE

# The key from a parameter, and from a key file with its line break, as tavo-crypt reads one.
printf '%s\n' "$key" >"$work/key.txt"
reference=$(sql "SELECT hex(tavo_encrypt('$key', 'text'))")
expect "key from .parameter set" "$reference" \
  -cmd ".parameter set @key '$key'" "SELECT hex(tavo_encrypt(@key, 'text'))"
expect "key from readfile() of a key file" "$reference" \
  "SELECT hex(tavo_encrypt(readfile('$work/key.txt'), 'text'))"
expect "key file through a parameter" "$reference" \
  -cmd ".parameter set @key \"readfile('$work/key.txt')\"" "SELECT hex(tavo_encrypt(@key, 'text'))"

expect_error "wrong key" "tavo_decrypt: wrong key or damaged data" \
  "SELECT tavo_decrypt('other', tavo_encrypt('$key', 'text'))"
expect "wrong key, tried" "NULL" "SELECT quote(tavo_try_decrypt('other', tavo_encrypt('$key', 'text')))"
expect_error "unset key" "tavo_encrypt: the key is NULL" "SELECT tavo_encrypt(@unset, 'text')"
expect_error "not Base64" "tavo_decrypt: not Base64: unexpected '-' at byte offset 4" \
  "SELECT tavo_decrypt('k', 'QUJD-_==')"
expect_error "key file with a byte-order mark" "the key file: starts with a byte-order mark" \
  "SELECT tavo_encrypt(X'EFBBBF6B6579', 'text')"

# Every bit of a three-block ciphertext flipped, and every cut of it: one line from the shell for
# each, whatever the data, and the shell ends normally.
good=$(sql "SELECT hex(tavo_encrypt('k', 'a text of three blocks, some 40 bytes'))")
statements=0
for ((i = 0; i < ${#good}; i += 2)); do
  byte=$((16#${good:i:2}))
  for bit in 1 2 4 8 16 32 64 128; do
    printf "SELECT quote(tavo_try_decrypt('k', X'%s%02X%s'));\n" "${good:0:i}" $((byte ^ bit)) "${good:i+2}"
    statements=$((statements + 1))
  done
  printf "SELECT quote(tavo_try_decrypt('k', X'%s'));\n" "${good:0:i}"
  statements=$((statements + 1))
done >"$work/sweep.sql"
lines=$("$sqlite" -batch "$db" -cmd ".load $extension" <"$work/sweep.sql" 2>"$work/err" | wc -l) ||
  fail "damage sweep: the shell failed"
[ "$lines" = "$statements" ] || fail "damage sweep: $lines lines for $statements statements"
checks=$((checks + 1))
sed 's/tavo_try_decrypt/tavo_decrypt/' "$work/sweep.sql" >"$work/strict.sql"
status=0
"$sqlite" -batch "$db" -cmd ".load $extension" <"$work/strict.sql" >/dev/null 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "damage sweep with tavo_decrypt: exit status $status, expected 1"
errors=$(grep -c 'tavo_decrypt: ' "$work/err" || true)
[ "$errors" -gt $((statements / 2)) ] || fail "damage sweep with tavo_decrypt: only $errors errors"
checks=$((checks + 1))

echo "shell_check: $checks checks passed ($statements damaged ciphertexts)"
