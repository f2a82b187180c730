#!/usr/bin/env bash
# The extension as users load it into Debian's sqlite3 shell: a column encrypted, re-encrypted
# under a new key with UPDATE and read back; agreement with `openssl enc`; the key from a
# parameter, a key file and a raw key file; errors with their messages; the reasons of damaged
# rows; the bytes of a row that is no text; a UTF-16 database; the IV's fingerprint; a sweep of
# damaged ciphertext that never brings the shell down; and the recipes of docs/sqlite.md, taken
# from the page and run as written: the re-key leaves the file byte for byte as it was after a
# damaged row, a typo in a key's expression, a missing key file and an existing back-up, and
# otherwise re-keys every row in its form, in UTF-8 and both UTF-16 databases.
#   shell_check.sh SQLITE3 OPENSSL EXTENSION IV_HEX DOC [TAVO_CRYPT]
set -euo pipefail
sqlite=$1 openssl=$2 extension=${3%.so} iv=$4 doc=$5 tool=${6:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Files that the statements name are named relative to here, so that no path goes into SQL.
cd "$work"
db=$work/app.db
checks=0

fail() { echo "FAILED: $*" >&2; [ ! -s "$work/err" ] || sed 's/^/  stderr: /' "$work/err" >&2; exit 1; }
# dot_argument VALUE: VALUE as one argument of a dot-command such as .load, whatever it holds.
dot_argument() {
  local value=${1//\\/\\\\}
  printf '"%s"' "${value//\"/\\\"}"
}
load=".load $(dot_argument "$extension")"
# sql SQL...: the statements on the database, the extension loaded without the file's suffix;
# standard error goes to $work/err.
sql() { "$sqlite" -batch -bail "$db" -cmd "$load" "$@" 2>"$work/err"; }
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
printf '%s\n' "$key" >key.txt
reference=$(sql "SELECT hex(tavo_encrypt('$key', 'text'))")
expect "key from .parameter set" "$reference" \
  -cmd ".parameter set @key '$key'" "SELECT hex(tavo_encrypt(@key, 'text'))"
expect "key from readfile() of a key file" "$reference" \
  "SELECT hex(tavo_encrypt(readfile('key.txt'), 'text'))"
expect "key file through a parameter" "$reference" \
  -cmd ".parameter set @key \"readfile('key.txt')\"" "SELECT hex(tavo_encrypt(@key, 'text'))"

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
lines=$("$sqlite" -batch "$db" -cmd "$load" <"$work/sweep.sql" 2>"$work/err" | wc -l) ||
  fail "damage sweep: the shell failed"
[ "$lines" = "$statements" ] || fail "damage sweep: $lines lines for $statements statements"
checks=$((checks + 1))
sed 's/tavo_try_decrypt/tavo_decrypt/' "$work/sweep.sql" >"$work/strict.sql"
status=0
"$sqlite" -batch "$db" -cmd "$load" <"$work/strict.sql" >/dev/null 2>"$work/err" || status=$?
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
printf 'my key' >zero.key
head -c 26 /dev/zero >>zero.key
expect "a raw key file is the key block itself" "$(sql "SELECT hex(tavo_encrypt('my key', 't'))")" \
  "SELECT hex(tavo_encrypt(tavo_raw_key(readfile('zero.key')), 't'))"
# A raw key through a CTE reaches the function as NULL, which says so; so does a missing file.
expect_error "a raw key that SQLite dropped" "tavo_encrypt: the key is NULL, not TEXT or a BLOB: a NULL value, such as readfile() of a file that it cannot read, or tavo_raw_key()'s key block, which SQLite drops on its way through a FROM-subquery, a CTE, a window or DISTINCT" \
  "WITH k(raw) AS (SELECT tavo_raw_key(readfile('zero.key'))) SELECT tavo_encrypt(raw, 't') FROM k"
expect_error "a key file that is not there" "tavo_decrypt: the key is NULL, not TEXT or a BLOB: a NULL value, such as readfile()" \
  "SELECT tavo_decrypt(readfile('no-such.key'), X'00')"
expect_error "a key file with a zero byte is refused" \
  "tavo_encrypt: the key file: a zero byte at byte offset 6" \
  "SELECT tavo_encrypt(readfile('zero.key'), 't')"
if [ -n "$tool" ]; then
  status=0
  "$tool" encrypt --key-file zero.key </dev/null >/dev/null 2>"$work/tool.err" || status=$?
  sql_reason=$(sed -n 's/.*the key file: \([^;]*\);.*/\1/p' "$work/err")
  grep -qF -- "$sql_reason;" "$work/tool.err" && [ "$status" != 0 ] ||
    fail "tavo-crypt does not refuse the key file as the extension does ('$sql_reason')"
  checks=$((checks + 1))
fi

# Why a key goes into the statement and not into a parameter, as docs/sqlite.md says: the shell
# keeps a parameter's mistyped expression as TEXT, with no error, also under -bail.
expect "a mistyped .parameter expression is kept as TEXT" "text|readfile('new.key)" \
  -cmd ".parameter set @new \"readfile('new.key)\"" "SELECT typeof(@new), @new"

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

# The recipes of docs/sqlite.md, each the code block after its "<!-- recipe: NAME -->", with the
# built extension in place of the installed one; `sqlite3` is the shell under test.
mkdir bin
ln -s "$sqlite" bin/sqlite3
recipe() {
  local block
  block=$(awk -v marker="<!-- recipe: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$doc")
  [ -n "$block" ] || fail "$doc has no recipe '$1'"
  block=${block//"/opt/tavo/lib/TavoEncryption/tavo_sqlite"/"$extension"}
  printf '%s\n' "${block//"build/release/sqlite/tavo_sqlite"/"$extension"}"
}
# run_in DIR COMMAND...: COMMAND in DIR; its status in $status, its output in $work/out and
# $work/err.
run_in() {
  local dir=$1
  shift
  status=0
  (cd "$dir" && PATH="$work/bin:$PATH" "$@") >"$work/out" 2>"$work/err" || status=$?
}
# run_sh DIR SCRIPT and run_sql DIR SQL: a shell recipe as it stands, an SQL one in the shell on
# DIR/app.db under -bail, as the page says to run it.
run_sh() { run_in "$1" bash -c "$2"; }
run_sql() { run_in "$1" "$sqlite" -bail app.db -cmd "$load" "$2"; }
# unchanged NAME DIR MESSAGE: the last run failed with status 1, saying MESSAGE, and left
# DIR/app.db byte for byte as it was ($before).
unchanged() {
  [ "$status" = 1 ] || fail "$1: exit status $status, expected 1"
  grep -qF -- "$3" "$work/err" || fail "$1: standard error does not say '$3'"
  [ "$(sha256sum <"$2/app.db")" = "$before" ] || fail "$1: the database changed"
  checks=$((checks + 1))
}
# contacts DIR ENCODING ROWS: DIR/app.db in ENCODING with the page's table, contacts(id, name
# BLOB, note Base64 TEXT), made from the plaintexts of ROWS under 'old key' (a row's key 'other
# key': a row the old key does not read), the plaintexts kept in plain; old.key and new.key.
contacts() {
  mkdir "$1"
  printf 'old key\n' >"$1/old.key"
  printf 'new key\n' >"$1/new.key"
  db=$1/app.db sql "PRAGMA encoding = '$2';
    CREATE TABLE plain(id INTEGER PRIMARY KEY, name_key, name, note_key, note, width);
    INSERT INTO plain VALUES $3;
    CREATE TABLE contacts(id INTEGER PRIMARY KEY, name BLOB, note TEXT);
    INSERT INTO contacts SELECT id, tavo_encrypt(name_key, name),
      tavo_encrypt_base64(note_key, note, width) FROM plain ORDER BY id;
    CREATE TABLE before AS SELECT * FROM contacts" || fail "making $1/app.db"
}
# Each Base64 form: Android's 76 columns, openssl's 64, one line; and rows that do not read.
rows="(1, 'old key', 'Ada', 'old key', 'short', 76),
  (2, 'old key', 'Grace', 'old key', printf('%.*c', 200, 'n'), 76),
  (3, 'old key', 'Edsger', 'other key', 'damaged', 0),
  (4, 'old key', 'Barbara', 'old key', 'one line', 0),
  (5, 'old key', NULL, 'old key', NULL, 0),
  (6, 'old key', 'Alan', 'old key', printf('%.*c', 41, 'x'), 76),
  (7, 'old key', 'Linus', 'old key', printf('%.*c', 200, 'l'), 64),
  (8, 'other key', 'Ken', 'old key', 'fine', 0)"
mend="UPDATE contacts SET note = tavo_encrypt_base64('old key', 'damaged') WHERE id = 3;
  UPDATE contacts SET name = tavo_encrypt('old key', 'Ken') WHERE id = 8;
  UPDATE plain SET name_key = 'old key', note_key = 'old key';
  DELETE FROM before; INSERT INTO before SELECT * FROM contacts"
# rekeyed DIR: every row of DIR/app.db reads under the new key as its plaintext, none under the
# old, and each Base64 row kept its form: its length, where its first line ends, a final line
# break or none.
rekeyed() {
  local got
  got=$(db=$1/app.db sql "SELECT count(*) FROM contacts c JOIN plain p USING (id)
    WHERE hex(tavo_decrypt('new key', c.name)) IS NOT hex(p.name)
       OR hex(tavo_decrypt('new key', c.note)) IS NOT hex(p.note)
       OR tavo_try_decrypt('old key', c.name) IS NOT NULL
       OR tavo_try_decrypt('old key', c.note) IS NOT NULL;
    SELECT group_concat(id) FROM contacts c JOIN before b USING (id)
    WHERE length(c.note) IS NOT length(b.note)
       OR instr(c.note, char(10)) IS NOT instr(b.note, char(10))
       OR (substr(c.note, -1) = char(10)) IS NOT (substr(b.note, -1) = char(10))") ||
    fail "$1: checking the re-keyed rows"
  [ "$got" = 0 ] || fail "$1: rows not re-keyed (count, then rows whose form changed): $got"
  checks=$((checks + 1))
}

# The page's list of rows that do not read names each row and column, and why.
contacts damaged "UTF-8" "$rows"
cp damaged/old.key damaged/key.txt
run_sql damaged "$(recipe damaged)"
[ "$status" = 0 ] && [ "$(cat "$work/out")" = "3|note|wrong key or damaged data
8|name|wrong key or damaged data" ] || fail "the list of damaged rows: exit $status, $(cat "$work/out")"
checks=$((checks + 1))

# The re-key: a damaged row stops it after the list has named it, and it changes nothing.
contacts rekey "UTF-8" "$rows"
rekey=$(recipe rekey)
before=$(sha256sum <rekey/app.db)
run_sh rekey "$rekey"
unchanged "re-key with damaged rows" rekey "tavo_decrypt: wrong key or damaged data"
[ "$(cat "$work/out")" = "3|note|wrong key or damaged data
8|name|wrong key or damaged data" ] || fail "the re-key did not name the damaged rows first: $(cat "$work/out")"
[ "$(db=rekey/app-before-rekey.db sql .dump)" = "$(db=rekey/app.db sql .dump)" ] ||
  fail "the back-up is not the database"
# Mended, but with the back-up of that run still there: it stops at the back-up.
db=rekey/app.db sql "$mend"
before=$(sha256sum <rekey/app.db)
run_sh rekey "$rekey"
unchanged "re-key with an existing back-up" rekey "output file already exists"
rm rekey/app-before-rekey.db
# A typo in a key's expression, before the back-up or in the UPDATE, and a key file that is not
# there: each an error that changes nothing.
typo_in_list=${rekey/"readfile('old.key')"/"readfile('old.key)"}
run_sh rekey "$typo_in_list"
unchanged "re-key, a typo in the list's key" rekey "in prepare"
[ ! -e rekey/app-before-rekey.db ] || fail "a typo in the list still made a back-up"
typo_in_update=${rekey/"readfile('new.key')"/"readfile('new.key)"}
[ "$typo_in_update" != "$rekey" ] && [ "$typo_in_list" != "$rekey" ] ||
  fail "the page's re-key reads no key with readfile()"
run_sh rekey "$typo_in_update"
unchanged "re-key, a typo in the new key" rekey "in prepare"
rm rekey/app-before-rekey.db
run_sh rekey "${rekey/"readfile('new.key')"/"readfile('no-such.key')"}"
unchanged "re-key, a key file that is not there" rekey "tavo_encrypt: the key is NULL"
rm rekey/app-before-rekey.db
# A row wrapped with CRLF, which the extension does not write: the statement fails on it.
cp -r rekey crlf
db=crlf/app.db sql "UPDATE contacts SET note = replace(note, char(10), char(13) || char(10)) WHERE id = 2"
before=$(sha256sum <crlf/app.db)
run_sh crlf "$rekey"
unchanged "re-key with a CRLF-wrapped row" crlf "the line width 77 is not 0 (one line) or a multiple of 4"
# Run as written on readable rows: every row re-keyed, each in its form.
run_sh rekey "$rekey"
[ "$status" = 0 ] && [ ! -s "$work/out" ] || fail "the re-key of readable rows: exit $status"
rekeyed rekey
db=rekey/app.db
note=$(sql "SELECT note FROM contacts WHERE id = 2")
[ "$(printf '%s\n' "$note" | head -1 | awk '{ print length($0) }')" = 76 ] ||
  fail "the 76-column form: lines of $(printf '%s\n' "$note" | awk '{ print length($0) }' | tr '\n' ' ')"
# Against openssl: its Base64 wraps at 64, so the decoded bytes are compared.
ours=$(printf '%s\n' "$note" | "$openssl" base64 -d | hex_of)
theirs=$(printf 'n%.0s' {1..200} | "$openssl" enc -aes-256-cbc -K "$(key_hex 'new key')" -iv "$iv" | hex_of)
[ "$ours" = "$theirs" ] || fail "the 76-column Base64, decoded by openssl, is not openssl's ciphertext"
expect "openssl's 64-column Base64 of a row is the row as it was re-keyed" \
  "$(printf 'l%.0s' {1..200} | "$openssl" enc -aes-256-cbc -K "$(key_hex 'new key')" -iv "$iv" -base64)" \
  "SELECT note FROM contacts WHERE id = 7"
# The page's first query reads the rows under the key file.
cp rekey/new.key rekey/key.txt
run_sh rekey "$(recipe read)"
[ "$status" = 0 ] && [ "$(cat "$work/out")" = "$(sql "SELECT id, note FROM plain ORDER BY id")" ] ||
  fail "the page's first query: exit $status, $(head -c 200 "$work/out")"
checks=$((checks + 1))
db=$work/app.db

# Re-keying the readable rows re-keys them in their forms and leaves the others as they were.
contacts readable "UTF-8" "$rows"
run_sql readable "$(recipe rekey-readable)"
[ "$status" = 0 ] || fail "re-keying the readable rows: exit $status"
db=readable/app.db sql "UPDATE plain SET note_key = 'new key' WHERE note_key = 'old key'"
expect "re-keying the readable rows: each row as it should be, in its form" "" \
  "ATTACH 'readable/app.db' AS r;
   SELECT id FROM r.contacts c JOIN r.before b USING (id) JOIN r.plain p USING (id)
   WHERE hex(tavo_try_decrypt(p.note_key, c.note)) IS NOT hex(p.note)
      OR (p.note_key = 'other key' AND c.note IS NOT b.note)
      OR length(c.note) IS NOT length(b.note)
      OR instr(c.note, char(10)) IS NOT instr(b.note, char(10))"

# Why one statement and -bail: a script of two UPDATEs, fed without -bail, commits the first.
contacts script "UTF-8" "$rows"
db=script/app.db sql "UPDATE contacts SET name = tavo_encrypt('old key', 'Ken') WHERE id = 8"
"$sqlite" script/app.db -cmd "$load" >/dev/null 2>&1 <<'SQL' || true
BEGIN;
UPDATE contacts SET name = tavo_encrypt('new key', tavo_decrypt('old key', name));
UPDATE contacts SET note = tavo_encrypt_base64('new key', tavo_decrypt('old key', note));
COMMIT;
SQL
expect "without -bail, a script's COMMIT runs after the error" 7 \
  "ATTACH 'script/app.db' AS s; SELECT count(tavo_try_decrypt('new key', name)) FROM s.contacts"
# tavo_try_decrypt in an UPDATE, without the WHERE, writes NULL over an unreadable row.
expect "tavo_try_decrypt in an UPDATE writes NULL over the damaged row" "3|null" \
  "ATTACH 'script/app.db' AS s;
   UPDATE s.contacts SET note = tavo_encrypt_base64('new key', tavo_try_decrypt('old key', note));
   SELECT id, typeof(note) FROM s.contacts WHERE id = 3"

# UTF-16 databases: texts that start with U+FEFF or U+FFFE are re-keyed whole, in both orders.
# (char(65534) will not do: SQLite makes it from UTF-8, which its conversion gives as U+FFFD.)
for encoding in UTF-16le UTF-16be; do
  # utf16 UNITS: a TEXT literal of the big-endian hex UNITS, in the database's order.
  utf16() {
    local hex=$1
    [ "$encoding" = UTF-16be ] || hex=$(sed 's/\(..\)\(..\)/\2\1/g' <<<"$hex")
    printf "CAST(X'%s' AS TEXT)" "$hex"
  }
  contacts "$encoding" "$encoding" \
    "(1, 'old key', $(utf16 FEFF006100620063), 'old key', $(utf16 FEFF006100620063), 76),
    (2, 'old key', $(utf16 FFFE006100620063), 'old key', $(utf16 FFFE006100620063), 0),
    (3, 'old key', $(utf16 FEFF), 'old key', $(utf16 FFFEFEFF), 0),
    (4, 'old key', 'plain', 'old key', 'plain ' || $(utf16 FEFF), 76)"
  run_sh "$encoding" "$rekey"
  [ "$status" = 0 ] || fail "$encoding: the re-key failed"
  rekeyed "$encoding"
  # What the app gets: the modified UTF-8 of the texts, the first character kept.
  db=$encoding/app.db expect "$encoding: the app's bytes after the re-key" \
    "EFBBBF616263|EFBFBE616263|EFBFBEEFBBBF" \
    "SELECT hex(tavo_decrypt_bytes('new key', (SELECT name FROM contacts WHERE id = 1))),
            hex(tavo_decrypt_bytes('new key', (SELECT note FROM contacts WHERE id = 2))),
            hex(tavo_decrypt_bytes('new key', (SELECT note FROM contacts WHERE id = 3)))"
done

echo "shell_check: $checks checks passed ($statements damaged ciphertexts)"
