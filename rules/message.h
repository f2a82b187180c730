// Why a call fails, in words for its SQL error, or that memory ran out (SQLite's own error).
#ifndef TAVO_SQLITE_MESSAGE_H
#define TAVO_SQLITE_MESSAGE_H

#include <cstdarg>
#include <cstdio>

namespace tavo {

class Message {
 public:
  __attribute__((format(printf, 2, 3))) void say(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text_, sizeof text_, format, arguments);
    va_end(arguments);
  }
  void no_memory() { no_memory_ = true; }

  bool is_no_memory() const { return no_memory_; }
  const char* c_str() const { return text_; }

 private:
  char text_[240] = {};
  bool no_memory_ = false;
};

}  // namespace tavo

#endif  // TAVO_SQLITE_MESSAGE_H
