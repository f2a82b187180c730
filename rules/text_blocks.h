// The check of modified UTF-8 (utf8_sequences.h's sequence_length) a block of bytes at a time:
// 16 bytes with SSE2 or NEON; 32 with AVX2 where text_blocks_avx2.cpp, the one file built for
// it, includes this with TAVO_TEXT_BLOCKS_AVX2 defined, and the processor has it. Internal to
// this folder.
#ifndef TAVO_TEXT_BLOCKS_H
#define TAVO_TEXT_BLOCKS_H

#include <cstddef>
#include <cstdint>

#if defined(TAVO_TEXT_BLOCKS_AVX2) || defined(__SSE2__)
#include <immintrin.h>
#define TAVO_TEXT_BLOCKS 1
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define TAVO_TEXT_BLOCKS 1
#endif

// x86-64 builds carry the AVX2 blocks too, taken where the processor has AVX2.
#if defined(__x86_64__)
#define TAVO_TEXT_WIDE_BLOCKS 1
#endif

namespace tavo {
namespace utf8 {

#if TAVO_TEXT_WIDE_BLOCKS
// skip_blocks below, in blocks of 32 bytes; and whether this processor (and its system) can run
// them, asked once.
const uint8_t* skip_wide_blocks(const uint8_t* p, const uint8_t* end, size_t& four_byte_sequences);
bool wide_blocks_usable();

// What the processor and its system say of AVX2: cpuid leaf 1's ECX (AVX; OSXSAVE, the system
// lets XGETBV be run), leaf 7's EBX (AVX2) and XCR0, the register state the system saves on a
// switch of threads. A processor with AVX2 whose system saves no YMM state would fault.
struct ProcessorReport {
  uint32_t leaf1_ecx;
  uint32_t leaf7_ebx;  // 0 where the processor has no leaf 7
  uint64_t xcr0;       // 0 where OSXSAVE is not set, as XGETBV may not be run then
};
bool wide_blocks_runnable(const ProcessorReport& report);
#endif

#if TAVO_TEXT_BLOCKS
namespace blocks {
// Internal linkage, each file its own copy, like the sequences' helpers.
namespace {

// A block of bytes, with the few operations the check needs besides the vector types' own &, |
// and ^.
#if defined(TAVO_TEXT_BLOCKS_AVX2)
using Block = __m256i;
Block load_block(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
Block splat(uint8_t byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
Block and_not(Block a, Block b) { return _mm256_andnot_si256(b, a); }  // a & ~b
Block equal(Block a, Block b) { return _mm256_cmpeq_epi8(a, b); }
Block signed_less(Block a, Block b) { return _mm256_cmpgt_epi8(b, a); }
Block subtract_saturating(Block a, Block b) { return _mm256_subs_epu8(a, b); }
Block at_least(Block a, Block b) { return _mm256_cmpeq_epi8(_mm256_max_epu8(a, b), a); }
bool any_high_bit(Block a) { return _mm256_movemask_epi8(a) != 0; }
constexpr unsigned kBitsPerByte = 1;
uint64_t high_bits(Block a) { return static_cast<uint32_t>(_mm256_movemask_epi8(a)); }
size_t sum_of_bytes(Block a) {
  const Block sums = _mm256_sad_epu8(a, _mm256_setzero_si256());
  return static_cast<size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                             _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
}
#elif defined(__SSE2__)
using Block = __m128i;
Block load_block(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
Block splat(uint8_t byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
Block and_not(Block a, Block b) { return _mm_andnot_si128(b, a); }  // a & ~b
Block equal(Block a, Block b) { return _mm_cmpeq_epi8(a, b); }
Block signed_less(Block a, Block b) { return _mm_cmplt_epi8(a, b); }
Block subtract_saturating(Block a, Block b) { return _mm_subs_epu8(a, b); }
Block at_least(Block a, Block b) { return _mm_cmpeq_epi8(_mm_max_epu8(a, b), a); }
bool any_high_bit(Block a) { return _mm_movemask_epi8(a) != 0; }
constexpr unsigned kBitsPerByte = 1;
uint64_t high_bits(Block a) { return static_cast<uint32_t>(_mm_movemask_epi8(a)); }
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
// Each byte's high bit spread over the byte, then each byte into a nibble of a 64-bit word.
constexpr unsigned kBitsPerByte = 4;
uint64_t high_bits(Block a) {
  const int8x16_t spread = vshrq_n_s8(vreinterpretq_s8_u8(a), 7);
  const uint8x8_t nibbles = vshrn_n_u16(vreinterpretq_u16_s8(spread), 4);
  return vget_lane_u64(vreinterpret_u64_u8(nibbles), 0);
}
bool any_high_bit(Block a) { return high_bits(a) != 0; }
size_t sum_of_bytes(Block a) {
  const uint64x2_t sums = vpaddlq_u32(vpaddlq_u16(vpaddlq_u8(a)));
  return static_cast<size_t>(vgetq_lane_u64(sums, 0) + vgetq_lane_u64(sums, 1));
}
#endif

constexpr ptrdiff_t kBlock = sizeof(Block);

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
  Block common_faults() const { return sequence_faults() | equal(byte, splat(0)); }

  // common_faults but the zero bytes.
  Block sequence_faults() const {
    return (wanted ^ signed_less(byte, splat(0xC0))) |
           (equal(before, splat(0xE0)) & signed_less(byte, splat(0xA0)));  // overlong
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

// The high_bits of the bytes before the one at index, and of those through it.
uint64_t bits_before(size_t index) { return (uint64_t{1} << (kBitsPerByte * index)) - 1; }
uint64_t bits_through(size_t index) { return ~uint64_t{0} >> (64 - kBitsPerByte * (index + 1)); }

// The zero byte that ends the text in the block at p, if every sequence before it is well
// formed, else null. The bytes before p + from are text checked already, holding no zero byte;
// adds the 4-byte sequences that start from p + from - 1 to four_byte_sequences.
const uint8_t* zero_ending(const uint8_t* p, size_t from, size_t& four_byte_sequences) {
  const BlockView block(p);
  const uint64_t zeros = high_bits(equal(block.byte, splat(0)));
  if (zeros == 0) return nullptr;
  const auto zero = static_cast<size_t>(__builtin_ctzll(zeros)) / kBitsPerByte;
  const uint64_t to_zero = bits_through(zero);
  if ((high_bits(block.sequence_faults() | block.rare_faults()) & to_zero) != 0) return nullptr;
  // A lead shows in before one byte after it.
  const uint64_t leads = high_bits(at_least(block.before, splat(0xF0))) & to_zero & ~bits_before(from);
  if (leads != 0) four_byte_sequences += static_cast<size_t>(__builtin_popcountll(leads)) / kBitsPerByte;
  return p + zero;
}

// Where the check of the text at start may go on after the whole blocks that hold neither a
// fault nor a zero byte: the zero byte that ends a well-formed text, where a block holds it;
// else the start of the sequence that the last of those blocks leaves unfinished, if any, else
// the end of that block. Adds the 4-byte sequences before it to four_byte_sequences. start must
// be at least three bytes into the text, at the start of a sequence.
const uint8_t* skip_blocks(const uint8_t* start, const uint8_t* end, size_t& four_byte_sequences) {
  const uint8_t* p = start;
  // The 4-byte leads among the bytes before each block's (a lead never ends a sequence, so the
  // first block's first is none).
  size_t four_byte = 0;
  // A run of ASCII from start, two blocks at a time: after the sequences before it, and the
  // ASCII blocks, no lead asks for a continuation byte.
  while (end - p >= 2 * kBlock) {
    const Block low = load_block(p);
    const Block high = load_block(p + kBlock);
    if (any_high_bit(low | high | equal(low, splat(0)) | equal(high, splat(0)))) {
      // ASCII to a zero byte: the text ends here, and the walk takes it from p.
      if (!any_high_bit(low | high)) return p;
      break;
    }
    p += 2 * kBlock;
  }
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
      if (any_high_bit(common | block.rare_faults())) {
        const uint8_t* const zero = zero_ending(p, 0, four_byte);
        if (zero == nullptr) break;
        four_byte_sequences += four_byte;
        return zero;
      }
      four_byte += sum_of_bytes(at_least(block.before, splat(0xF0)) & splat(1));
    }
    p += kBlock;
  }
  if (p == start) return start;
  // The text ends in fewer bytes than a block: the last block of the buffer takes them, over
  // bytes already checked.
  if (end - p < kBlock && end - start >= kBlock) {
    const uint8_t* const last = end - kBlock;
    const uint8_t* const zero = zero_ending(last, static_cast<size_t>(p - last), four_byte);
    if (zero != nullptr) {
      four_byte_sequences += four_byte;
      return zero;
    }
  }
  // The last block's last byte was not counted.
  const uint8_t* unfinished = p;
  if (p[-1] >= 0xC0) {
    unfinished = p - 1;
  } else if (p[-2] >= 0xE0) {
    unfinished = p - 2;
  } else if (p[-3] >= 0xF0) {
    unfinished = p - 3;
  }
  four_byte_sequences += four_byte - (unfinished < p - 1 && *unfinished >= 0xF0);
  return unfinished;
}
}  // namespace
}  // namespace blocks
#endif

}  // namespace utf8
}  // namespace tavo

#endif  // TAVO_TEXT_BLOCKS_H
