#include "options.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "java_utf8.h"

namespace tavo {

const CommandRow kCommands[3] = {
    {Command::kEncrypt, "encrypt", "input",
     "read a UTF-8 text, byte for byte (a final line break is\n"
     "part of it); write its ciphertext as one line of Base64"},
    {Command::kDecrypt, "decrypt", "input", "read Base64 (line breaks allowed); write the text"},
    {Command::kRecoverIv, "recover-iv", "ciphertext",
     "read the ciphertext in Base64 of the text file's text\n"
     "(one a line with --lines or two text files); write the\n"
     "IV it was made under, as 32 lower-case hex digits, and\n"
     "its fingerprint, and on standard error what checks it"},
};

namespace {

constexpr unsigned kRecords = bit(Command::kEncrypt) | bit(Command::kDecrypt);
constexpr unsigned kRecoverIv = bit(Command::kRecoverIv);
constexpr char kOneKeyFile[] = "give one key file";

}  // namespace

// In the order --help lists them.
const OptionTable kOptions = {
    {Option::kLines, "--lines", nullptr, nullptr, kRecords | kRecoverIv, 0, 0, nullptr,
     "one record per line (LF or CRLF): every input line gives\n"
     "one output line; a record that fails gives an empty line\n"
     "and a message; an empty line is the empty text (encrypt)\n"
     "or no ciphertext, which gives an empty line (decrypt);\n"
     "recover-iv: further records of the same data after the\n"
     "known texts' lines, which must decrypt under the IV"},
    {Option::kKeyFile, "--key-file", nullptr, "FILE", kEveryCommand, 0, 0, kOneKeyFile,
     "the key is the app's key string, FILE's UTF-8 text with\n"
     "one final line break dropped; a byte-order mark, or\n"
     "whitespace at its end beyond that, is refused"},
    {Option::kKeyFileRaw, "--key-file-raw", nullptr, "FILE", kEveryCommand, 0, 0, kOneKeyFile,
     "the key block is FILE's bytes exactly (the first 32,\n"
     "zero-filled); refused where no key string of the app\n"
     "gives that key block"},
    {Option::kModifiedUtf8, "--modified-utf8", nullptr, nullptr, kEveryCommand, 0, 0, nullptr,
     "accept a key holding U+0000 or a character beyond U+FFFF,\n"
     "whose key block (its modified UTF-8) is not its bytes"},
    {Option::kEmptyKey, "--empty-key", nullptr, nullptr, kEveryCommand, 0, 0, nullptr,
     "use the empty key (32 zero bytes), for data stored under\n"
     "it; with any other key, a usage error"},
    {Option::kTextFile, "--text-file", nullptr, "FILE", kRecoverIv, kRecoverIv, kRecoverIv,
     "give at most two text files",
     "recover-iv: the known text, FILE's bytes as they were\n"
     "encrypted; twice: two known texts, which must give the\n"
     "same IV"},
    {Option::kVersion, "--version", nullptr, nullptr, 0, 0, 0, nullptr,
     "show the versions of the tool and of Mbed TLS, and the\n"
     "IV's fingerprint: the first 8 hex digits of the SHA-256\n"
     "of the IV written as 32 lower-case hex digits (the\n"
     "start of: printf %s IV | sha256sum)"},
    {Option::kHelp, "--help", "-h", nullptr, 0, 0, 0, nullptr, "show this help"},
    {Option::kEndOfOptions, "--", nullptr, nullptr, 0, 0, 0, nullptr, "end of the options"},
};

namespace {

// Options that no command takes together, and the words that say why.
const struct {
  Option one;
  Option other;
  const char* why;
} kConflicts[] = {
    {Option::kModifiedUtf8, Option::kKeyFileRaw,
     "--modified-utf8 is for a key given as text; --key-file-raw gives the key block itself"},
};

constexpr char kHelpIntroduction[] =
    "Encrypts standard input to Base64, or decrypts Base64 from standard input, with\n"
    "AES-256-CBC as libTavoEncryption does.\n";
constexpr char kHelpEnd[] =
    "The key comes from exactly one place: --key-file, --key-file-raw, --empty-key,\n"
    "or the environment variable TAVO_KEY (the app's key string as UTF-8). The key\n"
    "block, the AES key, is the first 32 bytes of the key string's modified UTF-8,\n"
    "zero-filled, as the app makes it.\n"
    "The key files the tool refuses, and the exit statuses: man tavo-crypt.\n";
// Usage lines are wrapped to at most this width, for an 80-column terminal.
constexpr size_t kWidth = 79;
// Where the help's descriptions start.
constexpr size_t kHelpColumn = 23;

const OptionRow* option_named(const std::string& name, const OptionTable& table) {
  for (const OptionRow& row : table) {
    if (name == row.name || (row.short_name != nullptr && name == row.short_name)) return &row;
  }
  return nullptr;
}

const CommandRow* command_named(const char* name) {
  for (const CommandRow& row : kCommands) {
    if (strcmp(name, row.name) == 0) return &row;
  }
  return nullptr;
}

// "encrypt and decrypt", "recover-iv", ...: the commands of the set, the last two joined by last.
std::string command_list(unsigned commands, const char* last = " and ") {
  std::string list;
  unsigned left = commands;
  for (const CommandRow& row : kCommands) {
    if ((left & bit(row.command)) == 0) continue;
    left &= ~bit(row.command);
    if (!list.empty()) list += left == 0 ? last : ", ";
    list += row.name;
  }
  return list;
}

// "--key-file FILE", "--lines".
std::string with_argument(const OptionRow& row) {
  return row.argument == nullptr ? std::string(row.name) : std::string(row.name) + " " + row.argument;
}

// Whether two rows are one choice (the same words, or the same row).
bool one_choice(const OptionRow& row, const OptionRow& other) {
  return &row == &other || (row.choice != nullptr && other.choice != nullptr && strcmp(row.choice, other.choice) == 0);
}

// The words of the usage line of a command after its name: what it needs first, then what it
// may take, each choice as one bracket.
std::vector<std::string> usage_words(Command command, const OptionTable& table) {
  std::vector<std::string> words;
  for (const bool required : {true, false}) {
    for (const OptionRow& row : table) {
      if ((row.commands & bit(command)) == 0 || ((row.required & bit(command)) != 0) != required) continue;
      bool first_of_choice = true;
      for (const OptionRow* earlier = table; earlier != &row; ++earlier) {
        if ((earlier->commands & bit(command)) != 0 && one_choice(*earlier, row)) first_of_choice = false;
      }
      if (!first_of_choice) continue;
      std::string choice;
      for (const OptionRow& other : table) {
        if ((other.commands & bit(command)) == 0 || !one_choice(row, other)) continue;
        if (!choice.empty()) choice += " | ";
        choice += with_argument(other);
      }
      std::string word = required ? choice : "[" + choice + "]";
      if ((row.twice & bit(command)) != 0) word += " [" + with_argument(row) + "]";
      words.push_back(word);
    }
  }
  return words;
}

// The same options, the same needs and the same input: one usage line for both commands.
bool same_usage(const CommandRow& one, const CommandRow& other, const OptionTable& table) {
  return strcmp(one.input, other.input) == 0 && usage_words(one.command, table) == usage_words(other.command, table);
}

// name, then the lines of help, each from kHelpColumn on.
void append_help_row(std::string& text, const std::string& name, const char* help) {
  std::string line = "  " + name;
  if (line.size() + 1 > kHelpColumn) {
    text += line + "\n";
    line.clear();
  }
  const char* rest = help;
  for (;;) {
    const char* end = strchr(rest, '\n');
    line.resize(kHelpColumn, ' ');
    line.append(rest, end == nullptr ? strlen(rest) : static_cast<size_t>(end - rest));
    text += line + "\n";
    line.clear();
    if (end == nullptr) break;
    rest = end + 1;
  }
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

// The first usage problem of the options read, or empty. --help and --version need no
// command, and make no command's needs a problem, but every other problem is still one.
std::string misused_options(const Options& options, const OptionTable& table) {
  const unsigned command = bit(options.command);
  if (options.command == Command::kNone && !options.help_or_version()) {
    return "no command: " + command_list(kEveryCommand, " or ");
  }
  for (const OptionRow& row : table) {
    if (!options.given(row.option) || row.commands == 0) continue;
    // Without a command, only an option of every command is in place.
    const bool in_place = options.command == Command::kNone ? row.commands == kEveryCommand : (row.commands & command) != 0;
    if (!in_place) return std::string(row.name) + " is for " + command_list(row.commands);
    if (row.choice == nullptr) continue;  // a switch given again changes nothing
    unsigned times = 0;
    for (const OptionRow& other : table) {
      if (one_choice(row, other)) times += options.times(other.option);
    }
    if (times > ((row.twice & command) != 0 ? 2u : 1u)) return row.choice;
  }
  for (const auto& conflict : kConflicts) {
    if (options.given(conflict.one) && options.given(conflict.other)) return conflict.why;
  }
  if (options.help_or_version()) return "";
  for (const OptionRow& row : table) {
    if ((row.required & command) != 0 && !options.given(row.option)) {
      return command_list(command) + " needs " + with_argument(row);
    }
  }
  return "";
}

}  // namespace

void Options::add(Option option, const char* value) {
  const size_t at = index(option);
  if (times_[at] < kKeptValues) values_[at][times_[at]] = value;
  ++times_[at];
}

std::string usage_text(const OptionTable& table) {
  std::string text;
  const size_t count = sizeof kCommands / sizeof kCommands[0];
  for (size_t i = 0; i < count; ++i) {
    const CommandRow& row = kCommands[i];
    if (i > 0 && same_usage(kCommands[i - 1], row, table)) continue;
    std::string line = text.empty() ? "usage: tavo-crypt " : "   or: tavo-crypt ";
    const size_t indent = line.size();
    line += row.name;
    for (size_t j = i + 1; j < count && same_usage(row, kCommands[j], table); ++j) line += std::string("|") + kCommands[j].name;
    std::vector<std::string> words = usage_words(row.command, table);
    words.push_back(std::string("< ") + row.input);
    for (const std::string& word : words) {
      if (line.size() + 1 + word.size() > kWidth) {
        text += line + "\n";
        line.assign(indent - 1, ' ');
      }
      line += " " + word;
    }
    text += line + "\n";
  }
  return text;
}

std::string help_text(const OptionTable& table) {
  std::string text = usage_text(table) + kHelpIntroduction;
  for (const CommandRow& row : kCommands) append_help_row(text, row.name, row.help);
  for (const OptionRow& row : table) {
    append_help_row(text, row.short_name == nullptr ? with_argument(row) : std::string(row.short_name) + ", " + with_argument(row),
                    row.help);
  }
  return text + kHelpEnd;
}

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

bool parse_options(int argc, char** argv, Options& options, std::string& why, const OptionTable& table) {
  std::string problem;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    std::string found;
    if (options_ended || arg[0] != '-') {
      const CommandRow* command = command_named(arg);
      if (options.command != Command::kNone) {
        found = command != nullptr ? "give one command: " + command_list(kEveryCommand, " or ")
                                   : "extra operand " + quoted(arg);
      } else if (command == nullptr) {
        found = "unknown command " + quoted(arg);
      } else {
        options.command = command->command;
      }
    } else {
      const char* equals = strncmp(arg, "--", 2) == 0 ? strchr(arg, '=') : nullptr;
      const std::string name = equals == nullptr ? std::string(arg) : std::string(arg, equals);
      const char* value = equals == nullptr ? nullptr : equals + 1;
      const OptionRow* row = option_named(name, table);
      if (row == nullptr) {
        found = "unknown option " + quoted(name.c_str());
      } else if (row->argument != nullptr) {
        if (value == nullptr && i + 1 < argc) value = argv[++i];
        // Every value an option takes is a file's name.
        if (value == nullptr || *value == 0) {
          found = name + " needs a file name";
        } else {
          options.add(row->option, value);
        }
        value = nullptr;
      } else if (row->option == Option::kEndOfOptions) {
        options_ended = value == nullptr;
      } else {
        options.add(row->option, nullptr);
      }
      if (found.empty() && value != nullptr) found = "option " + quoted(name.c_str()) + " takes no value";
    }
    if (problem.empty()) problem = found;
  }
  if (problem.empty()) problem = misused_options(options, table);
  why = problem;
  return problem.empty();
}

}  // namespace tavo
