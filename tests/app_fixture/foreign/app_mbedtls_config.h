/* The app's own Mbed TLS configuration: the library's sources must never take it for theirs. */
#error "the app's MBEDTLS_CONFIG_FILE reached a source of the library"
