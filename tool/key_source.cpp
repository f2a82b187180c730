#include "key_source.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "key_text.h"
#include "message.h"
#include "streams.h"

namespace tavo {
namespace {

constexpr char kVariable[] = "TAVO_KEY";
// The other ways this tool offers, for the rules' messages.
constexpr KeyAdvice kAdvice = {"add --empty-key", "add --modified-utf8", "--key-file-raw", "give it with --key-file"};

// The key file's bytes into file; false with why.
bool read_key_file(const char* name, const std::string& source, HeapBytes& file, std::string& why) {
  NamedFile key_file;
  const std::string instead = std::string("give the key in a file of its own, or in ") + kVariable;
  if (!key_file.open(name, source, instead.c_str(), why)) return false;
  const int fd = key_file.fd();
  // One byte more than the rules take tells them that there is more.
  if (!file.reserve(kKeyFileLimit + 1)) {
    why = source + ": out of memory";
    return false;
  }
  while (file.size() <= kKeyFileLimit) {
    const ssize_t got = read(fd, file.data() + file.size(), kKeyFileLimit + 1 - file.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = source + ": cannot be read: " + strerror(errno);
      return false;
    }
    if (got == 0) break;
    file.resize(file.size() + static_cast<size_t>(got));
  }
  return true;
}

}  // namespace

bool read_key(const Options& options, KeyBlock& block, std::string& why) {
  const char* variable = getenv(kVariable);
  HeapBytes file(HeapBytes::Contents::kSecret);
  std::string source;
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  if (options.key_file() == nullptr) {
    if (variable == nullptr) {
      if (options.given(Option::kEmptyKey)) return true;  // the block is all zero bytes
      why = std::string("no key: use --key-file FILE, set ") + kVariable + ", or give --empty-key";
      return false;
    }
    source = kVariable;
    bytes = reinterpret_cast<const uint8_t*>(variable);
    length = strlen(variable);
  } else {
    if (variable != nullptr) {
      why = std::string("two keys: ") + kVariable + " is set and a key file is given; unset " + kVariable +
            " or leave out the key file";
      return false;
    }
    source = "key file " + quoted(options.key_file());
    if (!read_key_file(options.key_file(), source, file, why)) return false;
    bytes = file.data();
    length = file.size();
  }
  const KeyRules rules{options.given(Option::kModifiedUtf8), options.given(Option::kEmptyKey)};
  const KeyProblem problem =
      options.key_file() == nullptr         ? key_block_from_text(bytes, length, rules, block)
      : options.given(Option::kKeyFileRaw) ? key_block_from_raw_key_file(bytes, length, rules, block)
                                           : key_block_from_key_file(bytes, length, rules, block);
  if (problem) {
    Message message;
    say_key_problem(problem, source.c_str(), kAdvice, message);
    why = message.is_no_memory() ? source + ": out of memory" : message.c_str();
    return false;
  }
  if (options.given(Option::kEmptyKey) && !is_empty_key(block)) {
    why = "--empty-key given, but " + source + " holds a key; leave out --empty-key, or give the empty key";
    return false;
  }
  return true;
}

}  // namespace tavo
