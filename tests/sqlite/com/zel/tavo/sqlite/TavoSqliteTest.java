package com.zel.tavo.sqlite;

import static java.nio.charset.StandardCharsets.UTF_8;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.zel.tavo.dialer.common.TavoEncryption;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Base64;
import java.util.HexFormat;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The extension in Debian's sqlite3 shell against the Java class in this VM: tavo_encrypt gives
 * nativeEncrypt's bytes (tavo_encrypt_base64 their Base64, on one line and in the 76-column lines of
 * Android's Base64.DEFAULT), and tavo_decrypt gives, as UTF-8, the string nativeDecrypt gives, from
 * a BLOB and from Base64 on one line or wrapped. The shell and the extension come from the
 * properties tavo.sqlite3 and tavo.sqliteExtension.
 */
class TavoSqliteTest {
    private static final HexFormat HEX = HexFormat.of().withUpperCase();
    private static final List<String> KEYS = List.of("correct horse battery staple",
            "ключ длиной больше тридцати двух байт", "key \uD83D\uDE00\uD83D\uDE00\uD83D\uDE00\uD83D\uDE00\uD83D\uDE00");

    private static final Path EXTENSION = Path.of(System.getProperty("tavo.sqliteExtension")).toAbsolutePath();

    @TempDir Path dir;

    private record Shell(int status, String out, String err) {}

    private Shell sqlite(String script) throws IOException, InterruptedException {
        Path input = Files.writeString(dir.resolve("script.sql"), script, UTF_8);
        Path out = dir.resolve("out");
        Path err = dir.resolve("err");
        // Run beside the extension, which .load then names without its folder's path: no path goes
        // through the shell's parsing of dot-commands, whatever the path holds.
        Process process = new ProcessBuilder(System.getProperty("tavo.sqlite3"), "-batch", ":memory:")
                .directory(EXTENSION.getParent().toFile()).redirectInput(input.toFile()).redirectOutput(out.toFile()).redirectError(err.toFile()).start();
        int status = process.waitFor();
        return new Shell(status, Files.readString(out, UTF_8), Files.readString(err, UTF_8));
    }

    private static String load() {
        return ".load ./" + EXTENSION.getFileName() + "\n";
    }

    /** A TEXT literal holding exactly the standard UTF-8 of s, zero bytes included. */
    private static String textLiteral(String s) {
        return "CAST(X'" + HEX.formatHex(s.getBytes(UTF_8)) + "' AS TEXT)";
    }

    private static List<String> texts() {
        List<String> texts = new ArrayList<>(List.of("", "a", "exactly sixteen!", "Grüße, ça va? Ελληνικά 日本語 ✓",
                "smile \uD83D\uDE00 and 𝄞", "\u0000", "nul\u0000inside", "\uFFFF\u0080\u07FF\u0800", "\uDBFF\uDFFF",
                "long ".repeat(300)));
        for (int length : new int[] {1, 15, 16, 17, 4096, 65536}) texts.add("x".repeat(length));
        // Mixed characters, 25 bytes of UTF-8 each time: over 64 KiB.
        texts.add("Grüße 日本語 \uD83D\uDE00 \u0000 ".repeat(65536 / 25 + 1));
        return texts;
    }

    @Test
    void agreesWithTheJavaClassOnTheTableOfTexts() throws Exception {
        List<String> texts = texts();
        for (String key : KEYS) {
            StringBuilder script = new StringBuilder(load());
            script.append("CREATE TABLE t(id INTEGER PRIMARY KEY, text TEXT, data BLOB, line TEXT, lf TEXT, crlf TEXT);\n");
            List<String> expected = new ArrayList<>();
            for (int id = 0; id < texts.size(); id++) {
                String text = texts.get(id);
                byte[] ciphertext = TavoEncryption.nativeEncrypt(key, text);
                String decrypted = TavoEncryption.nativeDecrypt(key, ciphertext);
                // The library gives null for the empty text; the extension gives it, as the tool does.
                String seen = text.isEmpty() ? "" : decrypted;
                assertEquals(text, seen);
                String base64 = Base64.getEncoder().encodeToString(ciphertext);
                String lf = Base64.getMimeEncoder(76, "\n".getBytes(UTF_8)).encodeToString(ciphertext) + "\n";
                String crlf = Base64.getMimeEncoder().encodeToString(ciphertext) + "\r\n";
                script.append("INSERT INTO t VALUES (").append(id).append(", ").append(textLiteral(text))
                        .append(", X'").append(HEX.formatHex(ciphertext)).append("', '").append(base64)
                        .append("', '").append(lf).append("', '").append(crlf).append("');\n");
                String seenHex = HEX.formatHex(seen.getBytes(UTF_8));
                // The last column: the 76-column form is the LF form, as Android's Base64.DEFAULT stores it.
                expected.add(id + "|" + HEX.formatHex(ciphertext) + "|" + base64 + "|" + seenHex + "|" + seenHex + "|" + seenHex + "|"
                        + seenHex + "|1");
            }
            String k = textLiteral(key);
            script.append("SELECT id, hex(tavo_encrypt(").append(k).append(", text)), tavo_encrypt_base64(").append(k)
                    .append(", text)");
            for (String column : List.of("data", "line", "lf", "crlf")) {
                script.append(", hex(CAST(tavo_decrypt(").append(k).append(", ").append(column).append(") AS BLOB))");
            }
            script.append(", tavo_encrypt_base64(").append(k).append(", text, 76) = lf FROM t ORDER BY id;\n");
            Shell shell = sqlite(script.toString());
            assertEquals("", shell.err());
            assertEquals(0, shell.status());
            assertEquals(expected, List.of(shell.out().split("\n")), "key " + key);
        }
    }

    private static int firstUnpairedSurrogate(String text) {
        for (int i = 0; i < text.length(); i++) {
            if (Character.isHighSurrogate(text.charAt(i)) && i + 1 < text.length()
                    && Character.isLowSurrogate(text.charAt(i + 1))) {
                i++;
            } else if (Character.isSurrogate(text.charAt(i))) {
                return i;
            }
        }
        throw new IllegalArgumentException("no unpaired surrogate in " + text);
    }

    @ParameterizedTest
    @ValueSource(strings = {"lone high \uD800 end", "lone low \uDC00", "reversed \uDC00\uD800", "high then pair \uD83D\uD83D\uDE00"})
    void aTextThatUtf8CannotHoldIsAnErrorOrNull(String text) throws Exception {
        String key = KEYS.get(0);
        String data = "X'" + HEX.formatHex(TavoEncryption.nativeEncrypt(key, text)) + "'";
        int index = firstUnpairedSurrogate(text);
        Shell strict = sqlite(load() + "SELECT tavo_decrypt('" + key + "', " + data + ");\n");
        assertEquals(1, strict.status());
        assertEquals("", strict.out());
        assertTrue(strict.err().contains(String.format("tavo_decrypt: the text holds an unpaired surrogate U+%04X at index %d,"
                + " which UTF-8 cannot represent", (int) text.charAt(index), index)), strict.err());
        Shell quiet = sqlite(load() + "SELECT quote(tavo_try_decrypt('" + key + "', " + data + "));\n");
        assertEquals(0, quiet.status(), quiet.err());
        assertEquals("NULL\n", quiet.out());
    }
}
