// The floor that JavaBench measures the native methods against: the bridge's design done
// straight, step by step, with the same JNI calls and allocations in the same order, on the same
// codec objects (com.zel.tavo.bench.DesignFloor's floorEncrypt and floorDecrypt); and the same
// calls with a copy in place of the codec (jniOnlyEncrypt and jniOnlyDecrypt), the design's fixed
// cost of crossing into native code and back. Benchmark code only: no wiping, no owners, and
// only what the benchmark's valid arguments need.
#include <jni.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "aes_cbc_256.h"

namespace {

// The codec's steps, called directly.
struct CodecSteps {
  static int32_t size(int32_t length) { return aes_encrypt_cbc_256(nullptr, nullptr, length, nullptr); }
  static int32_t encrypt(const uint8_t* key, const uint8_t* input, int32_t length, uint8_t* output) {
    return aes_encrypt_cbc_256(key, input, length, output);
  }
  static int32_t decrypt(const uint8_t* key, const uint8_t* input, int32_t length, uint8_t* output) {
    return aes_decrypt_cbc_256(key, input, length, output);
  }
};

// A copy of the same bytes in their place. Encryption's: the text and its padding bytes.
// Decryption's: the data as it is, which JavaBench makes of the text's bytes and zero bytes.
struct CopySteps {
  static int32_t size(int32_t length) {
    return length - length % AES_CBC_256_BLOCK_SIZE + AES_CBC_256_BLOCK_SIZE;
  }
  static int32_t encrypt(const uint8_t*, const uint8_t* input, int32_t length, uint8_t* output) {
    const int32_t padded = size(length);
    memcpy(output, input, static_cast<size_t>(length));
    memset(output + length, padded - length, static_cast<size_t>(padded - length));
    return padded;
  }
  static int32_t decrypt(const uint8_t*, const uint8_t* input, int32_t length, uint8_t* output) {
    memcpy(output, input, static_cast<size_t>(length));
    return static_cast<int32_t>(strlen(reinterpret_cast<const char*>(output)));
  }
};

template <typename Steps>
jbyteArray encrypt(JNIEnv* env, jstring key, jstring text) {
  uint8_t key_block[AES_CBC_256_KEY_SIZE] = {};
  if (text == nullptr || key == nullptr) return nullptr;
  const char* key_chars = env->GetStringUTFChars(key, nullptr);
  if (key_chars == nullptr) return nullptr;
  char* key_copy = strdup(key_chars);
  const char* text_chars = key_copy == nullptr ? nullptr : env->GetStringUTFChars(text, nullptr);
  char* text_copy = text_chars == nullptr ? nullptr : strdup(text_chars);
  jbyteArray array = nullptr;
  if (key_copy != nullptr && text_copy != nullptr) {
    memcpy(key_block, key_copy, strnlen(key_copy, sizeof key_block));
    const auto length = static_cast<int32_t>(strlen(text_copy));
    const int32_t size = Steps::size(length);
    auto* ciphertext = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
    const int32_t written = ciphertext == nullptr
        ? 0 : Steps::encrypt(key_block, reinterpret_cast<const uint8_t*>(text_copy), length, ciphertext);
    env->ReleaseStringUTFChars(key, key_chars);
    env->ReleaseStringUTFChars(text, text_chars);
    free(key_copy);
    free(text_copy);
    if (written > 0) {
      array = env->NewByteArray(written);
      if (array != nullptr) env->SetByteArrayRegion(array, 0, written, reinterpret_cast<const jbyte*>(ciphertext));
    }
    free(ciphertext);
    return array;
  }
  if (text_chars != nullptr) env->ReleaseStringUTFChars(text, text_chars);
  env->ReleaseStringUTFChars(key, key_chars);
  free(key_copy);
  free(text_copy);
  return nullptr;
}

template <typename Steps>
jstring decrypt(JNIEnv* env, jstring key, jbyteArray data) {
  uint8_t key_block[AES_CBC_256_KEY_SIZE] = {};
  if (data == nullptr || key == nullptr) return nullptr;
  const char* key_chars = env->GetStringUTFChars(key, nullptr);
  if (key_chars == nullptr) return nullptr;
  char* key_copy = strdup(key_chars);
  if (key_copy == nullptr) {
    env->ReleaseStringUTFChars(key, key_chars);
    return nullptr;
  }
  memcpy(key_block, key_copy, strnlen(key_copy, sizeof key_block));
  const jsize length = env->GetArrayLength(data);
  jbyte* elements = env->GetByteArrayElements(data, nullptr);
  uint8_t* text = nullptr;
  int32_t text_length = 0;
  if (elements != nullptr && length > 0) {
    text = static_cast<uint8_t*>(malloc(static_cast<size_t>(length)));
    if (text != nullptr) {
      memset(text, 0, static_cast<size_t>(length));
      text_length = Steps::decrypt(key_block, reinterpret_cast<const uint8_t*>(elements), length, text);
    }
  }
  env->ReleaseStringUTFChars(key, key_chars);
  free(key_copy);
  if (elements != nullptr) env->ReleaseByteArrayElements(data, elements, JNI_ABORT);
  jstring string = text_length > 0 ? env->NewStringUTF(reinterpret_cast<const char*>(text)) : nullptr;
  free(text);
  return string;
}

}  // namespace

extern "C" {

JNIEXPORT jbyteArray JNICALL Java_com_zel_tavo_bench_DesignFloor_floorEncrypt(JNIEnv* env, jclass, jstring key,
                                                                              jstring text) {
  return encrypt<CodecSteps>(env, key, text);
}

JNIEXPORT jstring JNICALL Java_com_zel_tavo_bench_DesignFloor_floorDecrypt(JNIEnv* env, jclass, jstring key,
                                                                           jbyteArray data) {
  return decrypt<CodecSteps>(env, key, data);
}

JNIEXPORT jbyteArray JNICALL Java_com_zel_tavo_bench_DesignFloor_jniOnlyEncrypt(JNIEnv* env, jclass, jstring key,
                                                                                jstring text) {
  return encrypt<CopySteps>(env, key, text);
}

JNIEXPORT jstring JNICALL Java_com_zel_tavo_bench_DesignFloor_jniOnlyDecrypt(JNIEnv* env, jclass, jstring key,
                                                                             jbyteArray data) {
  return decrypt<CopySteps>(env, key, data);
}

}  // extern "C"
