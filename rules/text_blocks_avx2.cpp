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

ProcessorReport this_processor() {
  ProcessorReport report{0, 0, 0};
  unsigned eax, ebx, ecx, edx;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) report.leaf1_ecx = ecx;
  if ((report.leaf1_ecx & bit_OSXSAVE) != 0) {
    uint32_t xcr0_low, xcr0_high;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    report.xcr0 = static_cast<uint64_t>(xcr0_high) << 32 | xcr0_low;
  }
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) report.leaf7_ebx = ebx;
  return report;
}

// 0 until asked, then 1 (no) or 2 (yes); threads that ask at once all get the same answer.
int wide_blocks_known = 0;

}  // namespace

bool wide_blocks_runnable(const ProcessorReport& report) {
  constexpr uint64_t kXmmAndYmmState = 0x6;
  return (report.leaf1_ecx & bit_OSXSAVE) != 0 && (report.leaf1_ecx & bit_AVX) != 0 &&
         (report.xcr0 & kXmmAndYmmState) == kXmmAndYmmState && (report.leaf7_ebx & bit_AVX2) != 0;
}

bool wide_blocks_usable() {
  int known = __atomic_load_n(&wide_blocks_known, __ATOMIC_RELAXED);
  if (known == 0) {
    known = wide_blocks_runnable(this_processor()) ? 2 : 1;
    __atomic_store_n(&wide_blocks_known, known, __ATOMIC_RELAXED);
  }
  return known == 2;
}

const uint8_t* skip_wide_blocks(const uint8_t* p, const uint8_t* end, size_t& four_byte_sequences) {
  return blocks::skip_blocks(p, end, four_byte_sequences);
}

}  // namespace utf8
}  // namespace tavo
