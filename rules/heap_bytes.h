// A malloc'd byte buffer with one owner, freed when the owner goes out of scope; a buffer for
// secrets (key bytes, plaintext) is wiped before its memory goes back, whether it grows or is
// freed. Made at its size (allocate), or empty and grown on demand (reserve).
#ifndef TAVO_HEAP_BYTES_H
#define TAVO_HEAP_BYTES_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <mbedtls/platform_util.h>

namespace tavo {

class HeapBytes {
 public:
  enum class Contents { kPublic, kSecret };

  HeapBytes() = default;
  explicit HeapBytes(Contents contents) : secret_(contents == Contents::kSecret) {}
  HeapBytes(const HeapBytes&) = delete;
  HeapBytes& operator=(const HeapBytes&) = delete;
  HeapBytes(HeapBytes&& other) noexcept
      : bytes_(other.bytes_), size_(other.size_), capacity_(other.capacity_), secret_(other.secret_) {
    other.bytes_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
  }
  HeapBytes& operator=(HeapBytes&& other) noexcept {
    if (this != &other) {
      release();
      bytes_ = other.bytes_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      secret_ = other.secret_;
      other.bytes_ = nullptr;
      other.size_ = 0;
      other.capacity_ = 0;
    }
    return *this;
  }
  ~HeapBytes() { release(); }

  // size bytes; empty (false) when the allocation fails.
  static HeapBytes allocate(size_t size, Contents contents) {
    HeapBytes bytes(contents);
    if (bytes.reserve(size)) bytes.resize(size);
    return bytes;
  }

  // Room for at least capacity bytes, the contents kept; false when memory runs out.
  bool reserve(size_t capacity) {
    if (capacity <= capacity_ && bytes_ != nullptr) return true;
    // malloc(0) may give null: a buffer always has a byte.
    auto* bytes = static_cast<uint8_t*>(malloc(capacity > 0 ? capacity : 1));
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

  explicit operator bool() const { return bytes_ != nullptr; }
  uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  const char* c_str() const { return reinterpret_cast<const char*>(bytes_); }

 private:
  void release() {
    if (bytes_ == nullptr) return;
    if (secret_) mbedtls_platform_zeroize(bytes_, capacity_);
    free(bytes_);
    bytes_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }

  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool secret_ = false;
};

}  // namespace tavo

#endif  // TAVO_HEAP_BYTES_H
