#include "strict_base64.h"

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

void say_unexpected(uint8_t byte, size_t offset, Message& why) {
  if (byte > ' ' && byte < 0x7F) {
    why.say("not Base64: unexpected '%c' at byte offset %zu", byte, offset);
  } else {
    why.say("not Base64: unexpected byte 0x%02X at byte offset %zu", byte, offset);
  }
}

}  // namespace

HeapBytes decode_strict_base64(const uint8_t* text, size_t length, size_t& decoded_length,
                               Message& why) {
  HeapBytes bytes = HeapBytes::allocate(length / 4 * 3 + 3, HeapBytes::Contents::kPublic);
  if (!bytes) {
    why.no_memory();
    return bytes;
  }
  uint8_t* const out = bytes.data();
  size_t size = 0;
  size_t characters = 0;
  size_t padding = 0;
  uint32_t group = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = text[i];
    if (byte == '\n' || (byte == '\r' && i + 1 < length && text[i + 1] == '\n')) continue;
    ++characters;
    if (byte == '=') {
      ++padding;
      continue;
    }
    const int8_t value = kAlphabet.values[byte];
    if (value == kNotInAlphabet) {
      say_unexpected(byte, i, why);
      return HeapBytes();
    }
    if (padding > 0) {
      why.say("not Base64: data after the padding, at byte offset %zu", i);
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
    why.say(
        "not Base64: %zu characters, not a multiple of 4 (cut short, or the padding is missing)",
        characters);
    return HeapBytes();
  }
  if (padding > 2) {
    why.say("not Base64: %zu padding characters", padding);
    return HeapBytes();
  }
  // The last group holds 2 or 3 characters: 12 bits for one byte or 18 bits for two.
  if ((padding == 2 && (group & 0x0F) != 0) || (padding == 1 && (group & 0x03) != 0)) {
    why.say("not Base64: stray bits in the last group");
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

HeapBytes encode_base64(const uint8_t* bytes, size_t length) {
  HeapBytes text = HeapBytes::allocate((length + 2) / 3 * 4, HeapBytes::Contents::kPublic);
  if (!text) return text;
  uint8_t* out = text.data();
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 |
                           static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
    *out++ = static_cast<uint8_t>(kLetters[group >> 18]);
    *out++ = static_cast<uint8_t>(kLetters[(group >> 12) & 0x3F]);
    *out++ = static_cast<uint8_t>(kLetters[(group >> 6) & 0x3F]);
    *out++ = static_cast<uint8_t>(kLetters[group & 0x3F]);
  }
  if (i < length) {
    const bool two = i + 1 < length;
    const uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 |
                           (two ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0);
    *out++ = static_cast<uint8_t>(kLetters[group >> 18]);
    *out++ = static_cast<uint8_t>(kLetters[(group >> 12) & 0x3F]);
    *out++ = two ? static_cast<uint8_t>(kLetters[(group >> 6) & 0x3F]) : '=';
    *out++ = '=';
  }
  return text;
}

}  // namespace tavo
