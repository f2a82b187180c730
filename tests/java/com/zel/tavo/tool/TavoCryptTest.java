package com.zel.tavo.tool;

import static com.zel.tavo.testing.ReferenceCipher.ciphertextOf;
import static com.zel.tavo.testing.ReferenceCipher.ciphertextUnder;
import static com.zel.tavo.testing.ReferenceCipher.modifiedUtf8;
import static java.nio.charset.StandardCharsets.UTF_8;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;

import com.zel.tavo.dialer.common.TavoEncryption;
import com.zel.tavo.testing.ReferenceCipher;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Base64;
import java.util.Collections;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.function.UnaryOperator;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.EnumSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

class TavoCryptTest {
    private static final String KEY = "a key";
    private static final TavoCrypt.Environment NO_VARIABLES = name -> null;

    @TempDir Path dir;

    private record Result(int status, byte[] out, String err) {
        String text() {
            return new String(out, UTF_8);
        }
    }

    private static Result run(TavoCrypt.Environment environment, InputStream in, String... args) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        int status = TavoCrypt.run(args, environment, in, out, new PrintStream(err, true, UTF_8));
        return new Result(status, out.toByteArray(), err.toString(UTF_8));
    }

    private static Result run(byte[] input, String... args) {
        return run(NO_VARIABLES, new ByteArrayInputStream(input), args);
    }

    private static Result run(String input, String... args) {
        return run(input.getBytes(UTF_8), args);
    }

    private static byte[] hex(String hex) {
        return HexFormat.ofDelimiter(" ").parseHex(hex);
    }

    /** A table's text with \\n, \\r and \\t for the control characters. */
    private static String unescape(String text) {
        return text.replace("\\n", "\n").replace("\\r", "\r").replace("\\t", "\t");
    }

    private Path keyFile(byte[] contents) throws IOException {
        return Files.write(Files.createTempFile(dir, "key", ""), contents);
    }

    private Path keyFile(String contents) throws IOException {
        return keyFile(contents.getBytes(UTF_8));
    }

    /** Arguments for a command under KEY, read from a key file. */
    private String[] withKey(String... args) throws IOException {
        List<String> all = new ArrayList<>(List.of(args));
        all.add("--key-file");
        all.add(keyFile(KEY + "\n").toString());
        return all.toArray(String[]::new);
    }

    private static String base64Of(String key, byte[] plaintext) throws Exception {
        return Base64.getEncoder().encodeToString(ciphertextOf(key, plaintext));
    }

    /** The tool's record for a text that nativeEncrypt made (modified UTF-8 inside). */
    private static String record(String text) {
        return record(KEY, text);
    }

    private static String record(String key, String text) {
        return Base64.getEncoder().encodeToString(TavoEncryption.nativeEncrypt(key, text));
    }

    private static String lines(List<String> lines) {
        return lines.stream().map(line -> line + "\n").collect(Collectors.joining());
    }

    static Stream<Arguments> wholeInputs() {
        return Stream.of(
                Arguments.of("text", "text".getBytes(UTF_8)),
                Arguments.of("echo's newline\n", "echo's newline\n".getBytes(UTF_8)),
                Arguments.of("CRLF stays\r\n", "CRLF stays\r\n".getBytes(UTF_8)),
                Arguments.of("Grüße, 日本語", "Grüße, 日本語".getBytes(UTF_8)),
                Arguments.of("beyond U+FFFF: \uD83D\uDE00", modifiedUtf8("beyond U+FFFF: \uD83D\uDE00")),
                Arguments.of("nul\u0000inside", modifiedUtf8("nul\u0000inside")),
                Arguments.of("", new byte[0]));
    }

    @ParameterizedTest
    @MethodSource("wholeInputs")
    void encryptsStandardInputByteForByteAndDecryptsItBack(String input, byte[] plaintext) throws Exception {
        Result encrypted = run(input, withKey("encrypt"));
        assertEquals(0, encrypted.status(), encrypted.err());
        assertEquals(base64Of(KEY, plaintext) + "\n", encrypted.text());
        assertEquals("", encrypted.err());
        Result decrypted = run(encrypted.out(), withKey("decrypt"));
        assertEquals(0, decrypted.status(), decrypted.err());
        assertArrayEquals(input.getBytes(UTF_8), decrypted.out());
        assertEquals("", decrypted.err());
    }

    /** Bytes then padding of the given length, every padding byte holding that length. */
    private static byte[] padded(byte[] data, int padding) {
        byte[] blocks = Arrays.copyOf(data, data.length + padding);
        Arrays.fill(blocks, data.length, blocks.length, (byte) padding);
        return blocks;
    }

    private static byte[] pkcs7(byte[] data) {
        return padded(data, 16 - data.length % 16);
    }

    private static byte[] concat(String... hexParts) {
        return hex(String.join(" ", hexParts));
    }

    static Stream<Arguments> dataFromOtherPrograms() {
        byte[] secretTail = "secret\0tail".getBytes(UTF_8);
        byte[] fortyA = "a".repeat(40).getBytes(UTF_8);
        // The data (padding included), and the offset of the zero byte that the library would end
        // the text at, or -1 when the data decrypts whole to the given text (written as standard UTF-8).
        return Stream.of(
                Arguments.of("zero byte inside", padded(secretTail, 5), 6, null),
                Arguments.of("zero byte first", padded(hex("00 61"), 14), 0, null),
                Arguments.of("zero byte in the third block", padded(concat(HexFormat.ofDelimiter(" ").formatHex(fortyA), "00 78"), 6), 40, null),
                Arguments.of("zero byte right before the padding", padded("abc\0".getBytes(UTF_8), 12), 3, null),
                Arguments.of("zero byte, padding longer than a block", padded(hex("61 62 00"), 29), 2, null),
                Arguments.of("zero byte after 4-byte UTF-8", padded(hex("F0 9F 98 80 00 78"), 10), 4, null),
                Arguments.of("zero byte after 4-byte UTF-8 beyond a block",
                        padded(concat(String.join(" ", Collections.nCopies(5, "F0 9F 98 80")), "00"), 11), 20, null),
                Arguments.of("4-byte UTF-8 alone", pkcs7("\uD83D\uDE00".getBytes(UTF_8)), -1, "\uD83D\uDE00"),
                Arguments.of("4-byte UTF-8 in text", pkcs7("emoji \uD83D\uDE00 and 𝄞 in text".getBytes(UTF_8)), -1,
                        "emoji \uD83D\uDE00 and 𝄞 in text"),
                Arguments.of("padding of 28 bytes", padded("text".getBytes(UTF_8), 28), -1, "text"),
                Arguments.of("padding of 207 bytes (0xCF)", padded("x".getBytes(UTF_8), 207), -1, "x"),
                Arguments.of("4-byte UTF-8, padding of 20 bytes", padded(hex("61 F0 9F 98 80 62 63 64 65 66 67 68"), 20),
                        -1, "a\uD83D\uDE00bcdefgh"),
                Arguments.of("padding alone, 32 bytes", padded(new byte[0], 32), -1, ""),
                Arguments.of("padding alone, 240 bytes", padded(new byte[0], 240), -1, ""));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("dataFromOtherPrograms")
    void aZeroByteInTheDataFailsWithItsOffsetAndOtherProgramsDataDecrypts(String name, byte[] blocks, int zero, String text)
            throws Exception {
        // The key block of the long key ends inside a character: the tool's look at the blocks takes it as the library does.
        for (String key : List.of(KEY, "ключ ключ ключ ключ", "key \uD83D\uDE00\uD83D\uDE00\uD83D\uDE00\uD83D\uDE00\uD83D\uDE00")) {
            String ciphertext = Base64.getEncoder().encodeToString(ReferenceCipher.ciphertextOfBlocks(key, blocks));
            String[] args = {"decrypt", "--key-file", keyFile(key).toString(), "--modified-utf8"};
            Result whole = run(ciphertext, args);
            Result records = run(lines(List.of(record(key, "first"), ciphertext, record(key, "last"))),
                    "decrypt", "--lines", "--key-file", keyFile(key).toString(), "--modified-utf8");
            if (zero < 0) {
                assertEquals(0, whole.status(), whole.err());
                assertArrayEquals(text.getBytes(UTF_8), whole.out());
                assertEquals(0, records.status(), records.err());
                assertEquals(lines(List.of("first", text, "last")), records.text());
            } else {
                String message = "the decrypted data holds a zero byte at byte offset " + zero
                        + ", where the library ends the text: what follows would be lost";
                assertEquals(TavoCrypt.EXIT_FAILED, whole.status());
                assertEquals("", whole.text());
                assertEquals("tavo-crypt: cannot decrypt: " + message + "\n", whole.err());
                assertEquals(TavoCrypt.EXIT_FAILED, records.status());
                assertEquals(lines(List.of("first", "", "last")), records.text());
                assertEquals("tavo-crypt: line 2: " + message + "\ntavo-crypt: 1 of 3 records failed\n", records.err());
            }
        }
    }

    @Test
    void aWrongKeyFailsWithAMessage() throws Exception {
        Result encrypted = run("secret", "encrypt", "--key-file", keyFile("right").toString());
        Result decrypted = run(encrypted.out(), "decrypt", "--key-file", keyFile("wrong").toString());
        assertEquals(TavoCrypt.EXIT_FAILED, decrypted.status());
        assertTrue(decrypted.err().contains("wrong key or damaged data"), decrypted.err());
        assertEquals("", decrypted.text());
    }

    @ParameterizedTest
    @CsvSource({"61 FF 62, 1", "80, 0", "C0 80, 0", "C3 28, 0", "ED A0 80, 0", "F4 90 80 80, 0",
                "F8 88 80 80 80, 0", "61 62 E2 82, 2", "E2 82 AC 61 F0 9F 98, 4"})
    void inputThatIsNotUtf8IsRefusedWithItsOffset(String bytes, int offset) throws Exception {
        Result whole = run(hex(bytes), withKey("encrypt"));
        assertEquals(TavoCrypt.EXIT_FAILED, whole.status());
        assertEquals("", whole.text());
        assertTrue(whole.err().contains("not UTF-8: byte 0x" + bytes.split(" ")[offset] + " at byte offset " + offset),
                whole.err());

        ByteArrayOutputStream input = new ByteArrayOutputStream();
        input.writeBytes("first\n".getBytes(UTF_8));
        input.writeBytes(hex(bytes));
        input.writeBytes("\nthird\n".getBytes(UTF_8));
        Result records = run(input.toByteArray(), withKey("encrypt", "--lines"));
        assertEquals(TavoCrypt.EXIT_FAILED, records.status());
        assertEquals(lines(List.of(record("first"), "", record("third"))), records.text());
        assertTrue(records.err().contains("line 2: not UTF-8: byte 0x" + bytes.split(" ")[offset]
                + " at byte offset " + offset), records.err());
        assertTrue(records.err().contains("1 of 3 records failed"), records.err());
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "QUJD RA==     | not Base64: unexpected byte 0x20 at byte offset 4",
        "QUJD\\tRA==   | not Base64: unexpected byte 0x09 at byte offset 4",
        "QUJD\\rRA==   | not Base64: unexpected byte 0x0D at byte offset 4",
        "QUJDRA==\\r   | not Base64: unexpected byte 0x0D at byte offset 8",
        "QUJD-_==      | not Base64: unexpected '-' at byte offset 4",
        "QUJDé===      | not Base64: unexpected byte 0xC3 at byte offset 4",
        "QUJDRA        | not Base64: 6 characters, not a multiple of 4",
        "QUJDRA=       | not Base64: 7 characters, not a multiple of 4",
        "QQ==QUJD      | not Base64: data after the padding, at byte offset 4",
        "Q===          | not Base64: 3 padding characters",
        "QR==          | not Base64: stray bits in the last group",
        "QUJ=          | not Base64: stray bits in the last group",
        "''            | the input holds no ciphertext",
        "'\\n\\r\\n'   | the input holds no ciphertext",
        "QUJD          | 3 bytes, not a whole number of 16-byte blocks"})
    void refusesInputThatIsNotStrictlyBase64OfWholeBlocks(String input, String reason) throws Exception {
        Result result = run(unescape(input), withKey("decrypt"));
        assertEquals(TavoCrypt.EXIT_FAILED, result.status());
        assertEquals("", result.text());
        assertTrue(result.err().contains("cannot decrypt: " + reason), result.err());
    }

    static Stream<Arguments> wrappings() {
        UnaryOperator<String> lf76 = b64 -> wrap(b64, 76, "\n") + "\n";
        UnaryOperator<String> crlf76 = b64 -> wrap(b64, 76, "\r\n") + "\r\n";
        UnaryOperator<String> openssl64 = b64 -> wrap(b64, 64, "\n") + "\n";
        UnaryOperator<String> noFinalBreak = b64 -> wrap(b64, 76, "\n");
        UnaryOperator<String> oneLineCrlf = b64 -> b64 + "\r\n";
        UnaryOperator<String> blankLines = b64 -> "\n" + wrap(b64, 20, "\n\n") + "\n\n";
        return Stream.of(Arguments.of("base64, 76 columns", lf76), Arguments.of("76 columns, CRLF", crlf76),
                Arguments.of("openssl base64, 64 columns", openssl64), Arguments.of("no final break", noFinalBreak),
                Arguments.of("one line, CRLF", oneLineCrlf), Arguments.of("blank lines", blankLines));
    }

    private static String wrap(String text, int columns, String lineBreak) {
        List<String> lines = new ArrayList<>();
        for (int i = 0; i < text.length(); i += columns) lines.add(text.substring(i, Math.min(text.length(), i + columns)));
        return String.join(lineBreak, lines);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("wrappings")
    void decryptsBase64WrappedIntoLines(String name, UnaryOperator<String> wrapping) throws Exception {
        String text = "A text long enough that its Base64 takes several lines: Grüße. ".repeat(4);
        Result result = run(wrapping.apply(base64Of(KEY, text.getBytes(UTF_8))), withKey("decrypt"));
        assertEquals(0, result.status(), result.err());
        assertEquals(text, result.text());
    }

    @ParameterizedTest
    @CsvSource({"'lone \uD800 end', D800, 5", "'\uDC00', DC00, 0", "'ok \uD83D\uDE00 then \uDE00', DE00, 11"})
    void aTextThatUtf8CannotHoldIsRefused(String text, String surrogate, int index) throws Exception {
        String expected = "the text holds an unpaired surrogate U+" + surrogate + " at index " + index;
        Result whole = run(record(text), withKey("decrypt"));
        assertEquals(TavoCrypt.EXIT_FAILED, whole.status());
        assertEquals("", whole.text());
        assertTrue(whole.err().contains("cannot decrypt: " + expected), whole.err());

        Result records = run(lines(List.of(record("first"), record(text))), withKey("decrypt", "--lines"));
        assertEquals(TavoCrypt.EXIT_FAILED, records.status());
        assertEquals("first\n\n", records.text());
        assertTrue(records.err().contains("line 2: " + expected), records.err());
    }

    static Stream<Arguments> recordInputs() {
        List<String> three = List.of("first", "second", "third");
        return Stream.of(
                Arguments.of("first\nsecond\nthird\n", three),
                Arguments.of("first\r\nsecond\r\nthird\r\n", three),
                Arguments.of("first\nsecond\nthird", three),
                Arguments.of("first\r\nsecond\nthird", three),
                Arguments.of("first\n\nthird\n", List.of("first", "", "third")),
                Arguments.of("\n", List.of("")),
                Arguments.of("", List.of()),
                Arguments.of("tab\there, Grüße \uD83D\uDE00, nul\u0000\n", List.of("tab\there, Grüße \uD83D\uDE00, nul\u0000")));
    }

    @ParameterizedTest
    @MethodSource("recordInputs")
    void everyLineIsOneRecordAndOneOutputLine(String input, List<String> texts) throws Exception {
        List<String> expected = new ArrayList<>();
        for (String text : texts) expected.add(base64Of(KEY, modifiedUtf8(text)));
        Result encrypted = run(input, withKey("encrypt", "--lines"));
        assertEquals(0, encrypted.status(), encrypted.err());
        assertEquals(lines(expected), encrypted.text());
        assertEquals("", encrypted.err());

        Result decrypted = run(encrypted.out(), withKey("decrypt", "--lines"));
        assertEquals(0, decrypted.status(), decrypted.err());
        assertEquals(lines(texts), decrypted.text());
    }

    @Test
    void aFailingRecordGivesAnEmptyLineAndAMessageAndTheRunGoesOn() throws Exception {
        String underAnotherKey = Base64.getEncoder().encodeToString(TavoEncryption.nativeEncrypt("other", "text"));
        String emptyTextUnderAnotherKey = Base64.getEncoder().encodeToString(TavoEncryption.nativeEncrypt("other", ""));
        String cutShort = record("cut short, this text");  // 32 bytes: 44 characters
        // record, output line, message on standard error (null: none)
        String[][] table = {
            {record("first"), "first", null},
            {"not Base64!", "", "line 2: not Base64: unexpected byte 0x20 at byte offset 3"},
            {record("third"), "third", null},
            {underAnotherKey, "", "line 4: wrong key or damaged data"},
            {record("two\nlines"), "", "line 5: the text holds a line break"},
            {record("carriage\rreturn"), "", "line 6: the text holds a line break"},
            {"", "", null},
            {record(""), "", null},
            {emptyTextUnderAnotherKey, "", "line 9: wrong key or damaged data"},
            {cutShort.substring(0, 42), "", "line 10: not Base64: 42 characters, not a multiple of 4"},
            {cutShort.substring(0, 24), "", "line 11: 18 bytes, not a whole number of 16-byte blocks"},
            {"QUJD", "", "line 12: 3 bytes, not a whole number of 16-byte blocks"},
            {record("last"), "last", null},
        };
        StringBuilder input = new StringBuilder();
        StringBuilder output = new StringBuilder();
        for (String[] row : table) {
            input.append(row[0]).append("\r\n");
            output.append(row[1]).append("\n");
        }
        Result result = run(input.toString(), withKey("decrypt", "--lines"));
        assertEquals(TavoCrypt.EXIT_FAILED, result.status());
        assertEquals(output.toString(), result.text());
        List<String> messages = new ArrayList<>();
        for (String[] row : table) if (row[2] != null) messages.add(row[2]);
        List<String> err = result.err().lines().toList();
        assertEquals(messages.size() + 1, err.size(), result.err());
        for (int i = 0; i < messages.size(); i++) assertTrue(err.get(i).contains(messages.get(i)), err.get(i));
        assertEquals("tavo-crypt: " + messages.size() + " of " + table.length + " records failed", err.get(messages.size()));
    }

    /** Data whose padding is right but whose bytes are no text that the library gives back. */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "47 72 FC DF 65       | 0xFC | 2",
        "C1 81                | 0xC1 | 0",
        "61 80                | 0x80 | 1",
        "C0 81                | 0xC0 | 0",
        "E0 9F BF             | 0xE0 | 0",
        "61 ED A0             | 0xED | 1",
        "F0 8F BF BF          | 0xF0 | 0",
        "F4 90 80 80          | 0xF4 | 0",
        "F8 88 80 80 80       | 0xF8 | 0",
        "61 62 63 C3          | 0xC3 | 3"})
    void dataThatIsNotUtf8IsToldFromAWrongKey(String bytes, String badByte, int offset) throws Exception {
        String message = "the padding is right, but the decrypted data is not UTF-8: byte " + badByte
                + " at byte offset " + offset + " (a text in another charset, such as Latin-1; rarely, a wrong key)";
        String data = base64Of(KEY, hex(bytes));
        Result whole = run(data, withKey("decrypt"));
        assertEquals(TavoCrypt.EXIT_FAILED, whole.status());
        assertEquals("", whole.text());
        assertEquals("tavo-crypt: cannot decrypt: " + message + "\n", whole.err());
        Result records = run(data + "\n" + record("next") + "\n", withKey("decrypt", "--lines"));
        assertEquals(TavoCrypt.EXIT_FAILED, records.status());
        assertEquals("\nnext\n", records.text());
        assertEquals("tavo-crypt: line 1: " + message + "\ntavo-crypt: 1 of 2 records failed\n", records.err());
    }

    private enum Streams { SAME_PATH, HARD_LINK, SYMLINK, OTHER_FILES, SAME_DEVICE }

    /** A regular file that is both input and output is refused before anything is read or written. */
    @ParameterizedTest
    @EnumSource(Streams.class)
    void anInputFileThatIsTheOutputFileIsRefused(Streams streams) throws Exception {
        Path input = keyFile("text\n");
        Path output = switch (streams) {
            case SAME_PATH -> input;
            case HARD_LINK -> Files.createLink(dir.resolve("link"), input);
            case SYMLINK -> Files.createSymbolicLink(dir.resolve("symlink"), input);
            case OTHER_FILES -> keyFile("text\n");
            case SAME_DEVICE -> input = Path.of("/dev/null");
        };
        boolean refused = streams != Streams.OTHER_FILES && streams != Streams.SAME_DEVICE;
        // The name is the file's, as /proc's link for the descriptor gives it.
        Path named = streams == Streams.SYMLINK ? input : output;
        for (String command : List.of("encrypt --lines", "encrypt", "decrypt --lines")) {
            Result result = run(environment(Map.of(), input, output), new ByteArrayInputStream("text\n".getBytes(UTF_8)),
                    withKey(command.split(" ")));
            if (!refused) {
                assertTrue(result.status() != TavoCrypt.EXIT_USAGE && !result.text().isEmpty(), result.err());
                continue;
            }
            assertEquals(TavoCrypt.EXIT_USAGE, result.status());
            assertEquals("", result.text());
            assertEquals("tavo-crypt: '" + named + "': input file is output file: the output would overwrite the input"
                    + " or be read back as more of it; write it to another file\n", result.err());
        }
    }

    @Test
    void recordModeEncryptsOnlyTextsThatDecryptBackToTheSameLine() throws Exception {
        // input line (with its break), output line (null: the record's ciphertext), message
        String[][] table = {
            {"first\r\n", null, null},
            {"inner\rcarriage return\n", "", "line 2: the text holds a carriage return (CR) at byte offset 5"},
            {"\r\n", null, null},
            {"\r\r\n", "", "line 4: the text holds a carriage return (CR) at byte offset 0"},
            {"tab\tand form feed\f\n", null, null},
            {"last ends in a lone CR\r", "", "line 6: the text holds a carriage return (CR) at byte offset 22"},
        };
        StringBuilder input = new StringBuilder();
        List<String> output = new ArrayList<>();
        List<String> messages = new ArrayList<>();
        for (String[] row : table) {
            input.append(row[0]);
            output.add(row[1] != null ? row[1] : record(row[0].replaceAll("\r?\n$", "")));
            if (row[2] != null) messages.add("tavo-crypt: " + row[2] + ", which decrypt --lines would take for a"
                    + " line break; encrypt it without --lines");
        }
        messages.add("tavo-crypt: 3 of 6 records failed");
        Result encrypted = run(input.toString(), withKey("encrypt", "--lines"));
        assertEquals(TavoCrypt.EXIT_FAILED, encrypted.status());
        assertEquals(lines(output), encrypted.text());
        assertEquals(messages, encrypted.err().lines().toList());

        Result decrypted = run(encrypted.out(), withKey("decrypt", "--lines"));
        assertEquals(0, decrypted.status(), decrypted.err());
        assertEquals("first\n\n\n\ntab\tand form feed\f\n\n", decrypted.text());
    }

    /** Gives at most one byte per read, so that every line crosses a buffer boundary. */
    private static final class Trickle extends InputStream {
        private final ByteArrayInputStream in;

        Trickle(byte[] bytes) {
            in = new ByteArrayInputStream(bytes);
        }

        @Override
        public int read() {
            return in.read();
        }

        @Override
        public int read(byte[] b, int off, int len) {
            return in.read(b, off, Math.min(len, 1));
        }
    }

    @ParameterizedTest
    @ValueSource(ints = {LineReader.BUFFER_SIZE - 2, LineReader.BUFFER_SIZE - 1, LineReader.BUFFER_SIZE,
                         LineReader.BUFFER_SIZE + 1, 3 * LineReader.BUFFER_SIZE + 7})
    void aLineOfAnyLengthIsOneRecordWhereverTheBufferEnds(int length) throws Exception {
        String longLine = "0123456789".repeat(length / 10 + 1).substring(0, length);
        byte[] input = (longLine + "\r\nshort\r\n" + longLine).getBytes(UTF_8);
        String expected = lines(List.of(base64Of(KEY, longLine.getBytes(UTF_8)), base64Of(KEY, "short".getBytes(UTF_8)),
                base64Of(KEY, longLine.getBytes(UTF_8))));
        for (InputStream in : List.of(new ByteArrayInputStream(input), new Trickle(input))) {
            Result result = run(NO_VARIABLES, in, withKey("encrypt", "--lines"));
            assertEquals(0, result.status(), result.err());
            assertEquals(expected, result.text());
        }
    }

    @Test
    void recordsAreWrittenOutBeforeTheToolWaitsForMoreInput() throws Exception {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        InputStream feeder = new InputStream() {
            private int reads;

            @Override
            public int read() {
                throw new UnsupportedOperationException();
            }

            @Override
            public int read(byte[] b, int off, int len) {
                if (reads++ == 0) {
                    byte[] line = "first\n".getBytes(UTF_8);
                    System.arraycopy(line, 0, b, off, line.length);
                    return line.length;
                }
                assertEquals(record("first") + "\n", out.toString(UTF_8));
                return -1;
            }
        };
        int status = TavoCrypt.run(withKey("encrypt", "--lines"), NO_VARIABLES, feeder, out,
                new PrintStream(new ByteArrayOutputStream(), true, UTF_8));
        assertEquals(0, status);
        assertEquals(record("first") + "\n", out.toString(UTF_8));
    }

    private enum KeyCase {
        MISSING_FILE, DIRECTORY, UNREADABLE_FILE, PATH_THROUGH_A_FILE, FILE_NOT_UTF8, FILE_BEYOND_THE_LIMIT, EMPTY_FILE,
        FILE_OF_A_LINE_BREAK, FILE_OF_A_CRLF, EMPTY_RAW_FILE, RAW_FILE_OF_ZERO_BYTES, EMPTY_KEY_WITH_A_KEY_FILE,
        EMPTY_KEY_WITH_A_VARIABLE, FILE_IS_STANDARD_INPUT, NAME_WITH_A_LINE_BREAK, FILE_AND_VARIABLE, EMPTY_VARIABLE,
        VARIABLE_NOT_UTF8, VARIABLE_UNREADABLE, NO_KEY
    }

    /** An environment of the given variables, whose standard input and output are open on the given files. */
    private static TavoCrypt.Environment environment(Map<String, byte[]> variables, Path input, Path output) {
        return new TavoCrypt.Environment() {
            @Override
            public byte[] value(String name) {
                return variables.get(name);
            }

            @Override
            public Path standardStream(int fd) {
                return fd == 0 ? input : fd == 1 ? output : null;
            }
        };
    }

    @ParameterizedTest
    @EnumSource(KeyCase.class)
    void keyProblemsExitWith2AndNameTheSourceAndTheReason(KeyCase keyCase) throws Exception {
        Map<String, byte[]> variables = Map.of();
        List<String> args = new ArrayList<>(List.of("encrypt"));
        String file = null;
        Path input = null;
        String expected;
        switch (keyCase) {
            case MISSING_FILE -> {
                file = dir.resolve("missing").toString();
                expected = "key file '" + file + "': no such file";
            }
            case DIRECTORY -> {
                file = dir.toString();
                expected = "key file '" + file + "': is a directory";
            }
            case UNREADABLE_FILE -> {
                Path unreadable = keyFile("k");
                Files.setPosixFilePermissions(unreadable, PosixFilePermissions.fromString("---------"));
                assumeFalse(Files.isReadable(unreadable), "this user reads every file");
                file = unreadable.toString();
                expected = "key file '" + file + "': not readable: permission denied";
            }
            case PATH_THROUGH_A_FILE -> {
                file = keyFile("k").resolve("key").toString();
                expected = "key file '" + file + "': cannot be read: ";
            }
            case FILE_NOT_UTF8 -> {
                file = keyFile(hex("6B 65 FF")).toString();
                expected = "key file '" + file + "': not UTF-8: byte 0xFF at byte offset 2";
            }
            case FILE_BEYOND_THE_LIMIT -> {
                file = keyFile("k".repeat(KeySource.FILE_LIMIT + 1)).toString();
                expected = "key file '" + file + "': longer than 64 KiB, so not a key file";
            }
            case EMPTY_FILE -> {
                file = keyFile("").toString();
                expected = "key file '" + file + "' holds an empty key; for data stored under the empty key, add --empty-key";
            }
            case FILE_OF_A_LINE_BREAK -> {
                file = keyFile("\n").toString();
                expected = "key file '" + file + "' holds an empty key";
            }
            case FILE_OF_A_CRLF -> {
                file = keyFile("\r\n").toString();
                expected = "key file '" + file + "' holds an empty key";
            }
            case EMPTY_RAW_FILE -> {
                file = keyFile("").toString();
                args.add("--key-file-raw");
                expected = "key file '" + file + "' holds an empty key";
            }
            case RAW_FILE_OF_ZERO_BYTES -> {
                file = keyFile(new byte[KeyBlock.SIZE]).toString();
                args.add("--key-file-raw");
                expected = "key file '" + file + "' holds only zero bytes, the key block of the empty key;"
                        + " for data stored under the empty key, add --empty-key";
            }
            case EMPTY_KEY_WITH_A_KEY_FILE -> {
                file = keyFile("k").toString();
                args.add("--empty-key");
                expected = "--empty-key given, but key file '" + file + "' holds a key; leave out --empty-key";
            }
            case EMPTY_KEY_WITH_A_VARIABLE -> {
                variables = Map.of(KeySource.VARIABLE, "k".getBytes(UTF_8));
                args.add("--empty-key");
                expected = "--empty-key given, but TAVO_KEY holds a key; leave out --empty-key";
            }
            case FILE_IS_STANDARD_INPUT -> {
                input = keyFile("k");
                // Another name for the same file, as /dev/stdin is for the stream.
                Path link = dir.resolve("stdin");
                Files.createSymbolicLink(link, input);
                file = link.toString();
                expected = "key file '" + file + "': is standard input, which holds the data; give the key in a file"
                        + " of its own, or in TAVO_KEY";
            }
            case NAME_WITH_A_LINE_BREAK -> {
                file = dir.resolve("two\nlines").toString();
                expected = "key file '" + dir.resolve("two") + "\\nlines': no such file\n";
            }
            case FILE_AND_VARIABLE -> {
                file = keyFile("k").toString();
                variables = Map.of(KeySource.VARIABLE, "k".getBytes(UTF_8));
                expected = "two keys: TAVO_KEY is set and a key file is given; unset TAVO_KEY or leave out the key file";
            }
            case EMPTY_VARIABLE -> {
                variables = Map.of(KeySource.VARIABLE, new byte[0]);
                expected = "TAVO_KEY holds an empty key; for data stored under the empty key, add --empty-key";
            }
            case VARIABLE_NOT_UTF8 -> {
                variables = Map.of(KeySource.VARIABLE, hex("C3 28"));
                expected = "TAVO_KEY: not UTF-8: byte 0xC3 at byte offset 0";
            }
            case VARIABLE_UNREADABLE -> expected = "cannot read TAVO_KEY: no environment here";
            default -> expected = "no key: use --key-file FILE or set TAVO_KEY";
        }
        if (file != null) {
            if (!args.remove("--key-file-raw")) args.add("--key-file");
            else args.add("--key-file-raw");
            args.add(file);
        }
        TavoCrypt.Environment environment = keyCase == KeyCase.VARIABLE_UNREADABLE
                ? name -> { throw new IOException("no environment here"); }
                : environment(variables, input, null);
        Result result = run(environment, new ByteArrayInputStream("text".getBytes(UTF_8)), args.toArray(String[]::new));
        assertEquals(TavoCrypt.EXIT_USAGE, result.status());
        assertEquals("", result.text());
        assertTrue(result.err().startsWith("tavo-crypt: " + expected), result.err());
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "EF BB BF 6B 0A | starts with a byte-order mark, bytes EF BB BF at byte offset 0, which would be part of the key; remove it,",
        "6B 0A 0A       | the key would end in whitespace, byte 0A at byte offset 1, before the final line break; remove it,",
        "6B 0D 0A 0D 0A | the key would end in whitespace, bytes 0D 0A at byte offset 1, before the final line break; remove them,",
        "6B 20 20       | the key would end in whitespace, bytes 20 20 at byte offset 1; remove them,",
        "6B 09 0D 0A    | the key would end in whitespace, byte 09 at byte offset 1, before the final line break; remove it,",
        "6B 0D          | the key would end in whitespace, byte 0D at byte offset 1; remove it,",
        "6B 0C 0B       | the key would end in whitespace, bytes 0C 0B at byte offset 1; remove them,",
        "0A 0A          | the key would end in whitespace, byte 0A at byte offset 0, before the final line break; remove it,"})
    void aKeyFileInDoubtIsRefusedWithTheBytesInDoubtUnlessTakenRaw(String bytes, String doubt) throws Exception {
        String file = keyFile(hex(bytes)).toString();
        Result refused = run("text", "encrypt", "--key-file", file);
        assertEquals(TavoCrypt.EXIT_USAGE, refused.status());
        assertEquals("", refused.text());
        assertEquals("tavo-crypt: key file '" + file + "': " + doubt
                + " or take the file's bytes as they are with --key-file-raw\n", refused.err());

        Result raw = run("text", "encrypt", "--key-file-raw", file);
        assertEquals(0, raw.status(), raw.err());
        assertEquals(base64Under(Arrays.copyOf(hex(bytes), KeyBlock.SIZE), "text") + "\n", raw.text());
    }

    private static String base64Under(byte[] keyBlock, String text) throws Exception {
        return Base64.getEncoder().encodeToString(ciphertextUnder(keyBlock, text.getBytes(UTF_8)));
    }

    private static String repeat(String hexByte, int times) {
        return String.join(" ", Collections.nCopies(times, hexByte));
    }

    /** The key block is the raw file's first 32 bytes, zero-filled, exactly; what no key string gives is refused. */
    static Stream<Arguments> rawKeyFiles() {
        String x31 = repeat("78", 31);
        // file, refusal (null: the key block is the file's bytes)
        return Stream.of(
                Arguments.of("6D 79 20 6B 65 79 00 00", null),
                Arguments.of("C0 80", null),
                Arguments.of("C3 A9 E6 97 A5", null),
                Arguments.of("ED A0 BD ED B8 80", null),
                Arguments.of(x31 + " C3", null),
                Arguments.of(x31 + " C0", null),
                Arguments.of(x31 + " E0", null),
                Arguments.of(repeat("78", 30) + " E0 A0", null),
                Arguments.of(repeat("6B", 40), null),
                Arguments.of("6B " + repeat("00", 31) + " FF", null),
                Arguments.of("61 00 62", "byte 0x62 at byte offset 2 follows a zero byte, but a key block ends at its first"
                        + " zero byte (a key string's modified UTF-8 holds none)"),
                Arguments.of("00 62", "byte 0x62 at byte offset 1 follows a zero byte"),
                Arguments.of("61 62 F0 9F 98 80", "byte 0xF0 at byte offset 2 starts no character of modified UTF-8"
                        + " (whose characters beyond U+FFFF are two 3-byte forms, never one 4-byte form)"),
                Arguments.of("80", "byte 0x80 at byte offset 0 starts no character of modified UTF-8;"),
                Arguments.of("FF", "byte 0xFF at byte offset 0 starts no character of modified UTF-8;"),
                Arguments.of("C1 81", "byte 0xC1 at byte offset 0 is not the form that modified UTF-8 gives its character"),
                Arguments.of("E0 80 80", "byte 0xE0 at byte offset 0 is not the form"),
                Arguments.of(x31 + " C1", "byte 0xC1 at byte offset 31 is not the form"),
                Arguments.of("C3 41", "byte 0x41 at byte offset 1 cuts short the character that starts at byte offset 0"),
                Arguments.of("C3 00", "byte 0x00 at byte offset 1 cuts short the character that starts at byte offset 0"),
                Arguments.of("E6 97", "byte 0x00 at byte offset 2 cuts short the character that starts at byte offset 0"));
    }

    @ParameterizedTest
    @MethodSource("rawKeyFiles")
    void aRawKeyFileIsTheKeyBlockOrRefused(String bytes, String refusal) throws Exception {
        String file = keyFile(hex(bytes)).toString();
        Result result = run("text", "encrypt", "--key-file-raw", file);
        if (refusal == null) {
            assertEquals(0, result.status(), result.err());
            assertEquals(base64Under(Arrays.copyOf(hex(bytes), KeyBlock.SIZE), "text") + "\n", result.text());
            Result back = run(result.out(), "decrypt", "--key-file-raw", file);
            assertEquals("text", back.text(), back.err());
        } else {
            assertEquals(TavoCrypt.EXIT_USAGE, result.status());
            assertEquals("", result.text());
            assertTrue(result.err().startsWith("tavo-crypt: key file '" + file + "': no key string of the app gives"
                    + " this key block: " + refusal), result.err());
            assertTrue(result.err().endsWith("; if the file holds the key as UTF-8 text, give it with --key-file\n"),
                    result.err());
        }
    }

    /**
     * A key whose key block (its modified UTF-8) is not its bytes is refused, unless the app's
     * key string is meant; only the first 32 bytes count.
     */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "61 62 00 63 64       | a zero byte at byte offset 2, which modified UTF-8, the app's key block, holds as C0 80 (U+0000)",
        "61 62 00             | a zero byte at byte offset 2,",
        "61 62 F0 9F 98 80    | a character beyond U+FFFF at byte offset 2, 4 bytes of UTF-8 here but two 3-byte forms in modified UTF-8",
        "C3 A9 F0 9F 98 80    | a character beyond U+FFFF at byte offset 2,",
        "E6 97 A5 00          | a zero byte at byte offset 3,",
        "SHORT F0 9F 98 80    | a character beyond U+FFFF at byte offset 31,",
        "LONG F0 9F 98 80 00  | ",
        "LONG 0A              | "})
    void aKeyWhoseKeyBlockIsNotItsBytesNeedsModifiedUtf8(String bytes, String refusal) throws Exception {
        byte[] key = hex(bytes.replace("SHORT", repeat("6B", 31)).replace("LONG", repeat("6B", 32)));
        String keyString = new String(key, UTF_8);
        String file = keyFile(key).toString();
        String expected = base64Of(keyString, "text".getBytes(UTF_8)) + "\n";
        for (boolean fromFile : List.of(true, false)) {
            if (!fromFile && keyString.indexOf(0) >= 0) continue;  // no environment variable holds a zero byte
            TavoCrypt.Environment environment = name -> fromFile ? null : key;
            String[] args = fromFile ? new String[] {"encrypt", "--key-file", file} : new String[] {"encrypt"};
            Result result = run(environment, new ByteArrayInputStream("text".getBytes(UTF_8)), args);
            if (refusal == null) {
                assertEquals(0, result.status(), result.err());
                assertEquals(expected, result.text());
                continue;
            }
            assertEquals(TavoCrypt.EXIT_USAGE, result.status());
            String source = fromFile ? "key file '" + file + "'" : "TAVO_KEY";
            assertTrue(result.err().startsWith("tavo-crypt: " + source + ": " + refusal), result.err());
            assertTrue(result.err().contains(", so the key block would not be the key's bytes; add --modified-utf8 if"
                    + " the app's key string holds "), result.err());
            assertEquals(fromFile, result.err().contains("--key-file-raw"), result.err());

            String[] told = Stream.concat(Stream.of(args), Stream.of("--modified-utf8")).toArray(String[]::new);
            Result accepted = run(environment, new ByteArrayInputStream("text".getBytes(UTF_8)), told);
            assertEquals(0, accepted.status(), accepted.err());
            assertEquals(expected, accepted.text());
        }
    }

    static Stream<Arguments> names() {
        return Stream.of(
                Arguments.of("plain name", "'plain name'"),
                Arguments.of("two\nlines", "'two\\nlines'"),
                Arguments.of("cr\rtab\tend", "'cr\\rtab\\tend'"),
                Arguments.of("it's", "'it\\'s'"),
                Arguments.of("back\\slash", "'back\\\\slash'"),
                Arguments.of("\u001b[2J\u0085\u2028", "'\\u001B[2J\\u0085\\u2028'"),
                Arguments.of("ключ 日本 \uD83D\uDE00", "'ключ 日本 \uD83D\uDE00'"));
    }

    /** Names in messages are quoted, with what could end the line or fake another escaped. */
    @ParameterizedTest
    @MethodSource("names")
    void namesInMessagesAreQuotedSoThatNoneEndsTheLine(String name, String quoted) {
        Result result = run("", "encrypt", name);
        assertEquals(TavoCrypt.EXIT_USAGE, result.status());
        assertEquals("tavo-crypt: extra operand " + quoted + "\n" + Options.USAGE + "\nTry 'tavo-crypt --help'.\n",
                result.err());
    }

    static Stream<Arguments> keySources() {
        // The longest key file; only the first 32 bytes of a key make the AES key.
        String longest = "k".repeat(KeySource.FILE_LIMIT);
        return Stream.of(
                Arguments.of("--key-file", "k".getBytes(UTF_8), List.of(), "k"),
                Arguments.of("--key-file", "k\n".getBytes(UTF_8), List.of(), "k"),
                Arguments.of("--key-file", "k\r\n".getBytes(UTF_8), List.of(), "k"),
                Arguments.of("--key-file", " k\tk\n".getBytes(UTF_8), List.of(), " k\tk"),
                Arguments.of("--key-file", "ключ, longer than thirty-two bytes".getBytes(UTF_8), List.of(),
                        "ключ, longer than thirty-two bytes"),
                Arguments.of("--key-file", longest.getBytes(UTF_8), List.of(), longest.substring(0, 32)),
                Arguments.of("--key-file-raw", "k\n".getBytes(UTF_8), List.of(), "k\n"),
                Arguments.of("--key-file-raw", "k\r".getBytes(UTF_8), List.of(), "k\r"),
                Arguments.of(null, "ключ\n".getBytes(UTF_8), List.of(), "ключ\n"),
                Arguments.of("--key-file", new byte[0], List.of("--empty-key"), ""),
                Arguments.of("--key-file", "\n".getBytes(UTF_8), List.of("--empty-key"), ""),
                Arguments.of("--key-file-raw", new byte[0], List.of("--empty-key"), ""),
                Arguments.of(null, new byte[0], List.of("--empty-key"), ""));
    }

    @ParameterizedTest
    @MethodSource("keySources")
    void theKeyIsTheFilesTextOrTheVariable(String fileOption, byte[] bytes, List<String> options, String key)
            throws Exception {
        List<String> args = new ArrayList<>(List.of("encrypt"));
        args.addAll(options);
        if (fileOption != null) args.addAll(List.of(fileOption, keyFile(bytes).toString()));
        TavoCrypt.Environment environment = name -> fileOption == null && name.equals(KeySource.VARIABLE) ? bytes : null;
        Result result = run(environment, new ByteArrayInputStream("text".getBytes(UTF_8)), args.toArray(String[]::new));
        assertEquals(0, result.status(), result.err());
        assertEquals(base64Of(key, "text".getBytes(UTF_8)) + "\n", result.text());
    }

    @ParameterizedTest
    @ValueSource(strings = {"encrypt --key-file FILE", "encrypt --key-file=FILE", "--key-file FILE encrypt",
                            "--key-file=FILE -- encrypt", "--key-file-raw=FILE encrypt"})
    void theKeyFileAndTheCommandComeInEveryUsualForm(String form) throws Exception {
        String file = keyFile(KEY).toString();
        Result result = run("text", form.replace("FILE", file).split(" "));
        assertEquals(0, result.status(), result.err());
        assertEquals(base64Of(KEY, "text".getBytes(UTF_8)) + "\n", result.text());
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "encrypt --key inline-key       | unknown option '--key'",
        "sign --key-file k              | unknown command 'sign'",
        "''                             | no command: encrypt or decrypt",
        "--lines                        | no command: encrypt or decrypt",
        "encrypt decrypt                | give one command, encrypt or decrypt",
        "decrypt --key-file             | --key-file needs a file name",
        "decrypt --key-file=            | --key-file needs a file name",
        "decrypt --key-file-raw         | --key-file-raw needs a file name",
        "decrypt --key-file a --key-file b | give one key file",
        "decrypt --key-file a --key-file-raw b | give one key file",
        "decrypt --lines=yes            | option '--lines' takes no value",
        "decrypt --verbose=2            | unknown option '--verbose'",
        "decrypt -x                     | unknown option '-x'",
        "decrypt -                      | unknown option '-'",
        "-- --help                      | unknown command '--help'",
        "-- encrypt --key-file k        | extra operand '--key-file'",
        "encrypt extra                  | extra operand 'extra'",
        "decrypt --key-file-raw k --modified-utf8 | --modified-utf8 is for a key given as text; --key-file-raw gives the key block itself"})
    void usageErrorsNameTheProblem(String args, String problem) {
        Result result = run("", args.isEmpty() ? new String[0] : args.split(" "));
        assertEquals(TavoCrypt.EXIT_USAGE, result.status());
        assertEquals("", result.text());
        assertEquals("tavo-crypt: " + problem + "\n" + Options.USAGE + "\nTry 'tavo-crypt --help'.\n", result.err());
    }

    @ParameterizedTest
    @ValueSource(strings = {"--help", "-h", "encrypt --help", "decrypt --lines -h", "--unknown --help",
                            "--version", "decrypt --version", "--unknown --version"})
    void helpAndVersionGoToStandardOutput(String args) {
        Result result = run("", args.split(" "));
        assertEquals(0, result.status());
        if (args.contains("-h")) {
            assertEquals(Options.HELP, result.text());
        } else {
            assertTrue(result.text().matches(
                    "tavo-crypt [0-9]+\\.[0-9]+\\.[0-9]+ \\(Mbed TLS [0-9]+\\.[0-9]+\\.[0-9]+, IV fingerprint [0-9a-f]{8}\\)\n"),
                    result.text());
        }
        assertEquals("", result.err());
    }

    private enum Failure { WRITE, FLUSH, CLOSE }

    /** An output that fails as a full disk or a closed pipe does, at the chosen step. */
    private static final class FailingOutput extends OutputStream {
        private final Failure failure;
        private final String message;

        FailingOutput(Failure failure, String message) {
            this.failure = failure;
            this.message = message;
        }

        private void fail(Failure step) throws IOException {
            if (step == failure) throw new IOException(message);
        }

        @Override
        public void write(int b) throws IOException {
            fail(Failure.WRITE);
        }

        @Override
        public void write(byte[] b, int off, int len) throws IOException {
            fail(Failure.WRITE);
        }

        @Override
        public void flush() throws IOException {
            fail(Failure.FLUSH);
        }

        @Override
        public void close() throws IOException {
            fail(Failure.CLOSE);
        }
    }

    static Stream<Arguments> outputFailures() throws Exception {
        String manyTexts = "a record of some length\n".repeat(10_000);
        String manyRecords = lines(List.of(record("a text"))).repeat(10_000);
        List<Arguments> cases = new ArrayList<>();
        for (String error : List.of("No space left on device", "Broken pipe")) {
            for (Failure failure : Failure.values()) {
                cases.add(Arguments.of(error, failure, "encrypt", "a text"));
                cases.add(Arguments.of(error, failure, "decrypt", record("a text")));
                cases.add(Arguments.of(error, failure, "encrypt --lines", manyTexts));
                cases.add(Arguments.of(error, failure, "decrypt --lines", manyRecords));
                cases.add(Arguments.of(error, failure, "--help", ""));
                cases.add(Arguments.of(error, failure, "--version", ""));
            }
        }
        return cases.stream();
    }

    /** Any write error fails the run with its message; a reader that has gone ends it quietly, as SIGPIPE would. */
    @ParameterizedTest
    @MethodSource("outputFailures")
    void anOutputErrorExitsWith1AndAMessageAndABrokenPipeWith141Quietly(String error, Failure failure, String command,
                                                                        String input) throws Exception {
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        int status = TavoCrypt.run(withKey(command.split(" ")), NO_VARIABLES,
                new ByteArrayInputStream(input.getBytes(UTF_8)), new FailingOutput(failure, error),
                new PrintStream(err, true, StandardCharsets.UTF_8));
        if (error.equals("Broken pipe")) {
            assertEquals(TavoCrypt.EXIT_BROKEN_PIPE, status);
            assertEquals("", err.toString(UTF_8));
        } else {
            assertEquals(TavoCrypt.EXIT_FAILED, status);
            assertEquals("tavo-crypt: cannot write the output: " + error + "\n", err.toString(UTF_8));
        }
    }
}
