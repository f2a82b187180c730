#!/usr/bin/env bash
# Builds the library, the Java class and the command-line tool, then shows a round trip through
# the JVM. Installs what is missing first.
set -euo pipefail
source "$(dirname "$0")/common.sh"

run_setup
build_dir=$repo/build/release
(cd "$repo" && cmake --preset release && cmake --build --preset release --parallel "$jobs") >/dev/null
tool=$build_dir/tavo-crypt
echo "Library: $build_dir/libTavoEncryption.so"
echo "Tool:    $tool"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
key_file=$work/key
(umask 077 && printf 'demo key, not a secret\n' >"$key_file")
text='Hello from the JVM: Grüße, 日本語, 😀'

ciphertext=$(printf '%s' "$text" | "$tool" encrypt --key-file "$key_file")
decrypted=$(printf '%s\n' "$ciphertext" | "$tool" decrypt --key-file "$key_file")
echo "Text:      $text"
echo "Encrypted: $ciphertext"
echo "Decrypted: $decrypted"
[ "$decrypted" = "$text" ] || { echo "round trip FAILED" >&2; exit 1; }

echo "Decrypting under another key (from TAVO_KEY):"
status=0
printf '%s\n' "$ciphertext" | TAVO_KEY="another key" "$tool" decrypt 2>&1 || status=$?
echo "exit status $status"
[ "$status" = 1 ] || { echo "a wrong key was not refused" >&2; exit 1; }
