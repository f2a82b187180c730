// Java's modified UTF-8 (what GetStringUTFChars gives and NewStringUTF takes): making
// decrypted bytes safe for NewStringUTF, and converting texts between it and standard UTF-8 for
// code that stands in for the Java side.
#ifndef TAVO_JAVA_UTF8_H
#define TAVO_JAVA_UTF8_H

#include <cstddef>
#include <cstdint>

#include "heap_bytes.h"
#include "message.h"

namespace tavo {

// Takes a byte string terminated inside its buffer (read up to its first zero byte) and returns
// it as well-formed modified UTF-8:
// - modified UTF-8 as GetStringUTFChars makes it (1-, 2- and 3-byte forms, C0 80 for U+0000,
//   surrogate halves as 3-byte forms) comes back as it is, in the same buffer;
// - each standard 4-byte UTF-8 sequence (U+10000..U+10FFFF) is rewritten as its surrogate
//   pair, in a new buffer;
// - anything else (stray continuation bytes, truncated or overlong sequences, F5..FF) gives
//   an empty result, as does a failed allocation.
HeapBytes to_modified_utf8(HeapBytes text);

// A converted text, or where the conversion went wrong.
struct TextConversion {
  enum class Status { kOk, kNotUtf8, kUnpairedSurrogate, kNoMemory };
  Status status = Status::kNoMemory;
  // kOk: the text followed by a zero byte, in a buffer for secrets of exactly that size (the
  // text itself may hold zero bytes).
  HeapBytes text;
  // kNotUtf8: the byte offset and value of the first byte of the first bad sequence.
  // kUnpairedSurrogate: the UTF-16 index and value of the first unpaired surrogate.
  size_t offset = 0;
  uint32_t value = 0;

  size_t length() const { return text.size() - 1; }
};

// The modified UTF-8 that GetStringUTFChars gives for the string whose standard UTF-8 is the
// length bytes at utf8, which must be followed by a zero byte: U+0000 (a zero byte, which the
// text may hold) as C0 80, each character beyond U+FFFF as its surrogate pair of 3-byte forms.
// Anything that is not standard UTF-8 (C0 80 and encoded surrogates among it) is kNotUtf8.
TextConversion modified_utf8_from_utf8(const uint8_t* utf8, size_t length);

// The standard UTF-8 of the string that NewStringUTF makes of the bytes that to_modified_utf8
// accepts, read up to the first zero byte: C0 80 as a zero byte, each surrogate pair as its
// 4-byte form. What to_modified_utf8 refuses is kNotUtf8; a surrogate without its other half,
// which a Java string may hold and UTF-8 cannot, is kUnpairedSurrogate.
TextConversion utf8_from_java_text(const uint8_t* text);

// Words a failed conversion into why: "not UTF-8: byte 0xFF at byte offset 4", "the text holds
// an unpaired surrogate U+D800 at index 5, which UTF-8 cannot represent" (for a result of kUtf16
// units: "which is not well-formed UTF-16"), or, for kNoMemory, marks why as out of memory.
void say_text_problem(const TextConversion& conversion, Message& why,
                      TextEncoding encoding = TextEncoding::kUtf8);

}  // namespace tavo

#endif  // TAVO_JAVA_UTF8_H
