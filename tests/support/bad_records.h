// Records that do not decrypt to a text, made with OpenSSL, and the whole of the words the record
// pipeline gives for each: one table for tavo-crypt's tests and the SQLite extension's, which
// must show the same words for the same record. The another-IV judgement's edges are here: which
// texts are judged at all (two blocks or more, a 16-byte text too), where the first block ends
// (a fault at byte 16 is the rest's), and a character across byte 16.
#ifndef TAVO_TESTS_BAD_RECORDS_H
#define TAVO_TESTS_BAD_RECORDS_H

#include <string>
#include <vector>

#include "fixed_iv.h"
#include "test_bytes.h"

namespace tavo::test {

struct BadRecord {
  std::string name;
  Bytes ciphertext;
  std::string words;
  // Only the first 16 bytes are in doubt: the words give both readings, and a program adds its
  // own pointer to recovering the IV.
  bool first_block;
};

// Under the key block key.
inline std::vector<BadRecord> bad_records(const Bytes& key) {
  // Another IV, which turns each byte of the first block into one with its top bit flipped.
  uint8_t other_iv[16];
  for (size_t i = 0; i < 16; ++i) other_iv[i] = static_cast<uint8_t>(kFixedIv[i] ^ (0x80 | i));
  const std::string three_blocks = "A text of three blocks, made under another IV.";
  // Another IV under which the first block decrypts to a zero byte at offset 5, before any byte
  // that is not UTF-8.
  uint8_t zero_making_iv[16];
  for (size_t i = 0; i < 16; ++i) {
    zero_making_iv[i] = static_cast<uint8_t>(kFixedIv[i] ^ (i == 5 ? three_blocks[5] : (0x80 | i)));
  }
  const auto made = [&](const std::string& text, const uint8_t* iv = kFixedIv) {
    return openssl_cbc_encrypt(key, iv, bytes_of(text));
  };
  const std::string both_readings =
      ", and the padding and all after the first 16 bytes are right: the data was made under another "
      "IV than this build's, or its first 16 bytes are damaged or not UTF-8";
  const std::string not_utf8 = "the padding is right, but the decrypted data is not UTF-8: ";
  const std::string charset = " (a text in another charset, such as Latin-1; rarely, a wrong key)";
  return {
      {"a wrong key", openssl_cbc_encrypt(key_block("another key"), kFixedIv, bytes_of("text")),
       "wrong key or damaged data", false},
      // One block: the IV spoils the padding too, and nothing tells it from a wrong key.
      {"another IV, one block", made("short text", other_iv), "wrong key or damaged data", false},
      {"another IV", made(three_blocks, other_iv), "byte 0xC1 at byte offset 0 is not UTF-8" + both_readings, true},
      {"another IV, a zero byte in the first block", made(three_blocks, zero_making_iv),
       "a zero byte at byte offset 5 ends the text" + both_readings, true},
      {"another IV, a 16-byte text", made("sixteen bytes!!!", other_iv),
       "byte 0xF3 at byte offset 0 is not UTF-8" + both_readings, true},
      {"another IV, a character across byte 16 ends the text", made("fifteen bytes!!\xC3\xA9", other_iv),
       "byte 0xE6 at byte offset 0 is not UTF-8" + both_readings, true},
      {"another IV, a 4-byte character from byte 15", made("fifteen bytes!!\xF0\x9F\x98\x80 and more", other_iv),
       "byte 0xE6 at byte offset 0 is not UTF-8" + both_readings, true},
      // The manual's Latin-1 example, its only bad bytes in its first 16: either reading.
      {"Latin-1 in the first 16 bytes alone", made("Gr\xFC\xDF" "e aus K\xF6ln, bis bald"),
       "byte 0xFC at byte offset 2 is not UTF-8" + both_readings, true},
      {"Latin-1, one block", made("Gr\xFC\xDF" "e"), not_utf8 + "byte 0xFC at byte offset 2" + charset, false},
      // Padding that reaches into the first block is right there, which another IV would spoil.
      {"Latin-1, padding longer than a block",
       openssl_cbc_encrypt(key, kFixedIv, bytes_of("Gr\xFC\xDF" "e" + std::string(27, '\x1B')), /*padded=*/false),
       not_utf8 + "byte 0xFC at byte offset 2" + charset, false},
      {"Latin-1 beyond the first 16 bytes", made("Gr\xFC\xDF" "e aus dem sch\xF6nen K\xF6ln"),
       not_utf8 + "byte 0xFC at byte offset 2" + charset, false},
      {"a stray continuation byte at byte 16", made("sixteen bytes!!!\x80 and more"),
       not_utf8 + "byte 0x80 at byte offset 16" + charset, false},
      {"a zero byte at byte 16", made(std::string("sixteen bytes!!!\0 and more", 26)),
       "the decrypted data holds a zero byte at byte offset 16, where the library ends the text: what follows "
       "would be lost",
       false},
      {"a zero byte in the first block and in the rest", made(std::string("ab\0cd and more, past byte 16\0", 29)),
       "the decrypted data holds a zero byte at byte offset 2, where the library ends the text: what follows "
       "would be lost",
       false},
      {"an unpaired surrogate", made("ok \xED\xA0\x80"),
       "the text holds an unpaired surrogate U+D800 at index 3, which UTF-8 cannot represent", false},
  };
}

}  // namespace tavo::test

#endif  // TAVO_TESTS_BAD_RECORDS_H
