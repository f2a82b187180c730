// Zeroing that the optimiser cannot drop, for key material and plaintext scratch.
#ifndef TAVO_SECURE_WIPE_H
#define TAVO_SECURE_WIPE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tavo {

inline void secure_wipe(void* bytes, size_t size) {
  memset(bytes, 0, size);
  // The asm claims to read the memory, so the stores above must happen.
  __asm__ __volatile__("" : : "r"(bytes) : "memory");
}

// A fixed-size byte buffer on the stack that is zeroed when it goes out of scope.
template <size_t N>
class WipedBytes {
 public:
  WipedBytes() = default;
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  ~WipedBytes() { secure_wipe(bytes_, N); }

  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }
  static constexpr size_t size() { return N; }

 private:
  uint8_t bytes_[N] = {};
};

}  // namespace tavo

#endif  // TAVO_SECURE_WIPE_H
