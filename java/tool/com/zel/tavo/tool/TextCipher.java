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
    /** No ciphertext longer than this can be padding alone: a padding byte counts at most 255. */
    private static final int LONGEST_PADDING = 255;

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
            if (Arrays.equals(ciphertext, emptyTextCiphertext) || isPaddingAlone(ciphertext)) return "";
            throw new DataException("wrong key or damaged data");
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

    /** Padding that the library accepts and nothing else: the empty text, padded beyond one block. */
    private boolean isPaddingAlone(byte[] ciphertext) {
        if (ciphertext.length > LONGEST_PADDING) return false;
        byte[] plaintext = blocks.decrypt(iv(), ciphertext, 0);
        for (byte b : plaintext) {
            if ((b & 0xff) != ciphertext.length) return false;
        }
        return true;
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
