/* Only compiled, never linked: a caller that drops the result of the routine DROPPED, which the
 * header makes the compiler warn about. */
#include "aes_cbc_256.h"

void drop_result(const uint8_t *key, const uint8_t *input, uint8_t *output);

void drop_result(const uint8_t *key, const uint8_t *input, uint8_t *output) {
  DROPPED(key, input, AES_CBC_256_BLOCK_SIZE, output);
}
