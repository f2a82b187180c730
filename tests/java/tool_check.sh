#!/usr/bin/env bash
# Runs the command-line tool as a user would, in a bare environment under the C locale, and
# checks its bytes, exit codes and messages, and that the VM prints nothing else.
#   tool_check.sh COMMAND...    (the launcher, or java ... -jar tavo-crypt.jar)
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'a key\n' >"$work/key"
checks=0

# tool ARGS...: the tool with no environment but the C locale (and TAVO_KEY where given), and
# what chooses its VM: JAVA_HOME for the launcher, QEMU_CPU where the VM runs under qemu-user.
tool() {
  env -i LC_ALL=C ${JAVA_HOME+"JAVA_HOME=$JAVA_HOME"} ${QEMU_CPU+"QEMU_CPU=$QEMU_CPU"} \
    ${TAVO_KEY+"TAVO_KEY=$TAVO_KEY"} "$@"
}
fail() { echo "FAILED: $*" >&2; [ ! -s "$work/err" ] || sed 's/^/  stderr: /' "$work/err" >&2; exit 1; }
# expect STATUS NAME: the last command's status was STATUS.
expect() { [ "$status" = "$1" ] || fail "$2: exit status $status, expected $1"; checks=$((checks + 1)); }
quiet() { [ ! -s "$work/err" ] || fail "$1: unexpected output on standard error"; }

printf 'Grüße 😀 日本語\n' >"$work/text"
status=0; tool "$@" encrypt --key-file "$work/key" <"$work/text" >"$work/cipher" 2>"$work/err" || status=$?
expect 0 "encrypt"; quiet "encrypt"
status=0; tool "$@" decrypt --key-file "$work/key" <"$work/cipher" >"$work/back" 2>"$work/err" || status=$?
expect 0 "decrypt"; quiet "decrypt"
cmp -s "$work/text" "$work/back" || fail "the decrypted text differs from the text"

printf 'first\r\nGrüße\n\nlast' >"$work/records"
status=0; tool "$@" encrypt --lines --key-file "$work/key" <"$work/records" >"$work/ciphers" 2>"$work/err" || status=$?
expect 0 "encrypt --lines"; quiet "encrypt --lines"
status=0; tool "$@" decrypt --lines --key-file "$work/key" <"$work/ciphers" >"$work/back" 2>"$work/err" || status=$?
expect 0 "decrypt --lines"; quiet "decrypt --lines"
[ "$(cat "$work/back")" = "$(printf 'first\nGrüße\n\nlast')" ] || fail "decrypt --lines gave other lines"

# The variable's bytes are the key whatever the locale.
status=0; TAVO_KEY='a key' tool "$@" encrypt <"$work/text" >"$work/from-variable" 2>"$work/err" || status=$?
expect 0 "key from TAVO_KEY"; quiet "key from TAVO_KEY"
cmp -s "$work/cipher" "$work/from-variable" || fail "TAVO_KEY gave another ciphertext than the key file"
printf 'ключ' >"$work/cyrillic-key"
status=0; TAVO_KEY='ключ' tool "$@" encrypt <"$work/text" >"$work/from-variable" 2>"$work/err" || status=$?
expect 0 "non-ASCII key from TAVO_KEY under LC_ALL=C"
tool "$@" encrypt --key-file "$work/cyrillic-key" <"$work/text" >"$work/from-file"
cmp -s "$work/from-file" "$work/from-variable" || fail "a non-ASCII TAVO_KEY was not taken byte for byte"
status=0; TAVO_KEY=$'\xff' tool "$@" encrypt <"$work/text" >"$work/out" 2>"$work/err" || status=$?
expect 2 "TAVO_KEY not UTF-8"
grep -q 'TAVO_KEY: not UTF-8' "$work/err" || fail "no message for a TAVO_KEY that is not UTF-8"

status=0; tool "$@" encrypt --key-file "$work/key" <"$work/text" >/dev/full 2>"$work/err" || status=$?
expect 1 "output to /dev/full"
grep -q 'cannot write the output: No space left on device' "$work/err" || fail "no message for a full disk"
status=0; tool "$@" decrypt --lines --key-file "$work/key" <"$work/ciphers" >&- 2>"$work/err" || status=$?
expect 1 "closed standard output"
grep -q 'cannot write the output' "$work/err" || fail "no message for a closed standard output"

status=0; tool "$@" --help >"$work/out" 2>"$work/err" || status=$?
expect 0 "--help"; quiet "--help"
grep -q '^usage: tavo-crypt' "$work/out" || fail "--help printed no usage on standard output"

echo "tool check: $checks checks passed ($*)"
