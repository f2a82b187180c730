// Which AES code the library runs here, checked against what the CPU offers and, where the
// build names one (TAVO_EXPECTED_AES_PATH), against that.
#include <string>

#include <gtest/gtest.h>

#if defined(__aarch64__) && defined(__linux__)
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
#else
  return "tables";  // 32-bit Arm before ARMv8 has no AES instructions
#endif
}

TEST(AesPath, IsTheFastestTheCpuAllows) {
  const std::string path = mbedtls_aes_path();
  std::cout << "AES path: " << path << "\n";
  RecordProperty("aes_path", path);
  EXPECT_EQ(path, path_the_cpu_allows());
  const std::string expected = TAVO_EXPECTED_AES_PATH;
  if (!expected.empty()) EXPECT_EQ(path, expected);
}

}  // namespace
