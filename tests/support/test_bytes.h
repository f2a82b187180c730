// Byte helpers shared by the tests: hex decoding, deterministic random bytes, OpenSSL's
// AES-256 as the independent reference.
#ifndef TAVO_TESTS_TEST_BYTES_H
#define TAVO_TESTS_TEST_BYTES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "aes_cbc_256.h"

namespace tavo::test {

using Bytes = std::vector<uint8_t>;

inline Bytes from_hex(const std::string& hex) {
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length");
  Bytes bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  }
  return bytes;
}

inline Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A null input asks the codec for the size only, so empty inputs need a real pointer.
inline const uint8_t* input_pointer(const Bytes& bytes) {
  static const uint8_t empty = 0;
  return bytes.empty() ? &empty : bytes.data();
}

// The key block the bridge makes of a key string: its first 32 bytes, zero-filled.
inline Bytes key_block(const std::string& key) {
  const size_t used = std::min<size_t>(key.size(), AES_CBC_256_KEY_SIZE);
  Bytes block(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(used));
  block.resize(AES_CBC_256_KEY_SIZE);
  return block;
}

inline Bytes random_bytes(std::mt19937& rng, size_t size) {
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(byte(rng));
  return bytes;
}

// AES-256 by OpenSSL, in either direction; padded = false runs over whole blocks as they are.
inline Bytes openssl_aes_256(const EVP_CIPHER* cipher, bool encrypt, const Bytes& key,
                             const uint8_t* iv, const Bytes& input, bool padded) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(input.size() + AES_CBC_256_BLOCK_SIZE);
  int written = 0;
  int final_written = 0;
  const bool ok =
      EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv, encrypt ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, padded ? 1 : 0) == 1 &&
      EVP_CipherUpdate(ctx, out.data(), &written, input.data(), static_cast<int>(input.size())) ==
          1 &&
      EVP_CipherFinal_ex(ctx, out.data() + written, &final_written) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("OpenSSL AES-256 failed");
  out.resize(static_cast<size_t>(written + final_written));
  return out;
}

// AES-256-CBC encryption by OpenSSL, with PKCS#7 padding or (padded = false) over whole
// blocks as they are, which makes ciphertext that decrypts to any chosen bytes.
inline Bytes openssl_cbc_encrypt(const Bytes& key, const uint8_t* iv, const Bytes& plaintext,
                                 bool padded = true) {
  return openssl_aes_256(EVP_aes_256_cbc(), true, key, iv, plaintext, padded);
}

// AES-256-CBC decryption by OpenSSL of whole blocks, padding left in place and unchecked.
inline Bytes openssl_cbc_decrypt_unpadded(const Bytes& key, const uint8_t* iv,
                                          const Bytes& ciphertext) {
  return openssl_aes_256(EVP_aes_256_cbc(), false, key, iv, ciphertext, /*padded=*/false);
}

// The AES-256 block cipher alone (ECB) by OpenSSL, on whole blocks.
inline Bytes openssl_ecb_encrypt(const Bytes& key, const Bytes& blocks) {
  return openssl_aes_256(EVP_aes_256_ecb(), true, key, nullptr, blocks, /*padded=*/false);
}

// Base64 by OpenSSL, on one line.
inline std::string base64_of(const Bytes& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(length));
  return out;
}

// Text in lines of width characters, each ending in line_break, the last too.
inline std::string wrapped(const std::string& text, size_t width, const std::string& line_break) {
  std::string out;
  for (size_t i = 0; i < text.size(); i += width) out += text.substr(i, width) + line_break;
  return out;
}

}  // namespace tavo::test

#endif  // TAVO_TESTS_TEST_BYTES_H
