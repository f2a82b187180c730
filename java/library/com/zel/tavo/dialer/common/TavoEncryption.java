package com.zel.tavo.dialer.common;

/**
 * AES-256-CBC encryption of texts by the native library libTavoEncryption.so.
 *
 * <p>The key's first 32 bytes of modified UTF-8, filled up with zero bytes, are the AES key; the
 * IV is fixed in the library; the ciphertext has PKCS#7 padding and no framing. Every failure
 * (a null argument, a wrong key, damaged data) gives null.
 */
public final class TavoEncryption {
    static {
        System.loadLibrary("TavoEncryption");
    }

    /** The ciphertext of text under key, or null. */
    public static native byte[] nativeEncrypt(String key, String text);

    /** The text that data decrypts to under key, or null; the empty text also gives null. */
    public static native String nativeDecrypt(String key, byte[] data);
}
