#include "streams.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "options.h"

namespace tavo {

std::string closed_standard_streams(bool& error_closed, bool& output_closed) {
  static const char* const kNames[] = {"standard input", "standard output", "standard error"};
  std::string closed;
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (!closed.empty()) closed += " and ";
    closed += kNames[fd];
    if (fd == 1) output_closed = true;
    if (fd == 2) error_closed = true;
  }
  return closed;
}

std::string same_regular_file() {
  struct stat input;
  struct stat output;
  if (fstat(0, &input) != 0 || fstat(1, &output) != 0) return "";
  if (!S_ISREG(input.st_mode) || input.st_dev != output.st_dev || input.st_ino != output.st_ino) return "";
  // /proc's link names the file the descriptor is open on.
  char name[PATH_MAX];
  const ssize_t length = readlink("/proc/self/fd/1", name, sizeof name - 1);
  if (length <= 0) return "'standard output'";
  name[length] = 0;
  return quoted(name);
}

NamedFile::~NamedFile() {
  if (fd_ >= 0) close(fd_);
}

bool NamedFile::open(const char* name, const std::string& source, const char* instead, std::string& why) {
  fd_ = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    why = source + (errno == ENOENT ? ": no such file"
                    : errno == EACCES ? ": not readable: permission denied"
                    : errno == EISDIR ? ": is a directory"
                    : std::string(": cannot be read: ") + strerror(errno));
    return false;
  }
  struct stat file;
  if (fstat(fd_, &file) != 0) return true;  // reading it will tell what is wrong
  struct stat input;
  if (S_ISDIR(file.st_mode)) {
    why = source + ": is a directory";
    return false;
  }
  if (fstat(0, &input) == 0 && input.st_dev == file.st_dev && input.st_ino == file.st_ino) {
    why = source + ": is standard input, which holds the data; " + instead;
    return false;
  }
  return true;
}

ReadStatus read_whole(int fd, size_t largest, HeapBytes& buffer, uint64_t& size) {
  size = 0;
  struct stat status;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    size = static_cast<uint64_t>(status.st_size);
    if (size > largest) return ReadStatus::kTooLarge;
  }
  // A regular file's size, plus one byte to see its end and the zero byte.
  size_t capacity = size > 0 ? static_cast<size_t>(size) + 2 : 1 << 16;
  buffer.resize(0);
  for (;;) {
    if (buffer.size() + 1 >= buffer.capacity()) {
      if (buffer.capacity() >= capacity) capacity = buffer.capacity() / 2 * 3;
      if (capacity > largest + 2) capacity = largest + 2;
      if (!buffer.reserve(capacity)) return ReadStatus::kNoMemory;
    }
    const ssize_t got = read(fd, buffer.data() + buffer.size(), buffer.capacity() - 1 - buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadStatus::kFailed;
    if (got == 0) break;
    buffer.resize(buffer.size() + static_cast<size_t>(got));
    if (buffer.size() > largest) {
      size = 0;
      return ReadStatus::kTooLarge;
    }
  }
  buffer.data()[buffer.size()] = 0;
  return ReadStatus::kRead;
}

}  // namespace tavo
