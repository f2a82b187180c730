// Owners of what the bridge takes from the VM, each giving it back when it goes out of scope.
#ifndef TAVO_SCOPED_JNI_H
#define TAVO_SCOPED_JNI_H

#include <jni.h>

namespace tavo {

// The modified UTF-8 characters of a string, from GetStringUTFChars.
class ScopedUtfChars {
 public:
  ScopedUtfChars(JNIEnv* env, jstring string)
      : env_(env), string_(string), chars_(env->GetStringUTFChars(string, nullptr)) {}
  ScopedUtfChars(const ScopedUtfChars&) = delete;
  ScopedUtfChars& operator=(const ScopedUtfChars&) = delete;
  ~ScopedUtfChars() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(string_, chars_);
  }

  // False when the VM gave no characters (it then has an exception pending).
  explicit operator bool() const { return chars_ != nullptr; }
  const char* c_str() const { return chars_; }

 private:
  JNIEnv* env_;
  jstring string_;
  const char* chars_;
};

// The elements of a byte array, read only: given back with JNI_ABORT, so nothing is copied
// back into the Java array.
class ScopedByteArrayReadOnly {
 public:
  ScopedByteArrayReadOnly(JNIEnv* env, jbyteArray array)
      : env_(env), array_(array), elements_(env->GetByteArrayElements(array, nullptr)) {}
  ScopedByteArrayReadOnly(const ScopedByteArrayReadOnly&) = delete;
  ScopedByteArrayReadOnly& operator=(const ScopedByteArrayReadOnly&) = delete;
  ~ScopedByteArrayReadOnly() {
    if (elements_ != nullptr) env_->ReleaseByteArrayElements(array_, elements_, JNI_ABORT);
  }

  explicit operator bool() const { return elements_ != nullptr; }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(elements_); }

 private:
  JNIEnv* env_;
  jbyteArray array_;
  jbyte* elements_;
};

}  // namespace tavo

#endif  // TAVO_SCOPED_JNI_H
