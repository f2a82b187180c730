package com.zel.tavo.bench;

import com.zel.tavo.dialer.common.TavoEncryption;
import java.io.ByteArrayOutputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.GeneralSecurityException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.HexFormat;
import java.util.List;
import java.util.Locale;
import java.util.Random;
import java.util.StringJoiner;
import javax.crypto.Cipher;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;

/**
 * Per-call time of nativeEncrypt and nativeDecrypt against javax.crypto's AES/CBC/PKCS5Padding, and
 * against the design's floor and its fixed JNI cost (DesignFloor), on ASCII text, on mixed text
 * (MIXED) and on text with little ASCII (DENSE). The Cipher baselines: one made and initialised per
 * call; one re-initialised per call with the same key, whose key schedule the JDK keeps; and one
 * re-initialised with two keys in turn, which expands its key every call, as the native methods do.
 * Every case is warmed up, then all cases run in interleaved rounds (shuffled each round); the result
 * is the median over rounds.
 *
 * <p>Arguments: the library's IV in hex, the TSV file to write (case, direction, text,
 * characters, bytes of its modified UTF-8, median ns per call, min, max, and each round's ns per
 * call in round order, so that cases can be compared round by round).
 */
public final class JavaBench {
    private static final int[] SIZES = {15, 64, 1024, 16 * 1024};
    private static final int ROUNDS = 21;
    private static final long BATCH_NANOS = 20_000_000L;
    private static final String KEY = "a benchmark key of thirty-two by";
    private static final String OTHER_KEY = "another benchmark key, 32 bytes.";
    /**
     * Names and messages as a dialer stores them: ASCII, letters of 2 bytes in UTF-8 (Latin,
     * Greek, Cyrillic, Hebrew, Arabic) and of 3 bytes (Devanagari, Thai, Chinese, Japanese,
     * Korean); each text also holds one character beyond U+FFFF, in its middle.
     */
    static final String MIXED = "Anna Müller: call me back. Ελένη Παπαδοπούλου Иван Петров דוד כהן محمد علي "
            + "राहुल शर्मा สมชาย ใจดี 王伟 田中さくら 김민준 ";
    /**
     * Messages with little ASCII (spaces and punctuation): Cyrillic and Greek of 2 bytes in UTF-8,
     * Devanagari and Chinese of 3; each text also holds one character beyond U+FFFF, in its middle.
     */
    static final String DENSE = "Привет, как дела? Καλημέρα, τι κάνεις; नमस्ते, आप कैसे हैं? 你好，今天晚上见面吗？ "
            + "Увидимся завтра. Τα λέμε αύριο. कल मिलते हैं। 明天见。 ";
    static final String BEYOND_U_FFFF = "\uD83D\uDCDE";  // U+1F4DE, a telephone receiver
    private static volatile long sink;

    private interface Call {
        Object run() throws GeneralSecurityException;
    }

    /** size: the text's characters; bytes: those of its modified UTF-8. */
    private record Case(String implementation, String direction, String text, int size, int bytes, Call call) {}

    private JavaBench() {}

    private static SecretKeySpec key(String key) {
        return new SecretKeySpec(Arrays.copyOf(key.getBytes(StandardCharsets.UTF_8), 32), "AES");
    }

    private static Cipher cipher(int mode, SecretKeySpec key, byte[] iv) throws GeneralSecurityException {
        Cipher cipher = Cipher.getInstance("AES/CBC/PKCS5Padding");
        cipher.init(mode, key, new IvParameterSpec(iv));
        return cipher;
    }

    /** A text of size characters (code points): ASCII letters, or MIXED or DENSE with one beyond U+FFFF. */
    static String text(String kind, int size) {
        if (kind.equals("ascii")) return "abcdefghijklmnopqrstuvwxyz".repeat(size / 26 + 1).substring(0, size);
        String unit = kind.equals("mixed") ? MIXED : DENSE;
        int[] points = unit.repeat(size / unit.length() + 1).codePoints().limit(size).toArray();
        points[size / 2] = BEYOND_U_FFFF.codePointAt(0);
        return new String(points, 0, points.length);
    }

    /** What GetStringUTFChars gives for text: its modified UTF-8. */
    private static byte[] modifiedUtf8(String text) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        new DataOutputStream(bytes).writeUTF(text);
        return Arrays.copyOfRange(bytes.toByteArray(), 2, bytes.size());  // without the length
    }

    private static List<Case> cases(byte[] iv) throws GeneralSecurityException, IOException {
        List<Case> cases = new ArrayList<>();
        SecretKeySpec[] keys = {key(KEY), key(OTHER_KEY)};
        IvParameterSpec ivSpec = new IvParameterSpec(iv);
        for (String kind : new String[] {"ascii", "mixed", "dense"}) {
            for (int size : SIZES) {
                String text = text(kind, size);
                int bytes = modifiedUtf8(text).length;
                // The texts each stores: the native methods' ciphertext holds the text's modified
                // UTF-8, javax.crypto's its standard UTF-8.
                byte[] ciphertext = TavoEncryption.nativeEncrypt(KEY, text);
                byte[][] cipherCiphertexts = new byte[2][];
                for (int k = 0; k < 2; k++) {
                    cipherCiphertexts[k] = cipher(Cipher.ENCRYPT_MODE, keys[k], iv)
                            .doFinal(text.getBytes(StandardCharsets.UTF_8));
                }
                if (!text.equals(TavoEncryption.nativeDecrypt(KEY, ciphertext))) {
                    throw new IllegalStateException("the native methods do not round-trip the " + kind + " text");
                }
                cases.add(new Case("native", "encrypt", kind, size, bytes, () -> TavoEncryption.nativeEncrypt(KEY, text)));
                cases.add(new Case("native", "decrypt", kind, size, bytes, () -> TavoEncryption.nativeDecrypt(KEY, ciphertext)));
                cases.add(new Case("cipher-per-call", "encrypt", kind, size, bytes,
                        () -> cipher(Cipher.ENCRYPT_MODE, keys[0], iv).doFinal(text.getBytes(StandardCharsets.UTF_8))));
                cases.add(new Case("cipher-per-call", "decrypt", kind, size, bytes,
                        () -> new String(cipher(Cipher.DECRYPT_MODE, keys[0], iv).doFinal(cipherCiphertexts[0]),
                                StandardCharsets.UTF_8)));
                for (boolean twoKeys : new boolean[] {false, true}) {
                    String name = twoKeys ? "cipher-two-keys" : "cipher-same-key";
                    Cipher encrypting = cipher(Cipher.ENCRYPT_MODE, keys[0], iv);
                    Cipher decrypting = cipher(Cipher.DECRYPT_MODE, keys[0], iv);
                    int[] calls = {0};
                    cases.add(new Case(name, "encrypt", kind, size, bytes, () -> {
                        encrypting.init(Cipher.ENCRYPT_MODE, keys[twoKeys ? calls[0]++ & 1 : 0], ivSpec);
                        return encrypting.doFinal(text.getBytes(StandardCharsets.UTF_8));
                    }));
                    cases.add(new Case(name, "decrypt", kind, size, bytes, () -> {
                        int k = twoKeys ? calls[0]++ & 1 : 0;
                        decrypting.init(Cipher.DECRYPT_MODE, keys[k], ivSpec);
                        return new String(decrypting.doFinal(cipherCiphertexts[k]), StandardCharsets.UTF_8);
                    }));
                }
                floorCases(cases, kind, size, bytes, text, ciphertext);
            }
        }
        return cases;
    }

    /** The design's floor and its fixed JNI cost (DesignFloor), checked against the native methods first. */
    private static void floorCases(List<Case> cases, String kind, int size, int bytes, String text,
            byte[] ciphertext)
            throws IOException {
        byte[] textAndZeros = Arrays.copyOf(modifiedUtf8(text), ciphertext.length);
        if (!Arrays.equals(DesignFloor.floorEncrypt(KEY, text), ciphertext)
                || !text.equals(DesignFloor.floorDecrypt(KEY, ciphertext))
                || DesignFloor.jniOnlyEncrypt(KEY, text).length != ciphertext.length
                || !text.equals(DesignFloor.jniOnlyDecrypt(KEY, textAndZeros))) {
            throw new IllegalStateException(
                    "the design's floor does not give the native methods' results on the " + kind + " text at " + size);
        }
        cases.add(new Case("floor", "encrypt", kind, size, bytes, () -> DesignFloor.floorEncrypt(KEY, text)));
        cases.add(new Case("floor", "decrypt", kind, size, bytes, () -> DesignFloor.floorDecrypt(KEY, ciphertext)));
        cases.add(new Case("jni-only", "encrypt", kind, size, bytes, () -> DesignFloor.jniOnlyEncrypt(KEY, text)));
        cases.add(new Case("jni-only", "decrypt", kind, size, bytes, () -> DesignFloor.jniOnlyDecrypt(KEY, textAndZeros)));
    }

    private static void consume(Object result) {
        sink += result instanceof byte[] bytes ? bytes.length : ((String) result).length();
    }

    /** Nanoseconds per call over one batch of calls. */
    private static double batch(Call call, int calls) throws GeneralSecurityException {
        long start = System.nanoTime();
        for (int i = 0; i < calls; i++) consume(call.run());
        return (double) (System.nanoTime() - start) / calls;
    }

    /** Calls that fill one batch, from a timed trial (which also warms the case up). */
    private static int callsPerBatch(Call call) throws GeneralSecurityException {
        int calls = 1;
        while (true) {
            long start = System.nanoTime();
            for (int i = 0; i < calls; i++) consume(call.run());
            long elapsed = System.nanoTime() - start;
            if (elapsed > BATCH_NANOS / 4) return (int) Math.max(1, calls * BATCH_NANOS / elapsed);
            calls *= 2;
        }
    }

    public static void main(String[] args) throws GeneralSecurityException, IOException {
        byte[] iv = HexFormat.of().parseHex(args[0]);
        List<Case> cases = cases(iv);
        int[] calls = new int[cases.size()];
        for (int warmUp = 0; warmUp < 3; warmUp++) {
            for (int i = 0; i < cases.size(); i++) calls[i] = callsPerBatch(cases.get(i).call());
        }
        double[][] perCall = new double[cases.size()][ROUNDS];
        List<Integer> order = new ArrayList<>();
        for (int i = 0; i < cases.size(); i++) order.add(i);
        Random random = new Random(1);
        for (int round = 0; round < ROUNDS; round++) {
            Collections.shuffle(order, random);
            for (int i : order) perCall[i][round] = batch(cases.get(i).call(), calls[i]);
        }
        try (PrintWriter out = new PrintWriter(Files.newBufferedWriter(Path.of(args[1])))) {
            out.println("implementation\tdirection\ttext\tcharacters\tbytes\tmedian_ns\tmin_ns\tmax_ns\trounds_ns");
            for (int i = 0; i < cases.size(); i++) {
                double[] times = perCall[i].clone();
                Arrays.sort(times);
                Case c = cases.get(i);
                StringJoiner rounds = new StringJoiner(",");
                for (double time : perCall[i]) rounds.add(String.format(Locale.ROOT, "%.1f", time));
                out.printf(Locale.ROOT, "%s\t%s\t%s\t%d\t%d\t%.1f\t%.1f\t%.1f\t%s%n", c.implementation(),
                        c.direction(), c.text(), c.size(), c.bytes(),
                        times[ROUNDS / 2], times[0], times[ROUNDS - 1], rounds);
            }
        }
        System.err.println("checksum " + sink);
    }
}
