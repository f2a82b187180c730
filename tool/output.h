// Standard output, buffered, every write checked. The buffer may hold decrypted text, so it is
// wiped when the output goes.
#ifndef TAVO_TOOL_OUTPUT_H
#define TAVO_TOOL_OUTPUT_H

#include <cstddef>
#include <cstdint>

namespace tavo {

class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  // False once a write has failed; error() then gives its errno (EPIPE: the reader has gone).
  bool write(const uint8_t* bytes, size_t length);
  bool put(uint8_t byte) { return write(&byte, 1); }
  bool flush();
  int error() const { return error_; }

 private:
  bool write_through(const uint8_t* bytes, size_t length);

  static constexpr size_t kSize = 1 << 16;
  int fd_;
  int error_ = 0;
  size_t used_ = 0;
  uint8_t buffer_[kSize];
};

}  // namespace tavo

#endif  // TAVO_TOOL_OUTPUT_H
