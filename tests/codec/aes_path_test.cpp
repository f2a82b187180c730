// Which AES code the library runs here, checked against what the CPU reports and, where the
// environment names one (TAVO_EXPECTED_AES_PATH, set for a run on a chosen CPU model), against
// that.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#if (defined(__aarch64__) || defined(__arm__)) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include "aes_path.h"

namespace {

std::string path_the_cpu_allows() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("aes") ? "aes-ni" : "tables";
#elif defined(__aarch64__) && defined(__linux__)
  return (getauxval(AT_HWCAP) & HWCAP_AES) != 0 ? "armv8-crypto" : "tables";
#elif defined(__arm__) && defined(__linux__)
  // An ARMv8 CPU in AArch32 state reports its AES instructions in HWCAP2; ARMv7 CPUs have none.
  const bool neon = (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
  const bool aes = (getauxval(AT_HWCAP2) & HWCAP2_AES) != 0;
  return neon && aes ? "armv8-crypto" : "tables";
#else
  return "tables";
#endif
}

TEST(AesPath, IsTheFastestTheCpuAllows) {
  const std::string path = mbedtls_aes_path();
  const char* cpu_model = std::getenv("QEMU_CPU");
  std::cout << "AES path on " << (cpu_model != nullptr && *cpu_model != '\0' ? cpu_model : "this machine")
            << ": " << path << "\n";
  RecordProperty("aes_path", path);
  EXPECT_EQ(path, path_the_cpu_allows());
  const char* expected = std::getenv("TAVO_EXPECTED_AES_PATH");
  if (expected != nullptr && *expected != '\0') EXPECT_EQ(path, expected);
}

}  // namespace
