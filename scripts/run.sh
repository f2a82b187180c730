#!/usr/bin/env bash
# Builds the library, the Java class and the command-line tool, then shows a round trip through
# the Java class in the JVM, and the tool reading what the JVM wrote. Installs what is missing first.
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

# The Java class in the JVM, as an app calls it: nativeEncrypt, then nativeDecrypt. The text is
# in escapes and the output UTF-8, whatever the locale.
cat >"$work/RoundTrip.java" <<'JAVA'
import com.zel.tavo.dialer.common.TavoEncryption;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.Base64;

class RoundTrip {
    public static void main(String[] args) {
        String text = "Hello from the JVM: Gr\u00FC\u00DFe, \u65E5\u672C\u8A9E, \uD83D\uDE00";
        byte[] ciphertext = TavoEncryption.nativeEncrypt(args[0], text);
        PrintStream out = new PrintStream(System.out, true, StandardCharsets.UTF_8);
        out.println(Base64.getEncoder().encodeToString(ciphertext));
        out.println(TavoEncryption.nativeDecrypt(args[0], ciphertext));
    }
}
JAVA
{ read -r ciphertext; read -r decrypted; } < <(java --enable-native-access=ALL-UNNAMED -Djava.library.path="$build_dir" \
  -cp "$build_dir/java/tavo-encryption.jar" "$work/RoundTrip.java" 'demo key, not a secret')
echo "Text:      $text"
echo "Encrypted: $ciphertext (nativeEncrypt in the JVM)"
echo "Decrypted: $decrypted (nativeDecrypt)"
[ "$decrypted" = "$text" ] || { echo "round trip FAILED" >&2; exit 1; }
by_tool=$(printf '%s\n' "$ciphertext" | "$tool" decrypt --key-file "$key_file")
echo "The tool:  $by_tool"
[ "$by_tool" = "$text" ] || { echo "the tool read another text than the JVM wrote" >&2; exit 1; }

echo "Decrypting under another key (from TAVO_KEY):"
status=0
printf '%s\n' "$ciphertext" | TAVO_KEY="another key" "$tool" decrypt 2>&1 || status=$?
echo "exit status $status"
[ "$status" = 1 ] || { echo "a wrong key was not refused" >&2; exit 1; }
