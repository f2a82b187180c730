package com.zel.tavo.bench;

/**
 * The floor that JavaBench measures TavoEncryption's native methods against, from the benchmark's
 * own native library (bench/design_floor_jni.cpp): the bridge's design done step by step on the
 * same codec, and the same JNI calls and allocations with a copy in place of the codec.
 */
final class DesignFloor {
    static {
        System.loadLibrary("TavoBenchFloor");
    }

    private DesignFloor() {}

    static native byte[] floorEncrypt(String key, String text);

    static native String floorDecrypt(String key, byte[] data);

    /** The text's bytes and their padding, in an array of the ciphertext's length. */
    static native byte[] jniOnlyEncrypt(String key, String text);

    /** The string of data's bytes up to the first zero byte. */
    static native String jniOnlyDecrypt(String key, byte[] data);
}
