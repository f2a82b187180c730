// The conversions between standard UTF-8 and the modified UTF-8 of Java strings, for code that
// stands in for the Java side (the SQLite extension). A file apart from to_modified_utf8, so
// that the library, which needs only that, links none of this.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "java_utf8.h"
#include "utf8_sequences.h"

namespace tavo {

using namespace utf8;

namespace {

// The UTF-16 unit of the 3-byte form at text.
uint32_t unit_of(const uint8_t* text) {
  return (static_cast<uint32_t>(text[0] & 0x0F) << 12) |
         (static_cast<uint32_t>(text[1] & 0x3F) << 6) | (text[2] & 0x3F);
}

// Whether the well-formed sequence at text, an ED lead, is a surrogate's 3-byte form, the high
// half of a pair or its low half.
bool is_surrogate_form(const uint8_t* text) { return text[1] >= 0xA0; }
bool is_high_surrogate_form(const uint8_t* text) { return text[1] >= 0xA0 && text[1] < 0xB0; }
bool is_low_surrogate_form(const uint8_t* text) { return text[0] == 0xED && text[1] >= 0xB0; }

// The UTF-16 units of the well-formed modified UTF-8 from text to at: one for each sequence,
// two for a 4-byte one.
size_t utf16_index(const uint8_t* text, const uint8_t* at) {
  size_t units = 0;
  for (const uint8_t* p = text; p < at; ++p) units += !is_continuation(*p) + (*p >= 0xF0);
  return units;
}

// Writes the code point of the surrogate pair of 3-byte forms at in as its 4-byte form.
void put_four_byte_form(const uint8_t* in, uint8_t* out) {
  const uint32_t code_point = 0x10000 + ((unit_of(in) - 0xD800) << 10) + (unit_of(in + 3) - 0xDC00);
  out[0] = static_cast<uint8_t>(0xF0 | (code_point >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
}

TextConversion failure(TextConversion::Status status, size_t offset, uint32_t value) {
  TextConversion result;
  result.status = status;
  result.offset = offset;
  result.value = value;
  return result;
}

// A text of size bytes to be written, with its terminator.
TextConversion allocated(size_t size) {
  TextConversion result{TextConversion::Status::kNoMemory,
                        HeapBytes::allocate(size + 1, HeapBytes::Contents::kSecret)};
  if (result.text) {
    result.status = TextConversion::Status::kOk;
    result.text.data()[size] = 0;
  }
  return result;
}

}  // namespace

TextConversion modified_utf8_from_utf8(const uint8_t* utf8, size_t length) {
  const uint8_t* const end = utf8 + length;
  // Each zero byte takes one byte more, each 4-byte sequence two more. The text is checked as
  // modified UTF-8 from zero byte to zero byte (the one after it ends the last run); what that
  // accepts and standard UTF-8 does not is C0 80 and the forms of surrogates, marked bytes both.
  size_t size = length;
  for (const uint8_t* run = skip_ascii(utf8, end);; ++run) {
    const TextCheck check = check_text(run, end + 1);
    for (const uint8_t* p = next_marked(run, check.stop); p < check.stop; p = next_marked(p + 1, check.stop)) {
      if (*p == 0xC0 || (*p == 0xED && is_surrogate_form(p))) {
        return failure(TextConversion::Status::kNotUtf8, static_cast<size_t>(p - utf8), *p);
      }
    }
    size += 2 * check.four_byte_sequences;
    if (check.stop == end) break;
    if (*check.stop != 0) {
      return failure(TextConversion::Status::kNotUtf8, static_cast<size_t>(check.stop - utf8),
                     *check.stop);
    }
    ++size;
    run = check.stop;
  }

  TextConversion result = allocated(size);
  if (!result.text) return result;
  if (size == length) {
    memcpy(result.text.data(), utf8, length);
    return result;
  }
  uint8_t* out = result.text.data();
  const uint8_t* in = utf8;
  for (const uint8_t* marked = next_marked(in, end); marked < end; marked = next_marked(in, end)) {
    memcpy(out, in, static_cast<size_t>(marked - in));
    out += marked - in;
    if (*marked == 0) {
      out[0] = 0xC0;
      out[1] = 0x80;
      out += 2;
      in = marked + 1;
    } else if (*marked >= 0xF0) {
      put_surrogate_pair(marked, out);
      out += 6;
      in = marked + 4;
    } else {  // ED, of a character below U+D800
      *out++ = *marked;
      in = marked + 1;
    }
  }
  memcpy(out, in, static_cast<size_t>(end - in));
  return result;
}

TextConversion utf8_from_java_text(const uint8_t* text) {
  const uint8_t* const end = text + strlen(reinterpret_cast<const char*>(text));
  // Every sequence is checked before a surrogate is held against the text: the app gets no
  // string at all from bytes that are not modified UTF-8.
  const TextCheck check = check_text(text, end + 1);
  if (check.stop != end) {
    return failure(TextConversion::Status::kNotUtf8, static_cast<size_t>(check.stop - text),
                   *check.stop);
  }
  // C0 80 becomes one byte, a surrogate pair of 3-byte forms four; a 4-byte sequence stays.
  size_t size = static_cast<size_t>(end - text);
  for (const uint8_t* p = next_marked(text, end); p < end; p = next_marked(p, end)) {
    if (*p == 0xC0) {
      --size;
      p += 2;
    } else if (*p >= 0xF0) {
      p += 4;
    } else if (!is_surrogate_form(p)) {
      p += 3;
    } else if (is_high_surrogate_form(p) && is_low_surrogate_form(p + 3)) {
      size -= 2;
      p += 6;
    } else {
      return failure(TextConversion::Status::kUnpairedSurrogate, utf16_index(text, p), unit_of(p));
    }
  }

  TextConversion result = allocated(size);
  if (!result.text) return result;
  uint8_t* out = result.text.data();
  const uint8_t* in = text;
  for (const uint8_t* marked = next_marked(in, end); marked < end; marked = next_marked(in, end)) {
    memcpy(out, in, static_cast<size_t>(marked - in));
    out += marked - in;
    in = marked;
    if (*in == 0xC0) {
      *out++ = 0;
      in += 2;
    } else if (*in == 0xED && is_surrogate_form(in)) {  // the high half of a pair, as checked above
      put_four_byte_form(in, out);
      out += 4;
      in += 6;
    } else {
      *out++ = *in++;
    }
  }
  memcpy(out, in, static_cast<size_t>(end - in));
  return result;
}

void say_text_problem(const TextConversion& conversion, Message& why, TextEncoding encoding) {
  switch (conversion.status) {
    case TextConversion::Status::kOk:
      return;
    case TextConversion::Status::kNotUtf8:
      why.say("not UTF-8: byte 0x%02X at byte offset %zu", conversion.value, conversion.offset);
      return;
    case TextConversion::Status::kUnpairedSurrogate:
      why.say("the text holds an unpaired surrogate U+%04X at index %zu, which %s",
              conversion.value, conversion.offset,
              encoding == TextEncoding::kUtf16 ? "is not well-formed UTF-16"
                                               : "UTF-8 cannot represent");
      return;
    case TextConversion::Status::kNoMemory:
      why.no_memory();
      return;
  }
}

}  // namespace tavo
