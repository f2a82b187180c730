// The key, from a key file, from the environment variable TAVO_KEY, or --empty-key alone; never
// from the command line, where every user of the machine could read it.
#ifndef TAVO_TOOL_KEY_SOURCE_H
#define TAVO_TOOL_KEY_SOURCE_H

#include <string>

#include "options.h"
#include "text_cipher.h"

namespace tavo {

// The key block that the options and TAVO_KEY give; false with the reason in why.
bool read_key(const Options& options, KeyBlock& block, std::string& why);

}  // namespace tavo

#endif  // TAVO_TOOL_KEY_SOURCE_H
