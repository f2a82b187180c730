// The native methods of com.zel.tavo.dialer.common.TavoEncryption. Every failure returns null,
// with no exception raised or cleared by the library and nothing logged.
#include <jni.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "aes_cbc_256.h"
#include "heap_bytes.h"
#include "java_utf8.h"
#include "key_block.h"
#include "scoped_jni.h"
#include "tavo_encryption_jni.h"

namespace tavo {
namespace {

static_assert(kKeyBlockSize == AES_CBC_256_KEY_SIZE, "the key block is the AES-256 key");

// Steps up to the ciphertext; the strings are given back when it returns. The VM's characters
// are read where they are: they are terminated and not changed, so no private copy is made.
HeapBytes encrypt_text(JNIEnv* env, jstring key, jstring text) {
  const ScopedUtfChars key_chars(env, key);
  if (!key_chars) return HeapBytes();
  const ScopedUtfChars text_chars(env, text);
  if (!text_chars) return HeapBytes();

  KeyBlock key_block;
  fill_key_block(key_chars.c_str(), key_block);
  const size_t text_length = strlen(text_chars.c_str());
  if (text_length > AES_CBC_256_MAX_PLAINTEXT_LENGTH) return HeapBytes();
  const auto length = static_cast<int32_t>(text_length);
  const int32_t size = aes_encrypt_cbc_256(nullptr, nullptr, length, nullptr);
  if (size <= 0) return HeapBytes();
  HeapBytes ciphertext =
      HeapBytes::allocate(static_cast<size_t>(size), HeapBytes::Contents::kPublic);
  if (!ciphertext) return HeapBytes();
  const auto* text_bytes = reinterpret_cast<const uint8_t*>(text_chars.c_str());
  if (aes_encrypt_cbc_256(key_block.data(), text_bytes, length, ciphertext.data()) <= 0) {
    return HeapBytes();
  }
  return ciphertext;
}

// Steps up to the terminated text; the array's elements and then the key's characters are
// given back when it returns.
HeapBytes decrypt_data(JNIEnv* env, jstring key, jbyteArray data) {
  const ScopedUtfChars key_chars(env, key);
  if (!key_chars) return HeapBytes();
  KeyBlock key_block;
  fill_key_block(key_chars.c_str(), key_block);

  // A length that the codec would refuse is refused before the elements are copied out of the
  // VM and a buffer is made for them.
  const jsize length = env->GetArrayLength(data);
  if (length <= 0 || length % AES_CBC_256_BLOCK_SIZE != 0) return HeapBytes();
  const ScopedByteArrayReadOnly elements(env, data);
  if (!elements) return HeapBytes();
  // No need to zero it: the codec either writes all of it or refuses, writing nothing.
  HeapBytes text = HeapBytes::allocate(static_cast<size_t>(length), HeapBytes::Contents::kSecret);
  if (!text) return HeapBytes();
  if (aes_decrypt_cbc_256(key_block.data(), elements.data(), length, text.data()) <= 0) {
    return HeapBytes();
  }
  return to_modified_utf8(std::move(text));
}

}  // namespace
}  // namespace tavo

jbyteArray JNICALL Java_com_zel_tavo_dialer_common_TavoEncryption_nativeEncrypt(
    JNIEnv* env, jclass /*receiver*/, jstring key, jstring text) {
  if (text == nullptr || key == nullptr) return nullptr;
  const tavo::HeapBytes ciphertext = tavo::encrypt_text(env, key, text);
  if (!ciphertext) return nullptr;
  const auto size = static_cast<jsize>(ciphertext.size());
  jbyteArray array = env->NewByteArray(size);
  if (array == nullptr) return nullptr;
  env->SetByteArrayRegion(array, 0, size, reinterpret_cast<const jbyte*>(ciphertext.data()));
  return array;
}

jstring JNICALL Java_com_zel_tavo_dialer_common_TavoEncryption_nativeDecrypt(
    JNIEnv* env, jclass /*receiver*/, jstring key, jbyteArray data) {
  if (data == nullptr || key == nullptr) return nullptr;
  const tavo::HeapBytes text = tavo::decrypt_data(env, key, data);
  if (!text) return nullptr;
  return env->NewStringUTF(text.c_str());
}
