#include "aes_cbc_256.h"

#include "fixed_iv.h"
#include "padded_cbc.h"

extern "C" int32_t aes_encrypt_cbc_256(const uint8_t* key, const uint8_t* input, int32_t length,
                                       uint8_t* output) {
  return tavo::padded_cbc_encrypt(key, tavo::kFixedIv, input, length, output);
}

extern "C" int32_t aes_decrypt_cbc_256(const uint8_t* key, const uint8_t* input, int32_t length,
                                       uint8_t* output) {
  return tavo::padded_cbc_decrypt(key, tavo::kFixedIv, input, length, output);
}
