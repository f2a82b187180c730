#include "options.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "java_utf8.h"

namespace tavo {

const char kUsage[] =
    "usage: tavo-crypt encrypt|decrypt [--lines] [--key-file FILE | --key-file-raw FILE]"
    " [--modified-utf8] [--empty-key] < input\n"
    "   or: tavo-crypt recover-iv --text-file FILE [--key-file FILE | --key-file-raw FILE]"
    " [--modified-utf8] [--empty-key] < ciphertext\n";

const char kHelp[] =
    "Encrypts standard input to Base64, or decrypts Base64 from standard input, with\n"
    "AES-256-CBC as libTavoEncryption does.\n"
    "  encrypt              read a UTF-8 text, byte for byte (a final line break is\n"
    "                       part of it); write its ciphertext as one line of Base64\n"
    "  decrypt              read Base64 (line breaks allowed); write the text\n"
    "  recover-iv           read one ciphertext in Base64 whose text is the text\n"
    "                       file's; write the IV it was made under, as 32 lower-case\n"
    "                       hex digits, and its fingerprint\n"
    "  --lines              one record per line (LF or CRLF): every input line gives\n"
    "                       one output line; a record that fails gives an empty line\n"
    "                       and a message; an empty line is the empty text (encrypt)\n"
    "                       or no ciphertext, which gives an empty line (decrypt)\n"
    "  --key-file FILE      the key is the app's key string, FILE's UTF-8 text with\n"
    "                       one final line break dropped; a byte-order mark, or\n"
    "                       whitespace at its end beyond that, is refused\n"
    "  --key-file-raw FILE  the key block is FILE's bytes exactly (the first 32,\n"
    "                       zero-filled); refused where no key string of the app\n"
    "                       gives that key block\n"
    "  --modified-utf8      accept a key holding U+0000 or a character beyond U+FFFF,\n"
    "                       whose key block (its modified UTF-8) is not its bytes\n"
    "  --empty-key          use the empty key (32 zero bytes), for data stored under\n"
    "                       it; with any other key, a usage error\n"
    "  --text-file FILE     recover-iv: the file whose bytes are the ciphertext's text\n"
    "  --version            show the versions of the tool and of Mbed TLS, and the\n"
    "                       IV's fingerprint: the first 8 hex digits of the SHA-256\n"
    "                       of the IV written as 32 lower-case hex digits (the\n"
    "                       start of: printf %s IV | sha256sum)\n"
    "  -h, --help           show this help\n"
    "  --                   end of the options\n"
    "The key comes from exactly one place: --key-file, --key-file-raw, --empty-key,\n"
    "or the environment variable TAVO_KEY (the app's key string as UTF-8). The key\n"
    "block, the AES key, is the first 32 bytes of the key string's modified UTF-8,\n"
    "zero-filled, as the app makes it.\n"
    "The key files the tool refuses, and the exit statuses: man tavo-crypt.\n";

namespace {

bool takes_file(const char* name) {
  return strcmp(name, "--key-file") == 0 || strcmp(name, "--key-file-raw") == 0 ||
         strcmp(name, "--text-file") == 0;
}

Options::Command command_named(const char* name) {
  if (strcmp(name, "encrypt") == 0) return Options::Command::kEncrypt;
  if (strcmp(name, "decrypt") == 0) return Options::Command::kDecrypt;
  if (strcmp(name, "recover-iv") == 0) return Options::Command::kRecoverIv;
  return Options::Command::kNone;
}

// Appends the UTF-8 text[0, length) with control characters, quotes and backslashes escaped.
void append_escaped(std::string& quoted, const uint8_t* text, size_t length) {
  char escape[8];
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = text[i];
    if (byte == '\n') {
      quoted += "\\n";
    } else if (byte == '\r') {
      quoted += "\\r";
    } else if (byte == '\t') {
      quoted += "\\t";
    } else if (byte == '\'' || byte == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7F) {
      snprintf(escape, sizeof escape, "\\u%04X", byte);
      quoted += escape;
    } else if (byte == 0xC2 && text[i + 1] < 0xA0) {
      // C1 controls, U+0080..U+009F.
      snprintf(escape, sizeof escape, "\\u%04X", text[++i]);
      quoted += escape;
    } else if (byte == 0xE2 && text[i + 1] == 0x80 && (text[i + 2] == 0xA8 || text[i + 2] == 0xA9)) {
      // The line and paragraph separators.
      snprintf(escape, sizeof escape, "\\u%04X", 0x2000 + (text[i + 2] & 0x3F));
      quoted += escape;
      i += 2;
    } else {
      quoted += static_cast<char>(byte);
    }
  }
}

}  // namespace

std::string quoted(const char* name) {
  std::string text = "'";
  const auto* rest = reinterpret_cast<const uint8_t*>(name);
  size_t left = strlen(name);
  for (;;) {
    // The rules find where the name stops being UTF-8 (it ends in its zero byte, as they need).
    const TextConversion check = modified_utf8_from_utf8(rest, left);
    const size_t valid = check.status == TextConversion::Status::kNotUtf8 ? check.offset : left;
    append_escaped(text, rest, valid);
    if (valid == left) break;
    char escape[8];
    snprintf(escape, sizeof escape, "\\x%02X", rest[valid]);
    text += escape;
    rest += valid + 1;
    left -= valid + 1;
  }
  return text + "'";
}

bool parse_options(int argc, char** argv, Options& options, std::string& why) {
  std::string problem;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    std::string found;
    if (options_ended || arg[0] != '-') {
      const Options::Command command = command_named(arg);
      if (options.command != Options::Command::kNone) {
        found = command != Options::Command::kNone ? "give one command: encrypt, decrypt or recover-iv"
                                                   : "extra operand " + quoted(arg);
      } else if (command == Options::Command::kNone) {
        found = "unknown command " + quoted(arg);
      } else {
        options.command = command;
      }
    } else if (strcmp(arg, "--") == 0) {
      options_ended = true;
    } else {
      const char* equals = strncmp(arg, "--", 2) == 0 ? strchr(arg, '=') : nullptr;
      const std::string name = equals == nullptr ? std::string(arg) : std::string(arg, equals);
      const char* value = equals == nullptr ? nullptr : equals + 1;
      if (name == "-h" || name == "--help") {
        options.help = true;
      } else if (name == "--version") {
        options.version = true;
      } else if (name == "--lines") {
        options.lines = true;
      } else if (name == "--empty-key") {
        options.empty_key = true;
      } else if (name == "--modified-utf8") {
        options.modified_utf8 = true;
      } else if (takes_file(name.c_str())) {
        if (value == nullptr && i + 1 < argc) value = argv[++i];
        const bool text_file = name == "--text-file";
        if (value == nullptr || *value == 0) {
          found = name + " needs a file name";
        } else if (text_file ? options.text_file != nullptr : options.key_file != nullptr) {
          found = text_file ? "give one text file" : "give one key file";
        } else if (text_file) {
          options.text_file = value;
        } else {
          options.key_file = value;
          options.raw_key_file = name == "--key-file-raw";
        }
        value = nullptr;
      } else {
        found = "unknown option " + quoted(name.c_str());
      }
      if (found.empty() && value != nullptr) found = "option " + quoted(name.c_str()) + " takes no value";
    }
    if (problem.empty()) problem = found;
  }
  // --help and --version need no command, but every other problem is still one.
  if (problem.empty() && !options.help && !options.version) {
    if (options.command == Options::Command::kNone) {
      problem = "no command: encrypt, decrypt or recover-iv";
    } else if (options.modified_utf8 && options.raw_key_file) {
      problem = "--modified-utf8 is for a key given as text; --key-file-raw gives the key block itself";
    } else if (options.command == Options::Command::kRecoverIv && options.text_file == nullptr) {
      problem = "recover-iv needs --text-file FILE, the file that holds the ciphertext's text";
    } else if (options.command == Options::Command::kRecoverIv && options.lines) {
      problem = "--lines is for encrypt and decrypt; recover-iv reads one ciphertext";
    } else if (options.command != Options::Command::kRecoverIv && options.text_file != nullptr) {
      problem = "--text-file is for recover-iv";
    }
  }
  why = problem;
  return problem.empty();
}

}  // namespace tavo
