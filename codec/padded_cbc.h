// The padded AES-256-CBC core with the IV as a parameter. The exported routines add the
// library's fixed IV; tests drive the core with published vectors.
#ifndef TAVO_PADDED_CBC_H
#define TAVO_PADDED_CBC_H

#include <cstdint>

namespace tavo {

// Ciphertext length for a plaintext of length bytes, or AES_CBC_256_ERR_INVALID when length is
// negative or above AES_CBC_256_MAX_PLAINTEXT_LENGTH.
int32_t padded_cbc_size(int32_t length);

// Same contracts as aes_encrypt_cbc_256 and aes_decrypt_cbc_256, chained from iv (16 bytes,
// only read). A null input to encryption is the size query.
int32_t padded_cbc_encrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* input,
                           int32_t length, uint8_t* output);
int32_t padded_cbc_decrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* input,
                           int32_t length, uint8_t* output);

// The padding check of decryption on length (at least 1) decrypted bytes: the plaintext length,
// with a zero byte written after the plaintext, or AES_CBC_256_ERR_PADDING with nothing written.
int32_t strip_padding(uint8_t* decrypted, int32_t length);

}  // namespace tavo

#endif  // TAVO_PADDED_CBC_H
