/*
 * AES-256-CBC with PKCS#7 padding and the library's fixed IV, on caller-owned buffers: the
 * whole contract of libTavoEncryption's two C routines.
 *
 * Ciphertext format, for a plaintext of L bytes: the plaintext followed by P bytes of value P,
 * P = 16 - (L mod 16) (so encryption always writes 1 to 16 bytes of padding, a whole block when
 * L is a multiple of 16), encrypted with AES-256 in CBC mode, chained from the fixed IV built
 * into the library. Its length L + P is the smallest multiple of 16 greater than L. No header,
 * IV, length or tag. The key is the AES_CBC_256_KEY_SIZE bytes at key, used as they are.
 *
 * Two-phase sizing:
 *     int32_t size = aes_encrypt_cbc_256(NULL, NULL, length, NULL);   // size query
 *     if (size < 0) return size;
 *     uint8_t *out = malloc(size);
 *     size = aes_encrypt_cbc_256(key, text, length, out);              // the same size
 *
 * Results: zero or more is a byte length; below zero, one of the AES_CBC_256_ERR_ codes. GCC
 * and clang warn where a result is dropped. The routines allocate no memory, so no call fails
 * for want of it.
 *
 * Threads: the routines keep no state between calls and write nothing but their output, so
 * any number of calls may run at once on any threads, under the same key or others.
 */
#ifndef TAVO_AES_CBC_256_H
#define TAVO_AES_CBC_256_H

#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define AES_CBC_256_API __attribute__((visibility("default")))
/* Every result must be read: it is the only sign of a refusal or of bad padding. */
#define AES_CBC_256_WARN_UNUSED_RESULT __attribute__((warn_unused_result))
#else
#define AES_CBC_256_API
#define AES_CBC_256_WARN_UNUSED_RESULT
#endif

/* Bytes of the key. */
#define AES_CBC_256_KEY_SIZE 32
/* Bytes of an AES block: every ciphertext is a positive multiple of it. */
#define AES_CBC_256_BLOCK_SIZE 16
/* The longest plaintext, 2^31 - 17 bytes: the longest whose ciphertext length fits an int32_t. */
#define AES_CBC_256_MAX_PLAINTEXT_LENGTH (INT32_MAX - AES_CBC_256_BLOCK_SIZE)

/* A null pointer where a buffer is needed, or a length out of range. Nothing was written. */
#define AES_CBC_256_ERR_INVALID (-1)
/* Decryption: the decrypted data does not end in valid padding, which means a wrong key or
 * damaged data. (Nothing checks integrity: a wrong key or damage may also go unnoticed.) */
#define AES_CBC_256_ERR_PADDING (-2)

#ifdef __cplusplus
extern "C" {
#endif

/* Compatibility, not a model: this format is for reading and writing data already stored in it.
 * It is deterministic and unauthenticated; new data calls for an authenticated mode. */

/*
 * Encrypts length bytes at input under the key into output and returns the ciphertext length.
 *
 * Size query: with a null input it returns the ciphertext length for length (16 for 0 to 15,
 * 32 for 16 to 31, and so on) and touches nothing; key and output may then be null. So an
 * empty text (length 0) is encrypted from any non-null input pointer.
 *
 * The output needs room for the ciphertext length; nothing else is written. It may be the
 * input itself or overlap it in any way, ahead of it or behind it: the ciphertext is always
 * the same as into a separate buffer.
 *
 * Returns AES_CBC_256_ERR_INVALID for a negative length or one above
 * AES_CBC_256_MAX_PLAINTEXT_LENGTH, and, outside the size query, for a null key or output.
 */
AES_CBC_256_API AES_CBC_256_WARN_UNUSED_RESULT int32_t aes_encrypt_cbc_256(
    const uint8_t *key, const uint8_t *input, int32_t length, uint8_t *output);

/*
 * Decrypts length bytes of ciphertext at input under the key into output, which needs room for
 * length bytes. The output may be the input itself (decryption in place: each block is read
 * before its plaintext is written over it). No other overlap is allowed: each block's plaintext
 * is written before the next block is read, so an output ahead of the input would overwrite
 * ciphertext not yet read, and one behind it would rely on that order. In place, the
 * ciphertext is overwritten whatever the result, except AES_CBC_256_ERR_INVALID.
 *
 * Padding accepted: the last decrypted byte P with 1 <= P <= length, and each of the last P
 * bytes equal to P. This is wider than what encryption writes (P up to 16), for ciphertext
 * made elsewhere: 48 bytes whose last 32 decrypted bytes are all 32 decrypt to 16 bytes.
 *
 * Returns the plaintext length L = length - P. The plaintext stands at the start of output,
 * followed by a zero byte (over the first padding byte), so a plaintext without zero bytes is
 * ready as a C string.
 * Returns AES_CBC_256_ERR_PADDING on bad padding; output then holds all length decrypted
 * bytes, with no terminator.
 * Returns AES_CBC_256_ERR_INVALID, writing nothing, for a null key, input or output, or a
 * length that is not a positive multiple of AES_CBC_256_BLOCK_SIZE.
 *
 * The padding check's result is itself an oracle: whoever can submit ciphertext and tell bad
 * padding from good (by this result or the call's timing) can decrypt data under the key.
 */
AES_CBC_256_API AES_CBC_256_WARN_UNUSED_RESULT int32_t aes_decrypt_cbc_256(
    const uint8_t *key, const uint8_t *input, int32_t length, uint8_t *output);

#ifdef __cplusplus
}
#endif

#endif /* TAVO_AES_CBC_256_H */
