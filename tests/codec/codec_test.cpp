#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aes_cbc_256.h"
#include "fixed_iv.h"
#include "padded_cbc.h"
#include "../support/allocation_hooks.h"
#include "../support/test_bytes.h"

namespace tavo::test {
namespace {

const Bytes kKey = from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

Bytes encrypt(const Bytes& key, const Bytes& plaintext) {
  Bytes out(static_cast<size_t>(
      aes_encrypt_cbc_256(nullptr, nullptr, static_cast<int32_t>(plaintext.size()), nullptr)));
  EXPECT_EQ(aes_encrypt_cbc_256(key.data(), input_pointer(plaintext),
                                static_cast<int32_t>(plaintext.size()), out.data()),
            static_cast<int32_t>(out.size()));
  return out;
}

// Bytes that differ from block to block.
Bytes patterned(size_t length) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// NIST SP 800-38A F.2.5 / F.2.6: the padded output starts with the published ciphertext.
TEST(PaddedCbcCore, MatchesNistKnownAnswer) {
  const Bytes key = from_hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const Bytes iv = from_hex("000102030405060708090a0b0c0d0e0f");
  const Bytes plaintext = from_hex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const Bytes expected = from_hex(
      "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
      "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");

  Bytes ciphertext(80);
  ASSERT_EQ(padded_cbc_encrypt(key.data(), iv.data(), plaintext.data(), 64, ciphertext.data()), 80);
  EXPECT_EQ(Bytes(ciphertext.begin(), ciphertext.begin() + 64), expected);

  Bytes decrypted(80, 0xAA);
  ASSERT_EQ(padded_cbc_decrypt(key.data(), iv.data(), ciphertext.data(), 80, decrypted.data()), 64);
  EXPECT_EQ(Bytes(decrypted.begin(), decrypted.begin() + 64), plaintext);
  EXPECT_EQ(decrypted[64], 0);
}

TEST(SizeQuery, GivesNextMultipleOf16AndTouchesNothing) {
  const struct { int32_t length; int32_t size; } cases[] = {
      {0, 16}, {1, 16}, {15, 16}, {16, 32}, {31, 32}, {32, 48},
      // The longest plaintext: its ciphertext is the largest multiple of 16 an int32_t holds.
      {AES_CBC_256_MAX_PLAINTEXT_LENGTH, INT32_MAX / 16 * 16},
  };
  for (const auto& c : cases) {
    uint8_t output[4] = {1, 2, 3, 4};
    EXPECT_EQ(aes_encrypt_cbc_256(nullptr, nullptr, c.length, output), c.size) << c.length;
    EXPECT_EQ(output[0], 1);
  }
}

TEST(SizeQuery, RefusesNegativeLengthsAndLengthsAboveTheLongest) {
  for (const int32_t length :
       {-1, -16, INT32_MIN, AES_CBC_256_MAX_PLAINTEXT_LENGTH + 1, INT32_MAX - 1, INT32_MAX}) {
    EXPECT_EQ(aes_encrypt_cbc_256(nullptr, nullptr, length, nullptr), AES_CBC_256_ERR_INVALID)
        << length;
    EXPECT_EQ(aes_encrypt_cbc_256(kKey.data(), kKey.data(), length, nullptr),
              AES_CBC_256_ERR_INVALID)
        << length;
  }
}

TEST(Encrypt, EmptyTextIsOneBlockOfPaddingAndDecryptsToEmptyTerminatedText) {
  const Bytes ciphertext = encrypt(kKey, {});
  EXPECT_EQ(ciphertext, openssl_cbc_encrypt(kKey, kFixedIv, Bytes(16, 16), /*padded=*/false));

  Bytes decrypted(16, 0xAA);
  EXPECT_EQ(aes_decrypt_cbc_256(kKey.data(), ciphertext.data(), 16, decrypted.data()), 0);
  EXPECT_EQ(decrypted[0], 0);
}

TEST(Encrypt, IsDeterministicAndChainsFromTheFixedIv) {
  const Bytes text = patterned(40);
  const Bytes first = encrypt(kKey, text);
  EXPECT_EQ(encrypt(kKey, text), first);

  // Each ciphertext block is AES-256 (OpenSSL's, alone) of its padded text block XOR the
  // ciphertext block before it, the first one XOR the fixed IV.
  Bytes padded = text;
  padded.resize(48, 8);
  Bytes previous(kFixedIv, kFixedIv + AES_CBC_256_BLOCK_SIZE);
  for (size_t at = 0; at < padded.size(); at += AES_CBC_256_BLOCK_SIZE) {
    Bytes chained(AES_CBC_256_BLOCK_SIZE);
    for (size_t i = 0; i < chained.size(); ++i) chained[i] = padded[at + i] ^ previous[i];
    previous.assign(first.begin() + static_cast<ptrdiff_t>(at),
                    first.begin() + static_cast<ptrdiff_t>(at + AES_CBC_256_BLOCK_SIZE));
    EXPECT_EQ(previous, openssl_ecb_encrypt(kKey, chained)) << "block at " << at;
  }

  // So texts that share their first block share their first ciphertext block, and no more.
  Bytes other = text;
  other[20] ^= 1;
  const Bytes second = encrypt(kKey, other);
  EXPECT_TRUE(std::equal(first.begin(), first.begin() + 16, second.begin()));
  EXPECT_FALSE(std::equal(first.begin() + 16, first.begin() + 32, second.begin() + 16));
}

// Every placement of the output against the input gives the ciphertext of separate buffers:
// apart, in place, and overlapping with the output ahead of or behind the input. Both lie in
// one arena, so that the sanitizers see any access outside it; the arena's bytes outside the
// output must keep their values.
TEST(Encrypt, AnyPlacementOfTheOutputGivesTheSameCiphertext) {
  constexpr ptrdiff_t kReach = 48;
  std::string failures;
  for (const size_t length : {0u, 1u, 5u, 15u, 16u, 17u, 31u, 32u, 33u, 37u, 48u, 64u, 100u, 255u,
                              1000u, 4099u}) {
    const Bytes text = patterned(length);
    const Bytes expected = encrypt(kKey, text);
    const auto size = static_cast<ptrdiff_t>(expected.size());
    Bytes text_in_arena(static_cast<size_t>(2 * kReach + size), 0xEE);
    for (size_t i = 0; i < length; ++i) text_in_arena[kReach + i] = text[i];
    for (ptrdiff_t offset = -kReach; offset <= kReach; ++offset) {
      Bytes arena = text_in_arena;
      Bytes wanted = text_in_arena;
      std::copy(expected.begin(), expected.end(), wanted.begin() + kReach + offset);
      const int32_t result = aes_encrypt_cbc_256(kKey.data(), arena.data() + kReach,
                                                 static_cast<int32_t>(length),
                                                 arena.data() + kReach + offset);
      if (result != size || arena != wanted) {
        failures += " (length " + std::to_string(length) + ", output at input " +
                    (offset > 0 ? "+" : "") + std::to_string(offset) + ")";
      }
    }
  }
  EXPECT_TRUE(failures.empty()) << "wrong ciphertext at" << failures;
}

TEST(Encrypt, RefusesMissingKeyOrOutput) {
  const Bytes text(5, 'x');
  uint8_t output[16] = {};
  EXPECT_EQ(aes_encrypt_cbc_256(nullptr, text.data(), 5, output), AES_CBC_256_ERR_INVALID);
  EXPECT_EQ(aes_encrypt_cbc_256(kKey.data(), text.data(), 5, nullptr), AES_CBC_256_ERR_INVALID);
  EXPECT_EQ(Bytes(output, output + 16), Bytes(16, 0));
}

// Ciphertext that decrypts, under kKey and the fixed IV, to exactly these bytes.
Bytes ciphertext_of_raw(const Bytes& decrypted) {
  return openssl_cbc_encrypt(kKey, kFixedIv, decrypted, /*padded=*/false);
}

Bytes with_tail(size_t size, const Bytes& tail) {
  Bytes bytes(size, 'p');
  std::copy(tail.begin(), tail.end(), bytes.end() - static_cast<std::ptrdiff_t>(tail.size()));
  return bytes;
}

TEST(Decrypt, AcceptsAnyPaddingLengthWhoseBytesAllHoldIt) {
  const struct { Bytes decrypted; int32_t length; } cases[] = {
      {with_tail(16, {1}), 15},
      {with_tail(16, Bytes(16, 16)), 0},
      {with_tail(32, Bytes(5, 5)), 27},
      {with_tail(48, Bytes(32, 32)), 16},  // longer than a block
      {Bytes(48, 48), 0},                  // the whole text is padding
  };
  for (const auto& c : cases) {
    const Bytes ciphertext = ciphertext_of_raw(c.decrypted);
    Bytes output(ciphertext.size(), 0xAA);
    ASSERT_EQ(aes_decrypt_cbc_256(kKey.data(), ciphertext.data(),
                                  static_cast<int32_t>(ciphertext.size()), output.data()),
              c.length);
    EXPECT_TRUE(std::equal(output.begin(), output.begin() + c.length, c.decrypted.begin()));
    EXPECT_EQ(output[static_cast<size_t>(c.length)], 0);
  }
}

TEST(Decrypt, BadPaddingGivesMinus2AndLeavesAllDecryptedBytes) {
  const Bytes cases[] = {
      with_tail(16, {0}),                  // padding length 0
      with_tail(16, {17}),                 // longer than the data
      with_tail(32, {4, 5, 5, 5, 5}),      // one of the four before the last 5 differs
      with_tail(32, {5, 5, 5, 6, 5}),
      with_tail(48, {31, 32}),             // a long padding with one wrong byte
      with_tail(16, {0xFF}),
  };
  for (const Bytes& decrypted : cases) {
    const Bytes ciphertext = ciphertext_of_raw(decrypted);
    Bytes output(ciphertext.size(), 0xAA);
    EXPECT_EQ(aes_decrypt_cbc_256(kKey.data(), ciphertext.data(),
                                  static_cast<int32_t>(ciphertext.size()), output.data()),
              AES_CBC_256_ERR_PADDING);
    EXPECT_EQ(output, decrypted);
  }
}

// In place, decryption writes what it writes into a separate output: the plaintext and its
// terminator over the ciphertext, or on bad padding all the decrypted bytes.
TEST(Decrypt, InPlaceWritesWhatASeparateOutputGets) {
  struct Case { Bytes ciphertext; int32_t result; };
  std::vector<Case> cases;
  for (const size_t length : {0u, 1u, 15u, 16u, 17u, 100u, 4099u}) {
    cases.push_back({encrypt(kKey, patterned(length)), static_cast<int32_t>(length)});
  }
  cases.push_back({ciphertext_of_raw(with_tail(32, {0})), AES_CBC_256_ERR_PADDING});
  cases.push_back({ciphertext_of_raw(with_tail(48, {31, 32})), AES_CBC_256_ERR_PADDING});
  for (const Case& c : cases) {
    const auto length = static_cast<int32_t>(c.ciphertext.size());
    Bytes separate(c.ciphertext.size(), 0xAA);
    ASSERT_EQ(aes_decrypt_cbc_256(kKey.data(), c.ciphertext.data(), length, separate.data()),
              c.result);
    Bytes buffer = c.ciphertext;
    EXPECT_EQ(aes_decrypt_cbc_256(kKey.data(), buffer.data(), length, buffer.data()), c.result)
        << "ciphertext of " << length << " bytes";
    EXPECT_EQ(buffer, separate) << "ciphertext of " << length << " bytes";
  }
}

TEST(Decrypt, RefusesBadArgumentsBeforeWritingAnything) {
  const Bytes ciphertext = encrypt(kKey, Bytes(40, 'z'));  // 48 bytes
  const struct { const uint8_t* key; const uint8_t* input; int32_t length; bool output; } cases[] = {
      {kKey.data(), nullptr, 48, true},
      {kKey.data(), ciphertext.data(), 48, false},
      {nullptr, ciphertext.data(), 48, true},
      {kKey.data(), ciphertext.data(), 0, true},
      {kKey.data(), ciphertext.data(), -16, true},
      {kKey.data(), ciphertext.data(), INT32_MIN, true},
      {kKey.data(), ciphertext.data(), 15, true},
      {kKey.data(), ciphertext.data(), 17, true},
      {kKey.data(), ciphertext.data(), 47, true},
  };
  for (const auto& c : cases) {
    Bytes output(64, 0xAA);
    EXPECT_EQ(aes_decrypt_cbc_256(c.key, c.input, c.length, c.output ? output.data() : nullptr),
              AES_CBC_256_ERR_INVALID)
        << c.length;
    EXPECT_EQ(output, Bytes(64, 0xAA));
  }
}

// The codec takes no memory of its own, so no call of it can fail for want of memory.
TEST(Codec, AllocatesNothing) {
  const Bytes text(100, 't');
  Bytes ciphertext(112);
  Bytes decrypted(112);
  AllocationWatch allocations;
  ASSERT_EQ(aes_encrypt_cbc_256(kKey.data(), text.data(), 100, ciphertext.data()), 112);
  ASSERT_EQ(aes_decrypt_cbc_256(kKey.data(), ciphertext.data(), 112, decrypted.data()), 100);
  EXPECT_EQ(allocations.allocations(), 0);
}

}  // namespace
}  // namespace tavo::test
