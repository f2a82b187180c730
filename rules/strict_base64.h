// Base64 read strictly (nothing that is not the data passes as data) and written as the app's
// records are: the standard alphabet, padded, on one line or wrapped into lines.
#ifndef TAVO_RULES_STRICT_BASE64_H
#define TAVO_RULES_STRICT_BASE64_H

#include <cstddef>
#include <cstdint>

#include "heap_bytes.h"
#include "message.h"

namespace tavo {

// Why Base64 was refused. Offsets are byte offsets into the text given.
struct Base64Problem {
  enum class Kind {
    kNone,
    kNoMemory,
    kUnexpectedByte,    // offset, value: a byte outside the alphabet (a stray CR among them)
    kDataAfterPadding,  // offset: a character of the alphabet after '='
    kNotMultipleOf4,    // count: the characters, line breaks left out
    kTooMuchPadding,    // count: the padding characters
    kStrayBits,         // the last group's unused bits are not zero
  };
  Kind kind = Kind::kNone;
  size_t offset = 0;
  size_t count = 0;
  uint8_t value = 0;

  explicit operator bool() const { return kind != Kind::kNone; }
};

// The bytes that the Base64 in text[0, length) stands for (the buffer's first decoded_length
// bytes): the standard alphabet, the padding present and only at the end, no stray bits in the
// last group; line breaks (LF, or CR right before LF) between any two characters are skipped,
// as in Base64 that `base64` or Android's Base64.DEFAULT wraps into lines. No buffer, and the
// reason in problem, for anything else.
HeapBytes decode_strict_base64(const uint8_t* text, size_t length, size_t& decoded_length,
                               Base64Problem& problem);

// The Base64 of length bytes at bytes (the buffer's whole size, no terminator): with columns 0 on
// one line without a line break; else in lines of columns characters, each ending in LF, the last
// (shorter) one too, as Android's Base64.DEFAULT writes at 76. No buffer when memory runs out.
HeapBytes encode_base64(const uint8_t* bytes, size_t length, size_t columns = 0);

// Words problem into why, as in "not Base64: unexpected '-' at byte offset 4", or, for
// kNoMemory, marks why as out of memory. For a text of kUtf16 units, text is the UTF-8 (well
// formed) that the problem was found in, and the words give indexes and code points: "not
// Base64: unexpected U+20AC at index 4". (Every character before the fault is ASCII, so that
// its byte offset is its index.)
void say_base64_problem(const Base64Problem& problem, Message& why,
                        TextEncoding encoding = TextEncoding::kUtf8, const uint8_t* text = nullptr);

}  // namespace tavo

#endif  // TAVO_RULES_STRICT_BASE64_H
