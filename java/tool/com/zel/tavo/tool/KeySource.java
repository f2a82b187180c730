package com.zel.tavo.tool;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.util.Arrays;

/**
 * The key, from a key file or from the environment variable TAVO_KEY, never from the command
 * line, where every user of the machine could read it. A key is the app's key string, as UTF-8
 * text, or with --key-file-raw its key block. Whatever would give another key than the one meant
 * is refused: both sources at once, a key file that is standard input, a byte-order mark,
 * whitespace at the end of a key file beyond its one line break, bytes that are not UTF-8, a key
 * block that is not the key's bytes unless the app's key string is meant, raw bytes that no key
 * string gives, an empty key unless asked for, and asked for with a key.
 */
final class KeySource {
    static final String VARIABLE = "TAVO_KEY";
    /** More than this is no key file (a device, say): refused before it fills the heap. */
    static final int FILE_LIMIT = 64 * 1024;
    private static final String RAW_HINT = "or take the file's bytes as they are with --key-file-raw";

    private KeySource() {}

    static String key(Options options, TavoCrypt.Environment environment) throws KeyException {
        byte[] variable;
        try {
            variable = environment.value(VARIABLE);
        } catch (IOException e) {
            throw new KeyException("cannot read " + VARIABLE + ": " + e.getMessage());
        }
        if (options.keyFile == null) {
            if (variable == null) throw new KeyException("no key: use --key-file FILE or set " + VARIABLE);
            return textKey(variable, VARIABLE, options);
        }
        if (variable != null) {
            throw new KeyException("two keys: " + VARIABLE + " is set and a key file is given; unset "
                    + VARIABLE + " or leave out the key file");
        }
        String source = "key file " + Options.quoted(options.keyFile);
        byte[] file = readKeyFile(options.keyFile, source, environment);
        byte[] text = null;
        try {
            if (options.rawKeyFile) return rawKey(file, source, options);
            text = withoutDoubts(file, source);
            return textKey(text, source, options);
        } finally {
            Arrays.fill(file, (byte) 0);
            if (text != null) Arrays.fill(text, (byte) 0);
        }
    }

    /** The key string that bytes hold as UTF-8, if its key block is its bytes or the app's string is meant. */
    private static String textKey(byte[] bytes, String source, Options options) throws KeyException {
        checkEmpty(bytes.length == 0, source + " holds an empty key", source, options);
        String key;
        try {
            key = new StrictUtf8().decode(bytes, 0, bytes.length);
        } catch (DataException e) {
            throw new KeyException(source + ": " + e.getMessage());
        }
        if (options.modifiedUtf8) return key;
        byte[] block = KeyBlock.of(key);
        byte[] given = Arrays.copyOf(bytes, KeyBlock.SIZE);
        boolean same = Arrays.equals(block, given);
        Arrays.fill(block, (byte) 0);
        Arrays.fill(given, (byte) 0);
        if (same) return key;
        // The first character whose modified UTF-8 is not its UTF-8: U+0000 or one beyond U+FFFF.
        int offset = 0;
        int i = 0;
        while (key.charAt(i) != 0 && !Character.isHighSurrogate(key.charAt(i))) {
            char c = key.charAt(i++);
            offset += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
        String what = key.charAt(i) == 0
                ? "a zero byte at byte offset " + offset + ", which modified UTF-8, the app's key block, holds as"
                        + " C0 80 (U+0000)"
                : "a character beyond U+FFFF at byte offset " + offset + ", 4 bytes of UTF-8 here but two 3-byte forms"
                        + " in modified UTF-8, the app's key block";
        throw new KeyException(source + ": " + what + ", so the key block would not be the key's bytes;"
                + " add --modified-utf8 if the app's key string holds " + (key.charAt(i) == 0 ? "U+0000" : "it")
                + (options.keyFile != null ? ", or take the file's bytes as the key block with --key-file-raw" : ""));
    }

    /** The key string whose key block is the file's first 32 bytes, zero-filled. */
    private static String rawKey(byte[] file, String source, Options options) throws KeyException {
        byte[] block = Arrays.copyOf(file, KeyBlock.SIZE);
        try {
            boolean zeros = Arrays.equals(block, new byte[KeyBlock.SIZE]);
            checkEmpty(zeros, file.length == 0 ? source + " holds an empty key"
                    : source + " holds only zero bytes, the key block of the empty key", source, options);
            return KeyBlock.keyString(block);
        } catch (KeyBlock.NoKeyString e) {
            throw new KeyException(source + ": no key string of the app gives this key block: " + e.getMessage()
                    + "; if the file holds the key as UTF-8 text, give it with --key-file");
        } finally {
            Arrays.fill(block, (byte) 0);
        }
    }

    /** The empty key only with --empty-key, and --empty-key only with the empty key. */
    private static void checkEmpty(boolean empty, String holdsEmpty, String source, Options options) throws KeyException {
        if (empty && !options.emptyKey) {
            throw new KeyException(holdsEmpty + "; for data stored under the empty key, add --empty-key");
        }
        if (!empty && options.emptyKey) {
            throw new KeyException("--empty-key given, but " + source + " holds a key; leave out --empty-key,"
                    + " or give the empty key");
        }
    }

    private static byte[] readKeyFile(String name, String source, TavoCrypt.Environment environment)
            throws KeyException {
        try {
            Path file = Path.of(name);
            if (Files.isDirectory(file)) throw new KeyException(source + ": is a directory");
            Object input = StandardStreams.identity(environment.standardStream(0));
            if (input != null && input.equals(StandardStreams.identity(file))) {
                throw new KeyException(source + ": is standard input, which holds the data; give the key in a"
                        + " file of its own, or in " + VARIABLE);
            }
            try (InputStream in = Files.newInputStream(file)) {
                byte[] bytes = in.readNBytes(FILE_LIMIT + 1);
                if (bytes.length > FILE_LIMIT) {
                    throw new KeyException(source + ": longer than " + FILE_LIMIT / 1024 + " KiB, so not a key file");
                }
                return bytes;
            }
        } catch (InvalidPathException e) {
            throw new KeyException(source + ": not a usable file name: " + e.getReason() + localeHint(name));
        } catch (NoSuchFileException e) {
            throw new KeyException(source + ": no such file" + localeHint(name));
        } catch (AccessDeniedException e) {
            throw new KeyException(source + ": not readable: permission denied");
        } catch (FileSystemException e) {
            throw new KeyException(source + ": cannot be read: " + (e.getReason() != null ? e.getReason() : e));
        } catch (IOException e) {
            throw new KeyException(source + ": cannot be read: " + e.getMessage());
        }
    }

    /** The JVM decodes file names in the locale's charset; what it cannot decode it replaces. */
    private static String localeHint(String name) {
        if (name.indexOf('\uFFFD') < 0) return "";
        String charset = System.getProperty("sun.jnu.encoding");
        if ("UTF-8".equals(charset)) {
            return " (the file name is not UTF-8, and the JVM, which reads names as UTF-8 here, cannot hold it:"
                    + " rename the file, or link to it under a UTF-8 name)";
        }
        return " (the JVM read the file name in the locale's charset, " + charset + ", which cannot hold it:"
                + " start the tool with its launcher, or under a UTF-8 locale such as LC_ALL=C.UTF-8)";
    }

    /** The key file's text: one final LF or CRLF dropped, nothing else in doubt. */
    private static byte[] withoutDoubts(byte[] file, String source) throws KeyException {
        int length = file.length;
        if (length > 0 && file[length - 1] == '\n') length--;
        if (length > 0 && length < file.length && file[length - 1] == '\r') length--;
        if (length >= 3 && (file[0] & 0xff) == 0xEF && (file[1] & 0xff) == 0xBB && (file[2] & 0xff) == 0xBF) {
            throw new KeyException(source + ": starts with a byte-order mark, bytes EF BB BF at byte offset 0,"
                    + " which would be part of the key; remove it, " + RAW_HINT);
        }
        int end = length;
        while (end > 0 && isWhitespace(file[end - 1])) end--;
        if (end < length) {
            StringBuilder bytes = new StringBuilder();
            for (int i = end; i < length; i++) bytes.append(String.format(i == end ? "%02X" : " %02X", file[i]));
            throw new KeyException(source + ": the key would end in whitespace, " + (length - end == 1 ? "byte " : "bytes ")
                    + bytes + " at byte offset " + end + (length < file.length ? ", before the final line break" : "")
                    + (length - end == 1 ? "; remove it, " : "; remove them, ") + RAW_HINT);
        }
        return length == file.length ? file : Arrays.copyOf(file, length);
    }

    private static boolean isWhitespace(byte b) {
        return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == 0x0B || b == '\f';
    }

    /**
     * A variable of this process's environment as its raw bytes. System.getenv decodes in the
     * locale's charset and replaces what does not fit (under LANG=C every non-ASCII byte), so the
     * value is read from /proc/self/environ, where Linux keeps the environment the process began with.
     */
    static byte[] processEnvironment(String name) throws IOException {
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

    static final class KeyException extends Exception {
        private static final long serialVersionUID = 1L;

        KeyException(String message) {
            super(message);
        }
    }
}
