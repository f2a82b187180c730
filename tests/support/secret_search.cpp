#include "secret_search.h"

// OpenSSL's key expansion, the independent account of the round keys.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/aes.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace tavo::test {

using Bytes = std::vector<uint8_t>;

Bytes key_schedule_start(const Bytes& key) {
  constexpr size_t kWords = 12;
  AES_KEY schedule;
  AES_set_encrypt_key(key.data(), 256, &schedule);
  Bytes in_memory(4 * kWords);
  memcpy(in_memory.data(), schedule.rd_key, in_memory.size());
  Bytes by_value;
  for (size_t word = 0; word < kWords; ++word) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      by_value.push_back(static_cast<uint8_t>(schedule.rd_key[word] >> shift));
    }
  }
  for (const Bytes* reading : {&in_memory, &by_value}) {
    if (std::equal(key.begin(), key.end(), reading->begin())) return *reading;
  }
  return {};
}

std::vector<Secret> key_secrets(const Bytes& key_block) {
  const Bytes schedule = key_schedule_start(key_block);
  return {{"the key block", key_block},
          {"the round key after the raw key",
           schedule.empty() ? Bytes() : Bytes(schedule.begin() + 32, schedule.end())}};
}

std::vector<Bytes> windows(const Bytes& secret) {
  constexpr size_t kWindow = 8;
  std::vector<Bytes> windows;
  for (size_t at = 0; at + kWindow <= secret.size(); ++at) {
    windows.emplace_back(secret.begin() + static_cast<std::ptrdiff_t>(at),
                         secret.begin() + static_cast<std::ptrdiff_t>(at + kWindow));
  }
  return windows;
}

}  // namespace tavo::test
