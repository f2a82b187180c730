// Records as the app stores them, under one key block: a text encrypted as nativeEncrypt
// encrypts the Java string (its modified UTF-8), and a ciphertext, the app's or other programs',
// decrypted to the standard UTF-8 text the app reads, or refused with the reason. The one place
// for the words of every failure, so that tavo-crypt and the SQLite extension say the same of the
// same record; each adds only its own hint, by the failure's kind.
#ifndef TAVO_RULES_RECORD_CIPHER_H
#define TAVO_RULES_RECORD_CIPHER_H

#include <cstddef>
#include <cstdint>

#include <aes_cbc_256.h>

#include "heap_bytes.h"
#include "key_block.h"
#include "message.h"

namespace tavo {

// The longest text, in modified UTF-8, whose ciphertext the codec makes.
constexpr size_t kLargestText = AES_CBC_256_MAX_PLAINTEXT_LENGTH;
// The ciphertext of the longest text.
constexpr size_t kLargestCiphertext =
    kLargestText / AES_CBC_256_BLOCK_SIZE * AES_CBC_256_BLOCK_SIZE + AES_CBC_256_BLOCK_SIZE;
// The longest Base64 of it, on one line (line breaks come on top).
constexpr size_t kLargestBase64 = (kLargestCiphertext + 2) / 3 * 4;
// The most input that it can be wrapped into lines: a CRLF after every 64 characters, the
// narrowest lines of the usual writers (openssl base64 and PEM write 64, base64 and MIME 76), and
// after the last.
constexpr size_t kLargestWrappedBase64 = kLargestBase64 + 2 * ((kLargestBase64 + 63) / 64);

// Why a record failed, for the hint a caller adds to the words.
enum class RecordFailure {
  kNone,
  kNoMemory,      // the words are only marked out of memory
  kForm,          // the text is not UTF-8 or too long; the data is not Base64 or not whole blocks
  kPadding,       // "wrong key or damaged data"
  kNotUtf8,       // the padding is right, the text is not UTF-8: another charset, rarely a key
  kZeroByte,      // the text holds a zero byte, where the app's text would end
  kFirstBlock,    // only the first 16 bytes are wrong: another IV, or damage or another charset there
  kUnpairedSurrogate,
};

// How a record's ciphertext is given.
enum class RecordForm { kBytes, kBase64 };

class RecordCipher {
 public:
  // Chained from iv (16 bytes, kept by pointer): the build's, or one that recover-iv checks.
  explicit RecordCipher(const KeyBlock& key, const uint8_t* iv);
  explicit RecordCipher(const KeyBlock& key);
  // Under the build's IV, its words placing faults in texts of that encoding: a UTF-16
  // database's Base64 and decrypted texts are given in its own terms.
  RecordCipher(const KeyBlock& key, TextEncoding texts);
  RecordCipher(const RecordCipher&) = delete;
  RecordCipher& operator=(const RecordCipher&) = delete;

  // The ciphertext of the UTF-8 text[0, length), which a zero byte must follow (no part of it):
  // its bytes, or with kBase64 its Base64 in lines of columns characters (0: one line, no line
  // break). Valid until the next call; null, with the words in why, on failure.
  const HeapBytes* encrypt(const uint8_t* text, size_t length, RecordForm form, size_t columns,
                           Message& why);

  // The UTF-8 text of the record data[0, size) (Base64 with line breaks allowed, or the bytes),
  // followed by a zero byte that is no part of it; valid until the next call. Null, with the
  // words in why, when it is not a ciphertext or does not decrypt to a whole UTF-8 text.
  const HeapBytes* decrypt(const uint8_t* data, size_t size, RecordForm form, Message& why);
  // The same as far as the padding check: the decrypted bytes, whatever they hold.
  const HeapBytes* decrypt_bytes(const uint8_t* data, size_t size, RecordForm form, Message& why);

  // What the last failure was.
  RecordFailure failure() const { return failure_; }
  // The length of the last decryption's bytes, padding taken off and before any conversion;
  // after a decryption that passed the padding check.
  size_t decrypted_length() const { return plaintext_.size(); }

  // The ciphertext that the Base64 base64[0, length) stands for, sized as a ciphertext (whole
  // blocks, not empty, at most kLargestCiphertext); an empty buffer, with why (placing a fault as
  // in a text of that encoding), for anything else.
  static HeapBytes ciphertext_of(const uint8_t* base64, size_t length, Message& why,
                                 TextEncoding encoding = TextEncoding::kUtf8);

 private:
  const HeapBytes* failed(RecordFailure failure);
  bool only_first_block_wrong(size_t offset) const;

  KeyBlock key_;
  const uint8_t* iv_;
  TextEncoding texts_ = TextEncoding::kUtf8;
  HeapBytes ciphertext_{HeapBytes::Contents::kPublic};
  HeapBytes plaintext_{HeapBytes::Contents::kSecret};
  HeapBytes result_;
  // The size of the ciphertext that plaintext_ holds the decryption of.
  size_t decrypted_from_ = 0;
  RecordFailure failure_ = RecordFailure::kNone;
};

}  // namespace tavo

#endif  // TAVO_RULES_RECORD_CIPHER_H
