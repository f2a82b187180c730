// The floor of the codec's design: the same work as aes_encrypt_cbc_256 and
// aes_decrypt_cbc_256 on valid arguments (key set-up, CBC from the fixed IV over the padded
// blocks, padding added or checked, the same output), done with Mbed TLS calls directly and no
// checks of the arguments or overlap. The padding check is the codec's own, the same work. The benchmarks measure the routines against it.
#ifndef TAVO_BENCH_BARE_MBEDTLS_H
#define TAVO_BENCH_BARE_MBEDTLS_H

#include <cstdint>

namespace bench {

int32_t bare_encrypt(const uint8_t* key, const uint8_t* input, int32_t length, uint8_t* output);
int32_t bare_decrypt(const uint8_t* key, const uint8_t* input, int32_t length, uint8_t* output);

}  // namespace bench

#endif  // TAVO_BENCH_BARE_MBEDTLS_H
