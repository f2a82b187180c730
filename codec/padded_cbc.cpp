#include "padded_cbc.h"

#include <cstdint>
#include <cstring>

#include <mbedtls/aes.h>
#include <mbedtls/platform_util.h>

#include "aes_cbc_256.h"

namespace tavo {
namespace {

// An AES-256 key schedule for one direction, freed (and so wiped) when it goes out of scope.
class AesKeySchedule {
 public:
  AesKeySchedule(int mode, const uint8_t* key) : mode_(mode) {
    mbedtls_aes_init(&context_);
    const int status = mode == MBEDTLS_AES_ENCRYPT
                           ? mbedtls_aes_setkey_enc(&context_, key, AES_CBC_256_KEY_SIZE * 8)
                           : mbedtls_aes_setkey_dec(&context_, key, AES_CBC_256_KEY_SIZE * 8);
    ready_ = status == 0;
  }
  AesKeySchedule(const AesKeySchedule&) = delete;
  AesKeySchedule& operator=(const AesKeySchedule&) = delete;
  ~AesKeySchedule() { mbedtls_aes_free(&context_); }

  bool ready() const { return ready_; }

  // CBC over whole blocks; chain holds the IV on entry and the last ciphertext block on exit.
  // False where Mbed TLS refuses (a length that is not whole blocks, which the codec never
  // passes): the output then counts as garbage and the call fails.
  [[nodiscard]] bool cbc(uint8_t* chain, const uint8_t* input, int32_t length, uint8_t* output) {
    return length == 0 ||
           mbedtls_aes_crypt_cbc(&context_, mode_, static_cast<size_t>(length), chain, input,
                                 output) == 0;
  }

 private:
  mbedtls_aes_context context_;
  int mode_;
  bool ready_ = false;
};

// True when the input's length bytes and the output's size bytes share a byte but do not
// start at the same address. Compared as addresses: the two need not lie in one object.
bool overlap_elsewhere(const uint8_t* input, int32_t length, const uint8_t* output, int32_t size) {
  const auto in = reinterpret_cast<uintptr_t>(input);
  const auto out = reinterpret_cast<uintptr_t>(output);
  return out != in && out < in + static_cast<uintptr_t>(length) &&
         in < out + static_cast<uintptr_t>(size);
}

}  // namespace

int32_t padded_cbc_size(int32_t length) {
  if (length < 0 || length > AES_CBC_256_MAX_PLAINTEXT_LENGTH) return AES_CBC_256_ERR_INVALID;
  return length + (AES_CBC_256_BLOCK_SIZE - length % AES_CBC_256_BLOCK_SIZE);
}

int32_t padded_cbc_encrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* input,
                           int32_t length, uint8_t* output) {
  const int32_t size = padded_cbc_size(length);
  if (size < 0 || input == nullptr) return size;
  if (key == nullptr || output == nullptr) return AES_CBC_256_ERR_INVALID;

  AesKeySchedule schedule(MBEDTLS_AES_ENCRYPT, key);
  if (!schedule.ready()) return AES_CBC_256_ERR_INVALID;

  // Mbed TLS's CBC encryption allows its output to be its input (each block step reads a whole
  // block before it writes it) but no other overlap, and an output ahead of the input would
  // overwrite blocks before they are read. An output that overlaps the input elsewhere gets the
  // text moved to it first, to be encrypted there in place.
  if (overlap_elsewhere(input, length, output, size)) {
    memmove(output, input, static_cast<size_t>(length));
    input = output;
  }
  // Now the input is the output or lies apart from all of it. Whole blocks are encrypted
  // straight from the input; the padded last block is made in the output's last block and
  // encrypted there in place, so no plaintext is left in scratch memory of the codec's own.
  const int32_t whole_blocks = length - length % AES_CBC_256_BLOCK_SIZE;
  uint8_t* const last_block = output + whole_blocks;
  memmove(last_block, input + whole_blocks, static_cast<size_t>(length - whole_blocks));
  memset(output + length, size - length, static_cast<size_t>(size - length));
  uint8_t chain[AES_CBC_256_BLOCK_SIZE];
  memcpy(chain, iv, sizeof chain);
  if (!schedule.cbc(chain, input, whole_blocks, output) ||
      !schedule.cbc(chain, last_block, AES_CBC_256_BLOCK_SIZE, last_block)) {
    // The padded last block is plaintext until it is encrypted: none is left behind.
    mbedtls_platform_zeroize(output, static_cast<size_t>(size));
    return AES_CBC_256_ERR_INVALID;
  }
  return size;
}

int32_t padded_cbc_decrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* input,
                           int32_t length, uint8_t* output) {
  if (key == nullptr || input == nullptr || output == nullptr) return AES_CBC_256_ERR_INVALID;
  if (length <= 0 || length % AES_CBC_256_BLOCK_SIZE != 0) return AES_CBC_256_ERR_INVALID;

  AesKeySchedule schedule(MBEDTLS_AES_DECRYPT, key);
  if (!schedule.ready()) return AES_CBC_256_ERR_INVALID;
  // In place is safe: Mbed TLS's CBC decryption copies each ciphertext block aside before it
  // writes that block's plaintext (its own self-test decrypts in place), and from here on only
  // the output is read.
  uint8_t chain[AES_CBC_256_BLOCK_SIZE];
  memcpy(chain, iv, sizeof chain);
  if (!schedule.cbc(chain, input, length, output)) {
    mbedtls_platform_zeroize(output, static_cast<size_t>(length));
    return AES_CBC_256_ERR_INVALID;
  }
  return strip_padding(output, length);
}

int32_t strip_padding(uint8_t* decrypted, int32_t length) {
  // Any padding length from 1 up to the whole text is accepted, as long as every padding
  // byte holds it: ciphertext already stored may rely on that.
  const int32_t padding = decrypted[length - 1];
  if (padding == 0 || padding > length) return AES_CBC_256_ERR_PADDING;
  for (int32_t i = length - padding; i < length; ++i) {
    if (decrypted[i] != padding) return AES_CBC_256_ERR_PADDING;
  }
  decrypted[length - padding] = 0;
  return length - padding;
}

}  // namespace tavo
