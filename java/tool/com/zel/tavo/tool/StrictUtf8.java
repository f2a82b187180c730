package com.zel.tavo.tool;

import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.CoderResult;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;

/**
 * UTF-8 that is never repaired: bytes that are not UTF-8, and text that UTF-8 cannot hold (an
 * unpaired surrogate), are refused with the place where they go wrong, never replaced.
 * Keeps its buffers from call to call; not for use by several threads.
 */
final class StrictUtf8 {
    private final CharsetDecoder decoder = StandardCharsets.UTF_8.newDecoder()
            .onMalformedInput(CodingErrorAction.REPORT).onUnmappableCharacter(CodingErrorAction.REPORT);
    private final CharsetEncoder encoder = StandardCharsets.UTF_8.newEncoder()
            .onMalformedInput(CodingErrorAction.REPORT).onUnmappableCharacter(CodingErrorAction.REPORT);
    private CharBuffer chars = CharBuffer.allocate(256);
    private ByteBuffer bytes = ByteBuffer.allocate(768);

    /** The text that bytes[offset, offset + length) hold as UTF-8. */
    String decode(byte[] input, int offset, int length) throws DataException {
        // UTF-8 never gives more UTF-16 units than it has bytes.
        if (chars.capacity() < length) chars = CharBuffer.allocate(length);
        chars.clear();
        ByteBuffer in = ByteBuffer.wrap(input, offset, length);
        CoderResult result = decoder.reset().decode(in, chars, true);
        if (!result.isError()) result = decoder.flush(chars);
        if (result.isError()) {
            throw new DataException(String.format("not UTF-8: byte 0x%02X at byte offset %d",
                    input[in.position()] & 0xff, in.position() - offset));
        }
        return chars.flip().toString();
    }

    /** The UTF-8 of text, in a buffer that holds it until the next call. */
    ByteBuffer encode(String text) throws DataException {
        int length = text.length();
        if (chars.capacity() < length) chars = CharBuffer.allocate(length);
        text.getChars(0, length, chars.array(), 0);
        chars.clear().limit(length);
        // At most 3 bytes for each UTF-16 unit; a text too long for that buffer is refused below.
        int room = (int) Math.min(3L * length, Integer.MAX_VALUE - 8);
        if (bytes.capacity() < room) bytes = ByteBuffer.allocate(room);
        bytes.clear();
        CoderResult result = encoder.reset().encode(chars, bytes, true);
        if (result.isUnderflow()) result = encoder.flush(bytes);
        if (result.isError()) {
            throw new DataException(String.format(
                    "the text holds an unpaired surrogate U+%04X at index %d, which UTF-8 cannot represent",
                    (int) chars.get(chars.position()), chars.position()));
        }
        if (result.isOverflow()) throw new DataException("the text is too long to write as UTF-8");
        return bytes.flip();
    }
}
