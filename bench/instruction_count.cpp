// Calls one of the exported routines, or the same work done by bare Mbed TLS, a given number of
// times after one warm-up call, for counting the instructions that a call executes: the count
// of a run with N calls minus that of a run with none, divided by N (count_instructions.py).
// Before that it checks that both variants give the same results on the same data.
//   instruction_count ours|bare encrypt|decrypt BYTES CALLS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "aes_cbc_256.h"
#include "bare_mbedtls.h"

namespace {

using Routine = int32_t (*)(const uint8_t* key, const uint8_t* input, int32_t length, uint8_t* output);

struct Variant {
  const char* name;
  Routine encrypt;
  Routine decrypt;
};
constexpr Variant kVariants[] = {{"ours", aes_encrypt_cbc_256, aes_decrypt_cbc_256},
                                 {"bare", bench::bare_encrypt, bench::bare_decrypt}};

}  // namespace

int main(int argc, char** argv) {
  const Variant* variant = nullptr;
  for (const Variant& candidate : kVariants) {
    if (argc == 5 && strcmp(argv[1], candidate.name) == 0) variant = &candidate;
  }
  const bool encrypt = argc == 5 && strcmp(argv[2], "encrypt") == 0;
  if (variant == nullptr || (!encrypt && strcmp(argv[2], "decrypt") != 0)) {
    fprintf(stderr, "usage: instruction_count ours|bare encrypt|decrypt BYTES CALLS\n");
    return 2;
  }
  const int32_t length = atoi(argv[3]);
  const long calls = atol(argv[4]);

  uint8_t key[AES_CBC_256_KEY_SIZE];
  for (size_t i = 0; i < sizeof key; ++i) key[i] = static_cast<uint8_t>(i * 11 + 3);
  // One byte more, so that even the empty text has a non-null pointer (null is the size query).
  std::vector<uint8_t> text(static_cast<size_t>(length) + 1, 'a');
  const int32_t size = aes_encrypt_cbc_256(nullptr, nullptr, length, nullptr);
  if (size < 0) return 2;
  std::vector<uint8_t> ciphertext(static_cast<size_t>(size));
  std::vector<uint8_t> decrypted(static_cast<size_t>(size));

  // Both variants must do the same work: the same ciphertext, the same plaintext back.
  std::vector<uint8_t> bare_ciphertext(ciphertext.size());
  std::vector<uint8_t> bare_decrypted(decrypted.size());
  if (aes_encrypt_cbc_256(key, text.data(), length, ciphertext.data()) != size ||
      bench::bare_encrypt(key, text.data(), length, bare_ciphertext.data()) != size ||
      ciphertext != bare_ciphertext ||
      aes_decrypt_cbc_256(key, ciphertext.data(), size, decrypted.data()) != length ||
      bench::bare_decrypt(key, ciphertext.data(), size, bare_decrypted.data()) != length ||
      decrypted != bare_decrypted || memcmp(decrypted.data(), text.data(), static_cast<size_t>(length)) != 0) {
    fprintf(stderr, "instruction_count: ours and bare Mbed TLS disagree at %d bytes\n", length);
    return 1;
  }

  const Routine routine = encrypt ? variant->encrypt : variant->decrypt;
  const uint8_t* const input = encrypt ? text.data() : ciphertext.data();
  uint8_t* const output = encrypt ? ciphertext.data() : decrypted.data();
  const int32_t input_length = encrypt ? length : size;
  const int32_t expected = encrypt ? size : length;
  for (long i = 0; i < calls + 1; ++i) {  // the first call is the warm-up
    if (routine(key, input, input_length, output) != expected) return 1;
  }
  return 0;
}
