package com.zel.tavo.tool;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class TavoCryptTest {
    @TempDir Path dir;

    private record Result(int status, String out, String err) {}

    private static Result run(String input, String... args) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        int status = TavoCrypt.run(args, new ByteArrayInputStream(input.getBytes(StandardCharsets.UTF_8)),
                new PrintStream(out, true, StandardCharsets.UTF_8), new PrintStream(err, true, StandardCharsets.UTF_8));
        return new Result(status, out.toString(StandardCharsets.UTF_8), err.toString(StandardCharsets.UTF_8));
    }

    private Path keyFile(String contents) throws Exception {
        return Files.writeString(Files.createTempFile(dir, "key", ""), contents);
    }

    @Test
    void encryptsToBase64AndDecryptsBack() throws Exception {
        String key = keyFile("a key\n").toString();
        Result encrypted = run("Grüße \uD83D\uDE00\n", "encrypt", "--key-file", key);
        assertEquals(0, encrypted.status());
        Result decrypted = run(encrypted.out(), "decrypt", "--key-file", key);
        assertEquals(new Result(0, "Grüße \uD83D\uDE00\n", ""), decrypted);
    }

    @Test
    void aWrongKeyFailsWithAMessage() throws Exception {
        Result encrypted = run("secret", "encrypt", "--key-file", keyFile("right").toString());
        Result decrypted = run(encrypted.out(), "decrypt", "--key-file", keyFile("wrong").toString());
        assertEquals(TavoCrypt.EXIT_FAILED, decrypted.status());
        assertTrue(decrypted.err().contains("wrong key or damaged data"), decrypted.err());
        assertEquals("", decrypted.out());
    }

    @Test
    void refusesInputThatIsNotBase64() throws Exception {
        Result result = run("not base64!", "decrypt", "--key-file", keyFile("k").toString());
        assertEquals(TavoCrypt.EXIT_FAILED, result.status());
        assertTrue(result.err().contains("not Base64"), result.err());
    }

    @Test
    void usageErrorsExitWith2() {
        assertEquals(TavoCrypt.EXIT_USAGE, run("", "encrypt", "--key", "inline-key").status());
        assertEquals(TavoCrypt.EXIT_USAGE, run("", "sign", "--key-file", "k").status());
        assertEquals(TavoCrypt.EXIT_USAGE, run("").status());
    }
}
