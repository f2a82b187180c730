// The app's key block, the AES-256 key: the first 32 bytes of the key string's modified UTF-8
// (what GetStringUTFChars gives), zero-filled. No hashing or stretching: stored ciphertext
// depends on exactly this. In a file of its own, so that the library links this alone.
#ifndef TAVO_RULES_KEY_BLOCK_H
#define TAVO_RULES_KEY_BLOCK_H

#include <cstddef>
#include <cstdint>

#include "wiped_bytes.h"

namespace tavo {

constexpr size_t kKeyBlockSize = 32;
using KeyBlock = WipedBytes<kKeyBlockSize>;

// The key block of the key string whose modified UTF-8, read up to its first zero byte, is at
// key. Bytes of the block that the key leaves stay zero.
void fill_key_block(const char* key, KeyBlock& block);

}  // namespace tavo

#endif  // TAVO_RULES_KEY_BLOCK_H
