// tavo-crypt: encrypts a text to Base64, or decrypts Base64 back to the text, as an app using
// libTavoEncryption stores and reads it: the whole of standard input as one text or ciphertext,
// or with --lines one record per line; recover-iv finds the IV of stored data from a known text.
// Nothing is changed on the way: input and output are strict UTF-8 whatever the locale, every
// write is checked, and data that cannot be processed is refused with a message and exit status 1.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "fixed_iv.h"
#include "iv_fingerprint.h"
#include "key_source.h"
#include "line_reader.h"
#include "options.h"
#include "output.h"
#include "streams.h"
#include "text_cipher.h"
#include "version.h"

namespace tavo {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// As a process killed by SIGPIPE ends.
constexpr int kExitBrokenPipe = 128 + 13;
constexpr size_t kBlock = AES_CBC_256_BLOCK_SIZE;

void say(const std::string& message) {
  const std::string line = "tavo-crypt: " + message + "\n";
  // Standard error is the last place to tell: a failure here leaves only the exit status.
  static_cast<void>(!::write(2, line.data(), line.size()));
}

std::string hex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

// The fingerprint of an IV that recover-iv found, by the rule that gave the build's own.
std::string fingerprint(const uint8_t* iv) {
  char digits[tavo::kIvFingerprintDigits + 1];
  return tavo::iv_fingerprint(iv, digits) ? digits : "unknown";
}

// The end of a run that wrote to output: its status, and the message on a failed write.
int finished(Output& output, int status) {
  if (output.flush()) return status;
  if (output.error() == EPIPE) return kExitBrokenPipe;
  say(std::string("cannot write the output: ") + strerror(output.error()));
  return kExitFailed;
}

std::string too_large(const char* what, uint64_t size, size_t largest, const char* most) {
  char text[200];
  if (size > 0) {
    snprintf(text, sizeof text, "%s, %" PRIu64 " bytes, is larger than %zu bytes, %s", what, size, largest, most);
  } else {
    snprintf(text, sizeof text, "%s is larger than %zu bytes, %s", what, largest, most);
  }
  return text;
}

// The most input that one ciphertext's Base64 can be, wrapped into lines.
constexpr size_t kLargestWrappedBase64 = kLargestBase64 + kLargestBase64 / 38;

// All of standard input into input, when it is at most largest bytes (the limit that most names);
// else false, with the message said, and advice added where the input is too large.
bool read_input(Buffer& input, size_t largest, const char* most, const char* advice) {
  uint64_t size = 0;
  switch (read_whole(0, largest, input, size)) {
    case ReadStatus::kRead:
      return true;
    case ReadStatus::kTooLarge:
      say(too_large("the input", size, largest, most) + advice);
      return false;
    case ReadStatus::kFailed:
      say(std::string("cannot read the input: ") + strerror(errno));
      return false;
    case ReadStatus::kNoMemory:
      break;
  }
  say(std::string("out of memory: the input is too large to hold") + advice);
  return false;
}

// The whole input as one record.
int whole_input(TextCipher& cipher, bool encrypt, Output& output) {
  Buffer input(encrypt ? Buffer::Contents::kSecret : Buffer::Contents::kPublic);
  const char* const advice = "; give large inputs one record per line with --lines";
  if (!read_input(input, encrypt ? kLargestText : kLargestWrappedBase64,
                  encrypt ? "the longest text one ciphertext holds" : "the Base64 of the longest ciphertext, wrapped",
                  advice)) {
    return kExitFailed;
  }
  std::string why;
  const HeapBytes* result = encrypt ? cipher.encrypt(input.data(), input.size(), why)
                                    : cipher.decrypt(input.data(), input.size(), why);
  if (result == nullptr) {
    say(std::string(encrypt ? "cannot encrypt: " : "cannot decrypt: ") + why);
    return kExitFailed;
  }
  // A decrypted text is followed by its zero byte, no part of it.
  output.write(result->data(), encrypt ? result->size() : result->size() - 1);
  if (encrypt) output.put('\n');
  return finished(output, 0);
}

// Every line one record and one output line; a failed record gives an empty line and a message.
int each_line(TextCipher& cipher, bool encrypt, Output& output) {
  const size_t longest = encrypt ? kLargestText : kLargestBase64;
  LineReader lines(0, output, longest);
  uint64_t records = 0;
  uint64_t failed = 0;
  std::string why;
  for (;;) {
    const LineReader::Status status = lines.next();
    if (status == LineReader::Status::kEnd) break;
    ++records;
    if (status != LineReader::Status::kLine) {
      static_cast<void>(output.flush());
      if (status == LineReader::Status::kTooLong) {
        say("line " + std::to_string(records) + " is longer than " + std::to_string(longest) + " bytes, " +
            (encrypt ? "the longest text one ciphertext holds" : "the Base64 of the longest ciphertext"));
      } else if (status == LineReader::Status::kNoMemory) {
        say("line " + std::to_string(records) + ": out of memory to hold the line");
      } else {
        say(std::string("cannot read the input: ") + strerror(errno));
      }
      return finished(output, kExitFailed);
    }
    const uint8_t* const line = lines.line();
    const size_t length = lines.length();
    const HeapBytes* result = nullptr;
    if (encrypt) {
      // The line reader takes a CR before the LF for part of the break, and decrypt --lines
      // refuses a text with a CR: such a record would not come back as it went in.
      const void* cr = memchr(line, '\r', length);
      if (cr != nullptr) {
        why = "the text holds a carriage return (CR) at byte offset " +
              std::to_string(static_cast<const uint8_t*>(cr) - line) +
              ", which decrypt --lines would take for a line break; encrypt it without --lines";
      } else {
        result = cipher.encrypt(line, length, why);
      }
    } else if (length == 0) {
      // An empty record (a NULL column, say) holds no ciphertext and gives no text.
      if (!output.put('\n')) return finished(output, 0);
      continue;
    } else {
      result = cipher.decrypt(line, length, why);
      if (result != nullptr && (memchr(result->data(), '\n', result->size() - 1) != nullptr ||
                                memchr(result->data(), '\r', result->size() - 1) != nullptr)) {
        result = nullptr;
        why = "the text holds a line break, so it cannot be one output line; decrypt it without --lines";
      }
    }
    if (result != nullptr) {
      output.write(result->data(), encrypt ? result->size() : result->size() - 1);
    } else {
      ++failed;
      static_cast<void>(output.flush());
      say("line " + std::to_string(records) + ": " + why);
    }
    if (!output.put('\n')) return finished(output, 0);
  }
  const int status = finished(output, 0);
  if (status != 0 || failed == 0) return status;
  say(std::to_string(failed) + " of " + std::to_string(records) + " records failed");
  return kExitFailed;
}

// The IV that the Base64 ciphertext on standard input was made under, from its text in the text
// file: the first block's decryption XOR the text's first block, checked by encrypting the text
// again under that IV.
int recover_iv(TextCipher& cipher, const char* text_file, Output& output) {
  const std::string source = "text file " + quoted(text_file);
  const int fd = open(text_file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    say(source + ": cannot be read: " + strerror(errno));
    return kExitUsage;
  }
  Buffer text(Buffer::Contents::kSecret);
  uint64_t size = 0;
  const ReadStatus read = read_whole(fd, kLargestText, text, size);
  close(fd);
  if (read != ReadStatus::kRead) {
    say(read == ReadStatus::kTooLarge ? too_large(source.c_str(), size, kLargestText, "the longest text one ciphertext holds")
                                      : source + ": cannot be read: " + strerror(errno));
    return kExitFailed;
  }
  Buffer base64(Buffer::Contents::kPublic);
  if (!read_input(base64, kLargestWrappedBase64, "the Base64 of the longest ciphertext, wrapped", "")) {
    return kExitFailed;
  }
  std::string why;
  HeapBytes ciphertext;
  size_t ciphertext_size = 0;
  if (!TextCipher::ciphertext_of(base64.data(), base64.size(), ciphertext, ciphertext_size, why)) {
    say("cannot recover the IV: " + why);
    return kExitFailed;
  }
  // The text as the app encrypts it, padding included, made again by the codec.
  const HeapBytes* encrypted = cipher.encrypt(text.data(), text.size(), why);
  if (encrypted == nullptr) {
    say(source + ": " + why);
    return kExitFailed;
  }
  HeapBytes again;
  size_t again_size = 0;
  if (!TextCipher::ciphertext_of(encrypted->data(), encrypted->size(), again, again_size, why)) {
    say("cannot recover the IV: " + why);
    return kExitFailed;
  }
  if (again_size != ciphertext_size) {
    say("cannot recover the IV: the ciphertext is " + std::to_string(ciphertext_size) + " bytes, and the text of " +
        source + " gives " + std::to_string(again_size) + ": it is not this ciphertext's text");
    return kExitFailed;
  }
  // The padded text: decrypting the codec's own ciphertext under the build's IV gives it back
  // whole (the codec's zero byte after the text stands on the first padding byte).
  Buffer padded(Buffer::Contents::kSecret);
  Buffer first(Buffer::Contents::kSecret);
  if (!padded.reserve(again_size + kBlock) || !first.reserve(kBlock)) {
    say("out of memory");
    return kExitFailed;
  }
  const int32_t text_length = aes_decrypt_cbc_256(cipher.key().data(), again.data(),
                                                  static_cast<int32_t>(again_size), padded.data());
  const int32_t first_length = aes_decrypt_cbc_256(cipher.key().data(), ciphertext.data(), kBlock, first.data());
  if (text_length < 0) {
    say("cannot recover the IV: the codec could not decrypt its own ciphertext");
    return kExitFailed;
  }
  const auto padding = static_cast<uint8_t>(again_size - static_cast<size_t>(text_length));
  padded.data()[text_length] = padding;
  // A one-block decryption that passes the padding check has its zero byte on the first padding byte.
  if (first_length >= 0) first.data()[first_length] = static_cast<uint8_t>(kBlock - static_cast<size_t>(first_length));
  // first = D(C1) ^ build IV; IV = D(C1) ^ P1, so IV ^ build IV = first ^ P1. Encrypting the text
  // with that difference in its first block, under the build's IV, is CBC under the recovered IV.
  uint8_t iv[kBlock];
  for (size_t i = 0; i < kBlock; ++i) {
    const auto difference = static_cast<uint8_t>(first.data()[i] ^ padded.data()[i]);
    iv[i] = static_cast<uint8_t>(difference ^ kFixedIv[i]);
    padded.data()[i] ^= difference;
  }
  Buffer check(Buffer::Contents::kPublic);
  if (!check.reserve(again_size + kBlock)) {
    say("out of memory");
    return kExitFailed;
  }
  const int32_t checked = aes_encrypt_cbc_256(cipher.key().data(), padded.data(), static_cast<int32_t>(again_size),
                                              check.data());
  if (checked < 0 || memcmp(check.data(), ciphertext.data(), ciphertext_size) != 0) {
    say("cannot recover the IV: under the IV its first block gives, the text of " + source +
        " encrypts to another ciphertext: the text is not this ciphertext's, or the key is another");
    return kExitFailed;
  }
  const std::string line = hex(iv, kBlock) + " (IV fingerprint " + fingerprint(iv) + ")\n";
  output.write(reinterpret_cast<const uint8_t*>(line.data()), line.size());
  return finished(output, 0);
}

int run(int argc, char** argv) {
  bool error_closed = false;
  bool output_closed = false;
  const std::string closed = closed_standard_streams(error_closed, output_closed);
  if (!closed.empty()) {
    const std::string line = "tavo-crypt: closed at start: " + closed +
                             "; give each standard stream a file, a pipe or /dev/null\n";
    if (!error_closed || !output_closed) {
      static_cast<void>(!::write(error_closed ? 1 : 2, line.data(), line.size()));
    }
    return kExitUsage;
  }
  Options options;
  std::string why;
  if (!parse_options(argc, argv, options, why)) {
    say(why);
    const std::string usage = std::string(kUsage) + "Try 'tavo-crypt --help'.\n";
    static_cast<void>(!::write(2, usage.data(), usage.size()));
    return kExitUsage;
  }
  Output output(1);
  if (options.help || options.version) {
    const std::string text = options.help ? std::string(kUsage) + kHelp
                                          : "tavo-crypt " TAVO_TOOL_VERSION " (Mbed TLS " TAVO_MBEDTLS_VERSION
                                            ", IV fingerprint " TAVO_FIXED_IV_FINGERPRINT ")\n";
    output.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return finished(output, 0);
  }
  const std::string same = same_regular_file();
  if (!same.empty()) {
    say(same + ": input file is output file: the output would overwrite the input or be read back as more of it;"
        " write it to another file");
    return kExitUsage;
  }
  KeyBlock key;
  if (!read_key(options, key, why)) {
    say(why);
    return kExitUsage;
  }
  TextCipher cipher(key);
  switch (options.command) {
    case Options::Command::kRecoverIv:
      return recover_iv(cipher, options.text_file, output);
    case Options::Command::kEncrypt:
    case Options::Command::kDecrypt: {
      const bool encrypt = options.command == Options::Command::kEncrypt;
      return options.lines ? each_line(cipher, encrypt, output) : whole_input(cipher, encrypt, output);
    }
    case Options::Command::kNone:
      break;
  }
  return kExitUsage;
}

}  // namespace
}  // namespace tavo

int main(int argc, char** argv) { return tavo::run(argc, argv); }
