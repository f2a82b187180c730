package com.zel.tavo.tool;

/** Data that cannot be processed: the message says why, for the user. */
final class DataException extends Exception {
    private static final long serialVersionUID = 1L;

    DataException(String reason) {
        // Failed records are routine in record mode: no stack trace to fill in.
        super(reason, null, false, false);
    }
}
