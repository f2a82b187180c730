// tavo-crypt: encrypts a text to Base64, or decrypts Base64 back to the text, as an app using
// libTavoEncryption stores and reads it: the whole of standard input as one text or ciphertext,
// or with --lines one record per line; recover-iv finds the IV of stored data from a known text.
// Nothing is changed on the way: input and output are strict UTF-8 whatever the locale, every
// write is checked, and data that cannot be processed is refused with a message and exit status 1.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include <mbedtls/build_info.h>

#include "fixed_iv.h"
#include "iv_fingerprint.h"
#include "key_source.h"
#include "line_reader.h"
#include "options.h"
#include "output.h"
#include "recover_iv.h"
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

// All of standard input into input, when it is at most largest bytes (the limit that most names);
// else false, with the message said, and advice added where the input is too large.
bool read_input(HeapBytes& input, size_t largest, const char* most, const char* advice) {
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
  HeapBytes input(encrypt ? HeapBytes::Contents::kSecret : HeapBytes::Contents::kPublic);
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

// A known text for recover-iv: the text file's bytes, as they were encrypted; false with the
// message said and the exit status in status.
bool read_text_file(const char* name, HeapBytes& text, int& status) {
  const std::string source = "text file " + quoted(name);
  std::string why;
  NamedFile file;
  if (!file.open(name, source, "give the known text in a file of its own", why)) {
    say(why);
    status = kExitUsage;
    return false;
  }
  uint64_t size = 0;
  switch (read_whole(file.fd(), kLargestText, text, size)) {
    case ReadStatus::kRead:
      return true;
    case ReadStatus::kTooLarge:
      say(too_large(source.c_str(), size, kLargestText, "the longest text one ciphertext holds"));
      status = kExitFailed;
      return false;
    case ReadStatus::kFailed:
      say(source + ": cannot be read: " + strerror(errno));
      status = kExitUsage;
      return false;
    case ReadStatus::kNoMemory:
      break;
  }
  say("out of memory: " + source + " is too large to hold");
  status = kExitFailed;
  return false;
}

// The IV that stored data was made under, from the known texts of the text files: their
// ciphertexts on standard input, the whole of it for one text, else one a line, and with --lines
// further records of the same data on the lines after, which must decrypt under that IV. The IV
// goes to standard output, what vouches for it (or that nothing does) to standard error.
int recover_iv(const KeyBlock& key, const Options& options, Output& output) {
  const unsigned texts = options.times(Option::kTextFile);
  const bool lines = options.given(Option::kLines);
  HeapBytes known[2] = {HeapBytes(HeapBytes::Contents::kSecret), HeapBytes(HeapBytes::Contents::kSecret)};
  int status = kExitFailed;
  for (unsigned i = 0; i < texts; ++i) {
    if (!read_text_file(options.value(Option::kTextFile, i), known[i], status)) return status;
  }
  const auto source = [&](unsigned i) { return "text file " + quoted(options.value(Option::kTextFile, i)); };
  IvRecovery recovery(key);
  std::string why;
  if (texts == 1 && !lines) {
    HeapBytes base64(HeapBytes::Contents::kPublic);
    if (!read_input(base64, kLargestWrappedBase64, "the Base64 of the longest ciphertext, wrapped", "")) {
      return kExitFailed;
    }
    if (!recovery.add_known_text(known[0].data(), known[0].size(), source(0), base64.data(), base64.size(), why)) {
      say("cannot recover the IV: " + why);
      return kExitFailed;
    }
  } else {
    LineReader reader(0, output, kLargestBase64);
    uint64_t line = 0;
    for (LineReader::Status read = reader.next(); read != LineReader::Status::kEnd; read = reader.next()) {
      ++line;
      if (read != LineReader::Status::kLine) {
        say("cannot recover the IV: line " + std::to_string(line) +
            (read == LineReader::Status::kTooLong ? ": longer than the Base64 of the longest ciphertext"
             : read == LineReader::Status::kNoMemory ? ": out of memory to hold the line"
                                                     : std::string(": cannot be read: ") + strerror(errno)));
        return kExitFailed;
      }
      bool good = true;
      if (line <= texts) {
        const unsigned i = static_cast<unsigned>(line - 1);
        good = recovery.add_known_text(known[i].data(), known[i].size(), source(i), reader.line(), reader.length(), why);
      } else if (reader.length() == 0) {
        continue;  // a record without ciphertext (a NULL column) checks nothing
      } else if (!lines) {
        why = "more than the known texts' ciphertexts; give further records of the same data with --lines";
        good = false;
      } else {
        good = recovery.check_record(reader.line(), reader.length(), why);
      }
      if (!good) {
        say("cannot recover the IV: line " + std::to_string(line) + ": " + why);
        return kExitFailed;
      }
    }
    if (line < texts) {
      say("cannot recover the IV: the input ends before line " + std::to_string(line + 1) + ", the ciphertext of " +
          source(static_cast<unsigned>(line)));
      return kExitFailed;
    }
  }
  char iv_hex[2 * kBlock];
  put_hex(recovery.iv(), static_cast<int>(kBlock), iv_hex);
  const std::string iv_line =
      std::string(iv_hex, sizeof iv_hex) + " (IV fingerprint " + fingerprint(recovery.iv()) + ")\n";
  output.write(reinterpret_cast<const uint8_t*>(iv_line.data()), iv_line.size());
  status = finished(output, 0);
  if (status == 0) say(recovery.checked());
  return status;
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
    const std::string usage = usage_text() + "Try 'tavo-crypt --help'.\n";
    static_cast<void>(!::write(2, usage.data(), usage.size()));
    return kExitUsage;
  }
  Output output(1);
  if (options.help_or_version()) {
    const std::string text = options.given(Option::kHelp) ? help_text()
                                          : "tavo-crypt " TAVO_TOOL_VERSION " (Mbed TLS " MBEDTLS_VERSION_STRING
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
  switch (options.command) {
    case Command::kRecoverIv:
      return recover_iv(key, options, output);
    case Command::kEncrypt:
    case Command::kDecrypt: {
      TextCipher cipher(key);
      const bool encrypt = options.command == Command::kEncrypt;
      return options.given(Option::kLines) ? each_line(cipher, encrypt, output) : whole_input(cipher, encrypt, output);
    }
    case Command::kNone:
      break;
  }
  return kExitUsage;
}

}  // namespace
}  // namespace tavo

int main(int argc, char** argv) { return tavo::run(argc, argv); }
