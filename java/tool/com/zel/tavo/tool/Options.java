package com.zel.tavo.tool;

/** The command line: one command and its options, read as GNU tools read theirs. */
final class Options {
    static final String USAGE = "usage: tavo-crypt encrypt|decrypt [--lines] [--key-file FILE | --key-file-raw FILE]"
            + " [--empty-key] < input";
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
            + "  --key-file FILE      the key is FILE's UTF-8 text, one final line break\n"
            + "                       dropped; a byte-order mark, or whitespace at its end\n"
            + "                       beyond that, is refused\n"
            + "  --key-file-raw FILE  the key is FILE's bytes exactly as they are\n"
            + "  --empty-key          accept an empty key, for data stored under it\n"
            + "  --version            show the versions of the tool and of Mbed TLS, and the\n"
            + "                       IV's fingerprint: the first 8 hex digits of the SHA-256\n"
            + "                       of the IV written as 32 lower-case hex digits (the\n"
            + "                       start of: printf %s IV | sha256sum)\n"
            + "  -h, --help           show this help\n"
            + "  --                   end of the options\n"
            + "The key comes from a key file or from the environment variable " + KeySource.VARIABLE + ",\n"
            + "never both. Its first 32 bytes are the AES key.\n"
            + "Exit status: 0 done; 1 the data could not be processed (decryption failed, input\n"
            + "not UTF-8 or not Base64, output failed); 2 usage, key or set-up problem, or a\n"
            + "standard stream closed; 141 the reader of the output stopped early.\n";

    boolean help;
    boolean version;
    boolean encrypt;
    boolean lines;
    boolean emptyKey;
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
                if (!arg.equals("encrypt") && !arg.equals("decrypt")) {
                    found = "unknown command '" + arg + "'";
                } else if (command != null) {
                    found = "give one command, encrypt or decrypt";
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
                    default -> found = "unknown option '" + name + "'";
                }
                if (found == null && value != null) found = "option '" + name + "' takes no value";
            }
            if (problem == null) problem = found;
        }
        if (options.help || options.version) return options;
        if (problem == null && command == null) problem = "no command: encrypt or decrypt";
        if (problem != null) throw new UsageException(problem);
        options.encrypt = command.equals("encrypt");
        return options;
    }

    static final class UsageException extends Exception {
        private static final long serialVersionUID = 1L;

        UsageException(String message) {
            super(message);
        }
    }
}
