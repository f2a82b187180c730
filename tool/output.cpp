#include "output.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <mbedtls/platform_util.h>

namespace tavo {

Output::~Output() { mbedtls_platform_zeroize(buffer_, kSize); }

bool Output::write(const uint8_t* bytes, size_t length) {
  if (error_ != 0) return false;
  if (used_ + length <= kSize) {
    memcpy(buffer_ + used_, bytes, length);
    used_ += length;
    return true;
  }
  if (!flush()) return false;
  if (length >= kSize) return write_through(bytes, length);
  memcpy(buffer_, bytes, length);
  used_ = length;
  return true;
}

bool Output::flush() {
  if (error_ != 0) return false;
  const size_t used = used_;
  used_ = 0;
  return write_through(buffer_, used);
}

bool Output::write_through(const uint8_t* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd_, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace tavo
