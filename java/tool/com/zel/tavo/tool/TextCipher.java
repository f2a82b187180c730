package com.zel.tavo.tool;

import com.zel.tavo.dialer.common.TavoEncryption;
import java.util.Arrays;

/**
 * TavoEncryption under one key, with every failure as a DataException, and no text cut short:
 * the library ends a decrypted text at its first zero byte, which the tool refuses to pass off
 * as the whole data.
 */
final class TextCipher {
    private static final int BLOCK_SIZE = BlockDecryption.BLOCK_SIZE;
    /** The plaintext of the empty text's ciphertext: one block of padding. */
    private static final byte[] PADDING_BLOCK = filled(BLOCK_SIZE, BLOCK_SIZE);

    private final String key;
    private final byte[] emptyTextCiphertext;
    private final BlockDecryption blocks;
    private byte[] iv;

    /** Loads the library, so that a missing one is found before any input is read. */
    TextCipher(String key) throws DataException {
        this.key = key;
        emptyTextCiphertext = encrypt("");
        blocks = new BlockDecryption(key);
    }

    byte[] encrypt(String text) throws DataException {
        // Up to 3 bytes of modified UTF-8 for each UTF-16 unit: only a long text needs counting.
        if (3L * text.length() > TavoCrypt.LARGEST_TEXT) {
            long bytes = modifiedUtf8Length(text);
            if (bytes > TavoCrypt.LARGEST_TEXT) {
                throw new DataException("the text is " + bytes + " bytes of modified UTF-8, more than the "
                        + TavoCrypt.LARGEST_TEXT + " whose ciphertext fits one Java array as Base64; give large"
                        + " texts one record per line with --lines");
            }
        }
        byte[] ciphertext = TavoEncryption.nativeEncrypt(key, text);
        if (ciphertext == null) throw new DataException("the library could not encrypt it");
        return ciphertext;
    }

    String decrypt(byte[] ciphertext) throws DataException {
        if (ciphertext.length % BLOCK_SIZE != 0) {
            throw new DataException(ciphertext.length + " bytes, not a whole number of 16-byte blocks");
        }
        String text = TavoEncryption.nativeDecrypt(key, ciphertext);
        if (text == null) {
            // nativeDecrypt gives null for the empty text as for a failure.
            if (Arrays.equals(ciphertext, emptyTextCiphertext)) return "";
            return whyNoText(ciphertext);
        }
        // Encryption is deterministic: when the text encrypts to this ciphertext, it is all the
        // data. Only data that other programs wrote differs (standard UTF-8 beyond U+FFFF,
        // padding longer than a block, a zero byte), and only then are the blocks looked at.
        if (Arrays.equals(TavoEncryption.nativeEncrypt(key, text), ciphertext)) return text;
        int zero = zeroByteOffset(text, ciphertext);
        if (zero >= 0) {
            throw new DataException("the decrypted data holds a zero byte at byte offset " + zero
                    + ", where the library ends the text: what follows would be lost");
        }
        return text;
    }

    /** Where the data holds a zero byte before its padding, or -1. */
    private int zeroByteOffset(String text, byte[] ciphertext) {
        // The data before the library's end of the text holds no zero byte: start at its block.
        int from = shortestData(text) / BLOCK_SIZE * BLOCK_SIZE;
        byte[] chain = from == 0 ? iv() : Arrays.copyOfRange(ciphertext, from - BLOCK_SIZE, from);
        byte[] rest = blocks.decrypt(chain, ciphertext, from);
        // The library has checked the padding.
        int padding = rest[rest.length - 1] & 0xff;
        for (int i = 0; i < rest.length - padding; i++) {
            if (rest[i] == 0) return from + i;
        }
        return -1;
    }

    /**
     * Why the library gave no text, from the decrypted blocks: padding that it refuses (a wrong key
     * or damaged data), or data that is not UTF-8; padding alone, longer than a block, is the empty text.
     */
    private String whyNoText(byte[] ciphertext) throws DataException {
        byte[] plaintext = blocks.decrypt(iv(), ciphertext, 0);
        int padding = plaintext[plaintext.length - 1] & 0xff;
        boolean padded = padding > 0 && padding <= plaintext.length;
        for (int i = plaintext.length - padding; padded && i < plaintext.length; i++) {
            padded = (plaintext[i] & 0xff) == padding;
        }
        if (!padded) throw new DataException("wrong key or damaged data");
        if (padding == plaintext.length) return "";
        int bad = notUtf8(plaintext, plaintext.length - padding);
        if (bad < 0) throw new DataException("the library could not decrypt it");
        throw new DataException(String.format("the padding is right, but the decrypted data is not UTF-8: byte 0x%02X"
                + " at byte offset %d (a text in another charset, such as Latin-1; rarely, a wrong key)",
                plaintext[bad] & 0xff, bad));
    }

    /**
     * Where data[0, end) stops being text that the library gives back, up to its first zero byte:
     * modified UTF-8 or standard UTF-8, a character in any of its forms that the library takes
     * (U+0000 as C0 80, surrogates as 3-byte forms, 4-byte UTF-8); -1 when it is all such text.
     */
    static int notUtf8(byte[] data, int end) {
        int i = 0;
        while (i < end && data[i] != 0) {
            int lead = data[i] & 0xff;
            int length;
            int lowest = 0x80;
            int highest = 0xBF;
            if (lead < 0x80) {
                length = 1;
            } else if (lead == 0xC0) {
                length = 2;
                highest = 0x80;
            } else if (lead >= 0xC2 && lead <= 0xDF) {
                length = 2;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                length = 3;
                if (lead == 0xE0) lowest = 0xA0;
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                length = 4;
                if (lead == 0xF0) lowest = 0x90;
                if (lead == 0xF4) highest = 0x8F;
            } else {
                return i;
            }
            for (int k = 1; k < length; k++) {
                int next = i + k < end ? data[i + k] & 0xff : 0;
                if (k == 1 ? next < lowest || next > highest : (next & 0xC0) != 0x80) return i;
            }
            i += length;
        }
        return -1;
    }

    /** The length of text's modified UTF-8. */
    private static long modifiedUtf8Length(String text) {
        long bytes = 0;
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            bytes += c != 0 && c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
        return bytes;
    }

    /**
     * The library's fixed IV. The empty text's ciphertext is its padding block chained from the
     * IV, so decrypting that ciphertext chained from the padding block gives the IV back.
     */
    private byte[] iv() {
        if (iv == null) iv = blocks.decrypt(PADDING_BLOCK, emptyTextCiphertext, 0);
        return iv;
    }

    /**
     * The fewest bytes of data that the text can have come from: its modified UTF-8 as the library
     * takes it, with 4 bytes (standard UTF-8) instead of 6 for each character beyond U+FFFF.
     */
    private static int shortestData(String text) {
        int bytes = 0;
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c != 0 && c < 0x80) {
                bytes += 1;
            } else if (c < 0x800) {
                bytes += 2;
            } else if (Character.isLowSurrogate(c) && i > 0 && Character.isHighSurrogate(text.charAt(i - 1))) {
                bytes += 1;
            } else {
                bytes += 3;
            }
        }
        return bytes;
    }

    private static byte[] filled(int length, int value) {
        byte[] bytes = new byte[length];
        Arrays.fill(bytes, (byte) value);
        return bytes;
    }
}
