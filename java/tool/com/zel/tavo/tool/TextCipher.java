package com.zel.tavo.tool;

import com.zel.tavo.dialer.common.TavoEncryption;
import java.util.Arrays;

/** TavoEncryption under one key, with every failure as a DataException. */
final class TextCipher {
    private static final int BLOCK_SIZE = 16;

    private final String key;
    private byte[] emptyTextCiphertext;

    TextCipher(String key) {
        this.key = key;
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
        if (text != null) return text;
        // nativeDecrypt gives null for the empty text as for a failure. Encryption is
        // deterministic, so the empty text has exactly one ciphertext under this key.
        if (emptyTextCiphertext == null) emptyTextCiphertext = encrypt("");
        if (Arrays.equals(ciphertext, emptyTextCiphertext)) return "";
        throw new DataException("wrong key or damaged data");
    }
}
