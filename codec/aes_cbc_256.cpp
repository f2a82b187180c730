#include "aes_cbc_256.h"

#include "fixed_iv.h"
#include "padded_cbc.h"

// The IV's fingerprint in the library file, for telling which IV a shipped library has (docs/
// android.md): a section without the alloc flag, so that the loader never maps or reads it,
// and none of the debug info, so that stripping as the Android Gradle plugin does
// (--strip-unneeded) keeps it.
asm(".pushsection .tavo_iv_fingerprint,\"\",%progbits\n"
    ".asciz \"IV fingerprint " TAVO_FIXED_IV_FINGERPRINT "\"\n"
    ".popsection");

extern "C" int32_t aes_encrypt_cbc_256(const uint8_t* key, const uint8_t* input, int32_t length,
                                       uint8_t* output) {
  return tavo::padded_cbc_encrypt(key, tavo::kFixedIv, input, length, output);
}

extern "C" int32_t aes_decrypt_cbc_256(const uint8_t* key, const uint8_t* input, int32_t length,
                                       uint8_t* output) {
  return tavo::padded_cbc_decrypt(key, tavo::kFixedIv, input, length, output);
}
