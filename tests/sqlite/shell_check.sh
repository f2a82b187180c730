#!/usr/bin/env bash
# The extension as users load it into Debian's sqlite3 shell: a column encrypted, re-encrypted
# under a new key with UPDATE and read back; agreement with `openssl enc`; the key from a
# parameter, a key file and a raw key file; errors with their messages; the re-key recipe of
# docs/sqlite.md, which a damaged row leaves undone and which keeps each row's Base64 form; the
# reasons of damaged rows; the bytes of a row that is no text; a UTF-16 database; the IV's
# fingerprint; and a sweep of damaged ciphertext that never brings the shell down.
#   shell_check.sh SQLITE3 OPENSSL EXTENSION IV_HEX [TAVO_CRYPT]
set -euo pipefail
sqlite=$1 openssl=$2 extension=${3%.so} iv=$4 tool=${5:-}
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
# key_hex KEY: the key block of an ASCII key, as openssl enc -K takes it.
key_hex() {
  local hex
  hex=$(printf '%s' "$1" | hex_of)
  printf '%s%0*d' "$hex" $((64 - ${#hex})) 0
}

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

# Which build: the version and the IV's fingerprint, as tavo-crypt --version shows them.
fingerprint=$(printf %s "$iv" | tr A-F a-f | sha256sum | cut -c1-8)
version=$(sql "SELECT tavo_version()")
[[ "$version" =~ ^tavo_sqlite\ [0-9]+\.[0-9]+\.[0-9]+\ \(Mbed\ TLS\ [0-9.]+,\ IV\ fingerprint\ $fingerprint\)$ ]] ||
  fail "tavo_version() gave '$version', not the fingerprint $fingerprint"
checks=$((checks + 1))
if [ -n "$tool" ]; then
  tool_version=$("$tool" --version)
  [ "${tool_version#* }" = "${version#* }" ] ||
    fail "tavo_version() gave '$version', tavo-crypt --version '$tool_version'"
  checks=$((checks + 1))
fi

# Raw key files, and key files as tavo-crypt reads them.
printf 'my key' >"$work/raw.key"
printf 'my key' >"$work/zero.key"
head -c 26 /dev/zero >>"$work/zero.key"
expect "a raw key file is the key block itself" "$(sql "SELECT hex(tavo_encrypt('my key', 't'))")" \
  "SELECT hex(tavo_encrypt(tavo_raw_key(readfile('$work/zero.key')), 't'))"
expect_error "a key file with a zero byte is refused" \
  "tavo_encrypt: the key file: a zero byte at byte offset 6" \
  "SELECT tavo_encrypt(readfile('$work/zero.key'), 't')"
if [ -n "$tool" ]; then
  status=0
  "$tool" encrypt --key-file "$work/zero.key" </dev/null >/dev/null 2>"$work/tool.err" || status=$?
  sql_reason=$(sed -n 's/.*the key file: \([^;]*\);.*/\1/p' "$work/err")
  grep -qF -- "$sql_reason;" "$work/tool.err" && [ "$status" != 0 ] ||
    fail "tavo-crypt does not refuse the key file as the extension does ('$sql_reason')"
  checks=$((checks + 1))
fi

# The reasons query of docs/sqlite.md names every damaged row of a table, and no other.
db=$work/reasons.db
sql "CREATE TABLE notes(id INTEGER PRIMARY KEY, note);
     INSERT INTO notes VALUES (1, tavo_encrypt_base64('my key', 'fine')),
       (2, tavo_encrypt_base64('other key', 'wrong key')), (3, NULL),
       (4, substr(tavo_encrypt_base64('my key', 'cut short'), 1, 20)),
       (5, tavo_encrypt('my key', 'a BLOB')), (6, zeroblob(17)), (7, 'QUJD-_==')"
expect "every damaged row, and why" "2|wrong key or damaged data
4|15 bytes, not a whole number of 16-byte blocks
6|17 bytes, not a whole number of 16-byte blocks
7|not Base64: unexpected '-' at byte offset 4" \
  "SELECT id, tavo_decrypt_error('my key', note) FROM notes
   WHERE tavo_decrypt_error('my key', note) IS NOT NULL ORDER BY id"
db=$work/app.db

# The bytes of a row that another program wrote in Latin-1, which is no text of the app.
latin1=$(printf 'Gr\xfc\xdfe' | "$openssl" enc -aes-256-cbc -K "$(key_hex 'my key')" -iv "$iv" | hex_of)
expect_error "a Latin-1 row is no text" "tavo_decrypt: the padding is right, but the decrypted data is not UTF-8: byte 0xFC at byte offset 2" \
  "SELECT tavo_decrypt('my key', X'$latin1')"
expect "and tavo_decrypt_bytes recovers its bytes" 4772FCDF65 \
  "SELECT hex(tavo_decrypt_bytes('my key', X'$latin1'))"

# A UTF-16 database: a lone surrogate stored there is refused, a pair is the character.
db=$work/utf16.db
sql "PRAGMA encoding = 'UTF-16le'; CREATE TABLE t(id INTEGER PRIMARY KEY, x TEXT);
     INSERT INTO t VALUES (1, CAST(X'61003DD86200' AS TEXT)), (2, CAST(X'61003DD800DE6200' AS TEXT))"
expect_error "UTF-16: a lone surrogate is refused" \
  "tavo_encrypt: the text: not UTF-16: an unpaired surrogate U+D83D at index 1" \
  "SELECT tavo_encrypt('k', x) FROM t WHERE id = 1"
expect "UTF-16: a pair is the character" "$(db=$work/app.db sql "SELECT hex(tavo_encrypt('k', 'a😀b'))")" \
  "SELECT hex(tavo_encrypt('k', x)) FROM t WHERE id = 2"

# The re-key recipe of docs/sqlite.md: a back-up, then one statement for every encrypted column
# under -bail, each Base64 row in its form (Android's 76-column lines, or one line).
db=$work/rekey.db
printf 'old key\n' >"$work/old.key"
printf 'new key\n' >"$work/new.key"
rekey() {
  "$sqlite" "$db" "VACUUM INTO '$work/backup.db'" &&
    "$sqlite" -bail "$db" -cmd ".load $extension" \
      -cmd ".parameter set @old \"readfile('$work/old.key')\"" \
      -cmd ".parameter set @new \"readfile('$work/new.key')\"" \
      "UPDATE contacts SET
         name = tavo_encrypt(@new, tavo_decrypt(@old, name)),
         note = tavo_encrypt_base64(@new, tavo_decrypt(@old, note),
                                    CASE WHEN instr(note, char(10)) THEN 76 ELSE 0 END)"
}
sql "CREATE TABLE contacts(id INTEGER PRIMARY KEY, name BLOB, note TEXT);
     INSERT INTO contacts VALUES
       (1, tavo_encrypt('old key', 'Ada'), tavo_encrypt_base64('old key', 'short', 76)),
       (2, tavo_encrypt('old key', 'Grace'), tavo_encrypt_base64('old key', printf('%.*c', 200, 'n'), 76)),
       (3, tavo_encrypt('old key', 'Edsger'), tavo_encrypt_base64('other key', 'damaged')),
       (4, tavo_encrypt('old key', 'Barbara'), tavo_encrypt_base64('old key', 'one line')),
       (5, NULL, NULL),
       (6, tavo_encrypt('old key', 'Alan'), tavo_encrypt_base64('old key', printf('%.*c', 41, 'x'), 76))"
before=$(sha256sum <"$db")
status=0
rekey >/dev/null 2>"$work/err" || status=$?
[ "$status" = 1 ] && grep -qF "tavo_decrypt: wrong key or damaged data" "$work/err" ||
  fail "re-key with a damaged row in its second column: exit $status, $(cat "$work/err")"
[ "$(sha256sum <"$db")" = "$before" ] || fail "re-key with a damaged row changed the database"
[ "$(db=$work/backup.db sql .dump)" = "$(sql .dump)" ] || fail "the back-up is not the database"
checks=$((checks + 1))
expect "the reasons name every damaged row" "3||wrong key or damaged data" \
  "SELECT id, tavo_decrypt_error('old key', name), tavo_decrypt_error('old key', note)
   FROM contacts WHERE tavo_decrypt_error('old key', name) IS NOT NULL
                    OR tavo_decrypt_error('old key', note) IS NOT NULL"
# Why one statement and -bail: a script of two UPDATEs, fed without -bail, commits the first.
cp "$db" "$work/script.db"
"$sqlite" "$work/script.db" -cmd ".load $extension" >/dev/null 2>&1 <<'SQL' || true
BEGIN;
UPDATE contacts SET name = tavo_encrypt('new key', tavo_decrypt('old key', name));
UPDATE contacts SET note = tavo_encrypt_base64('new key', tavo_decrypt('old key', note));
COMMIT;
SQL
expect "without -bail, a script's COMMIT runs after the error" 5 \
  "ATTACH '$work/script.db' AS s; SELECT count(tavo_try_decrypt('new key', name)) FROM s.contacts"
# tavo_try_decrypt in an UPDATE writes NULL over an unreadable row, unless the WHERE keeps it.
cp "$db" "$work/try.db"
expect "tavo_try_decrypt in an UPDATE writes NULL over the damaged row" "3|null" \
  "ATTACH '$work/try.db' AS s;
   UPDATE s.contacts SET note = tavo_encrypt_base64('new key', tavo_try_decrypt('old key', note));
   SELECT id, typeof(note) FROM s.contacts WHERE id = 3"
cp "$db" "$work/try.db"
expect "the WHERE form leaves it as it was" 1 \
  "ATTACH '$work/try.db' AS s;
   UPDATE s.contacts SET note = tavo_encrypt_base64('new key', tavo_try_decrypt('old key', note))
   WHERE tavo_try_decrypt('old key', note) IS NOT NULL;
   SELECT count(*) FROM s.contacts t JOIN contacts o USING (id) WHERE id = 3 AND t.note = o.note"
# Mended, the recipe re-keys every row, each Base64 row in its form.
sql "UPDATE contacts SET note = tavo_encrypt_base64('old key', 'mended') WHERE id = 3;
     CREATE TABLE before AS SELECT * FROM contacts"
rm "$work/backup.db"
rekey 2>"$work/err" || fail "re-key of readable rows failed"
expect "re-keyed: every row reads under the new key, none under the old" "0
5" \
  "SELECT count(*) FROM contacts c JOIN before b USING (id)
   WHERE tavo_decrypt('new key', c.name) IS NOT tavo_decrypt('old key', b.name)
      OR tavo_decrypt('new key', c.note) IS NOT tavo_decrypt('old key', b.note);
   SELECT count(*) FROM contacts WHERE tavo_try_decrypt('old key', note) IS NULL AND note IS NOT NULL"
expect "re-keyed: each Base64 row kept its form" \
  "1|1|1
2|1|1
3|0|0
4|0|0
6|1|1" \
  "SELECT id, instr(c.note, char(10)) > 0, c.note GLOB '*[^A-Za-z0-9+/=]'
   FROM contacts c JOIN before b USING (id)
   WHERE length(c.note) = length(b.note) AND instr(c.note, char(10)) > 0 IS instr(b.note, char(10)) > 0
   ORDER BY id"
note=$(sql "SELECT note FROM contacts WHERE id = 2")
[ "$(printf '%s\n' "$note" | awk '{ print length($0) }' | sort -u | head -1)" -le 76 ] &&
  [ "$(printf '%s\n' "$note" | head -1 | awk '{ print length($0) }')" = 76 ] ||
  fail "the 76-column form: lines of $(printf '%s\n' "$note" | awk '{ print length($0) }' | tr '\n' ' ')"
# Against openssl: its Base64 wraps at 64, so the decoded bytes are compared.
ours=$(printf '%s\n' "$note" | "$openssl" base64 -d | hex_of)
theirs=$(printf '%.*s' 200 "$(printf 'n%.0s' {1..200})" |
  "$openssl" enc -aes-256-cbc -K "$(key_hex 'new key')" -iv "$iv" | hex_of)
[ "$ours" = "$theirs" ] || fail "the 76-column Base64, decoded by openssl, is not openssl's ciphertext"
openssl_b64=$(printf 'n%.0s' {1..200} | "$openssl" enc -aes-256-cbc -K "$(key_hex 'new key')" -iv "$iv" -base64)
expect "openssl's 64-column Base64 of it decrypts to the row" \
  "$(sql "SELECT tavo_decrypt('new key', note) FROM contacts WHERE id = 2")" \
  "SELECT tavo_decrypt('new key', '$openssl_b64')"
checks=$((checks + 1))

echo "shell_check: $checks checks passed ($statements damaged ciphertexts)"
