package com.zel.tavo.tool;

import java.io.Flushable;
import java.io.IOException;
import java.io.InputStream;
import java.util.Arrays;

/**
 * The lines of a stream, one at a time: each ends with LF or CRLF (the break is not part of the
 * line), the last may have no break. Memory grows only with the longest line, never with the
 * stream. Before it waits for more input it flushes the output, so that whoever feeds the stream
 * line by line gets the answers as they come.
 */
final class LineReader {
    static final int BUFFER_SIZE = 1 << 16;
    private static final int LARGEST_ARRAY = TavoCrypt.LARGEST_ARRAY;

    private final InputStream in;
    private final Flushable output;
    private byte[] buffer = new byte[BUFFER_SIZE];
    /** The bytes read and not yet returned: buffer[start, end). */
    private int start;
    private int end;
    private boolean inputEnded;
    private int lineOffset;
    private int lineLength;

    LineReader(InputStream in, Flushable output) {
        this.in = in;
        this.output = output;
    }

    /** Moves to the next line; false at the end of the input. */
    boolean next() throws IOException {
        int scanFrom = start;
        while (true) {
            for (int i = scanFrom; i < end; i++) {
                if (buffer[i] == '\n') {
                    lineOffset = start;
                    lineLength = i > start && buffer[i - 1] == '\r' ? i - 1 - start : i - start;
                    start = i + 1;
                    return true;
                }
            }
            if (inputEnded) {
                if (start == end) return false;
                lineOffset = start;
                lineLength = end - start;
                start = end;
                return true;
            }
            int scanned = end - start;
            fill();
            scanFrom = start + scanned;
        }
    }

    /** The array that holds the current line, at offset() for length() bytes, until next(). */
    byte[] array() {
        return buffer;
    }

    int offset() {
        return lineOffset;
    }

    int length() {
        return lineLength;
    }

    /** Reads more; when the buffer is full, first moves the unreturned bytes to its front, or grows it. */
    private void fill() throws IOException {
        if (end == buffer.length) {
            if (start > 0) {
                System.arraycopy(buffer, start, buffer, 0, end - start);
                end -= start;
                start = 0;
            } else if (buffer.length == LARGEST_ARRAY) {
                throw new IOException("a line is longer than " + LARGEST_ARRAY + " bytes");
            } else {
                buffer = Arrays.copyOf(buffer, (int) Math.min(2L * buffer.length, LARGEST_ARRAY));
            }
        }
        output.flush();
        int read = in.read(buffer, end, buffer.length - end);
        if (read < 0) {
            inputEnded = true;
        } else {
            end += read;
        }
    }
}
