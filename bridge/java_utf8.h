// Making decrypted bytes safe for NewStringUTF, which requires well-formed modified UTF-8.
#ifndef TAVO_JAVA_UTF8_H
#define TAVO_JAVA_UTF8_H

#include "heap_bytes.h"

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

}  // namespace tavo

#endif  // TAVO_JAVA_UTF8_H
