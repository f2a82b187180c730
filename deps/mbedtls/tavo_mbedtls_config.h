/*
 * Mbed TLS configuration of libTavoEncryption: the AES block cipher and CBC mode, nothing else.
 */
#ifndef TAVO_MBEDTLS_CONFIG_H
#define TAVO_MBEDTLS_CONFIG_H

/* Needed by the AES-NI code path when the compiler is not told -maes (the usual case). */
#define MBEDTLS_HAVE_ASM

#define MBEDTLS_AES_C
#define MBEDTLS_CIPHER_MODE_CBC

/* Constant tables in read-only data: nothing is built at run time, so first calls
 * from several threads need no lock. */
#define MBEDTLS_AES_ROM_TABLES

/* Hardware AES where the CPU has it, detected at run time; the table code otherwise. */
#define MBEDTLS_AESNI_C
#define MBEDTLS_AESCE_C

#endif /* TAVO_MBEDTLS_CONFIG_H */
