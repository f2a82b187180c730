#ifndef TAVO_TESTS_AES_PATH_H
#define TAVO_TESTS_AES_PATH_H

#ifdef __cplusplus
extern "C" {
#endif

/* "aes-ni", "armv8-crypto" or "tables". */
const char *mbedtls_aes_path(void);

#ifdef __cplusplus
}
#endif

#endif
