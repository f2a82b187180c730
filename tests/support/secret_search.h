// What the wipe tests search for: the secrets of a call, as the bytes it must not leave behind
// on its stack or in the blocks it frees.
#ifndef TAVO_TESTS_SECRET_SEARCH_H
#define TAVO_TESTS_SECRET_SEARCH_H

#include <cstdint>
#include <string>
#include <vector>

namespace tavo::test {

struct Secret {
  std::string what;
  std::vector<uint8_t> bytes;
};

// The first 48 bytes of the AES-256 encryption key schedule (FIPS-197 5.2), by OpenSSL: the raw
// key, then the round key after it. OpenSSL keeps each word either as its bytes in order (its
// x86 code) or as their big-endian value (its C code): the reading that starts with the raw key
// is the schedule's. Empty when neither does.
std::vector<uint8_t> key_schedule_start(const std::vector<uint8_t>& key);

// The key block and the round key after it, which the key set-up expands from it.
std::vector<Secret> key_secrets(const std::vector<uint8_t>& key_block);

// Any 8 bytes in a row of a secret: more than chance leaves in a block.
std::vector<std::vector<uint8_t>> windows(const std::vector<uint8_t>& secret);

}  // namespace tavo::test

#endif  // TAVO_TESTS_SECRET_SEARCH_H
