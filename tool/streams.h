// What the tool checks of its standard streams before it reads or writes anything.
#ifndef TAVO_TOOL_STREAMS_H
#define TAVO_TOOL_STREAMS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "heap_bytes.h"

namespace tavo {

// The names of the standard streams (0, 1, 2) that are closed, "standard input and standard
// output", or empty.
std::string closed_standard_streams(bool& error_closed, bool& output_closed);

// The quoted name of the regular file that standard input and output both are, or empty:
// writing to it would overwrite the input, or give more input to read without end.
std::string same_regular_file();

// A file named on the command line, open for reading, closed when it goes.
class NamedFile {
 public:
  NamedFile() = default;
  NamedFile(const NamedFile&) = delete;
  NamedFile& operator=(const NamedFile&) = delete;
  ~NamedFile();

  // Opens the file name, which source names in messages; false with why where it does not open,
  // is a directory, or is standard input, which holds the data (instead: what to give).
  bool open(const char* name, const std::string& source, const char* instead, std::string& why);
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Reads all of fd into buffer (a zero byte after it, no part of it) when it holds at most
// largest bytes; a regular file is measured before it is read. Otherwise false, with size the
// size found (0 when unknown) or errno set for a read that failed.
enum class ReadStatus { kRead, kTooLarge, kFailed, kNoMemory };
ReadStatus read_whole(int fd, size_t largest, HeapBytes& buffer, uint64_t& size);

}  // namespace tavo

#endif  // TAVO_TOOL_STREAMS_H
