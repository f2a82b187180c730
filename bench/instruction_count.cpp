// Calls one of the exported routines, or the same work done by bare Mbed TLS, a given number of
// times after one warm-up call, for counting the instructions that a call executes: the count
// of a run with N calls minus that of a run with none, divided by N (count_instructions.py).
// Before that it checks that both variants give the same results on the same data.
//   instruction_count ours|bare encrypt|decrypt BYTES CALLS
// Or the check that decrypted text is well-formed modified UTF-8 (to_modified_utf8), on a text of
// BYTES bytes, all of one width (ascii, two-byte or three-byte):
//   instruction_count text ascii|two-byte|three-byte BYTES CALLS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "aes_cbc_256.h"
#include "bare_mbedtls.h"
#include "heap_bytes.h"
#include "java_utf8.h"

namespace {

using Routine = int32_t (*)(const uint8_t* key, const uint8_t* input, int32_t length, uint8_t* output);

struct Variant {
  const char* name;
  Routine encrypt;
  Routine decrypt;
};
constexpr Variant kVariants[] = {{"ours", aes_encrypt_cbc_256, aes_decrypt_cbc_256},
                                 {"bare", bench::bare_encrypt, bench::bare_decrypt}};

// Characters of one width in UTF-8, taken in turn: letters of several scripts, the 3-byte ones
// with the lead E0 (Devanagari) among them.
struct Width {
  const char* name;
  const char* characters;
  size_t bytes;
};
constexpr Width kWidths[] = {{"ascii", "abcdefghijklmnopqrstuvwxyz", 1},
                             {"two-byte", "\xC3\xA9\xCE\xBB\xD0\xB6\xD7\xA9\xD8\xB3", 2},
                             {"three-byte", "\xE0\xA4\xB9\xE0\xB8\x81\xE4\xB8\xAD\xE3\x81\x95\xEA\xB9\x80", 3}};

int count_text_check(const char* width_name, size_t length, long calls) {
  const Width* width = nullptr;
  for (const Width& candidate : kWidths) {
    if (strcmp(width_name, candidate.name) == 0) width = &candidate;
  }
  if (width == nullptr || length % width->bytes != 0) {
    fprintf(stderr, "instruction_count: no text of %zu bytes of width %s\n", length, width_name);
    return 2;
  }
  // The buffer as decryption leaves it: the text, its zero byte, and the rest of the last block.
  const size_t size = length - length % AES_CBC_256_BLOCK_SIZE + AES_CBC_256_BLOCK_SIZE;
  std::optional<tavo::HeapBytes> text;
  text.emplace(tavo::HeapBytes::allocate(size, tavo::HeapBytes::Contents::kSecret));
  if (!*text) return 1;
  memset(text->data(), 0, size);
  const size_t cycle = strlen(width->characters);
  for (size_t i = 0; i < length; ++i) text->data()[i] = static_cast<uint8_t>(width->characters[i % cycle]);
  for (long i = 0; i < calls + 1; ++i) {  // the first call is the warm-up
    const uint8_t* const before = text->data();
    tavo::HeapBytes taken = std::move(*text);
    text.emplace(tavo::to_modified_utf8(std::move(taken)));
    // Well formed, without 4-byte sequences: the same buffer back.
    if (text->data() != before) {
      fprintf(stderr, "instruction_count: the %s text was not taken as it is\n", width->name);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "text") == 0) {
    return count_text_check(argv[2], static_cast<size_t>(atol(argv[3])), atol(argv[4]));
  }
  const Variant* variant = nullptr;
  for (const Variant& candidate : kVariants) {
    if (argc == 5 && strcmp(argv[1], candidate.name) == 0) variant = &candidate;
  }
  const bool encrypt = argc == 5 && strcmp(argv[2], "encrypt") == 0;
  if (variant == nullptr || (!encrypt && strcmp(argv[2], "decrypt") != 0)) {
    fprintf(stderr, "usage: instruction_count ours|bare encrypt|decrypt BYTES CALLS\n"
                    "       instruction_count text ascii|two-byte|three-byte BYTES CALLS\n");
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
