// The text check in blocks of 32 bytes, for x86-64 processors with AVX2: the one file built with
// -mavx2, called only where wide_blocks_usable says the processor can run it.
#include <cpuid.h>

#include <cstddef>
#include <cstdint>

#define TAVO_TEXT_BLOCKS_AVX2 1
#include "text_blocks.h"

namespace tavo {
namespace utf8 {

namespace {

// AVX2, and a system that saves the AVX registers on a switch of threads (XCR0's SSE and AVX
// state bits).
bool processor_has_avx2() {
  unsigned eax, ebx, ecx, edx;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) {
    return false;
  }
  uint32_t xcr0_low, xcr0_high;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 0x6) != 0x6 || __get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & bit_AVX2) != 0;
}

// 0 until asked, then 1 (no) or 2 (yes); threads that ask at once all get the same answer.
int wide_blocks_known = 0;

}  // namespace

bool wide_blocks_usable() {
  int known = __atomic_load_n(&wide_blocks_known, __ATOMIC_RELAXED);
  if (known == 0) {
    known = processor_has_avx2() ? 2 : 1;
    __atomic_store_n(&wide_blocks_known, known, __ATOMIC_RELAXED);
  }
  return known == 2;
}

const uint8_t* skip_wide_blocks(const uint8_t* p, const uint8_t* end, size_t& four_byte_sequences) {
  return blocks::skip_blocks(p, end, four_byte_sequences);
}

}  // namespace utf8
}  // namespace tavo
