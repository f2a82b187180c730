// recover-iv: the IV that stored data was made under, from records whose texts are known, and
// what vouches for it. The IV touches only the first block, so one known text's ciphertext
// cannot refute a wrong byte among the text's first 16: a second known text, or further records
// of the same data that must decrypt under the IV, can.
#ifndef TAVO_TOOL_RECOVER_IV_H
#define TAVO_TOOL_RECOVER_IV_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <aes_cbc_256.h>

#include "key_block.h"

namespace tavo {

class IvRecovery {
 public:
  explicit IvRecovery(const KeyBlock& key);

  // A known text, the bytes that were encrypted (source names them in messages), and the Base64
  // of its ciphertext: the first gives the IV, the first block's decryption XOR the text's first
  // block, checked by encrypting the whole text again under it; a later one must give the same
  // IV. False with why.
  bool add_known_text(const uint8_t* text, size_t text_length, const std::string& source,
                      const uint8_t* base64, size_t length, std::string& why);
  // A further record of the same data, in Base64: it must decrypt under the IV found (its
  // padding right, its text whole and well formed). False with why.
  bool check_record(const uint8_t* base64, size_t length, std::string& why);

  // The IV found, after a known text.
  const uint8_t* iv() const { return iv_; }
  // What vouches for the IV, for the note beside it.
  std::string checked() const;

 private:
  KeyBlock key_;
  uint8_t iv_[AES_CBC_256_BLOCK_SIZE] = {};
  size_t known_texts_ = 0;
  size_t further_records_ = 0;
  bool one_block_ = false;
};

}  // namespace tavo

#endif  // TAVO_TOOL_RECOVER_IV_H
