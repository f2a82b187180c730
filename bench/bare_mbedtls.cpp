#include "bare_mbedtls.h"

#include <cstring>

#include <mbedtls/aes.h>

#include "aes_cbc_256.h"
#include "fixed_iv.h"
#include "padded_cbc.h"

namespace bench {

int32_t bare_encrypt(const uint8_t* key, const uint8_t* input, int32_t length, uint8_t* output) {
  const int32_t whole_blocks = length - length % AES_CBC_256_BLOCK_SIZE;
  const int32_t size = whole_blocks + AES_CBC_256_BLOCK_SIZE;
  uint8_t* const last_block = output + whole_blocks;
  memcpy(last_block, input + whole_blocks, static_cast<size_t>(length - whole_blocks));
  memset(output + length, size - length, static_cast<size_t>(size - length));
  uint8_t iv[AES_CBC_256_BLOCK_SIZE];
  memcpy(iv, tavo::kFixedIv, sizeof iv);
  mbedtls_aes_context context;
  mbedtls_aes_init(&context);
  mbedtls_aes_setkey_enc(&context, key, AES_CBC_256_KEY_SIZE * 8);
  if (whole_blocks > 0) {
    mbedtls_aes_crypt_cbc(&context, MBEDTLS_AES_ENCRYPT, static_cast<size_t>(whole_blocks), iv, input,
                          output);
  }
  mbedtls_aes_crypt_cbc(&context, MBEDTLS_AES_ENCRYPT, AES_CBC_256_BLOCK_SIZE, iv, last_block, last_block);
  mbedtls_aes_free(&context);
  return size;
}

int32_t bare_decrypt(const uint8_t* key, const uint8_t* input, int32_t length, uint8_t* output) {
  uint8_t iv[AES_CBC_256_BLOCK_SIZE];
  memcpy(iv, tavo::kFixedIv, sizeof iv);
  mbedtls_aes_context context;
  mbedtls_aes_init(&context);
  mbedtls_aes_setkey_dec(&context, key, AES_CBC_256_KEY_SIZE * 8);
  mbedtls_aes_crypt_cbc(&context, MBEDTLS_AES_DECRYPT, static_cast<size_t>(length), iv, input, output);
  mbedtls_aes_free(&context);
  return tavo::strip_padding(output, length);
}

}  // namespace bench
