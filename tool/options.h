// The command line: one command and its options, read as GNU tools read theirs.
#ifndef TAVO_TOOL_OPTIONS_H
#define TAVO_TOOL_OPTIONS_H

#include <string>

namespace tavo {

extern const char kUsage[];
extern const char kHelp[];

struct Options {
  enum class Command { kNone, kEncrypt, kDecrypt, kRecoverIv };

  bool help = false;
  bool version = false;
  Command command = Command::kNone;
  bool lines = false;
  bool empty_key = false;
  // A key whose key block is not its bytes is meant as the app's key string.
  bool modified_utf8 = false;
  const char* key_file = nullptr;
  // The key file's bytes are the key block, nothing dropped or doubted.
  bool raw_key_file = false;
  // recover-iv: the file that holds the ciphertext's text.
  const char* text_file = nullptr;
};

// Reads argv[1..argc); false with the usage problem in why.
bool parse_options(int argc, char** argv, Options& options, std::string& why);

// A name for a message: in single quotes, with control characters, quotes, backslashes and bytes
// that are not UTF-8 escaped, so that no name can end the line or forge another.
std::string quoted(const char* name);

}  // namespace tavo

#endif  // TAVO_TOOL_OPTIONS_H
