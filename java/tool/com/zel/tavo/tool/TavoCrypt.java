package com.zel.tavo.tool;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.List;

/**
 * Encrypts a text to Base64, or decrypts Base64 back to the text, through TavoEncryption: the
 * whole of standard input as one text or ciphertext, or with {@code --lines} one record per line.
 *
 * <p>Nothing is changed on the way: input and output are strict UTF-8 whatever the locale, every
 * write is checked, and data that cannot be processed is refused with a message and exit status 1.
 */
public final class TavoCrypt {
    static final int EXIT_FAILED = 1;
    static final int EXIT_USAGE = 2;
    /** As a process killed by SIGPIPE ends, which the JVM cannot be. */
    static final int EXIT_BROKEN_PIPE = 128 + 13;
    static final String VERSION = "tavo-crypt " + Version.TOOL + " (Mbed TLS " + Version.MBEDTLS
            + ", IV fingerprint " + Version.IV_FINGERPRINT + ")\n";

    /** Where the tool finds an environment variable: its value as the bytes the process was given. */
    public interface Environment {
        /** The variable's value, or null if it is not set. */
        byte[] value(String name) throws IOException;
    }

    private TavoCrypt() {}

    public static void main(String[] args) {
        List<Integer> closed = StandardStreams.closedAtStart();
        if (!closed.isEmpty()) {
            StandardStreams.report(closed);
            System.exit(EXIT_USAGE);
        }
        PrintStream err = new PrintStream(new FileOutputStream(FileDescriptor.err), true, StandardCharsets.UTF_8);
        // System.in rather than a FileInputStream: on JDK 17, FileInputStream.readAllBytes fails on a pipe.
        System.exit(run(args, KeySource::processEnvironment, System.in, new FileOutputStream(FileDescriptor.out), err));
    }

    /** Runs the tool on the given streams and returns its exit status; out is closed once all is written. */
    public static int run(String[] args, Environment environment, InputStream in, OutputStream out, PrintStream err) {
        Options options;
        try {
            options = Options.parse(args);
        } catch (Options.UsageException e) {
            err.println("tavo-crypt: " + e.getMessage());
            err.println(Options.USAGE);
            err.println("Try 'tavo-crypt --help'.");
            return EXIT_USAGE;
        }
        Output output = new Output(out);
        try {
            if (options.help || options.version) {
                output.write(ByteBuffer.wrap((options.help ? Options.HELP : VERSION).getBytes(StandardCharsets.UTF_8)));
                output.close();
                return 0;
            }
            TextCipher cipher = new TextCipher(KeySource.key(options, environment));
            RecordTransform transform = options.encrypt ? RecordTransform.encryption(cipher, options.lines)
                    : RecordTransform.decryption(cipher, options.lines);
            if (options.lines) return eachLine(new LineReader(in, output), transform, output, err);
            return wholeInput(in.readAllBytes(), transform, options.encrypt, output, err);
        } catch (KeySource.KeyException e) {
            err.println("tavo-crypt: " + e.getMessage());
            return EXIT_USAGE;
        } catch (DataException e) {
            err.println("tavo-crypt: " + e.getMessage());
            return EXIT_FAILED;
        } catch (Output.WriteException e) {
            if (e.brokenPipe()) return EXIT_BROKEN_PIPE;
            err.println("tavo-crypt: cannot write the output: " + e.getMessage());
            return EXIT_FAILED;
        } catch (IOException e) {
            err.println("tavo-crypt: cannot read the input: " + e.getMessage());
            return EXIT_FAILED;
        } catch (OutOfMemoryError e) {
            err.println("tavo-crypt: out of memory: " + (options.lines ? "a line is" : "the input is")
                    + " too large for the Java heap of " + Runtime.getRuntime().maxMemory() / (1024 * 1024)
                    + " MiB" + (options.lines ? "" : ", which needs about eight times its size; give large inputs"
                    + " one record per line with --lines") + ", or give the JVM more (JDK_JAVA_OPTIONS=-Xmx...)");
            return EXIT_FAILED;
        } catch (LinkageError e) {
            err.println("tavo-crypt: cannot load libTavoEncryption: " + e.getMessage()
                    + "; start the tool with its launcher, or give java -Djava.library.path=FOLDER-OF-THE-LIBRARY");
            return EXIT_USAGE;
        }
    }

    /** The whole input as one record: its result, or a message and nothing written. */
    private static int wholeInput(byte[] input, RecordTransform transform, boolean encrypt, Output output,
                                  PrintStream err) throws Output.WriteException {
        ByteBuffer result;
        try {
            result = transform.apply(input, 0, input.length);
        } catch (DataException e) {
            err.println("tavo-crypt: cannot " + (encrypt ? "encrypt" : "decrypt") + ": " + e.getMessage());
            return EXIT_FAILED;
        }
        output.write(result);
        if (encrypt) output.write('\n');
        output.close();
        return 0;
    }

    /** Every line one record and one output line; a failed record gives an empty line and a message. */
    private static int eachLine(LineReader lines, RecordTransform transform, Output output, PrintStream err)
            throws IOException {
        long records = 0;
        long failed = 0;
        while (lines.next()) {
            records++;
            try {
                output.write(transform.apply(lines.array(), lines.offset(), lines.length()));
            } catch (DataException e) {
                failed++;
                err.println("tavo-crypt: line " + records + ": " + e.getMessage());
            }
            output.write('\n');
        }
        output.close();
        if (failed == 0) return 0;
        err.println("tavo-crypt: " + failed + " of " + records + " records failed");
        return EXIT_FAILED;
    }
}
