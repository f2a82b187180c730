#include "iv_fingerprint.h"

#include <mbedtls/sha256.h>

#include "aes_cbc_256.h"

namespace tavo {

void put_hex(const uint8_t* bytes, int count, char* out) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  for (int i = 0; i < count; ++i) {
    out[2 * i] = kHexDigits[bytes[i] >> 4];
    out[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
  }
}

bool iv_fingerprint(const uint8_t* iv, char (&digits)[kIvFingerprintDigits + 1]) {
  char iv_hex[2 * AES_CBC_256_BLOCK_SIZE];
  put_hex(iv, AES_CBC_256_BLOCK_SIZE, iv_hex);
  unsigned char hash[32];
  if (mbedtls_sha256(reinterpret_cast<const unsigned char*>(iv_hex), sizeof iv_hex, hash, 0) != 0) {
    return false;
  }
  put_hex(hash, kIvFingerprintDigits / 2, digits);
  digits[kIvFingerprintDigits] = 0;
  return true;
}

}  // namespace tavo
