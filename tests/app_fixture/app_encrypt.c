/* The app's call: encrypts TEXT under the 32-byte key KEY_HEX with the library it built, and
 * prints the ciphertext in hex.
 *   app_encrypt KEY_HEX TEXT */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aes_cbc_256.h"

int main(int argc, char **argv) {
  uint8_t key[AES_CBC_256_KEY_SIZE];
  if (argc != 3 || strlen(argv[1]) != 2 * sizeof key) {
    fprintf(stderr, "usage: app_encrypt KEY_HEX(64 digits) TEXT\n");
    return 2;
  }
  for (size_t i = 0; i < sizeof key; i++) {
    unsigned byte;
    if (sscanf(argv[1] + 2 * i, "%2x", &byte) != 1) return 2;
    key[i] = (uint8_t)byte;
  }
  const int32_t length = (int32_t)strlen(argv[2]);
  const int32_t size = aes_encrypt_cbc_256(NULL, NULL, length, NULL);
  uint8_t *out = malloc((size_t)size);
  if (out == NULL ||
      aes_encrypt_cbc_256(key, (const uint8_t *)argv[2], length, out) != size) {
    fprintf(stderr, "app_encrypt: encryption failed\n");
    return 1;
  }
  for (int32_t i = 0; i < size; i++) printf("%02x", out[i]);
  printf("\n");
  free(out);
  return 0;
}
