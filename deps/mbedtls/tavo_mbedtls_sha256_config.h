/*
 * Mbed TLS configuration of tavo-crypt's SHA-256 (the IV's fingerprint): the library's own
 * configuration and SHA-256. Never part of libTavoEncryption.
 */
#ifndef TAVO_MBEDTLS_SHA256_CONFIG_H
#define TAVO_MBEDTLS_SHA256_CONFIG_H

#include "tavo_mbedtls_config.h"

#define MBEDTLS_SHA256_C

#endif /* TAVO_MBEDTLS_SHA256_CONFIG_H */
