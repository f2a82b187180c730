package com.zel.tavo.tool;

import com.zel.tavo.dialer.common.TavoEncryption;
import java.io.IOException;
import java.io.InputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Base64;

/**
 * Encrypts a text to Base64, or decrypts Base64 back to the text, through TavoEncryption.
 *
 * <p>The input comes from standard input. The key comes from a file ({@code --key-file}) or from
 * the environment variable {@code TAVO_KEY}, never from the command line, where every user of the
 * machine could read it.
 */
public final class TavoCrypt {
    static final String KEY_VARIABLE = "TAVO_KEY";
    static final int EXIT_FAILED = 1;
    static final int EXIT_USAGE = 2;

    private static final String USAGE =
            "usage: tavo-crypt encrypt|decrypt [--key-file FILE] < input\n"
                    + "  encrypt: reads a text, prints its ciphertext in Base64\n"
                    + "  decrypt: reads Base64 ciphertext, prints the text\n"
                    + "  The key is read from FILE (one trailing line break dropped),\n"
                    + "  or else from the environment variable " + KEY_VARIABLE + ".";

    private TavoCrypt() {}

    public static void main(String[] args) {
        System.exit(run(args, System.in, System.out, System.err));
    }

    static int run(String[] args, InputStream in, PrintStream out, PrintStream err) {
        boolean keyFromFile = args.length == 3 && args[1].equals("--key-file");
        if (!(args.length == 1 || keyFromFile) || !(args[0].equals("encrypt") || args[0].equals("decrypt"))) {
            err.println(USAGE);
            return EXIT_USAGE;
        }
        try {
            String key = keyFromFile ? readKeyFile(Path.of(args[2])) : System.getenv(KEY_VARIABLE);
            if (key == null) {
                err.println("tavo-crypt: no key: use --key-file FILE or set " + KEY_VARIABLE);
                return EXIT_USAGE;
            }
            String input = new String(in.readAllBytes(), StandardCharsets.UTF_8);
            return args[0].equals("encrypt") ? encrypt(key, input, out, err) : decrypt(key, input.strip(), out, err);
        } catch (IOException e) {
            err.println("tavo-crypt: " + e.getMessage());
            return EXIT_FAILED;
        }
    }

    private static int encrypt(String key, String text, PrintStream out, PrintStream err) {
        byte[] ciphertext = TavoEncryption.nativeEncrypt(key, text);
        if (ciphertext == null) {
            err.println("tavo-crypt: cannot encrypt");
            return EXIT_FAILED;
        }
        out.println(Base64.getEncoder().encodeToString(ciphertext));
        return 0;
    }

    private static int decrypt(String key, String base64, PrintStream out, PrintStream err) {
        byte[] data;
        try {
            data = Base64.getDecoder().decode(base64);
        } catch (IllegalArgumentException e) {
            err.println("tavo-crypt: the input is not Base64");
            return EXIT_FAILED;
        }
        String text = TavoEncryption.nativeDecrypt(key, data);
        if (text == null) {
            err.println("tavo-crypt: cannot decrypt: wrong key or damaged data");
            return EXIT_FAILED;
        }
        out.print(text);
        out.flush();
        return 0;
    }

    private static String readKeyFile(Path file) throws IOException {
        String key = Files.readString(file, StandardCharsets.UTF_8);
        if (key.endsWith("\r\n")) return key.substring(0, key.length() - 2);
        if (key.endsWith("\n")) return key.substring(0, key.length() - 1);
        return key;
    }
}
