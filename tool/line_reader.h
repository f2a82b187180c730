// The lines of a descriptor, one at a time: each ends with LF or CRLF (the break is not part of
// the line), the last may have no break. The buffer grows only with the longest line, never with
// the number of lines. Before it waits for more input it flushes the output, so that whoever
// feeds the tool line by line gets each answer as it comes.
#ifndef TAVO_TOOL_LINE_READER_H
#define TAVO_TOOL_LINE_READER_H

#include <cstddef>
#include <cstdint>

#include "heap_bytes.h"
#include "output.h"

namespace tavo {

class LineReader {
 public:
  enum class Status { kLine, kEnd, kReadFailed, kTooLong, kNoMemory };

  // A line longer than longest bytes is kTooLong.
  LineReader(int fd, Output& output, size_t longest)
      : fd_(fd), output_(output), longest_(longest) {}

  // Moves to the next line. kReadFailed leaves errno set.
  Status next();
  // The current line, followed by a zero byte that is no part of it, until next().
  uint8_t* line() const { return buffer_.data() + line_start_; }
  size_t length() const { return line_length_; }

 private:
  bool fill();

  static constexpr size_t kInitialSize = 1 << 16;
  int fd_;
  Output& output_;
  size_t longest_;
  HeapBytes buffer_{HeapBytes::Contents::kSecret};
  // Bytes read and not yet given: [start_, end_).
  size_t start_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
  size_t line_start_ = 0;
  size_t line_length_ = 0;
};

}  // namespace tavo

#endif  // TAVO_TOOL_LINE_READER_H
