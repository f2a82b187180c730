// recover-iv: the IV that stored data was made under, from records whose texts are known, and
// what vouches for it. The IV touches only the first block, so one known text's ciphertext
// cannot refute a wrong byte among the text's first 16: a second known text of another record
// can, and so can a further record of the same data, which must decrypt under the IV, but only
// where its padding lies in its first block: a wrong byte among its text's first 16 changes that
// text, which may well stay text.
#ifndef TAVO_TOOL_RECOVER_IV_H
#define TAVO_TOOL_RECOVER_IV_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <aes_cbc_256.h>

#include "key_block.h"
#include "record_cipher.h"

namespace tavo {

class IvRecovery {
 public:
  explicit IvRecovery(const KeyBlock& key);

  // A known text, the bytes that were encrypted (source names them in messages), and the Base64
  // of its ciphertext: the first gives the IV, the first block's decryption XOR the text's first
  // block, checked by encrypting the whole text again under it; a later one must give the same
  // IV, which checks it unless its ciphertext begins as the first's (the same record again).
  // False with why.
  bool add_known_text(const uint8_t* text, size_t text_length, const std::string& source,
                      const uint8_t* base64, size_t length, std::string& why);
  // A further record of the same data, in Base64: it must decrypt under the IV found (its
  // padding right, its text whole and well formed). False with why.
  bool check_record(const uint8_t* base64, size_t length, std::string& why);

  // The IV found, after a known text.
  const uint8_t* iv() const { return iv_; }
  // What vouches for the IV, and which of its bytes rest on the known text alone, for the note
  // beside it.
  std::string checked() const;

 private:
  static constexpr size_t kBlock = AES_CBC_256_BLOCK_SIZE;

  KeyBlock key_;
  uint8_t iv_[kBlock] = {};
  // The further records decrypt under iv_, which the first known text fills.
  RecordCipher records_;
  uint8_t first_ciphertext_block_[kBlock] = {};
  size_t known_texts_ = 0;
  bool second_text_checks_ = false;
  // The IV's first bytes that the first known text's own padding does not fix: those of its text.
  size_t text_bytes_in_first_block_ = kBlock;
  size_t further_records_ = 0;
  size_t shortest_record_ = kBlock;
  bool one_block_ = false;
};

}  // namespace tavo

#endif  // TAVO_TOOL_RECOVER_IV_H
