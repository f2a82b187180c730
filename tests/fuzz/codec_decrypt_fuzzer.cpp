// Decryption of arbitrary bytes under an arbitrary key, with lengths that may be refused, into a
// separate output and in place. OpenSSL decrypts the same bytes with the padding left unchecked,
// and the padding rule applied to its last bytes says what the result must be: -1 for a length
// that is not whole blocks (nothing written), -2 exactly where the rule fails (all decrypted
// bytes written), else the plaintext length (plaintext and terminator written).
// Input: 32 key bytes, 4 bytes of length, the ciphertext.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "aes_cbc_256.h"
#include "fixed_iv.h"
#include "../support/test_bytes.h"

namespace {

using tavo::test::Bytes;

// The plaintext length of these decrypted bytes, or -2 unless their last byte P is 1 to their
// length and the last P bytes all equal P.
int32_t plaintext_length(const Bytes& decrypted) {
  const uint8_t padding = decrypted.back();
  if (padding == 0 || padding > decrypted.size()) return AES_CBC_256_ERR_PADDING;
  const bool all_padding = std::all_of(decrypted.end() - padding, decrypted.end(),
                                       [padding](uint8_t byte) { return byte == padding; });
  return all_padding ? static_cast<int32_t>(decrypted.size() - padding) : AES_CBC_256_ERR_PADDING;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t length;
  const size_t header = AES_CBC_256_KEY_SIZE + sizeof length;
  if (size < header) return 0;
  const Bytes key(data, data + AES_CBC_256_KEY_SIZE);
  memcpy(&length, data + AES_CBC_256_KEY_SIZE, sizeof length);
  const Bytes input(data + header, data + size);
  const auto available = static_cast<int32_t>(input.size());
  if (length > available) length = available;  // the caller's buffers hold length bytes

  // What the call must return and leave in an output of the input's size and one byte more.
  int32_t expected = AES_CBC_256_ERR_INVALID;
  Bytes expected_output(input.size() + 1, 0xAA);
  if (length > 0 && length % AES_CBC_256_BLOCK_SIZE == 0) {
    const Bytes decrypted = tavo::test::openssl_cbc_decrypt_unpadded(
        key, tavo::kFixedIv, Bytes(input.begin(), input.begin() + length));
    expected = plaintext_length(decrypted);
    std::copy(decrypted.begin(), decrypted.end(), expected_output.begin());
    if (expected >= 0) expected_output[static_cast<size_t>(expected)] = 0;
  }

  Bytes output(input.size() + 1, 0xAA);
  if (aes_decrypt_cbc_256(key.data(), input.data(), length, output.data()) != expected ||
      output != expected_output) {
    __builtin_trap();
  }

  // In place the same bytes stand over the ciphertext, and the rest of the buffer is untouched.
  Bytes in_place = input;
  Bytes expected_in_place = input;
  if (expected != AES_CBC_256_ERR_INVALID) {
    std::copy(expected_output.begin(), expected_output.begin() + length, expected_in_place.begin());
  }
  if (aes_decrypt_cbc_256(key.data(), in_place.data(), length, in_place.data()) != expected ||
      in_place != expected_in_place) {
    __builtin_trap();
  }
  return 0;
}
