// Decryption of arbitrary bytes under an arbitrary key, with lengths that may be refused.
// Input: 32 key bytes, 4 bytes of length, the ciphertext.
#include <cstdint>
#include <cstring>
#include <vector>

#include "aes_cbc_256.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t length;
  const size_t header = AES_CBC_256_KEY_SIZE + sizeof length;
  if (size < header) return 0;
  const uint8_t* key = data;
  memcpy(&length, data + AES_CBC_256_KEY_SIZE, sizeof length);
  const std::vector<uint8_t> input(data + header, data + size);
  const auto available = static_cast<int32_t>(input.size());
  if (length > available) length = available;  // the caller's buffers hold length bytes

  std::vector<uint8_t> output(input.size() + 1, 0xAA);
  const int32_t result = aes_decrypt_cbc_256(key, input.data(), length, output.data());
  const bool whole_blocks = length > 0 && length % AES_CBC_256_BLOCK_SIZE == 0;
  if (!whole_blocks) {
    if (result != AES_CBC_256_ERR_INVALID) __builtin_trap();
  } else if (result >= 0) {
    const int32_t padding = length - result;
    if (padding < 1 || padding > 255 || output[static_cast<size_t>(result)] != 0) __builtin_trap();
    for (int32_t i = result + 1; i < length; ++i) {
      if (output[static_cast<size_t>(i)] != padding) __builtin_trap();
    }
  } else if (result != AES_CBC_256_ERR_PADDING) {
    __builtin_trap();
  }
  if (output[input.size()] != 0xAA) __builtin_trap();  // nothing written past length
  return 0;
}
