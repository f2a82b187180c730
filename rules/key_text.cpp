#include "key_text.h"

#include <cstring>

#include "heap_bytes.h"
#include "java_utf8.h"

namespace tavo {
namespace {

using Kind = KeyProblem::Kind;

KeyProblem problem_of(Kind kind, size_t offset = 0, uint8_t value = 0) {
  KeyProblem problem;
  problem.kind = kind;
  problem.offset = offset;
  problem.value = value;
  return problem;
}

bool is_key_file_whitespace(uint8_t byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == 0x0B ||
         byte == '\f';
}

// The empty key only where it is meant.
KeyProblem refuse_empty(Kind kind, const KeyRules& rules) {
  return rules.empty_key ? KeyProblem() : problem_of(kind);
}

// Where the first 32 bytes of the key's modified UTF-8 differ from its UTF-8: the first U+0000
// or character beyond U+FFFF, the only characters whose two forms differ.
KeyProblem key_block_differs(const uint8_t* utf8, size_t length) {
  for (size_t i = 0; i < length && i < kKeyBlockSize; ++i) {
    if (utf8[i] == 0) return problem_of(Kind::kZeroByte, i);
    if (utf8[i] >= 0xF0) return problem_of(Kind::kBeyondBmp, i);
  }
  return KeyProblem();
}

// Why block (32 bytes) is no key string's key block, if it is not: the block's characters up to
// its first zero byte must each be in the one form that modified UTF-8 gives it (a character that
// the end cuts short completed with the smallest continuation that keeps that form, as a longer
// key would go on), and only zero bytes may follow.
KeyProblem no_key_string(const uint8_t* block) {
  size_t i = 0;
  bool found_longer_form = false;
  KeyProblem longer_form;
  while (i < kKeyBlockSize && block[i] != 0) {
    const uint8_t lead = block[i];
    const size_t length = lead < 0x80             ? 1
                          : (lead & 0xE0) == 0xC0 ? 2
                          : (lead & 0xF0) == 0xE0 ? 3
                                                  : 0;
    if (length == 0) return problem_of(Kind::kRawNoCharacter, i, lead);
    uint32_t unit = length == 1 ? lead : lead & (0xFFu >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
      const uint8_t next = i + k < kKeyBlockSize ? block[i + k]
                           : lead == 0xE0 && k == 1 ? 0xA0
                                                    : 0x80;
      if ((next & 0xC0) != 0x80) {
        KeyProblem problem = problem_of(Kind::kRawCutShort, i + k, next);
        problem.start = i;
        return problem;
      }
      unit = unit << 6 | (next & 0x3Fu);
    }
    // A shorter form exists, but for U+0000, whose one form is C0 80. Its lead byte is where
    // the one form differs.
    const bool longer = (length == 2 && unit < 0x80 && unit != 0) || (length == 3 && unit < 0x800);
    if (longer && !found_longer_form) {
      found_longer_form = true;
      longer_form = problem_of(Kind::kRawLongerForm, i, lead);
    }
    i += length;
  }
  if (found_longer_form) return longer_form;
  for (; i < kKeyBlockSize; ++i) {
    if (block[i] != 0) return problem_of(Kind::kRawAfterZero, i, block[i]);
  }
  return KeyProblem();
}

}  // namespace

bool is_empty_key(const KeyBlock& block) {
  uint8_t any = 0;
  for (size_t i = 0; i < block.size(); ++i) any |= block.data()[i];
  return any == 0;
}

KeyProblem key_block_from_text(const uint8_t* utf8, size_t length, const KeyRules& rules,
                               KeyBlock& block) {
  if (length == 0) return refuse_empty(Kind::kEmpty, rules);
  // The conversion reads up to a zero byte after the text.
  const HeapBytes terminated = HeapBytes::allocate(length + 1, HeapBytes::Contents::kSecret);
  if (!terminated) return problem_of(Kind::kNoMemory);
  memcpy(terminated.data(), utf8, length);
  terminated.data()[length] = 0;
  const TextConversion modified = modified_utf8_from_utf8(terminated.data(), length);
  if (modified.status == TextConversion::Status::kNotUtf8) {
    return problem_of(Kind::kNotUtf8, modified.offset, static_cast<uint8_t>(modified.value));
  }
  if (modified.status != TextConversion::Status::kOk) return problem_of(Kind::kNoMemory);
  if (!rules.modified_utf8) {
    const KeyProblem differs = key_block_differs(utf8, length);
    if (differs) return differs;
  }
  const size_t used = modified.length() < block.size() ? modified.length() : block.size();
  memcpy(block.data(), modified.text.data(), used);
  return KeyProblem();
}

KeyProblem key_block_from_key_file(const uint8_t* file, size_t size, const KeyRules& rules,
                                   KeyBlock& block) {
  if (size > kKeyFileLimit) return problem_of(Kind::kTooLong);
  size_t length = size;
  if (length > 0 && file[length - 1] == '\n') --length;
  if (length > 0 && length < size && file[length - 1] == '\r') --length;
  KeyProblem problem;
  if (length >= 3 && file[0] == 0xEF && file[1] == 0xBB && file[2] == 0xBF) {
    problem = problem_of(Kind::kByteOrderMark);
  } else {
    size_t end = length;
    while (end > 0 && is_key_file_whitespace(file[end - 1])) --end;
    if (end < length) {
      problem = problem_of(Kind::kTrailingWhitespace, end, file[end]);
      problem.count = length - end;
      memcpy(problem.bytes, file + end,
             problem.count < KeyProblem::kShownBytes ? problem.count : KeyProblem::kShownBytes);
      problem.before_final_break = length < size;
    } else {
      problem = key_block_from_text(file, length, rules, block);
    }
  }
  problem.from_file = true;
  return problem;
}

KeyProblem key_block_from_raw_key_file(const uint8_t* file, size_t size, const KeyRules& rules,
                                       KeyBlock& block) {
  KeyProblem problem;
  if (size > kKeyFileLimit) {
    problem = problem_of(Kind::kTooLong);
  } else {
    // (An empty file may come as a null pointer, which memcpy may not be given.)
    if (size > 0) memcpy(block.data(), file, size < block.size() ? size : block.size());
    if (is_empty_key(block)) {
      problem = refuse_empty(size == 0 ? Kind::kEmpty : Kind::kOnlyZeroBytes, rules);
    } else {
      problem = no_key_string(block.data());
    }
    if (problem) memset(block.data(), 0, block.size());
  }
  problem.from_file = true;
  return problem;
}

void say_key_problem(const KeyProblem& problem, const char* source, const KeyAdvice& advice,
                     Message& why) {
  // The ways out that the caller offers.
  const auto advise_empty_key = [&] {
    if (advice.empty_key != nullptr) {
      why.append("; for data stored under the empty key, %s", advice.empty_key);
    }
  };
  const auto advise_raw_key = [&](const char* remove) {
    why.append("; %s", remove);
    if (advice.raw_key != nullptr) {
      why.append(", or take the file's bytes as they are with %s", advice.raw_key);
    }
  };
  const auto advise_modified_utf8 = [&](const char* holds) {
    const bool modified = advice.modified_utf8 != nullptr;
    const bool raw = problem.from_file && advice.raw_key != nullptr;
    if (modified) why.append("; %s if the app's key string holds %s", advice.modified_utf8, holds);
    if (raw) {
      why.append("%s take the file's bytes as the key block with %s", modified ? ", or" : ";",
                 advice.raw_key);
    }
  };
  switch (problem.kind) {
    case Kind::kNone:
      return;
    case Kind::kNoMemory:
      why.no_memory();
      return;
    case Kind::kTooLong:
      why.say("%s: longer than %zu KiB, so not a key file", source, kKeyFileLimit / 1024);
      return;
    case Kind::kEmpty:
      why.say("%s holds an empty key", source);
      advise_empty_key();
      return;
    case Kind::kOnlyZeroBytes:
      why.say("%s holds only zero bytes, the key block of the empty key", source);
      advise_empty_key();
      return;
    case Kind::kByteOrderMark:
      why.say(
          "%s: starts with a byte-order mark, bytes EF BB BF at byte offset 0, which would be "
          "part of the key",
          source);
      advise_raw_key("remove it");
      return;
    case Kind::kTrailingWhitespace: {
      why.say("%s: the key would end in whitespace, %s", source,
              problem.count == 1 ? "byte" : "bytes");
      const size_t shown =
          problem.count < KeyProblem::kShownBytes ? problem.count : KeyProblem::kShownBytes;
      for (size_t i = 0; i < shown; ++i) why.append(" %02X", problem.bytes[i]);
      if (shown < problem.count) why.append(" ...");
      why.append(" at byte offset %zu%s", problem.offset,
                 problem.before_final_break ? ", before the final line break" : "");
      advise_raw_key(problem.count == 1 ? "remove it" : "remove them");
      return;
    }
    case Kind::kNotUtf8:
      why.say("%s: not UTF-8: byte 0x%02X at byte offset %zu", source, problem.value,
              problem.offset);
      return;
    case Kind::kZeroByte:
      why.say(
          "%s: a zero byte at byte offset %zu, which modified UTF-8, the app's key block, holds "
          "as C0 80 (U+0000), so the key block would not be the key's bytes",
          source, problem.offset);
      advise_modified_utf8("U+0000");
      return;
    case Kind::kBeyondBmp:
      why.say(
          "%s: a character beyond U+FFFF at byte offset %zu, 4 bytes of UTF-8 here but two "
          "3-byte forms in modified UTF-8, the app's key block, so the key block would not be "
          "the key's bytes",
          source, problem.offset);
      advise_modified_utf8("it");
      return;
    case Kind::kRawNoCharacter:
    case Kind::kRawCutShort:
    case Kind::kRawAfterZero:
    case Kind::kRawLongerForm:
      why.say("%s: no key string of the app gives this key block: byte 0x%02X at byte offset %zu ",
              source, problem.value, problem.offset);
      if (problem.kind == Kind::kRawNoCharacter) {
        why.append("starts no character of modified UTF-8%s",
                   problem.value >= 0xF0 && problem.value <= 0xF4
                       ? " (whose characters beyond U+FFFF are two 3-byte forms, never one "
                         "4-byte form)"
                       : "");
      } else if (problem.kind == Kind::kRawCutShort) {
        why.append("cuts short the character that starts at byte offset %zu", problem.start);
      } else if (problem.kind == Kind::kRawAfterZero) {
        why.append(
            "follows a zero byte, but a key block ends at its first zero byte (a key string's "
            "modified UTF-8 holds none)");
      } else {
        why.append(
            "is not the form that modified UTF-8 gives its character (a longer form, which "
            "GetStringUTFChars never writes)");
      }
      if (advice.text_key != nullptr) {
        why.append("; if the file holds the key as UTF-8 text, %s", advice.text_key);
      }
      return;
  }
}

}  // namespace tavo
