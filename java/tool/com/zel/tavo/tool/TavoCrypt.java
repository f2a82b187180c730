package com.zel.tavo.tool;

import java.io.BufferedOutputStream;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.Flushable;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Base64;

/**
 * Encrypts a text to Base64, or decrypts Base64 back to the text, through TavoEncryption: the
 * whole of standard input as one text or ciphertext, or with {@code --lines} one record per line.
 *
 * <p>Nothing is changed on the way: input and output are strict UTF-8 whatever the locale, every
 * write is checked, and data that cannot be processed is refused with a message and exit status 1.
 * The key comes from a file ({@code --key-file}) or from the environment variable {@code TAVO_KEY},
 * never from the command line, where every user of the machine could read it.
 */
public final class TavoCrypt {
    static final String KEY_VARIABLE = "TAVO_KEY";
    static final int EXIT_FAILED = 1;
    static final int EXIT_USAGE = 2;

    static final String USAGE = "usage: tavo-crypt encrypt|decrypt [--lines] [--key-file FILE] [--empty-key] < input";
    static final String HELP = USAGE + "\n"
            + "Encrypts standard input to Base64, or decrypts Base64 from standard input, with\n"
            + "AES-256-CBC as libTavoEncryption does.\n"
            + "  encrypt          read a UTF-8 text, byte for byte (a final line break is part\n"
            + "                   of it); write its ciphertext as one line of Base64\n"
            + "  decrypt          read Base64 (line breaks allowed); write the text\n"
            + "  --lines          one record per line (LF or CRLF): every input line gives one\n"
            + "                   output line; a record that fails gives an empty line and a\n"
            + "                   message; an empty line is the empty text (encrypt) or no\n"
            + "                   ciphertext, which gives an empty line (decrypt)\n"
            + "  --key-file FILE  the key is FILE's UTF-8 text, one final line break dropped;\n"
            + "                   without it, the key is the environment variable " + KEY_VARIABLE + "\n"
            + "  --empty-key      accept an empty key, for data stored under it\n"
            + "  -h, --help       show this help\n"
            + "Exit status: 0 done; 1 the data could not be processed (decryption failed, input\n"
            + "not UTF-8 or not Base64, output failed); 2 usage or key problem.\n";

    private static final int OUTPUT_BUFFER_SIZE = 1 << 16;
    private static final ByteBuffer NOTHING = ByteBuffer.allocate(0);

    /** Where the tool finds an environment variable: its value as the bytes the process was given. */
    public interface Environment {
        /** The variable's value, or null if it is not set. */
        byte[] value(String name) throws IOException;
    }

    private TavoCrypt() {}

    public static void main(String[] args) {
        PrintStream err = new PrintStream(new FileOutputStream(FileDescriptor.err), true, StandardCharsets.UTF_8);
        // System.in rather than a FileInputStream: on JDK 17, FileInputStream.readAllBytes fails on a pipe.
        System.exit(run(args, TavoCrypt::processEnvironment, System.in, new FileOutputStream(FileDescriptor.out), err));
    }

    /** Runs the tool on the given streams and returns its exit status; out is closed once all is written. */
    public static int run(String[] args, Environment environment, InputStream in, OutputStream out, PrintStream err) {
        Options options;
        try {
            options = Options.parse(args);
        } catch (UsageException e) {
            err.println("tavo-crypt: " + e.getMessage());
            err.println(USAGE);
            err.println("Try 'tavo-crypt --help'.");
            return EXIT_USAGE;
        }
        Output output = new Output(out);
        try {
            if (options.help) {
                output.write(ByteBuffer.wrap(HELP.getBytes(StandardCharsets.UTF_8)));
                output.close();
                return 0;
            }
            TextCipher cipher = new TextCipher(key(options, environment));
            RecordTransform transform = options.encrypt ? encryption(cipher) : decryption(cipher, options.lines);
            if (options.lines) return eachLine(new LineReader(in, output), transform, output, err);
            return wholeInput(in.readAllBytes(), transform, options.encrypt, output, err);
        } catch (KeyException e) {
            err.println("tavo-crypt: " + e.getMessage());
            return EXIT_USAGE;
        } catch (WriteException e) {
            err.println("tavo-crypt: cannot write the output: " + e.getMessage());
            return EXIT_FAILED;
        } catch (IOException e) {
            err.println("tavo-crypt: cannot read the input: " + e.getMessage());
            return EXIT_FAILED;
        }
    }

    /** One text or one ciphertext in, its counterpart out; the result holds until the next call. */
    private interface RecordTransform {
        ByteBuffer apply(byte[] input, int offset, int length) throws DataException;
    }

    private static RecordTransform encryption(TextCipher cipher) {
        StrictUtf8 utf8 = new StrictUtf8();
        Base64.Encoder base64 = Base64.getEncoder();
        return (input, offset, length) -> ByteBuffer.wrap(base64.encode(cipher.encrypt(utf8.decode(input, offset, length))));
    }

    private static RecordTransform decryption(TextCipher cipher, boolean lines) {
        StrictUtf8 utf8 = new StrictUtf8();
        return (input, offset, length) -> {
            // An empty record (a NULL column, say) holds no ciphertext and gives no text.
            if (lines && length == 0) return NOTHING;
            byte[] ciphertext = StrictBase64.decode(input, offset, length, !lines);
            if (ciphertext.length == 0) throw new DataException("the input holds no ciphertext");
            String text = cipher.decrypt(ciphertext);
            if (lines && (text.indexOf('\n') >= 0 || text.indexOf('\r') >= 0)) {
                throw new DataException("the text holds a line break, so it cannot be one output line;"
                        + " decrypt it without --lines");
            }
            return utf8.encode(text);
        };
    }

    /** The whole input as one record: its result, or a message and nothing written. */
    private static int wholeInput(byte[] input, RecordTransform transform, boolean encrypt, Output output,
                                  PrintStream err) throws WriteException {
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

    private static String key(Options options, Environment environment) throws KeyException {
        String source;
        byte[] key;
        if (options.keyFile != null) {
            source = "key file '" + options.keyFile + "'";
            key = withoutFinalLineBreak(readKeyFile(options.keyFile, source));
        } else {
            source = KEY_VARIABLE;
            try {
                key = environment.value(KEY_VARIABLE);
            } catch (IOException e) {
                throw new KeyException("cannot read " + KEY_VARIABLE + ": " + e.getMessage());
            }
            if (key == null) throw new KeyException("no key: use --key-file FILE or set " + KEY_VARIABLE);
        }
        if (key.length == 0 && !options.emptyKey) {
            throw new KeyException(source + " holds an empty key; for data stored under the empty key,"
                    + " add --empty-key");
        }
        try {
            return new StrictUtf8().decode(key, 0, key.length);
        } catch (DataException e) {
            throw new KeyException(source + ": " + e.getMessage());
        }
    }

    private static byte[] readKeyFile(String name, String source) throws KeyException {
        try {
            Path file = Path.of(name);
            if (Files.isDirectory(file)) throw new KeyException(source + ": is a directory");
            return Files.readAllBytes(file);
        } catch (InvalidPathException e) {
            throw new KeyException(source + ": not a usable file name: " + e.getReason());
        } catch (NoSuchFileException e) {
            throw new KeyException(source + ": no such file");
        } catch (AccessDeniedException e) {
            throw new KeyException(source + ": not readable: permission denied");
        } catch (FileSystemException e) {
            throw new KeyException(source + ": cannot be read: " + (e.getReason() != null ? e.getReason() : e));
        } catch (IOException e) {
            throw new KeyException(source + ": cannot be read: " + e.getMessage());
        }
    }

    private static byte[] withoutFinalLineBreak(byte[] key) {
        int length = key.length;
        if (length > 0 && key[length - 1] == '\n') length--;
        if (length > 0 && length < key.length && key[length - 1] == '\r') length--;
        return length == key.length ? key : Arrays.copyOf(key, length);
    }

    /**
     * A variable of this process's environment as its raw bytes. System.getenv decodes in the
     * locale's charset and replaces what does not fit (under LANG=C every non-ASCII byte), so the
     * value is read from /proc/self/environ, where Linux keeps the environment the process began with.
     */
    private static byte[] processEnvironment(String name) throws IOException {
        if (System.getenv(name) == null) return null;
        byte[] environment = Files.readAllBytes(Path.of("/proc/self/environ"));
        byte[] prefix = (name + "=").getBytes(StandardCharsets.US_ASCII);
        int start = 0;
        while (start < environment.length) {
            int end = start;
            while (end < environment.length && environment[end] != 0) end++;
            if (end - start >= prefix.length
                    && Arrays.equals(environment, start, start + prefix.length, prefix, 0, prefix.length)) {
                return Arrays.copyOfRange(environment, start + prefix.length, end);
            }
            start = end + 1;
        }
        throw new IOException("/proc/self/environ does not hold it");
    }

    private static final class Options {
        boolean help;
        boolean encrypt;
        boolean lines;
        boolean emptyKey;
        String keyFile;

        static Options parse(String[] args) throws UsageException {
            Options options = new Options();
            String command = null;
            String problem = null;
            for (int i = 0; i < args.length; i++) {
                String found = null;
                switch (args[i]) {
                    case "-h", "--help" -> options.help = true;
                    case "--lines" -> options.lines = true;
                    case "--empty-key" -> options.emptyKey = true;
                    case "--key-file" -> {
                        if (i + 1 == args.length) {
                            found = "--key-file needs a file name";
                        } else if (options.keyFile != null) {
                            found = "--key-file given twice";
                        } else {
                            options.keyFile = args[++i];
                        }
                    }
                    case "encrypt", "decrypt" -> {
                        if (command != null) found = "give one command, encrypt or decrypt";
                        command = args[i];
                    }
                    default -> found = (args[i].startsWith("-") ? "unknown option '" : "unknown command '")
                            + args[i] + "'";
                }
                if (problem == null) problem = found;
            }
            if (options.help) return options;
            if (problem == null && command == null) problem = "no command: encrypt or decrypt";
            if (problem != null) throw new UsageException(problem);
            options.encrypt = command.equals("encrypt");
            return options;
        }
    }

    /** Standard output, buffered; every failure comes out as a WriteException. */
    private static final class Output implements Flushable {
        private final OutputStream out;

        Output(OutputStream out) {
            this.out = new BufferedOutputStream(out, OUTPUT_BUFFER_SIZE);
        }

        void write(ByteBuffer bytes) throws WriteException {
            try {
                out.write(bytes.array(), bytes.arrayOffset() + bytes.position(), bytes.remaining());
            } catch (IOException e) {
                throw new WriteException(e);
            }
        }

        void write(int b) throws WriteException {
            try {
                out.write(b);
            } catch (IOException e) {
                throw new WriteException(e);
            }
        }

        @Override
        public void flush() throws WriteException {
            try {
                out.flush();
            } catch (IOException e) {
                throw new WriteException(e);
            }
        }

        void close() throws WriteException {
            try {
                out.close();
            } catch (IOException e) {
                throw new WriteException(e);
            }
        }
    }

    private static final class WriteException extends IOException {
        private static final long serialVersionUID = 1L;

        WriteException(IOException cause) {
            super(cause.getMessage(), cause);
        }
    }

    private static final class UsageException extends Exception {
        private static final long serialVersionUID = 1L;

        UsageException(String message) {
            super(message);
        }
    }

    private static final class KeyException extends Exception {
        private static final long serialVersionUID = 1L;

        KeyException(String message) {
            super(message);
        }
    }
}
