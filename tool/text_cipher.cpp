#include "text_cipher.h"

#include "message.h"

namespace tavo {
namespace {

// The rules' words, or where memory ran out, for a record of length bytes.
std::string worded(const Message& message, size_t length) {
  if (!message.is_no_memory()) return message.c_str();
  return "out of memory for a record of " + std::to_string(length) + (length == 1 ? " byte" : " bytes");
}

}  // namespace

const HeapBytes* TextCipher::encrypt(const uint8_t* text, size_t length, std::string& why) {
  Message message;
  const HeapBytes* base64 = records_.encrypt(text, length, RecordForm::kBase64, 0, message);
  if (base64 == nullptr) why = worded(message, length);
  return base64;
}

const HeapBytes* TextCipher::decrypt(const uint8_t* base64, size_t length, std::string& why) {
  Message message;
  const HeapBytes* text = records_.decrypt(base64, length, RecordForm::kBase64, message);
  if (text != nullptr) return text;
  why = worded(message, length);
  if (records_.failure() == RecordFailure::kFirstBlock) {
    why += " (for another IV: recover-iv finds it from a known text)";
  }
  return nullptr;
}

}  // namespace tavo
