package com.zel.tavo.dialer.common;

import static com.zel.tavo.testing.ReferenceCipher.ciphertextOf;
import static com.zel.tavo.testing.ReferenceCipher.modifiedUtf8;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.Random;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

class TavoEncryptionTest {
    private static final String KEY = "correct horse battery staple";

    @ParameterizedTest
    @CsvSource({"0, 16", "1, 16", "15, 16", "16, 32", "31, 32", "32, 48"})
    void ciphertextIsTheNextMultipleOf16(int length, int size) {
        assertEquals(size, TavoEncryption.nativeEncrypt(KEY, "x".repeat(length)).length);
    }

    static Stream<String> plainTexts() {
        return Stream.of("", "a", "exactly sixteen!", "Grüße, ça va? Ελληνικά 日本語 ✓", "long ".repeat(300));
    }

    @ParameterizedTest
    @MethodSource("plainTexts")
    void matchesJdkAesCbcOverUtf8AndRoundTrips(String text) throws Exception {
        byte[] ciphertext = TavoEncryption.nativeEncrypt(KEY, text);
        assertArrayEquals(ciphertextOf(KEY, text.getBytes(StandardCharsets.UTF_8)), ciphertext);
        assertArrayEquals(ciphertext, TavoEncryption.nativeEncrypt(KEY, text));
        if (!text.isEmpty()) assertEquals(text, TavoEncryption.nativeDecrypt(KEY, ciphertext));
    }

    @ParameterizedTest
    @ValueSource(strings = {"", "k", "0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef-cut",
                            "ключ длиной больше тридцати двух байт"})
    void keyIsItsFirst32BytesZeroFilled(String key) throws Exception {
        byte[] expected = ciphertextOf(key, "text".getBytes(StandardCharsets.UTF_8));
        assertArrayEquals(expected, TavoEncryption.nativeEncrypt(key, "text"));
    }

    @Test
    void keysAgreeingInTheirFirst32BytesEncryptAlike() {
        String base = "0123456789abcdef0123456789abcde";  // 31 bytes
        // é is C3 A9 and è is C3 A8: the cut after byte 32 falls inside the character.
        assertArrayEquals(TavoEncryption.nativeEncrypt(base + "é", "t"), TavoEncryption.nativeEncrypt(base + "è", "t"));
        assertArrayEquals(TavoEncryption.nativeEncrypt(base + "!x", "t"), TavoEncryption.nativeEncrypt(base + "!y", "t"));
        assertTrue(!Arrays.equals(TavoEncryption.nativeEncrypt(base, "t"), TavoEncryption.nativeEncrypt(base + "!", "t")));
    }

    @ParameterizedTest
    @ValueSource(strings = {"nul\u0000inside", "\u0000", "smile \uD83D\uDE00 and 𝄞", "lone high \uD800 end",
                            "lone low \uDC00", "reversed \uDC00\uD800", "\uFFFF\u0080\u07FF\u0800"})
    void everyNonEmptyStringRoundTripsExactly(String text) {
        assertEquals(text, TavoEncryption.nativeDecrypt(KEY, TavoEncryption.nativeEncrypt(KEY, text)));
    }

    @Test
    void encryptsTheModifiedUtf8OfU0000AndSupplementaryCharacters() throws Exception {
        String text = "a\u0000b\uD83D\uDE00";
        assertArrayEquals(ciphertextOf(KEY, modifiedUtf8(text)), TavoEncryption.nativeEncrypt(KEY, text));
    }

    @ParameterizedTest
    @ValueSource(strings = {"\uD83D\uDE00", "emoji \uD83D\uDE00 in text", "𝄞𐍈\uDBFF\uDFFF", "mixed é 日 😀 end"})
    void decryptsCiphertextOfStandardUtf8FromOtherPrograms(String text) throws Exception {
        byte[] ciphertext = ciphertextOf(KEY, text.getBytes(StandardCharsets.UTF_8));
        assertEquals(text, TavoEncryption.nativeDecrypt(KEY, ciphertext));
    }

    @ParameterizedTest
    @ValueSource(strings = {"80", "41 BF 42", "E2 82", "E2 28 A1", "C0 41", "C1 BF", "E0 80 80", "F0 8F BF BF",
                            "F4 90 80 80", "F5 80 80 80", "FF", "F0 9F 98"})
    void malformedDecryptedBytesGiveNull(String hex) throws Exception {
        byte[] bytes = HexFormat.ofDelimiter(" ").parseHex(hex);
        assertNull(TavoEncryption.nativeDecrypt(KEY, ciphertextOf(KEY, bytes)));
    }

    @Test
    void decryptedTextIsCutAtAZeroByte() throws Exception {
        byte[] bytes = {'a', 'b', 0, 'c', 'd'};
        assertEquals("ab", TavoEncryption.nativeDecrypt(KEY, ciphertextOf(KEY, bytes)));
    }

    @Test
    void nullArgumentsGiveNull() {
        byte[] ciphertext = TavoEncryption.nativeEncrypt(KEY, "text");
        assertNull(TavoEncryption.nativeEncrypt(null, "text"));
        assertNull(TavoEncryption.nativeEncrypt(KEY, null));
        assertNull(TavoEncryption.nativeEncrypt(null, null));
        assertNull(TavoEncryption.nativeDecrypt(null, ciphertext));
        assertNull(TavoEncryption.nativeDecrypt(KEY, null));
    }

    @Test
    void ciphertextOfTheEmptyTextDecryptsToNull() {
        byte[] ciphertext = TavoEncryption.nativeEncrypt(KEY, "");
        assertEquals(16, ciphertext.length);
        assertNull(TavoEncryption.nativeDecrypt(KEY, ciphertext));
    }

    @ParameterizedTest
    @ValueSource(ints = {0, 1, 15, 17, 31, 33, 47})
    void arraysThatAreNotWholeBlocksGiveNull(int length) {
        byte[] ciphertext = TavoEncryption.nativeEncrypt(KEY, "some text of forty bytes, or nearly so");
        assertNull(TavoEncryption.nativeDecrypt(KEY, Arrays.copyOf(ciphertext, length)));
    }

    @Test
    void decryptionUnderAnotherKeyGivesNullInNearlyEveryCase() {
        byte[] ciphertext = TavoEncryption.nativeEncrypt(KEY, "a secret text");
        Random random = new Random(1);
        int decrypted = 0;
        for (int i = 0; i < 1000; i++) {
            if (TavoEncryption.nativeDecrypt("wrong key " + random.nextLong(), ciphertext) != null) decrypted++;
        }
        // Only a last byte of 01 (about 1 in 256) passes the padding check, and most of those
        // then fail the text check.
        assertTrue(decrypted <= 10, decrypted + " wrong keys gave a text");
    }

    @Test
    void callersArrayIsLeftUnchanged() {
        byte[] ciphertext = TavoEncryption.nativeEncrypt(KEY, "unchanged");
        byte[] copy = ciphertext.clone();
        assertEquals("unchanged", TavoEncryption.nativeDecrypt(KEY, ciphertext));
        assertNull(TavoEncryption.nativeDecrypt("other", ciphertext));
        assertArrayEquals(copy, ciphertext);
    }

    @Test
    void encryptsLongTexts() {
        String text = "日本語".repeat(100_000);
        byte[] ciphertext = TavoEncryption.nativeEncrypt(KEY, text);
        assertNotNull(ciphertext);
        assertEquals(900_016, ciphertext.length);
        assertEquals(text, TavoEncryption.nativeDecrypt(KEY, ciphertext));
    }
}
