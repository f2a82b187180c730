// The sequences of UTF-8 and of Java's modified UTF-8, for the conversions in java_utf8.cpp and
// java_text.cpp. Internal to this folder.
#ifndef TAVO_UTF8_SEQUENCES_H
#define TAVO_UTF8_SEQUENCES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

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

#if defined(__SSE2__) || defined(__ARM_NEON)
#define TAVO_UTF8_BLOCKS 1

// Sixteen bytes at a time, with the few operations the block check needs besides the vector
// types' own &, | and ^.
#if defined(__SSE2__)
using Block = __m128i;
Block load_block(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
Block splat(uint8_t byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
Block and_not(Block a, Block b) { return _mm_andnot_si128(b, a); }  // a & ~b
Block equal(Block a, Block b) { return _mm_cmpeq_epi8(a, b); }
Block signed_less(Block a, Block b) { return _mm_cmplt_epi8(a, b); }
Block subtract_saturating(Block a, Block b) { return _mm_subs_epu8(a, b); }
Block at_least(Block a, Block b) { return _mm_cmpeq_epi8(_mm_max_epu8(a, b), a); }
bool any_high_bit(Block a) { return _mm_movemask_epi8(a) != 0; }
size_t sum_of_bytes(Block a) {
  const Block sums = _mm_sad_epu8(a, _mm_setzero_si128());
  return static_cast<size_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}
#else
using Block = uint8x16_t;
Block load_block(const uint8_t* p) { return vld1q_u8(p); }
Block splat(uint8_t byte) { return vdupq_n_u8(byte); }
Block and_not(Block a, Block b) { return vbicq_u8(a, b); }
Block equal(Block a, Block b) { return vceqq_u8(a, b); }
Block signed_less(Block a, Block b) { return vcltq_s8(vreinterpretq_s8_u8(a), vreinterpretq_s8_u8(b)); }
Block subtract_saturating(Block a, Block b) { return vqsubq_u8(a, b); }
Block at_least(Block a, Block b) { return vcgeq_u8(a, b); }
bool any_high_bit(Block a) {
  // Each byte's high bit spread over the byte, then each byte into a nibble of a 64-bit word.
  const int8x16_t spread = vshrq_n_s8(vreinterpretq_s8_u8(a), 7);
  const uint8x8_t nibbles = vshrn_n_u16(vreinterpretq_u16_s8(spread), 4);
  return vget_lane_u64(vreinterpret_u64_u8(nibbles), 0) != 0;
}
size_t sum_of_bytes(Block a) {
  const uint64x2_t sums = vpaddlq_u32(vpaddlq_u16(vpaddlq_u8(a)));
  return static_cast<size_t>(vgetq_lane_u64(sums, 0) + vgetq_lane_u64(sums, 1));
}
#endif

constexpr ptrdiff_t kBlock = 16;

// The block at p, with what it needs of the three bytes before it: they end well-formed
// sequences, some perhaps still short of their continuation bytes.
struct BlockView {
  Block byte;
  Block before;  // the byte before each byte
  Block wanted;  // high bit set where a lead one, two or three bytes before asks for a continuation

  explicit BlockView(const uint8_t* p)
      : byte(load_block(p)),
        before(load_block(p - 1)),
        wanted(subtract_saturating(before, splat(0xC0 - 0x80)) |
               subtract_saturating(load_block(p - 2), splat(0xE0 - 0x80)) |
               subtract_saturating(load_block(p - 3), splat(0xF0 - 0x80))) {}

  // High bits where the block breaks the rule of sequence_length for any text of the scripts
  // of the world's languages, or holds a zero byte: continuation bytes (80..BF, the signed bytes
  // below -64) exactly where a lead asks for them, and the bound that E0, the lead of much of
  // South and South-East Asia, sets on the byte after it. Only the first two bytes of a
  // sequence decide whether it is well formed, so what remains is the rare_faults below.
  Block common_faults() const {
    return (wanted ^ signed_less(byte, splat(0xC0))) |
           (equal(before, splat(0xE0)) & signed_less(byte, splat(0xA0))) |  // overlong
           equal(byte, splat(0));
  }

  // High bits where a byte before is one of the leads with rules of their own: C0, C1, and F0
  // and above. They stand in the bytes before, so that a fault in the block's last byte is the
  // next block's, or the walk's past the blocks.
  Block rare_leads() const {
    return subtract_saturating(before, splat(0xF0 - 0x80)) |
           equal(before & splat(0xFE), splat(0xC0));
  }

  Block rare_faults() const {
    return and_not(equal(before, splat(0xC0)), equal(byte, splat(0x80))) |  // C0 80 only
           (equal(before, splat(0xF0)) & signed_less(byte, splat(0x90))) |  // overlong
           (equal(before, splat(0xF4)) & signed_less(splat(0x8F), byte)) |  // beyond U+10FFFF
           equal(before, splat(0xC1)) | at_least(before, splat(0xF5));
  }
};

// Moves check.stop over the whole blocks that hold neither a fault nor a zero byte, and then
// back to the start of the sequence that the last of them leaves unfinished, if any. check.stop
// must be at least three bytes into the text, at the start of a sequence.
void skip_blocks(TextCheck& check, const uint8_t* end) {
  const uint8_t* p = check.stop;
  // The 4-byte leads among the bytes before each block's (a lead never ends a sequence, so the
  // first block's first is none).
  size_t four_byte = 0;
  while (end - p >= kBlock) {
    // Two blocks at a time while both are common text.
    if (end - p >= 2 * kBlock) {
      const BlockView first(p);
      const BlockView second(p + kBlock);
      if (!any_high_bit(first.common_faults() | first.rare_leads() | second.common_faults() |
                        second.rare_leads())) {
        p += 2 * kBlock;
        continue;
      }
    }
    const BlockView block(p);
    const Block common = block.common_faults();
    if (any_high_bit(common | block.rare_leads())) {
      if (any_high_bit(common | block.rare_faults())) break;
      four_byte += sum_of_bytes(at_least(block.before, splat(0xF0)) & splat(1));
    }
    p += kBlock;
  }
  if (p == check.stop) return;
  // The block's last byte was not counted.
  const uint8_t* unfinished = p;
  if (p[-1] >= 0xC0) {
    unfinished = p - 1;
  } else if (p[-2] >= 0xE0) {
    unfinished = p - 2;
  } else if (p[-3] >= 0xF0) {
    unfinished = p - 3;
  }
  check.stop = unfinished;
  check.four_byte_sequences += four_byte - (unfinished < p - 1 && *unfinished >= 0xF0);
}
#endif

// Checks the text at text, which a zero byte ends before end, as sequence_length does sequence
// by sequence, but a block of bytes at a time wherever the blocks allow it.
TextCheck check_text(const uint8_t* text, const uint8_t* end) {
  // A text all ASCII, the most common, is skipped a word at a time, as fast as the blocks.
  TextCheck check{skip_ascii(text, end), 0};
#if TAVO_UTF8_BLOCKS
  // A block reads the three bytes before it: the first sequences are walked one by one.
  while (check.stop - text < 3 && step_sequence(check)) {
  }
  if (check.stop - text >= 3) skip_blocks(check, end);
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
