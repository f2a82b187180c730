// A malloc'd byte buffer with one owner, freed when the owner goes out of scope; a buffer for
// secrets (plaintext) is wiped first.
#ifndef TAVO_HEAP_BYTES_H
#define TAVO_HEAP_BYTES_H

#include <cstdint>
#include <cstdlib>

#include <mbedtls/platform_util.h>

namespace tavo {

class HeapBytes {
 public:
  enum class Contents { kPublic, kSecret };

  HeapBytes() = default;
  HeapBytes(const HeapBytes&) = delete;
  HeapBytes& operator=(const HeapBytes&) = delete;
  HeapBytes(HeapBytes&& other) noexcept
      : bytes_(other.bytes_), size_(other.size_), secret_(other.secret_) {
    other.bytes_ = nullptr;
    other.size_ = 0;
  }
  HeapBytes& operator=(HeapBytes&& other) noexcept {
    if (this != &other) {
      release();
      bytes_ = other.bytes_;
      size_ = other.size_;
      secret_ = other.secret_;
      other.bytes_ = nullptr;
      other.size_ = 0;
    }
    return *this;
  }
  ~HeapBytes() { release(); }

  // Empty (false) when the allocation fails.
  static HeapBytes allocate(size_t size, Contents contents) {
    return HeapBytes(static_cast<uint8_t*>(malloc(size)), size, contents == Contents::kSecret);
  }

  explicit operator bool() const { return bytes_ != nullptr; }
  uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }
  const char* c_str() const { return reinterpret_cast<const char*>(bytes_); }

 private:
  HeapBytes(uint8_t* bytes, size_t size, bool secret)
      : bytes_(bytes), size_(bytes == nullptr ? 0 : size), secret_(secret) {}

  void release() {
    if (bytes_ != nullptr) {
      if (secret_) mbedtls_platform_zeroize(bytes_, size_);
      free(bytes_);
      bytes_ = nullptr;
      size_ = 0;
    }
  }

  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
  bool secret_ = false;
};

}  // namespace tavo

#endif  // TAVO_HEAP_BYTES_H
