#include "text_cipher.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "java_utf8.h"
#include "message.h"
#include "strict_base64.h"

namespace tavo {
namespace {

constexpr size_t kBlock = AES_CBC_256_BLOCK_SIZE;

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

// The rules' words for a failed conversion of a text of length bytes.
std::string worded(const TextConversion& conversion, size_t length) {
  Message message;
  say_text_problem(conversion, message);
  return message.is_no_memory() ? formatted("out of memory for a text of %zu bytes", length) : message.c_str();
}

// what: where the text goes wrong in its first block.
std::string another_iv(const std::string& what) {
  return "the padding is right and the text after its first 16 bytes is well formed, but " + what +
         ": the data was likely made under another IV than this build's (recover-iv finds it from a"
         " known text)";
}

}  // namespace

const HeapBytes* TextCipher::encrypt(const uint8_t* text, size_t length, std::string& why) {
  TextConversion converted = modified_utf8_from_utf8(text, length);
  if (converted.status != TextConversion::Status::kOk) {
    why = worded(converted, length);
    return nullptr;
  }
  if (converted.length() > kLargestText) {
    why = formatted("the text is %zu bytes of modified UTF-8, more than the %zu that one ciphertext holds",
                    converted.length(), kLargestText);
    return nullptr;
  }
  const auto text_length = static_cast<int32_t>(converted.length());
  const int32_t size = aes_encrypt_cbc_256(nullptr, nullptr, text_length, nullptr);
  if (!ciphertext_.reserve(static_cast<size_t>(size))) {
    why = formatted("out of memory for a ciphertext of %d bytes", size);
    return nullptr;
  }
  const int32_t written = aes_encrypt_cbc_256(key_.data(), converted.text.data(), text_length,
                                              ciphertext_.data());
  if (written != size) {
    why = "the codec could not encrypt it";
    return nullptr;
  }
  result_ = encode_base64(ciphertext_.data(), static_cast<size_t>(size));
  if (!result_) {
    why = formatted("out of memory for the Base64 of %d bytes", size);
    return nullptr;
  }
  return &result_;
}

bool TextCipher::ciphertext_of(const uint8_t* base64, size_t length, HeapBytes& ciphertext,
                               size_t& size, std::string& why) {
  Base64Problem problem;
  ciphertext = decode_strict_base64(base64, length, size, problem);
  if (!ciphertext) {
    Message message;
    say_base64_problem(problem, message);
    why = message.is_no_memory() ? formatted("out of memory for the ciphertext of %zu bytes of Base64", length)
                                 : message.c_str();
    return false;
  }
  if (size == 0) {
    why = "the input holds no ciphertext";
    return false;
  }
  if (size % kBlock != 0) {
    why = formatted("%zu byte%s, not a whole number of 16-byte blocks", size, size == 1 ? "" : "s");
    return false;
  }
  if (size > kLargestCiphertext) {
    why = formatted("the ciphertext is %zu bytes, more than the %zu of the longest text's", size,
                    kLargestCiphertext);
    return false;
  }
  return true;
}

const HeapBytes* TextCipher::decrypt(const uint8_t* base64, size_t length, std::string& why) {
  HeapBytes ciphertext;
  size_t size = 0;
  if (!ciphertext_of(base64, length, ciphertext, size, why)) return nullptr;
  if (!plaintext_.reserve(size)) {
    why = formatted("out of memory for a text of %zu bytes", size);
    return nullptr;
  }
  const int32_t decrypted = aes_decrypt_cbc_256(key_.data(), ciphertext.data(), static_cast<int32_t>(size),
                                                plaintext_.data());
  if (decrypted < 0) {
    why = "wrong key or damaged data";
    return nullptr;
  }
  const auto text_length = static_cast<size_t>(decrypted);
  plaintext_.resize(text_length);
  const uint8_t* const text = plaintext_.data();
  // The library ends a decrypted text at its first zero byte: such data would not reach the app whole.
  const void* zero = memchr(text, 0, text_length);
  if (zero != nullptr) {
    const auto offset = static_cast<size_t>(static_cast<const uint8_t*>(zero) - text);
    // Among the first 16 bytes a zero byte is as much a sign of another IV as a byte that is not
    // UTF-8: 16 bytes of garbage hold one about once in 16.
    why = made_under_another_iv(size, offset, text_length)
              ? another_iv(formatted("a zero byte at byte offset %zu ends the text", offset))
              : formatted("the decrypted data holds a zero byte at byte offset %zu, where the library ends"
                          " the text: what follows would be lost",
                          offset);
    return nullptr;
  }
  // The codec has put a zero byte after the text.
  TextConversion converted = utf8_from_java_text(text);
  switch (converted.status) {
    case TextConversion::Status::kOk:
      result_ = static_cast<HeapBytes&&>(converted.text);
      return &result_;
    case TextConversion::Status::kNotUtf8:
      if (made_under_another_iv(size, converted.offset, text_length)) {
        why = another_iv(formatted("byte 0x%02X at byte offset %zu is not UTF-8", converted.value,
                                   converted.offset));
      } else {
        why = formatted("the padding is right, but the decrypted data is not UTF-8: byte 0x%02X at byte offset"
                        " %zu (a text in another charset, such as Latin-1; rarely, a wrong key)",
                        converted.value, converted.offset);
      }
      return nullptr;
    case TextConversion::Status::kUnpairedSurrogate:
    case TextConversion::Status::kNoMemory:
      break;
  }
  why = worded(converted, text_length);
  return nullptr;
}

// Under another IV, CBC decryption gets every block but the first right: the first 16 bytes go
// wrong and the rest, from the first character that starts at or after byte 16, reads as text.
// So a ciphertext of two blocks or more whose text goes wrong at offset, in its first block, and
// reads well after it was likely made under another IV.
bool TextCipher::made_under_another_iv(size_t size, size_t offset, size_t plaintext_length) const {
  if (size < 2 * kBlock || offset >= kBlock) return false;
  size_t from = kBlock;
  while (from < plaintext_length && from < kBlock + 3 && (plaintext_.data()[from] & 0xC0) == 0x80) ++from;
  if (from >= plaintext_length) return false;
  const TextConversion rest = utf8_from_java_text(plaintext_.data() + from);
  return rest.status == TextConversion::Status::kOk ||
         rest.status == TextConversion::Status::kUnpairedSurrogate;
}

}  // namespace tavo
