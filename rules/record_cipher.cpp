#include "record_cipher.h"

#include <cstring>

#include "fixed_iv.h"
#include "java_utf8.h"
#include "padded_cbc.h"
#include "strict_base64.h"

namespace tavo {
namespace {

constexpr size_t kBlock = AES_CBC_256_BLOCK_SIZE;

// Whether size bytes can be a ciphertext; else false with why.
bool sized_as_ciphertext(size_t size, Message& why) {
  if (size == 0) {
    why.say("the data holds no ciphertext");
    return false;
  }
  if (size % kBlock != 0) {
    why.say("%zu byte%s, not a whole number of 16-byte blocks", size, size == 1 ? "" : "s");
    return false;
  }
  if (size > kLargestCiphertext) {
    why.say("the ciphertext is %zu bytes, more than the %zu of the longest text's", size,
            kLargestCiphertext);
    return false;
  }
  return true;
}

// Under another IV, CBC decryption gets the padding and every block but the first right: the
// first 16 bytes go wrong, and the rest, from the first character that starts at or after byte
// 16, reads as text. A text in another charset, or damage, in those 16 bytes alone looks the same.
void say_first_block_wrong(Message& why) {
  why.append(
      ", and the padding and all after the first 16 bytes are right: the data was made under "
      "another IV than this build's, or its first 16 bytes are damaged or not UTF-8");
}

}  // namespace

RecordCipher::RecordCipher(const KeyBlock& key, const uint8_t* iv) : iv_(iv) {
  memcpy(key_.data(), key.data(), key_.size());
}

RecordCipher::RecordCipher(const KeyBlock& key) : RecordCipher(key, kFixedIv) {}

RecordCipher::RecordCipher(const KeyBlock& key, TextEncoding texts) : RecordCipher(key, kFixedIv) {
  texts_ = texts;
}

const HeapBytes* RecordCipher::failed(RecordFailure failure) {
  failure_ = failure;
  return nullptr;
}

const HeapBytes* RecordCipher::encrypt(const uint8_t* text, size_t length, RecordForm form,
                                       size_t columns, Message& why) {
  failure_ = RecordFailure::kNone;
  TextConversion converted = modified_utf8_from_utf8(text, length);
  if (converted.status != TextConversion::Status::kOk) {
    say_text_problem(converted, why);
    return failed(why.is_no_memory() ? RecordFailure::kNoMemory : RecordFailure::kForm);
  }
  if (converted.length() > kLargestText) {
    why.say("too long: %zu bytes of modified UTF-8, more than the %zu that one ciphertext holds",
            converted.length(), kLargestText);
    return failed(RecordFailure::kForm);
  }
  const auto text_length = static_cast<int32_t>(converted.length());
  const int32_t size = padded_cbc_size(text_length);
  if (!ciphertext_.reserve(static_cast<size_t>(size))) {
    why.no_memory();
    return failed(RecordFailure::kNoMemory);
  }
  if (padded_cbc_encrypt(key_.data(), iv_, converted.text.data(), text_length, ciphertext_.data()) != size) {
    why.say("the codec could not encrypt it");
    return failed(RecordFailure::kForm);
  }
  ciphertext_.resize(static_cast<size_t>(size));
  if (form == RecordForm::kBytes) return &ciphertext_;
  result_ = encode_base64(ciphertext_.data(), ciphertext_.size(), columns);
  if (!result_) {
    why.no_memory();
    return failed(RecordFailure::kNoMemory);
  }
  return &result_;
}

HeapBytes RecordCipher::ciphertext_of(const uint8_t* base64, size_t length, Message& why,
                                      TextEncoding encoding) {
  Base64Problem problem;
  size_t size = 0;
  HeapBytes ciphertext = decode_strict_base64(base64, length, size, problem);
  if (!ciphertext) {
    say_base64_problem(problem, why, encoding, base64);
    return ciphertext;
  }
  if (!sized_as_ciphertext(size, why)) return HeapBytes();
  ciphertext.resize(size);
  return ciphertext;
}

const HeapBytes* RecordCipher::decrypt_bytes(const uint8_t* data, size_t size, RecordForm form,
                                             Message& why) {
  failure_ = RecordFailure::kNone;
  HeapBytes decoded;
  if (form == RecordForm::kBase64) {
    decoded = ciphertext_of(data, size, why, texts_);
    if (!decoded) return failed(why.is_no_memory() ? RecordFailure::kNoMemory : RecordFailure::kForm);
    data = decoded.data();
    size = decoded.size();
  } else if (!sized_as_ciphertext(size, why)) {
    return failed(RecordFailure::kForm);
  }
  // The codec writes a zero byte after the text, on the first padding byte.
  if (!plaintext_.reserve(size)) {
    why.no_memory();
    return failed(RecordFailure::kNoMemory);
  }
  const int32_t decrypted =
      padded_cbc_decrypt(key_.data(), iv_, data, static_cast<int32_t>(size), plaintext_.data());
  if (decrypted < 0) {
    why.say("wrong key or damaged data");
    return failed(RecordFailure::kPadding);
  }
  plaintext_.resize(static_cast<size_t>(decrypted));
  decrypted_from_ = size;
  return &plaintext_;
}

const HeapBytes* RecordCipher::decrypt(const uint8_t* data, size_t size, RecordForm form,
                                       Message& why) {
  if (decrypt_bytes(data, size, form, why) == nullptr) return nullptr;
  const uint8_t* const text = plaintext_.data();
  const size_t length = plaintext_.size();
  // The library ends a decrypted text at its first zero byte: such data would not reach the app
  // whole. Among the first 16 bytes a zero byte is as much a sign of another IV as a byte that is
  // not UTF-8: 16 bytes of garbage hold one about once in 16.
  if (const void* zero = memchr(text, 0, length)) {
    const auto offset = static_cast<size_t>(static_cast<const uint8_t*>(zero) - text);
    if (only_first_block_wrong(offset)) {
      why.say("a zero byte at byte offset %zu ends the text", offset);
      say_first_block_wrong(why);
      return failed(RecordFailure::kFirstBlock);
    }
    why.say("the decrypted data holds a zero byte at byte offset %zu, where the library ends the "
            "text: what follows would be lost",
            offset);
    return failed(RecordFailure::kZeroByte);
  }
  TextConversion converted = utf8_from_java_text(text);
  switch (converted.status) {
    case TextConversion::Status::kOk:
      result_ = static_cast<HeapBytes&&>(converted.text);
      return &result_;
    case TextConversion::Status::kNotUtf8:
      if (only_first_block_wrong(converted.offset)) {
        why.say("byte 0x%02X at byte offset %zu is not UTF-8", converted.value, converted.offset);
        say_first_block_wrong(why);
        return failed(RecordFailure::kFirstBlock);
      }
      why.say("the padding is right, but the decrypted data is not UTF-8: byte 0x%02X at byte "
              "offset %zu (a text in another charset, such as Latin-1; rarely, a wrong key)",
              converted.value, converted.offset);
      return failed(RecordFailure::kNotUtf8);
    case TextConversion::Status::kUnpairedSurrogate:
      say_text_problem(converted, why, texts_);
      return failed(RecordFailure::kUnpairedSurrogate);
    case TextConversion::Status::kNoMemory:
      break;
  }
  why.no_memory();
  return failed(RecordFailure::kNoMemory);
}

// Whether the decrypted text, which goes wrong at offset, goes wrong in its first block alone: a
// ciphertext of two blocks or more, a text of 16 bytes or more, and from the first character that starts at or after byte
// 16 (a character across byte 16 leaves up to 3 continuation bytes there) no zero byte and well
// formed, or nothing left (a 16-byte text, or a character across byte 16 that ends it).
bool RecordCipher::only_first_block_wrong(size_t offset) const {
  const uint8_t* const text = plaintext_.data();
  const size_t length = plaintext_.size();
  // Padding that reaches into the first block is right there, which another IV would spoil.
  if (decrypted_from_ < 2 * kBlock || length < kBlock || offset >= kBlock) return false;
  size_t from = kBlock;
  while (from < length && from < kBlock + 3 && (text[from] & 0xC0) == 0x80) ++from;
  if (from >= length) return true;
  if (memchr(text + from, 0, length - from) != nullptr) return false;
  const TextConversion rest = utf8_from_java_text(text + from);
  return rest.status == TextConversion::Status::kOk ||
         rest.status == TextConversion::Status::kUnpairedSurrogate;
}

}  // namespace tavo
