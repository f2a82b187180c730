#include "java_utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "utf8_sequences.h"

namespace tavo {

using namespace utf8;

namespace {

// The first 4-byte lead at or after p, in a well-formed text that holds one there.
const uint8_t* next_four_byte_lead(const uint8_t* p, const uint8_t* end) {
  for (p = next_marked(p, end); *p < 0xF0; p = next_marked(p + 1, end)) {
  }
  return p;
}

}  // namespace

HeapBytes to_modified_utf8(HeapBytes text) {
  const TextCheck check = check_text(text.data(), text.data() + text.size());
  if (*check.stop != 0) return HeapBytes();
  if (check.four_byte_sequences == 0) return text;

  // Each 4-byte sequence becomes six bytes; the runs between them are copied as they are.
  const auto length = static_cast<size_t>(check.stop - text.data());
  HeapBytes rewritten = HeapBytes::allocate(length + 2 * check.four_byte_sequences + 1,
                                            HeapBytes::Contents::kSecret);
  if (!rewritten) return rewritten;
  uint8_t* out = rewritten.data();
  const uint8_t* in = text.data();
  for (size_t left = check.four_byte_sequences; left > 0; --left) {
    const uint8_t* const lead = next_four_byte_lead(in, check.stop);
    memcpy(out, in, static_cast<size_t>(lead - in));
    out += lead - in;
    put_surrogate_pair(lead, out);
    out += 6;
    in = lead + 4;
  }
  memcpy(out, in, static_cast<size_t>(check.stop - in));
  out[check.stop - in] = 0;
  return rewritten;
}

}  // namespace tavo
