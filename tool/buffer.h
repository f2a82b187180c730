// A malloc'd byte buffer with one owner that grows on demand; a buffer for secrets (key bytes,
// plaintext) is wiped before its memory goes back, whether it grows or is freed.
#ifndef TAVO_TOOL_BUFFER_H
#define TAVO_TOOL_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <mbedtls/platform_util.h>

namespace tavo {

class Buffer {
 public:
  enum class Contents { kPublic, kSecret };

  explicit Buffer(Contents contents) : secret_(contents == Contents::kSecret) {}
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { release(); }

  // Room for at least capacity bytes, the contents kept; false when memory runs out.
  bool reserve(size_t capacity) {
    if (capacity <= capacity_) return true;
    auto* bytes = static_cast<uint8_t*>(malloc(capacity));
    if (bytes == nullptr) return false;
    if (size_ > 0) memcpy(bytes, bytes_, size_);
    const size_t size = size_;
    release();
    bytes_ = bytes;
    capacity_ = capacity;
    size_ = size;
    return true;
  }
  // The size, at most the capacity.
  void resize(size_t size) { size_ = size; }

  uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }

 private:
  void release() {
    if (bytes_ == nullptr) return;
    if (secret_) mbedtls_platform_zeroize(bytes_, capacity_);
    free(bytes_);
    bytes_ = nullptr;
    capacity_ = 0;
    size_ = 0;
  }

  uint8_t* bytes_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;
  bool secret_;
};

}  // namespace tavo

#endif  // TAVO_TOOL_BUFFER_H
