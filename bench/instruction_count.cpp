// Calls one exported routine a given number of times, after one warm-up call, for counting the
// instructions that a call executes under an emulator: the count of a run with N calls minus
// that of a run with none, divided by N (scripts/count_instructions.sh).
//   instruction_count encrypt|decrypt BYTES CALLS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "aes_cbc_256.h"

int main(int argc, char** argv) {
  const bool valid = argc == 4 && (strcmp(argv[1], "encrypt") == 0 || strcmp(argv[1], "decrypt") == 0);
  if (!valid) {
    fprintf(stderr, "usage: instruction_count encrypt|decrypt BYTES CALLS\n");
    return 2;
  }
  const bool encrypt = strcmp(argv[1], "encrypt") == 0;
  const int32_t length = atoi(argv[2]);
  const long calls = atol(argv[3]);

  uint8_t key[AES_CBC_256_KEY_SIZE];
  for (size_t i = 0; i < sizeof key; ++i) key[i] = static_cast<uint8_t>(i * 11 + 3);
  // One byte more, so that even the empty text has a non-null pointer (null is the size query).
  std::vector<uint8_t> text(static_cast<size_t>(length) + 1, 'a');
  const int32_t size = aes_encrypt_cbc_256(nullptr, nullptr, length, nullptr);
  if (size < 0) return 2;
  std::vector<uint8_t> ciphertext(static_cast<size_t>(size));
  std::vector<uint8_t> decrypted(static_cast<size_t>(size));
  if (aes_encrypt_cbc_256(key, text.data(), length, ciphertext.data()) != size) return 1;

  for (long i = 0; i < calls + 1; ++i) {  // the first call is the warm-up
    const int32_t result =
        encrypt ? aes_encrypt_cbc_256(key, text.data(), length, ciphertext.data())
                : aes_decrypt_cbc_256(key, ciphertext.data(), size, decrypted.data());
    if (result != (encrypt ? size : length)) return 1;
  }
  return 0;
}
