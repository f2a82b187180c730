package com.zel.tavo.tool;

import java.nio.ByteBuffer;
import java.util.Base64;

/** One text or one ciphertext in, its counterpart out; the result holds until the next call. */
interface RecordTransform {
    ByteBuffer apply(byte[] input, int offset, int length) throws DataException;

    static RecordTransform encryption(TextCipher cipher, boolean lines) {
        StrictUtf8 utf8 = new StrictUtf8();
        Base64.Encoder base64 = Base64.getEncoder();
        return (input, offset, length) -> {
            // The line reader takes a CR before the LF for part of the break, and decryption in
            // record mode refuses a text with a CR: such a record would not come back as it went in.
            if (lines) {
                for (int i = offset; i < offset + length; i++) {
                    if (input[i] == '\r') {
                        throw new DataException("the text holds a carriage return (CR) at byte offset " + (i - offset)
                                + ", which decrypt --lines would take for a line break; encrypt it without --lines");
                    }
                }
            }
            return ByteBuffer.wrap(base64.encode(cipher.encrypt(utf8.decode(input, offset, length))));
        };
    }

    static RecordTransform decryption(TextCipher cipher, boolean lines) {
        StrictUtf8 utf8 = new StrictUtf8();
        ByteBuffer nothing = ByteBuffer.allocate(0);
        return (input, offset, length) -> {
            // An empty record (a NULL column, say) holds no ciphertext and gives no text.
            if (lines && length == 0) return nothing;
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
}
