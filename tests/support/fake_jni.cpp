#include "fake_jni.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tavo::test {
namespace {

// Every slot of the function table starts as a trap that names its index and stops the test.
template <size_t Index>
void JNICALL unexpected_call() {
  fprintf(stderr, "FakeJni: the bridge called JNI function #%zu, which it must not use\n", Index);
  abort();
}

template <size_t... Index>
void fill_with_traps(JNINativeInterface_* table, std::index_sequence<Index...>) {
  using Trap = void(JNICALL*)();
  const Trap traps[] = {&unexpected_call<Index>...};
  static_assert(sizeof traps == sizeof *table, "one trap per table slot");
  memcpy(static_cast<void*>(table), traps, sizeof traps);
}

}  // namespace

bool is_modified_utf8(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    int continuation_bytes;
    uint32_t value;
    uint32_t smallest;
    if (*p < 0x80) {
      ++p;
      continue;
    } else if ((*p & 0xE0) == 0xC0) {
      continuation_bytes = 1, value = *p & 0x1F, smallest = 0x80;
    } else if ((*p & 0xF0) == 0xE0) {
      continuation_bytes = 2, value = *p & 0x0F, smallest = 0x800;
    } else {
      return false;
    }
    ++p;
    for (int i = 0; i < continuation_bytes; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      value = value << 6 | (*p & 0x3F);
    }
    if (value < smallest && !(value == 0 && continuation_bytes == 1)) return false;
  }
  return true;
}

FakeJni::FakeJni() {
  fill_with_traps(&table_, std::make_index_sequence<sizeof(JNINativeInterface_) / sizeof(void*)>());
  table_.GetStringUTFChars = &get_string_utf_chars;
  table_.ReleaseStringUTFChars = &release_string_utf_chars;
  table_.GetArrayLength = &get_array_length;
  table_.GetByteArrayElements = &get_byte_array_elements;
  table_.ReleaseByteArrayElements = &release_byte_array_elements;
  table_.NewByteArray = &new_byte_array;
  table_.SetByteArrayRegion = &set_byte_array_region;
  table_.NewStringUTF = &new_string_utf;
  env_.env.functions = &table_;
  env_.owner = this;
}

jobject FakeJni::make(Object object) {
  objects_.push_back(std::move(object));
  return reinterpret_cast<jobject>(&objects_.back());
}

jstring FakeJni::string(const std::string& modified_utf8) {
  return static_cast<jstring>(make({true, modified_utf8, {}}));
}

jstring FakeJni::string_at(const char* chars) {
  return static_cast<jstring>(make({true, {}, {}, chars}));
}

jbyteArray FakeJni::byte_array(const std::vector<uint8_t>& bytes) {
  return static_cast<jbyteArray>(make({false, {}, std::vector<jbyte>(bytes.begin(), bytes.end())}));
}

FakeJni::Object* FakeJni::object(jobject handle, bool is_string, const char* function) {
  for (Object& candidate : objects_) {
    if (reinterpret_cast<jobject>(&candidate) == handle && candidate.is_string == is_string) {
      return &candidate;
    }
  }
  error(std::string(function) + ": not a live " + (is_string ? "string" : "byte array"));
  return nullptr;
}

std::string FakeJni::string_value(jstring string) const {
  return reinterpret_cast<const Object*>(string)->utf;
}

std::vector<uint8_t> FakeJni::array_value(jbyteArray array) const {
  const auto& bytes = reinterpret_cast<const Object*>(array)->bytes;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void FakeJni::ask(const char* function) {
  calls_.push_back(function);
  if (failed_) error(std::string(function) + " called after an earlier call had failed");
}

bool FakeJni::next_call_fails(const char* function) {
  ask(function);
  if (++failable_calls_ != fail_at_) return false;
  failed_ = true;
  exception_pending_ = true;  // a real VM throws OutOfMemoryError
  return true;
}

const char* JNICALL FakeJni::get_string_utf_chars(JNIEnv* env, jstring string, jboolean* is_copy) {
  FakeJni& jni = of(env);
  if (jni.next_call_fails("GetStringUTFChars")) return nullptr;
  Object* object = jni.object(string, true, "GetStringUTFChars");
  if (object == nullptr) return nullptr;
  if (object->held != nullptr) {
    if (is_copy != nullptr) *is_copy = JNI_FALSE;
    jni.taken_[object->held] = {object, true};
    return object->held;
  }
  if (is_copy != nullptr) *is_copy = JNI_TRUE;
  char* chars = new char[object->utf.size() + 1];
  memcpy(chars, object->utf.c_str(), object->utf.size() + 1);
  jni.taken_[chars] = {object, true};
  return chars;
}

void JNICALL FakeJni::release_string_utf_chars(JNIEnv* env, jstring string, const char* chars) {
  FakeJni& jni = of(env);
  jni.calls_.push_back("ReleaseStringUTFChars");
  const auto taken = jni.taken_.find(chars);
  if (taken == jni.taken_.end() || !taken->second.is_string ||
      taken->second.object != jni.object(string, true, "ReleaseStringUTFChars")) {
    jni.error("ReleaseStringUTFChars: not the characters handed out for this string");
    return;
  }
  const bool copied = chars != taken->second.object->held;
  jni.taken_.erase(taken);
  if (copied) delete[] chars;
}

jsize JNICALL FakeJni::get_array_length(JNIEnv* env, jarray array) {
  FakeJni& jni = of(env);
  jni.ask("GetArrayLength");
  Object* object = jni.object(array, false, "GetArrayLength");
  return object == nullptr ? 0 : static_cast<jsize>(object->bytes.size());
}

jbyte* JNICALL FakeJni::get_byte_array_elements(JNIEnv* env, jbyteArray array, jboolean* is_copy) {
  FakeJni& jni = of(env);
  if (jni.next_call_fails("GetByteArrayElements")) return nullptr;
  Object* object = jni.object(array, false, "GetByteArrayElements");
  if (object == nullptr) return nullptr;
  if (is_copy != nullptr) *is_copy = JNI_TRUE;
  // A copy, as ART and HotSpot usually give: writes to it reach the array only on release.
  auto* elements = new jbyte[object->bytes.size() + 1];
  std::copy(object->bytes.begin(), object->bytes.end(), elements);
  jni.taken_[elements] = {object, false};
  return elements;
}

void JNICALL FakeJni::release_byte_array_elements(JNIEnv* env, jbyteArray array, jbyte* elements,
                                                  jint mode) {
  FakeJni& jni = of(env);
  jni.calls_.push_back("ReleaseByteArrayElements");
  const auto taken = jni.taken_.find(elements);
  Object* object = jni.object(array, false, "ReleaseByteArrayElements");
  if (taken == jni.taken_.end() || taken->second.is_string || taken->second.object != object) {
    jni.error("ReleaseByteArrayElements: not the elements handed out for this array");
    return;
  }
  if (mode != JNI_ABORT) {
    jni.error("ReleaseByteArrayElements: mode " + std::to_string(mode) + ", not JNI_ABORT");
    std::copy(elements, elements + object->bytes.size(), object->bytes.begin());
  }
  jni.taken_.erase(taken);
  delete[] elements;
}

jbyteArray JNICALL FakeJni::new_byte_array(JNIEnv* env, jsize length) {
  FakeJni& jni = of(env);
  jni.array_lengths_asked_.push_back(length);
  if (jni.next_call_fails("NewByteArray")) return nullptr;
  if (length < 0) {
    jni.error("NewByteArray: negative length");
    return nullptr;
  }
  ++jni.local_refs_made_;
  return static_cast<jbyteArray>(
      jni.make({false, {}, std::vector<jbyte>(static_cast<size_t>(length))}));
}

void JNICALL FakeJni::set_byte_array_region(JNIEnv* env, jbyteArray array, jsize start,
                                            jsize length, const jbyte* bytes) {
  FakeJni& jni = of(env);
  jni.ask("SetByteArrayRegion");
  Object* object = jni.object(array, false, "SetByteArrayRegion");
  if (object == nullptr) return;
  if (start < 0 || length < 0 || static_cast<size_t>(start) + static_cast<size_t>(length) >
                                     object->bytes.size()) {
    jni.error("SetByteArrayRegion: region outside the array");
    return;
  }
  memcpy(object->bytes.data() + start, bytes, static_cast<size_t>(length));
}

jstring JNICALL FakeJni::new_string_utf(JNIEnv* env, const char* utf) {
  FakeJni& jni = of(env);
  if (jni.next_call_fails("NewStringUTF")) return nullptr;
  if (utf == nullptr || !is_modified_utf8(utf)) {
    jni.error("NewStringUTF: input is not valid Modified UTF-8");
    return nullptr;
  }
  ++jni.local_refs_made_;
  return static_cast<jstring>(jni.make({true, utf, {}}));
}

}  // namespace tavo::test
