// The fingerprint of an IV known only at run time (the one tavo-crypt recover-iv finds), by the
// rule that gives the build's own IV its fingerprint at configure (codec/CMakeLists.txt): the
// first 8 hex digits of the SHA-256 of the IV written as 32 lower-case hex digits. Never part of
// the library, which holds no SHA-256.
#ifndef TAVO_IV_FINGERPRINT_H
#define TAVO_IV_FINGERPRINT_H

#include <cstdint>

namespace tavo {

constexpr int kIvFingerprintDigits = 8;

// Writes the count bytes at bytes as 2 * count lower-case hex digits into out (no terminator):
// the IV's form that its fingerprint hashes, and that recover-iv prints.
void put_hex(const uint8_t* bytes, int count, char* out);

// Writes the fingerprint of the 16 bytes at iv into digits, terminated; false when the hash
// fails (which Mbed TLS's software SHA-256 does not do).
bool iv_fingerprint(const uint8_t* iv, char (&digits)[kIvFingerprintDigits + 1]);

}  // namespace tavo

#endif  // TAVO_IV_FINGERPRINT_H
