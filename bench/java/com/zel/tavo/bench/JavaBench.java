package com.zel.tavo.bench;

import com.zel.tavo.dialer.common.TavoEncryption;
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
 * Per-call time of nativeEncrypt and nativeDecrypt against javax.crypto's AES/CBC/PKCS5Padding,
 * with a Cipher made per call and with one reused, and up to 1,024 characters against the
 * design's floor and its fixed JNI cost (DesignFloor). Every case is warmed up, then all cases run
 * in interleaved rounds (shuffled each round); the result is the median over rounds.
 *
 * <p>Arguments: the library's IV in hex, the TSV file to write (case, direction, characters,
 * median ns per call, min, max, and each round's ns per call in round order, so that cases can be
 * compared round by round).
 */
public final class JavaBench {
    private static final int[] SIZES = {15, 64, 1024, 64 * 1024};
    /** The largest text measured against the design's floor. */
    private static final int FLOOR_LARGEST = 1024;
    private static final int ROUNDS = 21;
    private static final long BATCH_NANOS = 20_000_000L;
    private static final String KEY = "a benchmark key of thirty-two by";
    private static volatile long sink;

    private interface Call {
        Object run() throws GeneralSecurityException;
    }

    private record Case(String implementation, String direction, int size, Call call) {}

    private JavaBench() {}

    private static byte[] keyBlock(String key) {
        return Arrays.copyOf(key.getBytes(StandardCharsets.UTF_8), 32);
    }

    private static Cipher cipher(int mode, byte[] iv) throws GeneralSecurityException {
        Cipher cipher = Cipher.getInstance("AES/CBC/PKCS5Padding");
        cipher.init(mode, new SecretKeySpec(keyBlock(KEY), "AES"), new IvParameterSpec(iv));
        return cipher;
    }

    private static List<Case> cases(byte[] iv) throws GeneralSecurityException {
        List<Case> cases = new ArrayList<>();
        for (int size : SIZES) {
            String text = "abcdefghijklmnopqrstuvwxyz".repeat(size / 26 + 1).substring(0, size);
            byte[] ciphertext = TavoEncryption.nativeEncrypt(KEY, text);
            Cipher reusedEncrypt = cipher(Cipher.ENCRYPT_MODE, iv);
            Cipher reusedDecrypt = cipher(Cipher.DECRYPT_MODE, iv);
            cases.add(new Case("native", "encrypt", size, () -> TavoEncryption.nativeEncrypt(KEY, text)));
            cases.add(new Case("native", "decrypt", size, () -> TavoEncryption.nativeDecrypt(KEY, ciphertext)));
            cases.add(new Case("cipher-per-call", "encrypt", size,
                    () -> cipher(Cipher.ENCRYPT_MODE, iv).doFinal(text.getBytes(StandardCharsets.UTF_8))));
            cases.add(new Case("cipher-per-call", "decrypt", size,
                    () -> new String(cipher(Cipher.DECRYPT_MODE, iv).doFinal(ciphertext), StandardCharsets.UTF_8)));
            cases.add(new Case("cipher-reused", "encrypt", size,
                    () -> reusedEncrypt.doFinal(text.getBytes(StandardCharsets.UTF_8))));
            cases.add(new Case("cipher-reused", "decrypt", size,
                    () -> new String(reusedDecrypt.doFinal(ciphertext), StandardCharsets.UTF_8)));
            if (size <= FLOOR_LARGEST) floorCases(cases, size, text, ciphertext);
        }
        return cases;
    }

    /** The design's floor and its fixed JNI cost (DesignFloor), checked against the native methods first. */
    private static void floorCases(List<Case> cases, int size, String text, byte[] ciphertext) {
        byte[] textAndZeros = Arrays.copyOf(text.getBytes(StandardCharsets.UTF_8), ciphertext.length);
        if (!Arrays.equals(DesignFloor.floorEncrypt(KEY, text), ciphertext)
                || !text.equals(DesignFloor.floorDecrypt(KEY, ciphertext))
                || DesignFloor.jniOnlyEncrypt(KEY, text).length != ciphertext.length
                || !text.equals(DesignFloor.jniOnlyDecrypt(KEY, textAndZeros))) {
            throw new IllegalStateException("the design's floor does not give the native methods' results at " + size);
        }
        cases.add(new Case("floor", "encrypt", size, () -> DesignFloor.floorEncrypt(KEY, text)));
        cases.add(new Case("floor", "decrypt", size, () -> DesignFloor.floorDecrypt(KEY, ciphertext)));
        cases.add(new Case("jni-only", "encrypt", size, () -> DesignFloor.jniOnlyEncrypt(KEY, text)));
        cases.add(new Case("jni-only", "decrypt", size, () -> DesignFloor.jniOnlyDecrypt(KEY, textAndZeros)));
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
            out.println("implementation\tdirection\tcharacters\tmedian_ns\tmin_ns\tmax_ns\trounds_ns");
            for (int i = 0; i < cases.size(); i++) {
                double[] times = perCall[i].clone();
                Arrays.sort(times);
                Case c = cases.get(i);
                StringJoiner rounds = new StringJoiner(",");
                for (double time : perCall[i]) rounds.add(String.format(Locale.ROOT, "%.1f", time));
                out.printf(Locale.ROOT, "%s\t%s\t%d\t%.1f\t%.1f\t%.1f\t%s%n", c.implementation(), c.direction(), c.size(),
                        times[ROUNDS / 2], times[0], times[ROUNDS - 1], rounds);
            }
        }
        System.err.println("checksum " + sink);
    }
}
