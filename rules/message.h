// Why a call fails, in words for the user, or that memory ran out (which callers report in their
// own way). Built up by the rules' wording functions, so that every program prints the same text.
#ifndef TAVO_RULES_MESSAGE_H
#define TAVO_RULES_MESSAGE_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace tavo {

// The encoding of the text that words place a fault in: offsets into it count the bytes of its
// UTF-8 (what tavo-crypt reads, TEXT in a UTF-8 database), or indexes count its UTF-16 units (TEXT
// in a UTF-16 database), where a character is named by its code point, not by a byte of UTF-8.
enum class TextEncoding { kUtf8, kUtf16 };

class Message {
 public:
  // Room for a message that names a file by its longest path.
  static constexpr size_t kCapacity = 4096 + 512;

  // Only the first byte is set: a call that succeeds pays for no more (the SQLite functions
  // make a Message for every row).
  Message() { text_[0] = 0; }

  __attribute__((format(printf, 2, 3))) void say(const char* format, ...) {
    length_ = 0;
    va_list arguments;
    va_start(arguments, format);
    add(format, arguments);
    va_end(arguments);
  }
  __attribute__((format(printf, 2, 3))) void append(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    add(format, arguments);
    va_end(arguments);
  }
  void no_memory() { no_memory_ = true; }

  bool is_no_memory() const { return no_memory_; }
  const char* c_str() const { return text_; }

 private:
  // A message cut short at the capacity stays terminated.
  void add(const char* format, va_list arguments) {
    const int written = vsnprintf(text_ + length_, kCapacity - length_, format, arguments);
    if (written < 0) return;
    length_ += static_cast<size_t>(written);
    if (length_ >= kCapacity) length_ = kCapacity - 1;
  }

  char text_[kCapacity];
  size_t length_ = 0;
  bool no_memory_ = false;
};

}  // namespace tavo

#endif  // TAVO_RULES_MESSAGE_H
