#include "java_utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "utf8_sequences.h"

namespace tavo {

using namespace utf8;

HeapBytes to_modified_utf8(HeapBytes text) {
  const uint8_t* const end = text.data() + text.size();
  size_t supplementary = 0;
  const uint8_t* p = skip_ascii(text.data(), end);
  for (; *p != 0; p = skip_ascii(p, end)) {
    const size_t step = sequence_length(p);
    if (step == kInvalid) return HeapBytes();
    supplementary += step == 4;
    p += step;
  }
  if (supplementary == 0) return text;

  // Each 4-byte sequence becomes six bytes.
  const auto length = static_cast<size_t>(p - text.data());
  HeapBytes rewritten =
      HeapBytes::allocate(length + 2 * supplementary + 1, HeapBytes::Contents::kSecret);
  if (!rewritten) return rewritten;
  uint8_t* out = rewritten.data();
  for (const uint8_t* in = text.data(); *in != 0;) in += copy_as_modified(in, out);
  *out = 0;
  return rewritten;
}

}  // namespace tavo
