// Key blocks from what a user gives as the key: a key string as UTF-8 (an environment variable,
// an SQL TEXT), a key file's text, or a raw key block file. Whatever would silently give another
// key than the one meant is refused, with what was found where: a byte-order mark, whitespace at
// the end of a key file beyond its one final line break, bytes that are not UTF-8, U+0000 or a
// character beyond U+FFFF among the first 32 bytes (where modified UTF-8, the key block, differs
// from the bytes given) unless the app's key string is meant, raw bytes that no key string gives,
// and the empty key unless it is meant.
#ifndef TAVO_RULES_KEY_TEXT_H
#define TAVO_RULES_KEY_TEXT_H

#include <cstddef>
#include <cstdint>

#include "key_block.h"
#include "message.h"

namespace tavo {

// More than this is no key file (a device, say); a reader may stop after one byte more.
constexpr size_t kKeyFileLimit = 64 * 1024;

// Whether block is the empty key's (all zero): no other key string gives it, as modified UTF-8
// holds no zero byte.
bool is_empty_key(const KeyBlock& block);

// What the caller allows.
struct KeyRules {
  // The bytes are the app's key string as UTF-8, converted to its modified UTF-8 whatever it
  // holds (U+0000 becomes C0 80, a character beyond U+FFFF its surrogate pair).
  bool modified_utf8 = false;
  // The empty key is meant (and given: a caller that allows it alone refuses any other key by
  // is_empty_key).
  bool empty_key = false;
};

// Why a key was refused. Offsets are byte offsets into the bytes given.
struct KeyProblem {
  enum class Kind {
    kNone,
    kNoMemory,
    kTooLong,             // a key file longer than kKeyFileLimit
    kEmpty,               // nothing left of the key
    kOnlyZeroBytes,       // a raw key block of zero bytes, the empty key's
    kByteOrderMark,       // a key file starting with EF BB BF
    kTrailingWhitespace,  // offset, count and the first bytes of the whitespace
    kNotUtf8,             // offset, value: the first byte of the first bad sequence
    kZeroByte,            // offset: a U+0000 among the first 32 bytes
    kBeyondBmp,           // offset: the lead byte of a character beyond U+FFFF there
    kRawNoCharacter,      // offset, value: a byte that starts no modified UTF-8 character
    kRawCutShort,         // offset, value: a byte that ends the character at start too soon
    kRawAfterZero,        // offset, value: a nonzero byte after the block's first zero byte
    kRawLongerForm,       // offset, value: a character in a form longer than its one
  };
  static constexpr size_t kShownBytes = 16;

  Kind kind = Kind::kNone;
  size_t offset = 0;
  size_t start = 0;
  uint8_t value = 0;
  size_t count = 0;
  uint8_t bytes[kShownBytes] = {};  // the first of the count bytes in doubt
  bool before_final_break = false;  // the whitespace lies before the dropped line break
  bool from_file = false;           // the key came from a file, which can be taken raw instead

  explicit operator bool() const { return kind != Kind::kNone; }
};

// The key block of the key string whose UTF-8 is the length bytes at utf8 (which need no
// terminator), as a key given directly: nothing is dropped from it.
KeyProblem key_block_from_text(const uint8_t* utf8, size_t length, const KeyRules& rules,
                               KeyBlock& block);

// The key block of a key file's contents, size bytes at file: one final LF or CRLF dropped, then
// read as key_block_from_text reads a key; refused first when over kKeyFileLimit, starting with a
// byte-order mark or ending in other whitespace.
KeyProblem key_block_from_key_file(const uint8_t* file, size_t size, const KeyRules& rules,
                                   KeyBlock& block);

// The key block that a raw key file holds: its first 32 bytes, zero-filled, when they are the key
// block of some key string (modified UTF-8 as GetStringUTFChars writes it, up to a first zero
// byte, then zero bytes; a character that byte 32 cuts short counts as a longer key would go on).
// rules.modified_utf8 has no bearing here.
KeyProblem key_block_from_raw_key_file(const uint8_t* file, size_t size, const KeyRules& rules,
                                       KeyBlock& block);

// How the caller offers its user another way, completing the sentences of a message; a null
// leaves that advice out. tavo-crypt's, for instance:
//   {"add --empty-key", "add --modified-utf8", "--key-file-raw", "give it with --key-file"}
struct KeyAdvice {
  const char* empty_key;      // "for data stored under the empty key, ..."
  const char* modified_utf8;  // "...; <this> if the app's key string holds U+0000"
  const char* raw_key;        // "or take the file's bytes as they are with <this>"
  const char* text_key;       // "if the file holds the key as UTF-8 text, <this>"
};

// Words problem about the key from source ("key file 'k.txt'", "TAVO_KEY") into why, as in
//   key file 'k.txt': not UTF-8: byte 0xFF at byte offset 2
// or, for kNoMemory, marks why as out of memory.
void say_key_problem(const KeyProblem& problem, const char* source, const KeyAdvice& advice,
                     Message& why);

}  // namespace tavo

#endif  // TAVO_RULES_KEY_TEXT_H
