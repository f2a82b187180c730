// UTF-16 text as SQLite's UTF-16 databases hold it, converted here rather than by SQLite: its
// conversion to UTF-8 joins a lone surrogate with the unit after it or replaces it, and its
// conversion from UTF-8 gives U+FFFE and U+FFFF as U+FFFD, so that another text would pass.
#ifndef TAVO_UTF16_TEXT_H
#define TAVO_UTF16_TEXT_H

#include <cstddef>
#include <cstdint>

#include "heap_bytes.h"

namespace tavo {

// The index of the first of count units that is a surrogate without its other half, or count
// when there is none.
size_t first_unpaired_surrogate(const uint16_t* units, size_t count);

// The code point of the well-formed UTF-8 sequence at utf8, and its length in size.
uint32_t code_point_at(const uint8_t* utf8, size_t& size);

// The UTF-16 of the length bytes of well-formed standard UTF-8 at utf8, in the machine's byte
// order, that a reader who takes a leading FF FE or FE FF for a byte-order mark (as SQLite does
// with every UTF-16 result) reads whole: a text that starts with U+FEFF or U+FFFE, which would
// read as one, comes after a byte-order mark of the machine's order, which that reader takes
// away. The buffer (for secrets) is exactly the units; none when memory runs out.
HeapBytes utf16_read_whole(const uint8_t* utf8, size_t length);

}  // namespace tavo

#endif  // TAVO_UTF16_TEXT_H
