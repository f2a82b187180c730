#include "padded_cbc.h"

#include <cstring>

#include <mbedtls/aes.h>

#include "aes_cbc_256.h"
#include "secure_wipe.h"

namespace tavo {
namespace {

// An AES-256 key schedule for one direction, freed (and so wiped) when it goes out of scope.
class AesKeySchedule {
 public:
  AesKeySchedule(int mode, const uint8_t* key) : mode_(mode) {
    mbedtls_aes_init(&context_);
    const int status = mode == MBEDTLS_AES_ENCRYPT
                           ? mbedtls_aes_setkey_enc(&context_, key, kAesKeySize * 8)
                           : mbedtls_aes_setkey_dec(&context_, key, kAesKeySize * 8);
    ready_ = status == 0;
  }
  AesKeySchedule(const AesKeySchedule&) = delete;
  AesKeySchedule& operator=(const AesKeySchedule&) = delete;
  ~AesKeySchedule() { mbedtls_aes_free(&context_); }

  bool ready() const { return ready_; }

  // CBC over whole blocks; chain holds the IV on entry and the last ciphertext block on exit.
  void cbc(uint8_t* chain, const uint8_t* input, int32_t length, uint8_t* output) {
    if (length > 0) {
      mbedtls_aes_crypt_cbc(&context_, mode_, static_cast<size_t>(length), chain, input, output);
    }
  }

 private:
  mbedtls_aes_context context_;
  int mode_;
  bool ready_ = false;
};

}  // namespace

int32_t padded_cbc_size(int32_t length) {
  if (length < 0) return AES_CBC_256_ERR_INVALID;
  const int32_t padding = kAesBlockSize - length % kAesBlockSize;
  if (length > INT32_MAX - padding) return AES_CBC_256_ERR_INVALID;
  return length + padding;
}

int32_t padded_cbc_encrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* input,
                           int32_t length, uint8_t* output) {
  const int32_t size = padded_cbc_size(length);
  if (size < 0 || input == nullptr) return size;
  if (key == nullptr || output == nullptr) return AES_CBC_256_ERR_INVALID;

  // Whole blocks are encrypted straight from the input; only the padded last block needs a
  // buffer of its own. It is filled before any output is written, so encrypting in place works.
  const int32_t whole_blocks = length - length % kAesBlockSize;
  const int32_t tail = length - whole_blocks;
  const uint8_t padding = static_cast<uint8_t>(size - length);
  WipedBytes<kAesBlockSize> last_block;
  memset(last_block.data(), padding, kAesBlockSize);  // whole block at once, then the tail over it
  memcpy(last_block.data(), input + whole_blocks, static_cast<size_t>(tail));

  AesKeySchedule schedule(MBEDTLS_AES_ENCRYPT, key);
  if (!schedule.ready()) return AES_CBC_256_ERR_INVALID;
  uint8_t chain[kAesBlockSize];
  memcpy(chain, iv, sizeof chain);
  schedule.cbc(chain, input, whole_blocks, output);
  schedule.cbc(chain, last_block.data(), kAesBlockSize, output + whole_blocks);
  return size;
}

int32_t padded_cbc_decrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* input,
                           int32_t length, uint8_t* output) {
  if (key == nullptr || input == nullptr || output == nullptr) return AES_CBC_256_ERR_INVALID;
  if (length <= 0 || length % kAesBlockSize != 0) return AES_CBC_256_ERR_INVALID;

  AesKeySchedule schedule(MBEDTLS_AES_DECRYPT, key);
  if (!schedule.ready()) return AES_CBC_256_ERR_INVALID;
  uint8_t chain[kAesBlockSize];
  memcpy(chain, iv, sizeof chain);
  schedule.cbc(chain, input, length, output);

  // Any padding length from 1 up to the whole text is accepted, as long as every padding
  // byte holds it: ciphertext already stored may rely on that.
  const int32_t padding = output[length - 1];
  if (padding == 0 || padding > length) return AES_CBC_256_ERR_PADDING;
  for (int32_t i = length - padding; i < length; ++i) {
    if (output[i] != padding) return AES_CBC_256_ERR_PADDING;
  }
  output[length - padding] = 0;
  return length - padding;
}

}  // namespace tavo
