/* A C caller of the public header, built as C99 with every warning an error: the header serves
 * C callers as it is. Exits non-zero where a call does not give what the header promises. The
 * ABI's numbers are written out as literals: callers built against an earlier header hold them. */
#include <stdint.h>
#include <string.h>

#include "aes_cbc_256.h"

int main(void) {
  static const uint8_t key[AES_CBC_256_KEY_SIZE] = {1, 2, 3};
  static const char text[] = "twenty-five bytes of text";
  uint8_t buffer[32];
  const int32_t length = (int32_t)strlen(text);

  int32_t size = aes_encrypt_cbc_256(NULL, NULL, length, NULL);
  if (size != (int32_t)sizeof buffer) return 1;
  size = aes_encrypt_cbc_256(NULL, NULL, AES_CBC_256_MAX_PLAINTEXT_LENGTH + 1, NULL);
  if (size != AES_CBC_256_ERR_INVALID) return 2;
  size = aes_encrypt_cbc_256(key, (const uint8_t *)text, length, buffer);
  if (size != (int32_t)sizeof buffer) return 3;
  if (aes_decrypt_cbc_256(key, buffer, size, buffer) != length) return 4;
  if (strcmp((const char *)buffer, text) != 0) return 5;

  /* The longest text, 2^31 - 17 bytes, and one byte more. */
  if (aes_encrypt_cbc_256(NULL, NULL, 2147483631, NULL) != 2147483632) return 6;
  if (aes_encrypt_cbc_256(NULL, NULL, 2147483632, NULL) != -1) return 7;
  /* A null buffer. */
  if (aes_encrypt_cbc_256(key, (const uint8_t *)text, length, NULL) != -1) return 8;
  if (aes_decrypt_cbc_256(key, NULL, 16, buffer) != -1) return 9;
  /* Bad padding: the first block of that ciphertext alone decrypts to text, whose last byte
   * ('e', 101) is no padding length of a 16-byte block. */
  size = aes_encrypt_cbc_256(key, (const uint8_t *)text, length, buffer);
  if (size != (int32_t)sizeof buffer) return 10;
  if (aes_decrypt_cbc_256(key, buffer, 16, buffer) != -2) return 11;
  /* And the macros name those numbers. */
  if (AES_CBC_256_ERR_INVALID != -1 || AES_CBC_256_ERR_PADDING != -2) return 12;
  if (AES_CBC_256_MAX_PLAINTEXT_LENGTH != 2147483631) return 13;
  if (AES_CBC_256_KEY_SIZE != 32 || AES_CBC_256_BLOCK_SIZE != 16) return 14;
  return 0;
}
