#include "key_block.h"

#include <cstring>

namespace tavo {

void fill_key_block(const char* key, KeyBlock& block) {
  memcpy(block.data(), key, strnlen(key, block.size()));
}

}  // namespace tavo
