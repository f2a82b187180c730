#include "line_reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tavo {

LineReader::Status LineReader::next() {
  size_t scan_from = start_;
  for (;;) {
    uint8_t* const bytes = buffer_.data();
    const void* found = scan_from < end_ ? memchr(bytes + scan_from, '\n', end_ - scan_from) : nullptr;
    if (found != nullptr) {
      const size_t lf = static_cast<size_t>(static_cast<const uint8_t*>(found) - bytes);
      size_t end = lf;
      if (end > start_ && bytes[end - 1] == '\r') --end;
      if (end - start_ > longest_) return Status::kTooLong;
      bytes[end] = 0;
      line_start_ = start_;
      line_length_ = end - start_;
      start_ = lf + 1;
      return Status::kLine;
    }
    // Known too long without its break: more than longest bytes, and not a CR that an LF may
    // still follow; the last line, with no break to come, more than longest.
    const size_t pending = end_ - start_;
    if (pending > longest_ + 1 || (pending == longest_ + 1 && (ended_ || bytes[end_ - 1] != '\r'))) {
      return Status::kTooLong;
    }
    if (ended_) {
      if (start_ == end_) return Status::kEnd;
      // fill() keeps a byte free after the data for the zero byte.
      bytes[end_] = 0;
      line_start_ = start_;
      line_length_ = end_ - start_;
      start_ = end_;
      return Status::kLine;
    }
    const size_t scanned = end_ - start_;
    if (!fill()) return errno == ENOMEM ? Status::kNoMemory : Status::kReadFailed;
    scan_from = start_ + scanned;
  }
}

// Reads more, keeping one byte free at the end; when the buffer is full, first moves the bytes
// not yet given to its front, or grows it.
bool LineReader::fill() {
  if (end_ + 1 >= buffer_.capacity()) {
    if (start_ > 0) {
      memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
      buffer_.resize(end_);
    }
    if (end_ + 1 >= buffer_.capacity()) {
      buffer_.resize(end_);
      // Never more than the longest line, its CR and LF, and the byte kept free.
      const size_t most = longest_ + 3;
      size_t capacity = buffer_.capacity() == 0 ? kInitialSize : 2 * buffer_.capacity();
      if (capacity > most) capacity = most;
      if (!buffer_.reserve(capacity)) {
        errno = ENOMEM;
        return false;
      }
    }
  }
  // A failed flush is reported where the output is next written.
  static_cast<void>(output_.flush());
  for (;;) {
    const ssize_t got = read(fd_, buffer_.data() + end_, buffer_.capacity() - 1 - end_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) ended_ = true;
    end_ += static_cast<size_t>(got);
    buffer_.resize(end_);
    return true;
  }
}

}  // namespace tavo
