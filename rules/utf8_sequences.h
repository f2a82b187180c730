// The sequences of UTF-8 and of Java's modified UTF-8, for the conversions in java_utf8.cpp and
// java_text.cpp. Internal to this folder.
#ifndef TAVO_UTF8_SEQUENCES_H
#define TAVO_UTF8_SEQUENCES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text_blocks.h"

namespace tavo {
namespace utf8 {
// Internal linkage, each file its own copy, as when they were one file's: the compiler weighs
// inlining them as it did then.
namespace {

constexpr size_t kInvalid = 0;

bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed sequence at text (1 to 4 bytes; 4 only for standard UTF-8 beyond
// U+FFFF), or kInvalid. Reads no further than a terminating zero byte.
size_t sequence_length(const uint8_t* text) {
  const uint8_t lead = text[0];
  if (lead < 0x80) return 1;
  if (lead == 0xC0) return text[1] == 0x80 ? 2 : kInvalid;  // U+0000, the one overlong form
  if (lead >= 0xC2 && lead <= 0xDF) return is_continuation(text[1]) ? 2 : kInvalid;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!is_continuation(text[1]) || !is_continuation(text[2])) return kInvalid;
    return lead == 0xE0 && text[1] < 0xA0 ? kInvalid : 3;  // overlong below U+0800
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!is_continuation(text[1]) || !is_continuation(text[2]) || !is_continuation(text[3])) {
      return kInvalid;
    }
    if (lead == 0xF0 && text[1] < 0x90) return kInvalid;  // overlong below U+10000
    if (lead == 0xF4 && text[1] > 0x8F) return kInvalid;  // beyond U+10FFFF
    return 4;
  }
  return kInvalid;
}

void put_three_byte_form(uint32_t unit, uint8_t* out) {
  out[0] = static_cast<uint8_t>(0xE0 | (unit >> 12));
  out[1] = static_cast<uint8_t>(0x80 | ((unit >> 6) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | (unit & 0x3F));
}

// Writes the 4-byte sequence at in as two 3-byte surrogate forms.
void put_surrogate_pair(const uint8_t* in, uint8_t* out) {
  const uint32_t code_point = (static_cast<uint32_t>(in[0] & 0x07) << 18) |
                              (static_cast<uint32_t>(in[1] & 0x3F) << 12) |
                              (static_cast<uint32_t>(in[2] & 0x3F) << 6) | (in[3] & 0x3F);
  const uint32_t offset = code_point - 0x10000;
  put_three_byte_form(0xD800 + (offset >> 10), out);
  put_three_byte_form(0xDC00 + (offset & 0x3FF), out + 3);
}

constexpr ptrdiff_t kWord = sizeof(uint64_t);

// Nonzero when the word at p holds a byte that is not ASCII, or is zero (whose borrow sets a
// high bit).
uint64_t needs_a_look(const uint8_t* p) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighBits = 0x8080808080808080;
  uint64_t word;
  memcpy(&word, p, sizeof word);
  return (word | (word - kOnes)) & kHighBits;
}

// Skips ASCII bytes other than zero, four words at a time and then one, while whole words lie
// before end; stops at or before the first byte that needs a closer look.
const uint8_t* skip_ascii(const uint8_t* p, const uint8_t* end) {
  while (end - p >= 4 * kWord && (needs_a_look(p) | needs_a_look(p + kWord) |
                                  needs_a_look(p + 2 * kWord) | needs_a_look(p + 3 * kWord)) == 0) {
    p += 4 * kWord;
  }
  while (end - p >= kWord && needs_a_look(p) == 0) p += kWord;
  return p;
}

// The bytes that the conversions between UTF-8 and modified UTF-8 may not copy as they are: a
// zero byte, the lead of C0 80, ED (the lead of the 3-byte forms of surrogates, and of
// U+D000..U+D7FF) and the 4-byte leads.
bool is_marked(uint8_t byte) { return byte == 0 || byte == 0xC0 || byte == 0xED || byte >= 0xF0; }

// The first marked byte from p, or end.
const uint8_t* next_marked(const uint8_t* p, const uint8_t* end) {
#if TAVO_TEXT_BLOCKS
  using namespace blocks;
  for (; end - p >= kBlock; p += kBlock) {
    const Block block = load_block(p);
    const uint64_t marked = high_bits(equal(block, splat(0)) | equal(block, splat(0xC0)) |
                                      equal(block, splat(0xED)) | at_least(block, splat(0xF0)));
    if (marked != 0) return p + static_cast<size_t>(__builtin_ctzll(marked)) / kBitsPerByte;
  }
#endif
  for (p = skip_ascii(p, end); p < end && !is_marked(*p);) ++p;
  return p;
}

// What check_text found: where it stopped, and how many 4-byte sequences lie before that.
struct TextCheck {
  const uint8_t* stop;  // the zero byte that ends a well-formed text, else the first bad sequence
  size_t four_byte_sequences;
};

// Walks one sequence at check.stop; false at the text's zero byte or at a bad sequence.
bool step_sequence(TextCheck& check) {
  if (*check.stop == 0) return false;
  const size_t step = sequence_length(check.stop);
  if (step == kInvalid) return false;
  check.four_byte_sequences += step == 4;
  check.stop += step;
  return true;
}

#if TAVO_TEXT_BLOCKS
// skip_blocks in the widest blocks this processor runs, where two of them fit, and then in
// 16-byte ones, which still fit where fewer than 32 bytes are left.
const uint8_t* skip_widest_blocks(const uint8_t* p, const uint8_t* end, size_t& four_byte_sequences) {
#if TAVO_TEXT_WIDE_BLOCKS
  if (end - p >= 4 * blocks::kBlock && wide_blocks_usable()) p = skip_wide_blocks(p, end, four_byte_sequences);
#endif
  return blocks::skip_blocks(p, end, four_byte_sequences);
}
#endif

// Checks the text at text, which a zero byte ends before end, as sequence_length does sequence
// by sequence, but a block of bytes at a time wherever the blocks allow it.
TextCheck check_text(const uint8_t* text, const uint8_t* end) {
  // The first words of ASCII, where a short text may end before any block fits; the blocks
  // take longer runs.
  constexpr ptrdiff_t kAsciiHead = 64;
  TextCheck check{skip_ascii(text, end - text > kAsciiHead ? text + kAsciiHead : end), 0};
#if TAVO_TEXT_BLOCKS
  // A block reads the three bytes before it: the first sequences are walked one by one.
  while (check.stop - text < 3 && step_sequence(check)) {
  }
  if (check.stop - text >= 3) {
    check.stop = skip_widest_blocks(check.stop, end, check.four_byte_sequences);
  }
#endif
  for (check.stop = skip_ascii(check.stop, end); step_sequence(check);) {
    check.stop = skip_ascii(check.stop, end);
  }
  return check;
}

}  // namespace
}  // namespace utf8
}  // namespace tavo

#endif  // TAVO_UTF8_SEQUENCES_H
