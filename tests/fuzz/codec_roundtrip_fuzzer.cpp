// Encrypting then decrypting gives the input back, and the ciphertext is OpenSSL's.
// Input: 32 key bytes, then the plaintext.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "aes_cbc_256.h"
#include "fixed_iv.h"
#include "../support/test_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < AES_CBC_256_KEY_SIZE) return 0;
  const tavo::test::Bytes key(data, data + AES_CBC_256_KEY_SIZE);
  const tavo::test::Bytes plaintext(data + AES_CBC_256_KEY_SIZE, data + size);
  const auto length = static_cast<int32_t>(plaintext.size());

  const int32_t ciphertext_size = aes_encrypt_cbc_256(nullptr, nullptr, length, nullptr);
  if (ciphertext_size != (length / AES_CBC_256_BLOCK_SIZE + 1) * AES_CBC_256_BLOCK_SIZE) {
    __builtin_trap();
  }
  std::vector<uint8_t> ciphertext(static_cast<size_t>(ciphertext_size));
  if (aes_encrypt_cbc_256(key.data(), tavo::test::input_pointer(plaintext), length,
                          ciphertext.data()) != ciphertext_size) {
    __builtin_trap();
  }
  if (ciphertext != tavo::test::openssl_cbc_encrypt(key, tavo::kFixedIv, plaintext)) {
    __builtin_trap();
  }

  std::vector<uint8_t> decrypted(ciphertext.size());
  if (aes_decrypt_cbc_256(key.data(), ciphertext.data(), ciphertext_size, decrypted.data()) !=
      length) {
    __builtin_trap();
  }
  if (!std::equal(plaintext.begin(), plaintext.end(), decrypted.begin()) ||
      decrypted[plaintext.size()] != 0) {
    __builtin_trap();
  }
  return 0;
}
