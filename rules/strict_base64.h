// Base64 read strictly, as tavo-crypt reads it (nothing that is not the data passes as data), and
// written as it writes it: one line, the standard alphabet, padded.
#ifndef TAVO_SQLITE_STRICT_BASE64_H
#define TAVO_SQLITE_STRICT_BASE64_H

#include <cstddef>
#include <cstdint>

#include "heap_bytes.h"
#include "message.h"

namespace tavo {

// The bytes that the Base64 in text[0, length) stands for (the buffer's first decoded_length
// bytes): the standard alphabet, the padding present and only at the end, no stray bits in the
// last group; line breaks (LF, or CR right before LF) between any two characters are skipped,
// as in Base64 that `base64` wraps into lines. No buffer, and the reason, for anything else.
HeapBytes decode_strict_base64(const uint8_t* text, size_t length, size_t& decoded_length,
                               Message& why);

// The Base64 of length bytes at bytes, one line without a line break; no buffer when memory runs
// out.
HeapBytes encode_base64(const uint8_t* bytes, size_t length);

}  // namespace tavo

#endif  // TAVO_SQLITE_STRICT_BASE64_H
