#include "strict_base64.h"

#include <cstring>

#include "utf16_text.h"

namespace tavo {
namespace {

constexpr int8_t kNotInAlphabet = -1;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Alphabet {
  int8_t values[256];
  constexpr Alphabet() : values() {
    for (auto& value : values) value = kNotInAlphabet;
    for (int8_t i = 0; i < 64; ++i) values[static_cast<uint8_t>(kLetters[i])] = i;
  }
};
constexpr Alphabet kAlphabet;

// The value of a letter at each place of a group of four, shifted to its bits of the group's 24;
// kNoLetter for any other byte.
constexpr uint32_t kNoLetter = uint32_t{1} << 31;
struct PlacedAlphabet {
  uint32_t bits[4][256];
  constexpr PlacedAlphabet() : bits() {
    for (int place = 0; place < 4; ++place) {
      for (int byte = 0; byte < 256; ++byte) {
        const int8_t value = kAlphabet.values[byte];
        bits[place][byte] = value == kNotInAlphabet ? kNoLetter
                                                    : static_cast<uint32_t>(value) << (18 - 6 * place);
      }
    }
  }
};
constexpr PlacedAlphabet kPlaced;

Base64Problem problem_at(Base64Problem::Kind kind, size_t offset, size_t count,
                         uint8_t value = 0) {
  Base64Problem problem;
  problem.kind = kind;
  problem.offset = offset;
  problem.count = count;
  problem.value = value;
  return problem;
}

}  // namespace

HeapBytes decode_strict_base64(const uint8_t* text, size_t length, size_t& decoded_length,
                               Base64Problem& problem) {
  using Kind = Base64Problem::Kind;
  problem = Base64Problem();
  HeapBytes bytes = HeapBytes::allocate(length / 4 * 3 + 3, HeapBytes::Contents::kPublic);
  if (!bytes) {
    problem.kind = Kind::kNoMemory;
    return bytes;
  }
  uint8_t* const out = bytes.data();
  size_t size = 0;
  size_t characters = 0;
  size_t padding = 0;
  uint32_t group = 0;
  for (size_t i = 0; i < length; ++i) {
    // Whole groups of four letters at once, until a line break, the padding or a byte that is
    // no letter, which the steps below take one by one.
    if (characters % 4 == 0 && padding == 0) {
      const size_t first = i;
      for (const size_t groups_end = i + (length - i) / 4 * 4; i < groups_end; i += 4) {
        const uint32_t whole = kPlaced.bits[0][text[i]] | kPlaced.bits[1][text[i + 1]] |
                               kPlaced.bits[2][text[i + 2]] | kPlaced.bits[3][text[i + 3]];
        if ((whole & kNoLetter) != 0) break;
        out[size] = static_cast<uint8_t>(whole >> 16);
        out[size + 1] = static_cast<uint8_t>(whole >> 8);
        out[size + 2] = static_cast<uint8_t>(whole);
        size += 3;
      }
      characters += i - first;
    }
    if (i == length) break;
    const uint8_t byte = text[i];
    if (byte == '\n' || (byte == '\r' && i + 1 < length && text[i + 1] == '\n')) continue;
    ++characters;
    if (byte == '=') {
      ++padding;
      continue;
    }
    const int8_t value = kAlphabet.values[byte];
    if (value == kNotInAlphabet) {
      problem = problem_at(Kind::kUnexpectedByte, i, 0, byte);
      return HeapBytes();
    }
    if (padding > 0) {
      problem = problem_at(Kind::kDataAfterPadding, i, 0);
      return HeapBytes();
    }
    group = group << 6 | static_cast<uint32_t>(value);
    if (characters % 4 == 0) {
      out[size++] = static_cast<uint8_t>(group >> 16);
      out[size++] = static_cast<uint8_t>(group >> 8);
      out[size++] = static_cast<uint8_t>(group);
      group = 0;
    }
  }
  if (characters % 4 != 0) {
    problem = problem_at(Kind::kNotMultipleOf4, 0, characters);
    return HeapBytes();
  }
  if (padding > 2) {
    problem = problem_at(Kind::kTooMuchPadding, 0, padding);
    return HeapBytes();
  }
  // The last group holds 2 or 3 characters: 12 bits for one byte or 18 bits for two.
  if ((padding == 2 && (group & 0x0F) != 0) || (padding == 1 && (group & 0x03) != 0)) {
    problem = problem_at(Kind::kStrayBits, 0, 0);
    return HeapBytes();
  }
  if (padding == 2) {
    out[size++] = static_cast<uint8_t>(group >> 4);
  } else if (padding == 1) {
    out[size++] = static_cast<uint8_t>(group >> 10);
    out[size++] = static_cast<uint8_t>(group >> 2);
  }
  decoded_length = size;
  return bytes;
}

HeapBytes encode_base64(const uint8_t* bytes, size_t length, size_t columns) {
  const size_t characters = (length + 2) / 3 * 4;
  const size_t line_breaks = columns == 0 ? 0 : (characters + columns - 1) / columns;
  HeapBytes text = HeapBytes::allocate(characters + line_breaks, HeapBytes::Contents::kPublic);
  if (!text) return text;
  uint8_t* out = text.data();
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 |
                           static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
    out[0] = static_cast<uint8_t>(kLetters[group >> 18]);
    out[1] = static_cast<uint8_t>(kLetters[(group >> 12) & 0x3F]);
    out[2] = static_cast<uint8_t>(kLetters[(group >> 6) & 0x3F]);
    out[3] = static_cast<uint8_t>(kLetters[group & 0x3F]);
    out += 4;
  }
  if (i < length) {
    const bool two = i + 1 < length;
    const uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 |
                           (two ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0);
    out[0] = static_cast<uint8_t>(kLetters[group >> 18]);
    out[1] = static_cast<uint8_t>(kLetters[(group >> 12) & 0x3F]);
    out[2] = two ? static_cast<uint8_t>(kLetters[(group >> 6) & 0x3F]) : '=';
    out[3] = '=';
  }
  // The lines moved to their places from the last, each followed by its break.
  for (size_t line = line_breaks; line > 0; --line) {
    const size_t from = (line - 1) * columns;
    const size_t width = line == line_breaks ? characters - from : columns;
    uint8_t* const to = text.data() + from + (line - 1);
    memmove(to, text.data() + from, width);
    to[width] = '\n';
  }
  return text;
}

void say_base64_problem(const Base64Problem& problem, Message& why, TextEncoding encoding,
                        const uint8_t* text) {
  using Kind = Base64Problem::Kind;
  const bool utf16 = encoding == TextEncoding::kUtf16;
  const char* const at = utf16 ? "index" : "byte offset";
  switch (problem.kind) {
    case Kind::kNone:
      return;
    case Kind::kNoMemory:
      why.no_memory();
      return;
    case Kind::kUnexpectedByte:
      if (problem.value > ' ' && problem.value < 0x7F) {
        why.say("not Base64: unexpected '%c' at %s %zu", problem.value, at, problem.offset);
      } else if (utf16) {
        size_t size = 0;
        why.say("not Base64: unexpected U+%04X at index %zu",
                static_cast<unsigned>(code_point_at(text + problem.offset, size)), problem.offset);
      } else {
        why.say("not Base64: unexpected byte 0x%02X at byte offset %zu", problem.value,
                problem.offset);
      }
      return;
    case Kind::kDataAfterPadding:
      why.say("not Base64: data after the padding, at %s %zu", at, problem.offset);
      return;
    case Kind::kNotMultipleOf4:
      why.say(
          "not Base64: %zu character%s, not a multiple of 4 (cut short, or the padding is missing)",
          problem.count, problem.count == 1 ? "" : "s");
      return;
    case Kind::kTooMuchPadding:
      why.say("not Base64: %zu padding characters", problem.count);
      return;
    case Kind::kStrayBits:
      why.say("not Base64: stray bits in the last group");
      return;
  }
}

}  // namespace tavo
