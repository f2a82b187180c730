package com.zel.tavo.tool;

import java.util.Arrays;

/**
 * The library's key block, the AES key: the first 32 bytes of the key string's modified UTF-8
 * (as GetStringUTFChars gives it), zero-filled; and the way back, from 32 bytes to a key string
 * whose key block they are, where there is one.
 */
final class KeyBlock {
    static final int SIZE = 32;

    private KeyBlock() {}

    /** The key block of key. */
    static byte[] of(String key) {
        byte[] block = new byte[SIZE];
        int n = 0;
        for (int i = 0; i < key.length() && n < SIZE; i++) {
            char c = key.charAt(i);
            if (c != 0 && c < 0x80) {
                block[n++] = (byte) c;
            } else if (c < 0x800) {
                n = put(block, n, 0xC0 | c >> 6, 0x80 | c & 0x3F);
            } else {
                // Surrogates one by one, each a 3-byte form: modified UTF-8 has no 4-byte form.
                n = put(block, n, 0xE0 | c >> 12, 0x80 | c >> 6 & 0x3F, 0x80 | c & 0x3F);
            }
        }
        return block;
    }

    private static int put(byte[] block, int n, int... bytes) {
        for (int b : bytes) {
            if (n < SIZE) block[n++] = (byte) b;
        }
        return n;
    }

    /** The bytes that no key string's key block holds, with the place where they go wrong. */
    static final class NoKeyString extends Exception {
        private static final long serialVersionUID = 1L;

        NoKeyString(String reason) {
            super(reason, null, false, false);
        }
    }

    /**
     * A key string whose key block is block (32 bytes), for a key that is given as its key block.
     * A key string's modified UTF-8 holds no zero byte, so the block ends at its first zero byte
     * and only zero bytes follow; before it, the bytes are modified UTF-8 as GetStringUTFChars
     * writes it (its one form of each character). A character that the block's end cuts short
     * is completed as any key string longer than 32 bytes would go on.
     */
    static String keyString(byte[] block) throws NoKeyString {
        StringBuilder key = new StringBuilder();
        int i = 0;
        while (i < SIZE && block[i] != 0) {
            int lead = block[i] & 0xff;
            int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
            if (length == 0) {
                throw new NoKeyString(String.format("byte 0x%02X at byte offset %d starts no character of"
                        + " modified UTF-8%s", lead, i, lead >= 0xF0 && lead <= 0xF4 ? " (whose characters beyond"
                        + " U+FFFF are two 3-byte forms, never one 4-byte form)" : ""));
            }
            int c = length == 1 ? lead : lead & 0xFF >> length + 1;
            for (int k = 1; k < length; k++) {
                // Past the block's end: the smallest continuation that keeps the character in its one form.
                int next = i + k < SIZE ? block[i + k] & 0xff : lead == 0xE0 && k == 1 ? 0xA0 : 0x80;
                if ((next & 0xC0) != 0x80) {
                    throw new NoKeyString(String.format("byte 0x%02X at byte offset %d cuts short the"
                            + " character that starts at byte offset %d", next, i + k, i));
                }
                c = c << 6 | next & 0x3F;
            }
            key.append((char) c);
            i += length;
        }
        String result = key.toString();
        byte[] made = of(result);
        int differs = Arrays.mismatch(made, block);
        if (differs >= 0) {
            if (differs >= i) {
                throw new NoKeyString(String.format("byte 0x%02X at byte offset %d follows a zero byte, but a key"
                        + " block ends at its first zero byte (a key string's modified UTF-8 holds none)",
                        block[differs] & 0xff, differs));
            }
            throw new NoKeyString(String.format("byte 0x%02X at byte offset %d is not the form that modified"
                    + " UTF-8 gives its character (a longer form, which GetStringUTFChars never writes)",
                    block[differs] & 0xff, differs));
        }
        return result;
    }
}
