package com.zel.tavo.tool;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.net.URISyntaxException;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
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
    /** The longest array that every JVM makes (a few bytes below 2 GiB). */
    static final int LARGEST_ARRAY = Integer.MAX_VALUE - 8;
    /** The longest text whose ciphertext fits one array as Base64 (4 characters for 3 bytes). */
    static final int LARGEST_TEXT = LARGEST_ARRAY / 4 * 3 / BlockDecryption.BLOCK_SIZE * BlockDecryption.BLOCK_SIZE - 1;
    /** Set by the launcher: advice on how to start the tool is given only when it was not. */
    private static final boolean LAUNCHED = System.getProperty("tavo.launcher") != null;

    /** What the tool learns of the process it runs in. */
    public interface Environment {
        /** An environment variable's value as the bytes the process was given, or null if it is not set. */
        byte[] value(String name) throws IOException;

        /** A path on which stat finds the file that standard input (0) or output (1) is open on; null: unknown. */
        default Path standardStream(int fd) {
            return null;
        }
    }

    /** This process: its environment as it began, its descriptors by /proc. */
    private static final Environment PROCESS = new Environment() {
        @Override
        public byte[] value(String name) throws IOException {
            return KeySource.processEnvironment(name);
        }

        @Override
        public Path standardStream(int fd) {
            return StandardStreams.descriptor(fd);
        }
    };

    private TavoCrypt() {}

    public static void main(String[] args) {
        List<Integer> closed = StandardStreams.closedAtStart();
        if (!closed.isEmpty()) {
            StandardStreams.report(closed);
            System.exit(EXIT_USAGE);
        }
        PrintStream err = new PrintStream(new FileOutputStream(FileDescriptor.err), true, StandardCharsets.UTF_8);
        // System.in rather than a FileInputStream: on JDK 17, FileInputStream.readAllBytes fails on a pipe.
        System.exit(run(args, PROCESS, System.in, new FileOutputStream(FileDescriptor.out), err));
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
            String same = StandardStreams.sameRegularFile(environment.standardStream(0), environment.standardStream(1));
            if (same != null) {
                err.println("tavo-crypt: " + Options.quoted(same) + ": input file is output file: the output would"
                        + " overwrite the input or be read back as more of it; write it to another file");
                return EXIT_USAGE;
            }
            TextCipher cipher = new TextCipher(KeySource.key(options, environment));
            RecordTransform transform = options.encrypt ? RecordTransform.encryption(cipher, options.lines)
                    : RecordTransform.decryption(cipher, options.lines);
            if (options.lines) return eachLine(new LineReader(in, output), transform, output, err);
            byte[] input = readWhole(in, options.encrypt ? LARGEST_TEXT : LARGEST_ARRAY, environment.standardStream(0));
            return wholeInput(input, transform, options.encrypt, output, err);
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
            if (isArrayLimit(e)) {
                err.println("tavo-crypt: " + (options.lines ? "a line" : "the input") + " is too large for one Java array"
                        + " or string (" + e.getMessage() + ")" + (options.lines ? "" : "; give large inputs one record"
                        + " per line with --lines"));
            } else {
                err.println("tavo-crypt: out of memory: " + (options.lines ? "a line is" : "the input is")
                        + " too large for the Java heap of " + Runtime.getRuntime().maxMemory() / (1024 * 1024)
                        + " MiB" + (options.lines ? "" : ", which needs about eight times its size; give large inputs"
                        + " one record per line with --lines") + ", or give the JVM more (JDK_JAVA_OPTIONS=-Xmx...)");
            }
            return EXIT_FAILED;
        } catch (NoClassDefFoundError e) {
            err.println("tavo-crypt: cannot find the Java class " + e.getMessage().replace('/', '.') + ": "
                    + "tavo-encryption.jar is missing from " + jarFolder()
                    + ", where tavo-crypt.jar looks for it; put it back there");
            return EXIT_USAGE;
        } catch (UnsatisfiedLinkError e) {
            err.println("tavo-crypt: cannot load libTavoEncryption: " + e.getMessage() + (LAUNCHED
                    ? "; this JVM (" + System.getProperty("os.arch") + ") cannot load the library beside the launcher:"
                            + " use a build of the tool for this machine"
                    : "; start the tool with its launcher, or give java -Djava.library.path=FOLDER-OF-THE-LIBRARY"));
            return EXIT_USAGE;
        }
    }

    /**
     * The input as one array, refused when larger than limit: a file by its size before it is read,
     * a stream once it has given more.
     */
    private static byte[] readWhole(InputStream in, int limit, Path file) throws IOException, DataException {
        long size = -1;
        try {
            BasicFileAttributes attributes = file == null ? null : Files.readAttributes(file, BasicFileAttributes.class);
            if (attributes != null && attributes.isRegularFile()) size = attributes.size();
        } catch (IOException e) {
            // No size known: the read below finds out.
        }
        if (size <= limit) {
            byte[] input = in.readNBytes(limit + 1);
            if (input.length <= limit) return input;
        }
        throw new DataException("the input" + (size > limit ? ", " + size + " bytes," : "") + " is larger than "
                    + limit + " bytes, " + (limit == LARGEST_TEXT ? "the most whose ciphertext fits one Java array"
                    + " as Base64" : "the most that one Java array holds") + "; give large inputs one record per"
                    + " line with --lines");
    }

    /** The JVM's messages for an array or string longer than it makes, whatever the heap. */
    private static boolean isArrayLimit(OutOfMemoryError e) {
        String message = String.valueOf(e.getMessage());
        return message.equals("Requested array size exceeds VM limit") || message.equals("Required array size too large")
                || message.startsWith("UTF16 String size is");
    }

    /** The folder of tavo-crypt.jar, where its manifest finds tavo-encryption.jar. */
    private static String jarFolder() {
        try {
            return Options.quoted(Path.of(TavoCrypt.class.getProtectionDomain().getCodeSource().getLocation().toURI())
                    .getParent().toString());
        } catch (URISyntaxException | RuntimeException e) {
            return "the folder of tavo-crypt.jar";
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
