/* A C caller of the public header, built as C99 with every warning an error: the header serves
 * C callers as it is. Exits non-zero where a call does not give what the header promises. */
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
  return 0;
}
