#include "utf16_text.h"

namespace tavo {

namespace {

bool is_high_surrogate(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool starts_a_sequence(uint8_t byte) { return (byte & 0xC0) != 0x80; }

}  // namespace

size_t first_unpaired_surrogate(const uint16_t* units, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (is_high_surrogate(units[i]) && i + 1 < count && is_low_surrogate(units[i + 1])) {
      ++i;
    } else if (is_high_surrogate(units[i]) || is_low_surrogate(units[i])) {
      return i;
    }
  }
  return count;
}

uint32_t code_point_at(const uint8_t* utf8, size_t& size) {
  const uint8_t lead = utf8[0];
  size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  uint32_t code_point = size == 1 ? lead : lead & (0x7Fu >> size);
  for (size_t k = 1; k < size; ++k) code_point = code_point << 6 | (utf8[k] & 0x3Fu);
  return code_point;
}

HeapBytes utf16_read_whole(const uint8_t* utf8, size_t length) {
  size_t first_size = 0;
  const uint32_t first = length > 0 ? code_point_at(utf8, first_size) : 0;
  const bool marked = first == 0xFEFF || first == 0xFFFE;
  // One unit for each sequence, two for a 4-byte one, and the mark.
  size_t count = marked ? 1 : 0;
  for (size_t i = 0; i < length; ++i) {
    if (starts_a_sequence(utf8[i])) count += utf8[i] >= 0xF0 ? 2 : 1;
  }
  HeapBytes utf16 = HeapBytes::allocate(2 * count, HeapBytes::Contents::kSecret);
  if (!utf16) return utf16;
  auto* out = reinterpret_cast<uint16_t*>(utf16.data());
  if (marked) *out++ = 0xFEFF;
  for (size_t i = 0; i < length;) {
    size_t size = 0;
    uint32_t code_point = code_point_at(utf8 + i, size);
    i += size;
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      *out++ = static_cast<uint16_t>(0xD800 | code_point >> 10);
      *out++ = static_cast<uint16_t>(0xDC00 | (code_point & 0x3FF));
    } else {
      *out++ = static_cast<uint16_t>(code_point);
    }
  }
  return utf16;
}

}  // namespace tavo
