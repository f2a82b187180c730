// A JNI environment of the tests' own, on which the bridge runs unchanged. It hands out string
// characters and array elements and checks that each comes back, with the very pointer it gave
// and (for arrays) JNI_ABORT; it can make the n-th VM call that may fail fail as a real VM does
// (null result, OutOfMemoryError pending); it rejects strings given to NewStringUTF that are not
// well-formed modified UTF-8, as Android's CheckJNI does; and it stops the test at any call of a
// JNI function that the bridge has no business calling.
#ifndef TAVO_TESTS_FAKE_JNI_H
#define TAVO_TESTS_FAKE_JNI_H

#include <jni.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace tavo::test {

class FakeJni {
 public:
  FakeJni();
  FakeJni(const FakeJni&) = delete;
  FakeJni& operator=(const FakeJni&) = delete;

  JNIEnv* env() { return &env_.env; }

  // Java objects made by the test; they are not VM calls of the bridge.
  jstring string(const std::string& modified_utf8);
  // A string whose terminated modified UTF-8 the test holds at chars, for texts too large to
  // copy: GetStringUTFChars hands out chars itself, which the test keeps alive.
  jstring string_at(const char* chars);
  jbyteArray byte_array(const std::vector<uint8_t>& bytes);
  std::string string_value(jstring string) const;
  std::vector<uint8_t> array_value(jbyteArray array) const;

  // The n-th call (from 1) of GetStringUTFChars, GetByteArrayElements, NewByteArray or
  // NewStringUTF fails; 0 makes none fail.
  void fail_call(int n) { fail_at_ = n; }
  int failable_calls() const { return failable_calls_; }

  // What the bridge did: the JNI functions it called, in order, and the lengths it asked of
  // NewByteArray, those refused included.
  const std::vector<std::string>& calls() const { return calls_; }
  const std::vector<jsize>& array_lengths_asked() const { return array_lengths_asked_; }
  // Characters and elements taken and not given back.
  size_t outstanding() const { return taken_.size(); }
  // Misuse seen: wrong pointers, wrong modes, malformed strings, calls after a failure.
  const std::vector<std::string>& errors() const { return errors_; }
  bool exception_pending() const { return exception_pending_; }
  int local_refs_made() const { return local_refs_made_; }

 private:
  struct Object {
    bool is_string;
    std::string utf;            // a string's modified UTF-8
    std::vector<jbyte> bytes;   // an array's elements
    const char* held = nullptr; // a string's characters held by the test instead of utf
  };
  struct Taken {
    Object* object;
    bool is_string;
  };
  struct Env {
    JNIEnv env;
    FakeJni* owner;
  };

  static FakeJni& of(JNIEnv* env) { return *reinterpret_cast<Env*>(env)->owner; }
  Object* object(jobject handle, bool is_string, const char* function);
  // Records a call that asks something of the VM: once a call has failed, only giving back
  // what was taken may follow.
  void ask(const char* function);
  bool next_call_fails(const char* function);
  void error(const std::string& what) { errors_.push_back(what); }
  jobject make(Object object);

  static const char* JNICALL get_string_utf_chars(JNIEnv* env, jstring string, jboolean* is_copy);
  static void JNICALL release_string_utf_chars(JNIEnv* env, jstring string, const char* chars);
  static jsize JNICALL get_array_length(JNIEnv* env, jarray array);
  static jbyte* JNICALL get_byte_array_elements(JNIEnv* env, jbyteArray array, jboolean* is_copy);
  static void JNICALL release_byte_array_elements(JNIEnv* env, jbyteArray array, jbyte* elements,
                                                  jint mode);
  static jbyteArray JNICALL new_byte_array(JNIEnv* env, jsize length);
  static void JNICALL set_byte_array_region(JNIEnv* env, jbyteArray array, jsize start,
                                            jsize length, const jbyte* bytes);
  static jstring JNICALL new_string_utf(JNIEnv* env, const char* utf);

  JNINativeInterface_ table_;
  Env env_;
  std::deque<Object> objects_;
  std::map<const void*, Taken> taken_;
  std::vector<std::string> calls_;
  std::vector<jsize> array_lengths_asked_;
  std::vector<std::string> errors_;
  int fail_at_ = 0;
  int failable_calls_ = 0;
  bool failed_ = false;
  bool exception_pending_ = false;
  int local_refs_made_ = 0;
};

// True when bytes (up to the first zero) are well-formed modified UTF-8: U+0000 as C0 80, every
// other character in its shortest 1-, 2- or 3-byte form, nothing longer.
bool is_modified_utf8(const char* bytes);

}  // namespace tavo::test

#endif  // TAVO_TESTS_FAKE_JNI_H
