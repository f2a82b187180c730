/* The app's own Mbed TLS: the library's sources must never take this header for theirs. */
#error "the app's mbedtls/aes.h reached a source of the library"
