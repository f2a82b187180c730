#include "options.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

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
    "Exit status: 0 done; 1 the data could not be processed (decryption failed, input\n"
    "not UTF-8 or not Base64, too large, output failed); 2 usage, key or set-up\n"
    "problem, a standard stream closed, input and output the same file; 141 the\n"
    "reader of the output stopped early.\n";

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

// The length of the UTF-8 sequence at text (up to its zero byte), or 0 where none starts.
size_t utf8_sequence(const uint8_t* text) {
  const uint8_t lead = text[0];
  if (lead < 0x80) return 1;
  size_t length;
  uint8_t lowest = 0x80;
  uint8_t highest = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lowest = 0xA0;
    if (lead == 0xED) highest = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lowest = 0x90;
    if (lead == 0xF4) highest = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    const uint8_t next = text[k];
    if (k == 1 ? next < lowest || next > highest : (next & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string quoted(const char* name) {
  std::string text = "'";
  const auto* bytes = reinterpret_cast<const uint8_t*>(name);
  char escape[8];
  while (*bytes != 0) {
    const uint8_t byte = *bytes;
    const size_t length = utf8_sequence(bytes);
    if (byte == '\n') {
      text += "\\n";
    } else if (byte == '\r') {
      text += "\\r";
    } else if (byte == '\t') {
      text += "\\t";
    } else if (byte == '\'' || byte == '\\') {
      text += '\\';
      text += static_cast<char>(byte);
    } else if (byte < 0x20 || byte == 0x7F) {
      snprintf(escape, sizeof escape, "\\u%04X", byte);
      text += escape;
    } else if (length == 0) {
      snprintf(escape, sizeof escape, "\\x%02X", byte);
      text += escape;
    } else if (length == 2 && byte == 0xC2 && bytes[1] < 0xA0) {
      // C1 controls, U+0080..U+009F.
      snprintf(escape, sizeof escape, "\\u%04X", bytes[1]);
      text += escape;
    } else if (length == 3 && byte == 0xE2 && bytes[1] == 0x80 && (bytes[2] == 0xA8 || bytes[2] == 0xA9)) {
      snprintf(escape, sizeof escape, "\\u%04X", 0x2000 + (bytes[2] & 0x3F));
      text += escape;
    } else {
      text.append(reinterpret_cast<const char*>(bytes), length);
      bytes += length;
      continue;
    }
    bytes += length == 0 ? 1 : length;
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
