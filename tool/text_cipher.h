// Texts and their Base64 ciphertexts under one key block, as the app stores them: the record
// pipeline of the rules (the same words as the SQLite extension's), with the tool's own hint and
// its words for memory running out.
#ifndef TAVO_TOOL_TEXT_CIPHER_H
#define TAVO_TOOL_TEXT_CIPHER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "heap_bytes.h"
#include "key_block.h"
#include "record_cipher.h"

namespace tavo {

class TextCipher {
 public:
  explicit TextCipher(const KeyBlock& key) : records_(key) {}

  // The Base64 ciphertext of the UTF-8 text[0, length), which a zero byte must follow (no part
  // of it), on one line without a line break; valid until the next call. Null, with the reason
  // in why, when it is not UTF-8, too long, or memory runs out.
  const HeapBytes* encrypt(const uint8_t* text, size_t length, std::string& why);
  // The UTF-8 text of the Base64 ciphertext[0, length) (line breaks allowed), followed by a zero
  // byte; valid until the next call. Null, with the reason in why, when it is not Base64 or
  // cannot be decrypted to a whole UTF-8 text.
  const HeapBytes* decrypt(const uint8_t* base64, size_t length, std::string& why);

 private:
  RecordCipher records_;
};

}  // namespace tavo

#endif  // TAVO_TOOL_TEXT_CIPHER_H
