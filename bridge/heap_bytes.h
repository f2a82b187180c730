// A malloc'd byte buffer with one owner: wiped and freed when the owner goes out of scope.
#ifndef TAVO_HEAP_BYTES_H
#define TAVO_HEAP_BYTES_H

#include <cstdlib>
#include <cstring>

#include "secure_wipe.h"

namespace tavo {

class HeapBytes {
 public:
  HeapBytes() = default;
  HeapBytes(const HeapBytes&) = delete;
  HeapBytes& operator=(const HeapBytes&) = delete;
  HeapBytes(HeapBytes&& other) noexcept : bytes_(other.bytes_), size_(other.size_) {
    other.bytes_ = nullptr;
    other.size_ = 0;
  }
  ~HeapBytes() { release(); }

  // Empty (false) when the allocation fails.
  static HeapBytes allocate(size_t size) {
    return HeapBytes(static_cast<uint8_t*>(malloc(size)), size);
  }
  // A copy of a terminated string, terminator included; empty when the copy cannot be made.
  static HeapBytes duplicate(const char* text) {
    char* copy = strdup(text);
    return HeapBytes(reinterpret_cast<uint8_t*>(copy), copy == nullptr ? 0 : strlen(copy) + 1);
  }

  explicit operator bool() const { return bytes_ != nullptr; }
  uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }
  const char* c_str() const { return reinterpret_cast<const char*>(bytes_); }

 private:
  HeapBytes(uint8_t* bytes, size_t size) : bytes_(bytes), size_(bytes == nullptr ? 0 : size) {}

  void release() {
    if (bytes_ != nullptr) {
      secure_wipe(bytes_, size_);
      free(bytes_);
      bytes_ = nullptr;
      size_ = 0;
    }
  }

  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
};

}  // namespace tavo

#endif  // TAVO_HEAP_BYTES_H
