package com.zel.tavo.tool;

import java.util.Arrays;

/**
 * Base64 in the standard alphabet, read strictly: every character in the alphabet, the padding
 * present and only at the end, no stray bits in the last group. (java.util.Base64's basic decoder
 * accepts missing padding and stray bits, and its MIME decoder skips any character outside the
 * alphabet, so damaged input could pass as other data.)
 */
final class StrictBase64 {
    private static final String ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    /** The 6-bit value of each byte of the alphabet, -1 for every other byte. */
    private static final byte[] VALUES = new byte[256];

    static {
        Arrays.fill(VALUES, (byte) -1);
        for (int i = 0; i < ALPHABET.length(); i++) VALUES[ALPHABET.charAt(i)] = (byte) i;
    }

    private StrictBase64() {}

    /**
     * The bytes that the Base64 in text[offset, offset + length) stands for. With lineBreaks, line
     * breaks (LF or CRLF) between any two characters are skipped, as in Base64 wrapped into lines.
     */
    static byte[] decode(byte[] text, int offset, int length, boolean lineBreaks) throws DataException {
        byte[] decoded = new byte[length / 4 * 3 + 3];
        int size = 0;
        int characters = 0;
        int padding = 0;
        int group = 0;
        int end = offset + length;
        for (int i = offset; i < end; i++) {
            byte b = text[i];
            if (lineBreaks && (b == '\n' || b == '\r' && i + 1 < end && text[i + 1] == '\n')) continue;
            characters++;
            if (b == '=') {
                padding++;
                continue;
            }
            int value = VALUES[b & 0xff];
            if (value < 0) throw new DataException("not Base64: " + describe(b) + " at byte offset " + (i - offset));
            if (padding > 0) throw new DataException("not Base64: data after the padding, at byte offset " + (i - offset));
            group = group << 6 | value;
            if (characters % 4 == 0) {
                decoded[size++] = (byte) (group >> 16);
                decoded[size++] = (byte) (group >> 8);
                decoded[size++] = (byte) group;
                group = 0;
            }
        }
        if (characters % 4 != 0) {
            throw new DataException("not Base64: " + characters
                    + " characters, not a multiple of 4 (cut short, or the padding is missing)");
        }
        if (padding > 2) throw new DataException("not Base64: " + padding + " padding characters");
        // The last group holds 2 or 3 characters: 12 bits for one byte or 18 bits for two.
        if (padding == 2) {
            if ((group & 0x0f) != 0) throw strayBits();
            decoded[size++] = (byte) (group >> 4);
        } else if (padding == 1) {
            if ((group & 0x03) != 0) throw strayBits();
            decoded[size++] = (byte) (group >> 10);
            decoded[size++] = (byte) (group >> 2);
        }
        return Arrays.copyOf(decoded, size);
    }

    private static DataException strayBits() {
        return new DataException("not Base64: stray bits in the last group");
    }

    private static String describe(byte b) {
        return b > ' ' && b < 0x7f ? "unexpected '" + (char) b + "'" : String.format("unexpected byte 0x%02X", b & 0xff);
    }
}
