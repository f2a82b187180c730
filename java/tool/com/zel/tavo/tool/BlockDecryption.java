package com.zel.tavo.tool;

import java.security.GeneralSecurityException;
import java.util.Arrays;
import javax.crypto.Cipher;
import javax.crypto.spec.SecretKeySpec;

/**
 * AES-256-CBC decryption by the JDK, without the padding check, under the key block that the
 * library makes of a key: for a look at the decrypted bytes that the library does not give back.
 */
final class BlockDecryption {
    static final int BLOCK_SIZE = 16;

    private final Cipher aes;

    BlockDecryption(String key) {
        byte[] keyBlock = KeyBlock.of(key);
        try {
            aes = Cipher.getInstance("AES/ECB/NoPadding");
            aes.init(Cipher.DECRYPT_MODE, new SecretKeySpec(keyBlock, "AES"));
        } catch (GeneralSecurityException e) {
            throw new IllegalStateException("the JDK gives no AES", e);
        } finally {
            Arrays.fill(keyBlock, (byte) 0);
        }
    }

    /** The plaintext of ciphertext's blocks from byte offset from on, chained from chain (the block before, or the IV). */
    byte[] decrypt(byte[] chain, byte[] ciphertext, int from) {
        byte[] plaintext;
        try {
            plaintext = aes.doFinal(ciphertext, from, ciphertext.length - from);
        } catch (GeneralSecurityException e) {
            throw new IllegalStateException("AES refused whole blocks", e);
        }
        for (int i = 0; i < plaintext.length; i++) {
            plaintext[i] ^= i < BLOCK_SIZE ? chain[i] : ciphertext[from + i - BLOCK_SIZE];
        }
        return plaintext;
    }
}
