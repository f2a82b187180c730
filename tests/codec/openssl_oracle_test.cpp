// Differential test: the codec against OpenSSL's AES-256-CBC with PKCS#7 padding under the
// configured IV, in both directions.
#include <gtest/gtest.h>

#include "aes_cbc_256.h"
#include "fixed_iv.h"
#include "../support/test_bytes.h"

namespace tavo::test {
namespace {

void expect_agrees_with_openssl(std::mt19937& rng, size_t length) {
  const Bytes key = random_bytes(rng, AES_CBC_256_KEY_SIZE);
  const Bytes plaintext = random_bytes(rng, length);
  const Bytes expected = openssl_cbc_encrypt(key, kFixedIv, plaintext);
  const auto size = static_cast<int32_t>(expected.size());
  ASSERT_EQ(aes_encrypt_cbc_256(nullptr, nullptr, static_cast<int32_t>(length), nullptr), size);

  Bytes ciphertext(expected.size());
  ASSERT_EQ(aes_encrypt_cbc_256(key.data(), input_pointer(plaintext), static_cast<int32_t>(length),
                                ciphertext.data()),
            size);
  ASSERT_EQ(ciphertext, expected) << "length " << length;

  Bytes decrypted(expected.size(), 0xAA);
  ASSERT_EQ(aes_decrypt_cbc_256(key.data(), expected.data(), size, decrypted.data()),
            static_cast<int32_t>(length));
  ASSERT_TRUE(std::equal(plaintext.begin(), plaintext.end(), decrypted.begin()))
      << "length " << length;
  ASSERT_EQ(decrypted[length], 0);
}

TEST(OpenSslOracle, AgreesOnEveryShortLength) {
  std::mt19937 rng(20261220);
  for (int round = 0; round < 8; ++round) {
    for (size_t length = 0; length <= 300; ++length) expect_agrees_with_openssl(rng, length);
  }
}

TEST(OpenSslOracle, AgreesOnLargeInputs) {
  std::mt19937 rng(7);
  for (const size_t length : {4095u, 4096u, 65536u + 7u, 1u << 20}) {
    expect_agrees_with_openssl(rng, length);
  }
}

}  // namespace
}  // namespace tavo::test
