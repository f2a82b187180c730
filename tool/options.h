// The command line: one command and its options, read as GNU tools read theirs. The commands and
// the options are tables: the parser, its checks, the usage lines and --help all come from them.
#ifndef TAVO_TOOL_OPTIONS_H
#define TAVO_TOOL_OPTIONS_H

#include <cstddef>
#include <string>

namespace tavo {

// One bit each, so that an option's row can name the commands that take it.
enum class Command : unsigned { kNone = 0, kEncrypt = 1, kDecrypt = 2, kRecoverIv = 4 };
constexpr unsigned bit(Command command) { return static_cast<unsigned>(command); }
constexpr unsigned kEveryCommand = bit(Command::kEncrypt) | bit(Command::kDecrypt) | bit(Command::kRecoverIv);

struct CommandRow {
  Command command;
  const char* name;
  // What the command reads from standard input, for the usage line.
  const char* input;
  // Its lines in --help (a line break between them).
  const char* help;
};

enum class Option : unsigned {
  kLines,
  kKeyFile,
  kKeyFileRaw,
  kModifiedUtf8,
  kEmptyKey,
  kTextFile,
  kVersion,
  kHelp,
  kEndOfOptions,
  kCount
};
constexpr size_t kOptionCount = static_cast<size_t>(Option::kCount);

struct OptionRow {
  Option option;
  const char* name;
  const char* short_name;  // or null
  const char* argument;    // the value's name in the help, "FILE"; null for an option without one
  unsigned commands;       // the commands that take it; 0 for one that needs none (--help)
  unsigned required;       // the commands that need it
  unsigned twice;          // the commands that take it twice
  // Rows that share these words are one choice: together, or one of them given more often than
  // its row allows, they are this usage problem.
  const char* choice;
  const char* help;  // its lines in --help
};

// One row for each option, in the order of Option.
using OptionTable = OptionRow[kOptionCount];

extern const CommandRow kCommands[3];
extern const OptionTable kOptions;

struct Options {
  Command command = Command::kNone;

  bool given(Option option) const { return times_[index(option)] > 0; }
  // The value given with the option the nth time (from 0), or null.
  const char* value(Option option, unsigned nth = 0) const {
    return nth < kKeptValues ? values_[index(option)][nth] : nullptr;
  }
  // The key file, from --key-file or --key-file-raw, or null.
  const char* key_file() const { return given(Option::kKeyFileRaw) ? value(Option::kKeyFileRaw) : value(Option::kKeyFile); }
  bool help_or_version() const { return given(Option::kHelp) || given(Option::kVersion); }

  // Records one more use of option; value null for an option without one.
  void add(Option option, const char* value);
  unsigned times(Option option) const { return times_[index(option)]; }

 private:
  static constexpr unsigned kKeptValues = 2;  // no option is taken more than twice
  static size_t index(Option option) { return static_cast<size_t>(option); }

  unsigned times_[kOptionCount] = {};
  const char* values_[kOptionCount][kKeptValues] = {};
};

// Reads argv[1..argc) as table has the options; false with the usage problem in why.
bool parse_options(int argc, char** argv, Options& options, std::string& why, const OptionTable& table = kOptions);

// "usage: ..." and its "   or: ..." lines, made from the tables.
std::string usage_text(const OptionTable& table = kOptions);
// The usage and the help that --help shows.
std::string help_text(const OptionTable& table = kOptions);

// A name for a message: in single quotes, with control characters, quotes, backslashes and bytes
// that are not UTF-8 escaped, so that no name can end the line or forge another.
std::string quoted(const char* name);

}  // namespace tavo

#endif  // TAVO_TOOL_OPTIONS_H
