package com.zel.tavo.testing;

import java.io.ByteArrayOutputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.util.Arrays;
import java.util.HexFormat;
import javax.crypto.Cipher;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;

/** What the library must compute, by javax.crypto: AES-256-CBC with PKCS#7 under the build's IV. */
public final class ReferenceCipher {
    private static final byte[] IV = HexFormat.of().parseHex(System.getProperty("tavo.fixedIv"));

    private ReferenceCipher() {}

    /** The key block: the key's first 32 bytes of modified UTF-8, zero-filled. */
    public static byte[] keyBlock(String key) {
        return Arrays.copyOf(modifiedUtf8(key), 32);
    }

    /** What GetStringUTFChars gives: modified UTF-8 as DataOutput writes it, without its length. */
    public static byte[] modifiedUtf8(String text) {
        try {
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            new DataOutputStream(bytes).writeUTF(text);
            return Arrays.copyOfRange(bytes.toByteArray(), 2, bytes.size());
        } catch (IOException e) {
            throw new AssertionError(e);
        }
    }

    /** Ciphertext whose blocks decrypt, under key, to exactly these bytes, padding and all. */
    public static byte[] ciphertextOfBlocks(String key, byte[] blocks) throws Exception {
        Cipher cipher = Cipher.getInstance("AES/CBC/NoPadding");
        cipher.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(keyBlock(key), "AES"), new IvParameterSpec(IV));
        return cipher.doFinal(blocks);
    }

    /** Ciphertext that decrypts, under key, to exactly these bytes followed by valid padding. */
    public static byte[] ciphertextOf(String key, byte[] plaintext) throws Exception {
        return ciphertextUnder(keyBlock(key), plaintext);
    }

    /** The same under a key block (32 bytes) given as it is. */
    public static byte[] ciphertextUnder(byte[] keyBlock, byte[] plaintext) throws Exception {
        Cipher cipher = Cipher.getInstance("AES/CBC/PKCS5Padding");
        cipher.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(keyBlock, "AES"), new IvParameterSpec(IV));
        return cipher.doFinal(plaintext);
    }
}
