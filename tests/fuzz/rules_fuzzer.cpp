// The shared rules on any input, held against each other: Base64 that decodes is the one
// encoding of its bytes once its line breaks are left out; a key file's key block, when the text
// is taken as it is, is the text's first 32 bytes; every key block that a key string gives is
// taken back as a raw key file, unchanged, and a raw key block is the file's first 32 bytes;
// UTF-8 converted to modified UTF-8 converts back to itself.
// Input: a mode byte, then the bytes:
//   mode & 3 == 0: Base64; 1: a key file (mode & 4: modified_utf8, mode & 8: empty_key);
//   2: a raw key file; 3: a text as UTF-8.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "java_utf8.h"
#include "key_text.h"
#include "strict_base64.h"

namespace {

using Bytes = std::vector<uint8_t>;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

bool same_block(const tavo::KeyBlock& block, const uint8_t* bytes, size_t size) {
  const size_t used = size < block.size() ? size : block.size();
  for (size_t i = 0; i < block.size(); ++i) {
    if (block.data()[i] != (i < used ? bytes[i] : 0)) return false;
  }
  return true;
}

void check_base64(const uint8_t* text, size_t size) {
  size_t length = 0;
  tavo::Base64Problem problem;
  const tavo::HeapBytes decoded = tavo::decode_strict_base64(text, size, length, problem);
  check(static_cast<bool>(decoded) == !problem);
  if (decoded) {
    Bytes characters;
    for (size_t i = 0; i < size; ++i) {
      if (text[i] == '\n' || (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n')) continue;
      characters.push_back(text[i]);
    }
    const tavo::HeapBytes encoded = tavo::encode_base64(decoded.data(), length);
    check(encoded.size() == characters.size() &&
          std::equal(characters.begin(), characters.end(), encoded.data()));
  }
  const tavo::HeapBytes wrapped = tavo::encode_base64(text, size, 76);
  size_t back_length = 0;
  const tavo::HeapBytes back =
      tavo::decode_strict_base64(wrapped.data(), wrapped.size(), back_length, problem);
  check(back && back_length == size && memcmp(back.data(), text, size) == 0);
}

// A key string's key block is taken back raw as it is.
void check_raw_takes_back(const tavo::KeyBlock& block) {
  tavo::KeyRules rules;
  rules.empty_key = true;
  tavo::KeyBlock raw;
  check(!tavo::key_block_from_raw_key_file(block.data(), block.size(), rules, raw));
  check(memcmp(raw.data(), block.data(), block.size()) == 0);
}

void check_key_file(uint8_t mode, const uint8_t* file, size_t size) {
  tavo::KeyRules rules;
  rules.modified_utf8 = (mode & 4) != 0;
  rules.empty_key = (mode & 8) != 0;
  tavo::KeyBlock block;
  if (tavo::key_block_from_key_file(file, size, rules, block)) return;
  // The text without its one final LF or CRLF.
  size_t length = size;
  if (length > 0 && file[length - 1] == '\n') --length;
  if (length > 0 && length < size && file[length - 1] == '\r') --length;
  if (!rules.modified_utf8) check(same_block(block, file, length));
  check_raw_takes_back(block);
}

void check_raw_key_file(const uint8_t* file, size_t size) {
  tavo::KeyBlock block;
  if (tavo::key_block_from_raw_key_file(file, size, tavo::KeyRules(), block)) return;
  check(same_block(block, file, size));
}

void check_text(const uint8_t* utf8, size_t size) {
  Bytes terminated(utf8, utf8 + size);
  terminated.push_back(0);
  const tavo::TextConversion modified = tavo::modified_utf8_from_utf8(terminated.data(), size);
  tavo::KeyRules rules;
  rules.modified_utf8 = true;
  rules.empty_key = true;
  tavo::KeyBlock block;
  const tavo::KeyProblem problem = tavo::key_block_from_text(utf8, size, rules, block);
  check((modified.status == tavo::TextConversion::Status::kOk) == !problem);
  if (modified.status != tavo::TextConversion::Status::kOk) return;
  check_raw_takes_back(block);
  if (memchr(utf8, 0, size) != nullptr) return;  // U+0000 ends a text of the library's
  const tavo::TextConversion back = tavo::utf8_from_java_text(modified.text.data());
  check(back.status == tavo::TextConversion::Status::kOk && back.length() == size &&
        memcmp(back.text.data(), utf8, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const uint8_t* bytes = data + 1;
  const size_t length = size - 1;
  switch (mode & 3) {
    case 0:
      check_base64(bytes, length);
      break;
    case 1:
      check_key_file(mode, bytes, length);
      break;
    case 2:
      check_raw_key_file(bytes, length);
      break;
    default:
      check_text(bytes, length);
      break;
  }
  return 0;
}
