// Texts and their Base64 ciphertexts under one key block, as the app stores them: a text is
// encrypted as the Java string's modified UTF-8 (what nativeEncrypt encrypts), and decrypted data,
// the app's or standard UTF-8 from other programs, comes back as standard UTF-8. Nothing is cut
// short or replaced: what cannot be given back whole is refused with the reason.
#ifndef TAVO_TOOL_TEXT_CIPHER_H
#define TAVO_TOOL_TEXT_CIPHER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <aes_cbc_256.h>

#include "buffer.h"
#include "heap_bytes.h"
#include "key_block.h"

namespace tavo {

// The longest text, in modified UTF-8, whose ciphertext the codec makes.
constexpr size_t kLargestText = AES_CBC_256_MAX_PLAINTEXT_LENGTH;
// The ciphertext of the longest text.
constexpr size_t kLargestCiphertext = kLargestText / AES_CBC_256_BLOCK_SIZE * AES_CBC_256_BLOCK_SIZE
                                      + AES_CBC_256_BLOCK_SIZE;
// The longest Base64 of it, on one line (line breaks come on top).
constexpr size_t kLargestBase64 = (kLargestCiphertext + 2) / 3 * 4;
// The most input that it can be wrapped into lines: a CRLF after every 64 characters, the
// narrowest lines of the usual writers (openssl base64 and PEM write 64, base64 and MIME 76), and
// after the last.
constexpr size_t kLargestWrappedBase64 = kLargestBase64 + 2 * ((kLargestBase64 + 63) / 64);

class TextCipher {
 public:
  explicit TextCipher(const KeyBlock& key) { memcpy(key_.data(), key.data(), key_.size()); }

  // The Base64 ciphertext of the UTF-8 text[0, length), which a zero byte must follow (no part
  // of it); valid until the next call. Null, with the reason in why, when it is not UTF-8, too
  // long, or memory runs out.
  const HeapBytes* encrypt(const uint8_t* text, size_t length, std::string& why);
  // The UTF-8 text of the Base64 ciphertext[0, length) (line breaks allowed), followed by a zero
  // byte; valid until the next call. Null, with the reason in why, when it is not Base64 or
  // cannot be decrypted to a whole UTF-8 text.
  const HeapBytes* decrypt(const uint8_t* base64, size_t length, std::string& why);

  // The ciphertext that the Base64 base64[0, length) stands for, in ciphertext; false with why.
  static bool ciphertext_of(const uint8_t* base64, size_t length, HeapBytes& ciphertext,
                            size_t& size, std::string& why);

  const KeyBlock& key() const { return key_; }

 private:
  bool made_under_another_iv(size_t size, size_t offset, size_t plaintext_length) const;

  KeyBlock key_;
  Buffer ciphertext_{Buffer::Contents::kPublic};
  Buffer plaintext_{Buffer::Contents::kSecret};
  HeapBytes result_;
};

}  // namespace tavo

#endif  // TAVO_TOOL_TEXT_CIPHER_H
