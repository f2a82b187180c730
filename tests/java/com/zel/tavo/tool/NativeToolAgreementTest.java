package com.zel.tavo.tool;

import static java.nio.charset.StandardCharsets.UTF_8;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;

import com.zel.tavo.dialer.common.TavoEncryption;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Base64;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The native tavo-crypt (the command that the property tavo.tool names) agrees with the Java
 * class in this VM both ways: its ciphertext is nativeEncrypt's, nativeDecrypt reads what it
 * writes, and it decrypts nativeEncrypt's ciphertext to the text.
 */
class NativeToolAgreementTest {
    private static final String TOOL = System.getProperty("tavo.tool");

    static Stream<Arguments> keysAndTexts() {
        List<String> keys = List.of("", "a key", "k\u0000ey", "key \uD83D\uDE00 beyond U+FFFF",
                // 31 bytes, then a character of 3 bytes across byte 32 of the key block.
                "x".repeat(31) + "\u65E5\u672C", "\u043A\u043B\u044E\u0447 longer than thirty-two bytes");
        List<String> texts = List.of("", "\u0000", "nul\u0000inside", "\uD83D\uDE00 and \uD834\uDD1E",
                "fifteen bytes!!", "sixteen bytes!!!", "seventeen bytes!!", "Gr\u00FC\u00DFe \u65E5\u672C\u8A9E\n");
        List<Arguments> cases = new ArrayList<>();
        for (String key : keys) {
            for (String text : texts) cases.add(Arguments.of(key, text));
        }
        return cases.stream();
    }

    @ParameterizedTest
    @MethodSource("keysAndTexts")
    void theToolAgreesWithTheJavaClass(String key, String text, @TempDir Path work) throws Exception {
        Path keyFile = Files.write(work.resolve("key"), key.getBytes(UTF_8));
        Path textFile = Files.write(work.resolve("text"), text.getBytes(UTF_8));
        List<String> keyOptions = key.isEmpty() ? List.of("--empty-key")
                : List.of("--key-file", keyFile.toString(), "--modified-utf8");

        byte[] fromJava = TavoEncryption.nativeEncrypt(key, text);
        byte[] fromTool = Base64.getDecoder().decode(new String(run(work, textFile, "encrypt", keyOptions), UTF_8).strip());
        assertArrayEquals(fromJava, fromTool, "the tool's ciphertext is not nativeEncrypt's");

        // nativeDecrypt gives null for the empty text, as for a failure.
        String decrypted = TavoEncryption.nativeDecrypt(key, fromTool);
        if (text.isEmpty()) {
            assertNull(decrypted);
        } else {
            assertEquals(text, decrypted, "nativeDecrypt read another text from the tool's ciphertext");
        }
        Path cipherFile = Files.write(work.resolve("cipher"), Base64.getEncoder().encode(fromJava));
        assertArrayEquals(text.getBytes(UTF_8), run(work, cipherFile, "decrypt", keyOptions),
                "the tool decrypted nativeEncrypt's ciphertext to another text");
    }

    /** The tool's standard output for command on input; it must end with exit status 0 and say nothing. */
    private static byte[] run(Path work, Path input, String command, List<String> keyOptions)
            throws IOException, InterruptedException {
        List<String> line = new ArrayList<>(List.of(TOOL, command));
        line.addAll(keyOptions);
        ProcessBuilder builder = new ProcessBuilder(line).redirectInput(input.toFile())
                .redirectError(work.resolve("err").toFile());
        builder.environment().remove("TAVO_KEY");
        // The VM's own preload (a 32-bit guest's readdir shim under qemu-user) is for the VM alone.
        builder.environment().remove("LD_PRELOAD");
        Process process = builder.start();
        byte[] output = process.getInputStream().readAllBytes();
        int status = process.waitFor();
        String err = Files.readString(work.resolve("err"), UTF_8);
        assertEquals(0, status, command + " failed: " + err);
        assertEquals("", err, command + " said something");
        return output;
    }
}
