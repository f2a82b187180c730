/*
 * AES-256-CBC with PKCS#7 padding and the library's fixed IV, on caller-owned buffers.
 *
 * Ciphertext format: AES-256 in CBC mode, chained from the fixed IV built into the library,
 * over the plaintext followed by P bytes of value P (1 <= P <= 16), so its length is the
 * smallest multiple of 16 greater than the plaintext's. No header, IV, length or tag.
 *
 * Two-phase sizing:
 *     int32_t size = aes_encrypt_cbc_256(NULL, NULL, length, NULL);   // size query
 *     uint8_t *out = malloc(size);
 *     aes_encrypt_cbc_256(key, text, length, out);
 */
#ifndef TAVO_AES_CBC_256_H
#define TAVO_AES_CBC_256_H

#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define AES_CBC_256_API __attribute__((visibility("default")))
#else
#define AES_CBC_256_API
#endif

/* A missing buffer, a length out of range, or no memory. */
#define AES_CBC_256_ERR_INVALID (-1)
/* The decrypted data does not end in valid padding: wrong key or damaged data. */
#define AES_CBC_256_ERR_PADDING (-2)

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Encrypts length bytes of input under the 32 bytes at key into output, which must have room
 * for the ciphertext, and returns the ciphertext's length.
 * With a null input it is the size query: it returns the ciphertext length for length and
 * touches nothing (key and output may then be null).
 * Returns AES_CBC_256_ERR_INVALID for a negative length, one whose ciphertext length would not
 * fit an int32_t, or (outside the size query) a null key or output.
 */
AES_CBC_256_API int32_t aes_encrypt_cbc_256(const uint8_t *key, const uint8_t *input,
                                            int32_t length, uint8_t *output);

/*
 * Decrypts length bytes of ciphertext at input under the 32 bytes at key into output, which
 * must have room for length bytes and must not overlap the input.
 * Returns the plaintext length L: the plaintext stands at the start of output, followed by a
 * zero byte. Returns AES_CBC_256_ERR_PADDING on bad padding (output then holds all length
 * decrypted bytes, unterminated), and AES_CBC_256_ERR_INVALID, writing nothing, for a null
 * pointer or a length that is not a positive multiple of 16.
 */
AES_CBC_256_API int32_t aes_decrypt_cbc_256(const uint8_t *key, const uint8_t *input,
                                            int32_t length, uint8_t *output);

#ifdef __cplusplus
}
#endif

#endif /* TAVO_AES_CBC_256_H */
