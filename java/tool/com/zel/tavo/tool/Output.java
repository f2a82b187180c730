package com.zel.tavo.tool;

import java.io.BufferedOutputStream;
import java.io.Flushable;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.ByteBuffer;

/** Standard output, buffered; every failure comes out as a WriteException. */
final class Output implements Flushable {
    private static final int BUFFER_SIZE = 1 << 16;

    private final OutputStream out;

    Output(OutputStream out) {
        this.out = new BufferedOutputStream(out, BUFFER_SIZE);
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

    static final class WriteException extends IOException {
        private static final long serialVersionUID = 1L;

        WriteException(IOException cause) {
            super(cause.getMessage(), cause);
        }

        /**
         * The reader of a pipe has gone (EPIPE). The JVM ignores SIGPIPE, so the write fails
         * instead of ending the process; the JDK gives the C library's message for it, which the
         * launcher keeps in English.
         */
        boolean brokenPipe() {
            return "Broken pipe".equals(getMessage());
        }
    }
}
