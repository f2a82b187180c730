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

// Length of the standard UTF-8 sequence at text that is not a zero byte, or kInvalid: what
// sequence_length accepts but C0 80 and the 3-byte forms of surrogates.
size_t standard_sequence_length(const uint8_t* text) {
  if (text[0] == 0xC0 || (text[0] == 0xED && text[1] >= 0xA0)) return kInvalid;
  return sequence_length(text);
}

// The UTF-16 unit of a 1- to 3-byte sequence as sequence_length measured it.
uint32_t unit_of(const uint8_t* text, size_t step) {
  if (step == 1) return text[0];
  if (step == 2) return (static_cast<uint32_t>(text[0] & 0x1F) << 6) | (text[1] & 0x3F);
  return (static_cast<uint32_t>(text[0] & 0x0F) << 12) |
         (static_cast<uint32_t>(text[1] & 0x3F) << 6) | (text[2] & 0x3F);
}

bool is_high_surrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

size_t utf8_length(uint32_t code_point) {
  return code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
}

// Writes code_point as standard UTF-8 and returns its length.
size_t put_utf8(uint32_t code_point, uint8_t* out) {
  if (code_point < 0x80) {
    out[0] = static_cast<uint8_t>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (code_point >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    put_three_byte_form(code_point, out);
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | (code_point >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
  return 4;
}

// Copies the well-formed sequence at in to out, a 4-byte one as its surrogate pair, moves out
// past what it wrote and returns the length of the sequence.
size_t copy_as_modified(const uint8_t* in, uint8_t*& out) {
  const size_t step = sequence_length(in);
  if (step == 4) {
    put_surrogate_pair(in, out);
    out += 6;
  } else {
    memcpy(out, in, step);
    out += step;
  }
  return step;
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
  // Each zero byte takes one byte more, each 4-byte sequence two more. The zero byte after the
  // text ends every sequence that would run past it.
  size_t size = length;
  for (const uint8_t* p = skip_ascii(utf8, end); p < end; p = skip_ascii(p, end)) {
    if (*p == 0) {
      ++size;
      ++p;
      continue;
    }
    const size_t step = standard_sequence_length(p);
    if (step == kInvalid) {
      return failure(TextConversion::Status::kNotUtf8, static_cast<size_t>(p - utf8), *p);
    }
    if (step == 4) size += 2;
    p += step;
  }

  TextConversion result = allocated(size);
  if (!result.text) return result;
  if (size == length) {
    memcpy(result.text.data(), utf8, length);
    return result;
  }
  uint8_t* out = result.text.data();
  for (const uint8_t* in = utf8; in < end;) {
    if (*in == 0) {
      out[0] = 0xC0;
      out[1] = 0x80;
      out += 2;
      ++in;
      continue;
    }
    in += copy_as_modified(in, out);
  }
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
  size_t size = 0;
  size_t index = 0;  // in UTF-16 units
  bool high_pending = false;
  bool found_unpaired = false;
  size_t unpaired_index = 0;
  uint32_t unpaired_unit = 0;
  const auto note_unpaired = [&](size_t at, uint32_t unit) {
    if (found_unpaired) return;
    found_unpaired = true;
    unpaired_index = at;
    unpaired_unit = unit;
  };
  uint32_t high = 0;
  for (const uint8_t* p = text; p < end;) {
    if (!high_pending) {
      const uint8_t* const ascii_end = skip_ascii(p, end);
      size += static_cast<size_t>(ascii_end - p);
      index += static_cast<size_t>(ascii_end - p);
      p = ascii_end;
      if (p == end) break;
    }
    const size_t step = sequence_length(p);
    const uint32_t unit = step == 4 ? 0 : unit_of(p, step);
    if (high_pending && !is_low_surrogate(unit)) {
      note_unpaired(index - 1, high);
      high_pending = false;
    }
    if (step == 4) {
      size += 4;
      index += 2;
    } else if (is_high_surrogate(unit)) {
      high_pending = true;
      high = unit;
      ++index;
    } else if (is_low_surrogate(unit)) {
      if (high_pending) {
        size += 4;
        high_pending = false;
      } else {
        note_unpaired(index, unit);
      }
      ++index;
    } else {
      size += utf8_length(unit);
      ++index;
    }
    p += step;
  }
  if (high_pending) note_unpaired(index - 1, high);
  if (found_unpaired) {
    return failure(TextConversion::Status::kUnpairedSurrogate, unpaired_index, unpaired_unit);
  }

  TextConversion result = allocated(size);
  if (!result.text) return result;
  uint8_t* out = result.text.data();
  for (const uint8_t* in = text; in < end;) {
    const uint8_t* const ascii_end = skip_ascii(in, end);
    memcpy(out, in, static_cast<size_t>(ascii_end - in));
    out += ascii_end - in;
    in = ascii_end;
    if (in == end) break;
    const size_t step = sequence_length(in);
    if (step == 4) {
      memcpy(out, in, 4);
      out += 4;
    } else if (is_high_surrogate(unit_of(in, step))) {
      // Its low half follows, as checked above.
      const uint32_t low = unit_of(in + 3, 3);
      out += put_utf8(0x10000 + ((unit_of(in, step) - 0xD800) << 10) + (low - 0xDC00), out);
      in += 3;
    } else {
      out += put_utf8(unit_of(in, step), out);
    }
    in += step;
  }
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
