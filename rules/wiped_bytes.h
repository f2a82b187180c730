// A stack buffer for key material that is zeroed when it goes out of scope, with Mbed TLS's
// zeroing (the one its AES module wipes key schedules with), which the optimiser cannot drop.
#ifndef TAVO_WIPED_BYTES_H
#define TAVO_WIPED_BYTES_H

#include <cstddef>
#include <cstdint>

#include <mbedtls/platform_util.h>

namespace tavo {

template <size_t N>
class WipedBytes {
 public:
  WipedBytes() = default;
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  ~WipedBytes() { mbedtls_platform_zeroize(bytes_, N); }

  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }
  static constexpr size_t size() { return N; }

 private:
  uint8_t bytes_[N] = {};
};

}  // namespace tavo

#endif  // TAVO_WIPED_BYTES_H
