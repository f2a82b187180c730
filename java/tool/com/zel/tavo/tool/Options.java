package com.zel.tavo.tool;

/** The command line: one command and its options, read as GNU tools read theirs. */
final class Options {
    static final String USAGE = "usage: tavo-crypt encrypt|decrypt [--lines] [--key-file FILE | --key-file-raw FILE]"
            + " [--modified-utf8] [--empty-key] < input";
    static final String HELP = USAGE + "\n"
            + "Encrypts standard input to Base64, or decrypts Base64 from standard input, with\n"
            + "AES-256-CBC as libTavoEncryption does.\n"
            + "  encrypt              read a UTF-8 text, byte for byte (a final line break is\n"
            + "                       part of it); write its ciphertext as one line of Base64\n"
            + "  decrypt              read Base64 (line breaks allowed); write the text\n"
            + "  --lines              one record per line (LF or CRLF): every input line gives\n"
            + "                       one output line; a record that fails gives an empty line\n"
            + "                       and a message; an empty line is the empty text (encrypt)\n"
            + "                       or no ciphertext, which gives an empty line (decrypt)\n"
            + "  --key-file FILE      the key is the app's key string, FILE's UTF-8 text with\n"
            + "                       one final line break dropped\n"
            + "  --key-file-raw FILE  the key block is FILE's bytes exactly (the first 32,\n"
            + "                       zero-filled)\n"
            + "  --modified-utf8      accept a key holding U+0000 or a character beyond U+FFFF,\n"
            + "                       whose key block (its modified UTF-8) is not its bytes\n"
            + "  --empty-key          use the empty key (32 zero bytes), for data stored under\n"
            + "                       it; with any other key, a usage error\n"
            + "  --version            show the versions of the tool and of Mbed TLS, and the\n"
            + "                       IV's fingerprint: the first 8 hex digits of the SHA-256\n"
            + "                       of the IV written as 32 lower-case hex digits (the\n"
            + "                       start of: printf %s IV | sha256sum)\n"
            + "  -h, --help           show this help\n"
            + "  --                   end of the options\n"
            + "The key comes from exactly one place: --key-file, --key-file-raw, or the\n"
            + "environment variable " + KeySource.VARIABLE + " (the app's key string as UTF-8). The key\n"
            + "block, the AES key, is the first 32 bytes of the key string's modified UTF-8,\n"
            + "zero-filled, as the app makes it.\n"
            + "The key files the tool refuses, and the exit statuses: man tavo-crypt.\n";

    boolean help;
    boolean version;
    boolean encrypt;
    boolean lines;
    boolean emptyKey;
    /** A key whose key block is not its bytes is meant as the app's key string. */
    boolean modifiedUtf8;
    String keyFile;
    /** The key file's bytes are the key, nothing dropped or doubted. */
    boolean rawKeyFile;

    private Options() {}

    static Options parse(String[] args) throws UsageException {
        Options options = new Options();
        String command = null;
        String problem = null;
        boolean optionsEnded = false;
        for (int i = 0; i < args.length; i++) {
            String arg = args[i];
            String found = null;
            if (optionsEnded || !arg.startsWith("-")) {
                boolean isCommand = arg.equals("encrypt") || arg.equals("decrypt");
                if (command != null) {
                    found = isCommand ? "give one command, encrypt or decrypt" : "extra operand " + quoted(arg);
                } else if (!isCommand) {
                    found = "unknown command " + quoted(arg);
                } else {
                    command = arg;
                }
            } else if (arg.equals("--")) {
                optionsEnded = true;
            } else {
                int equals = arg.startsWith("--") ? arg.indexOf('=') : -1;
                String name = equals < 0 ? arg : arg.substring(0, equals);
                String value = equals < 0 ? null : arg.substring(equals + 1);
                switch (name) {
                    case "-h", "--help" -> options.help = true;
                    case "--version" -> options.version = true;
                    case "--lines" -> options.lines = true;
                    case "--empty-key" -> options.emptyKey = true;
                    case "--modified-utf8" -> options.modifiedUtf8 = true;
                    case "--key-file", "--key-file-raw" -> {
                        if (value == null && i + 1 < args.length) value = args[++i];
                        if (value == null || value.isEmpty()) {
                            found = name + " needs a file name";
                        } else if (options.keyFile != null) {
                            found = "give one key file";
                        } else {
                            options.keyFile = value;
                            options.rawKeyFile = name.equals("--key-file-raw");
                        }
                        value = null;
                    }
                    default -> found = "unknown option " + quoted(name);
                }
                if (found == null && value != null) found = "option " + quoted(name) + " takes no value";
            }
            if (problem == null) problem = found;
        }
        if (options.help || options.version) return options;
        if (problem == null && command == null) problem = "no command: encrypt or decrypt";
        if (problem == null && options.modifiedUtf8 && options.rawKeyFile) {
            problem = "--modified-utf8 is for a key given as text; --key-file-raw gives the key block itself";
        }
        if (problem != null) throw new UsageException(problem);
        options.encrypt = command.equals("encrypt");
        return options;
    }

    /**
     * A name for a message: in single quotes, with control characters, quotes and backslashes
     * escaped, so that no name can end the line or forge another.
     */
    static String quoted(String name) {
        StringBuilder quoted = new StringBuilder("'");
        name.codePoints().forEach(c -> {
            switch (c) {
                case '\n' -> quoted.append("\\n");
                case '\r' -> quoted.append("\\r");
                case '\t' -> quoted.append("\\t");
                case '\'', '\\' -> quoted.append('\\').append((char) c);
                default -> {
                    if (Character.isISOControl(c) || c == 0x2028 || c == 0x2029) {
                        quoted.append(String.format("\\u%04X", c));
                    } else {
                        quoted.appendCodePoint(c);
                    }
                }
            }
        });
        return quoted.append('\'').toString();
    }

    static final class UsageException extends Exception {
        private static final long serialVersionUID = 1L;

        UsageException(String message) {
            super(message);
        }
    }
}
