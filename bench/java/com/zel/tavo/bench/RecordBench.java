package com.zel.tavo.bench;

import com.zel.tavo.tool.TavoCrypt;
import java.io.ByteArrayOutputStream;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Random;

/**
 * Records per second of tavo-crypt's record mode inside one JVM, so without the JVM's start:
 * TavoCrypt.run on files, as the tool's main runs it on standard input and output. Writes the
 * records first: short texts of 15 to 64 characters, the same on every run.
 *
 * <p>Arguments: the number of records, the key file, the texts file and the ciphertexts file to
 * write, and the TSV file to write (method, direction, records, median seconds, min, max).
 */
public final class RecordBench {
    private static final int WARM_UPS = 3;
    private static final int ROUNDS = 11;
    private static final String LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789  .,-";
    private static final String OTHER_LETTERS = "éèüößñçåøÉÜ";

    private RecordBench() {}

    /** Texts of 15 to 64 characters, mostly ASCII; about one in eight holds letters beyond it. */
    private static String texts(int count) {
        Random random = new Random(1);
        StringBuilder texts = new StringBuilder();
        for (int i = 0; i < count; i++) {
            int length = 15 + random.nextInt(50);
            boolean beyondAscii = random.nextInt(8) == 0;
            for (int c = 0; c < length; c++) {
                texts.append(beyondAscii && random.nextInt(6) == 0
                        ? OTHER_LETTERS.charAt(random.nextInt(OTHER_LETTERS.length()))
                        : LETTERS.charAt(random.nextInt(LETTERS.length())));
            }
            texts.append('\n');
        }
        return texts.toString();
    }

    /** Seconds for one run of the tool from one file to the other. */
    private static double run(String[] args, Path input, Path output) throws IOException {
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        long start = System.nanoTime();
        int status;
        try (FileInputStream in = new FileInputStream(input.toFile())) {
            status = TavoCrypt.run(args, name -> null, in, new FileOutputStream(output.toFile()),
                    new PrintStream(err, true, StandardCharsets.UTF_8));
        }
        double seconds = (System.nanoTime() - start) / 1e9;
        if (status != 0 || err.size() > 0) {
            throw new IllegalStateException("tavo-crypt " + String.join(" ", args) + " gave " + status + ": " + err);
        }
        return seconds;
    }

    public static void main(String[] args) throws IOException {
        int count = Integer.parseInt(args[0]);
        String keyFile = args[1];
        Path texts = Path.of(args[2]);
        Path ciphertexts = Path.of(args[3]);
        Files.writeString(texts, texts(count));
        Path decrypted = Files.createTempFile("records", ".txt");
        String[] encrypt = {"encrypt", "--lines", "--key-file", keyFile};
        String[] decrypt = {"decrypt", "--lines", "--key-file", keyFile};
        try {
            for (int i = 0; i < WARM_UPS; i++) {
                run(encrypt, texts, ciphertexts);
                run(decrypt, ciphertexts, decrypted);
            }
            double[] encryptSeconds = new double[ROUNDS];
            double[] decryptSeconds = new double[ROUNDS];
            for (int round = 0; round < ROUNDS; round++) {
                encryptSeconds[round] = run(encrypt, texts, ciphertexts);
                decryptSeconds[round] = run(decrypt, ciphertexts, decrypted);
            }
            if (!Arrays.equals(Files.readAllBytes(texts), Files.readAllBytes(decrypted))) {
                throw new IllegalStateException("the records did not decrypt to the texts");
            }
            try (PrintWriter out = new PrintWriter(Files.newBufferedWriter(Path.of(args[4])))) {
                out.println("method\tdirection\trecords\tmedian_s\tmin_s\tmax_s");
                out.println(row("jvm-start-excluded", "encrypt", count, encryptSeconds));
                out.println(row("jvm-start-excluded", "decrypt", count, decryptSeconds));
            }
        } finally {
            Files.delete(decrypted);
        }
    }

    private static String row(String method, String direction, int count, double[] seconds) {
        double[] sorted = seconds.clone();
        Arrays.sort(sorted);
        return String.format("%s\t%s\t%d\t%.6f\t%.6f\t%.6f", method, direction, count, sorted[sorted.length / 2],
                sorted[0], sorted[sorted.length - 1]);
    }
}
