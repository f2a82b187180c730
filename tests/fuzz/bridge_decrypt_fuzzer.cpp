// nativeDecrypt on the tests' JNI environment: the result is null or a well-formed string, and
// everything taken from the VM is given back. Input: a mode byte, a key length byte, the key,
// then the array bytes (mode 0) or a plaintext that is first encrypted under the key (mode 1),
// which drives the text check with every kind of decrypted byte.
#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

#include "aes_cbc_256.h"
#include "tavo_encryption_jni.h"
#include "../support/fake_jni.h"
#include "../support/test_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool encrypt_first = data[0] & 1;
  const size_t key_length = data[1] % 40;
  if (size < 2 + key_length) return 0;
  // The VM's characters never hold a zero byte; the key ends at the first one.
  const std::string key = std::string(reinterpret_cast<const char*>(data + 2), key_length).c_str();
  std::vector<uint8_t> bytes(data + 2 + key_length, data + size);

  if (encrypt_first) {
    const tavo::test::Bytes block = tavo::test::key_block(key);
    const auto length = static_cast<int32_t>(bytes.size());
    const int32_t size = aes_encrypt_cbc_256(nullptr, nullptr, length, nullptr);
    std::vector<uint8_t> ciphertext(static_cast<size_t>(size));
    if (aes_encrypt_cbc_256(block.data(), tavo::test::input_pointer(bytes), length,
                            ciphertext.data()) != size) {
      __builtin_trap();
    }
    bytes = ciphertext;
  }

  tavo::test::FakeJni jni;
  const jbyteArray array = jni.byte_array(bytes);
  const jstring result = Java_com_zel_tavo_dialer_common_TavoEncryption_nativeDecrypt(
      jni.env(), nullptr, jni.string(key), array);
  // FakeJni records a malformed string given to NewStringUTF as an error.
  if (!jni.errors().empty() || jni.outstanding() != 0 || jni.exception_pending()) __builtin_trap();
  if (result != nullptr && !tavo::test::is_modified_utf8(jni.string_value(result).c_str())) {
    __builtin_trap();
  }
  if (jni.array_value(array) != bytes) __builtin_trap();
  return 0;
}
