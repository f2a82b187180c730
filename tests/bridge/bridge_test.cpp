// The bridge on the tests' own JNI environment: the VM calls it makes, what it gives back, and
// every failure point of both entry points. Which calls it makes is checked, and their order only
// where the order is promised: an array's length is read before its elements are taken. The
// environment itself checks the rest of what JNI asks: everything taken is given back with the
// pointer handed out, and after a failed call the VM is asked nothing more.
#include <jni.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aes_cbc_256.h"
#include "fixed_iv.h"
#include "tavo_encryption_jni.h"
#include "../support/allocation_hooks.h"
#include "../support/fake_jni.h"
#include "../support/patterned_stack.h"
#include "../support/test_bytes.h"

namespace tavo::test {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

const std::string kKey = "a key of more than thirty-two bytes, cut after byte 32";

jbyteArray encrypt(FakeJni& jni, const std::string& key, const std::string& text) {
  return Java_com_zel_tavo_dialer_common_TavoEncryption_nativeEncrypt(
      jni.env(), nullptr, jni.string(key), jni.string(text));
}

jstring decrypt(FakeJni& jni, const std::string& key, const Bytes& data) {
  return Java_com_zel_tavo_dialer_common_TavoEncryption_nativeDecrypt(
      jni.env(), nullptr, jni.string(key), jni.byte_array(data));
}

void expect_everything_given_back(const FakeJni& jni) {
  EXPECT_EQ(jni.outstanding(), 0u);
  EXPECT_THAT(jni.errors(), IsEmpty());
}

void expect_length_read_before_elements_taken(const FakeJni& jni) {
  const auto& calls = jni.calls();
  const auto length = std::find(calls.begin(), calls.end(), "GetArrayLength");
  const auto elements = std::find(calls.begin(), calls.end(), "GetByteArrayElements");
  EXPECT_TRUE(length < elements) << "the elements were taken before the length was read";
}

// OpenSSL is kept out of every AllocationWatch scope: where it is linked statically (the Arm
// builds), its own allocations would be watched too.
TEST(Bridge, EncryptMatchesOpenSslAndGivesBothStringsBack) {
  FakeJni jni;
  jbyteArray result;
  {
    AllocationWatch allocations;
    result = encrypt(jni, kKey, "hello, world");
    EXPECT_EQ(allocations.outstanding(), 0u);
  }
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(jni.array_value(result),
            openssl_cbc_encrypt(key_block(kKey), kFixedIv, bytes_of("hello, world")));
  EXPECT_THAT(jni.calls(), UnorderedElementsAre("GetStringUTFChars", "GetStringUTFChars",
                                                "ReleaseStringUTFChars", "ReleaseStringUTFChars",
                                                "NewByteArray", "SetByteArrayRegion"));
  expect_everything_given_back(jni);
  EXPECT_FALSE(jni.exception_pending());
}

TEST(Bridge, DecryptGivesTheTextAndLeavesTheArrayUnchanged) {
  FakeJni jni;
  const Bytes ciphertext = openssl_cbc_encrypt(key_block(kKey), kFixedIv, bytes_of("hello"));
  const jbyteArray array = jni.byte_array(ciphertext);
  AllocationWatch allocations;
  const jstring result = Java_com_zel_tavo_dialer_common_TavoEncryption_nativeDecrypt(
      jni.env(), nullptr, jni.string(kKey), array);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(jni.string_value(result), "hello");
  EXPECT_EQ(jni.array_value(array), ciphertext);
  EXPECT_THAT(jni.calls(), UnorderedElementsAre("GetStringUTFChars", "GetArrayLength",
                                                "GetByteArrayElements", "ReleaseByteArrayElements",
                                                "ReleaseStringUTFChars", "NewStringUTF"));
  expect_length_read_before_elements_taken(jni);
  expect_everything_given_back(jni);
  EXPECT_EQ(allocations.outstanding(), 0u);
}

// A key block is the key's bytes followed by zero bytes. Each call runs on a stack filled with
// other bytes first, where a block not filled up would show in the ciphertext or the text.
TEST(Bridge, ShortKeysAreFilledUpWithZeroBytes) {
  const std::string text = "hello, world";
  for (const std::string& key : {std::string(), std::string("k"),
                                 std::string("a key of thirty-one bytes, cut.."),
                                 std::string("U+0000 \xC0\x80 and U+00E9 \xC3\xA9")}) {
    SCOPED_TRACE("key of " + std::to_string(key.size()) + " bytes");
    const Bytes ciphertext = openssl_cbc_encrypt(key_block(key), kFixedIv, bytes_of(text));
    FakeJni jni;
    const jstring key_string = jni.string(key);
    const jstring text_string = jni.string(text);
    const jbyteArray data = jni.byte_array(ciphertext);
    jbyteArray encrypted = nullptr;
    jstring decrypted = nullptr;
    PatternedStack stack;
    ASSERT_TRUE(stack.run([&] {
      encrypted = Java_com_zel_tavo_dialer_common_TavoEncryption_nativeEncrypt(
          jni.env(), nullptr, key_string, text_string);
    }));
    ASSERT_TRUE(stack.run([&] {
      decrypted = Java_com_zel_tavo_dialer_common_TavoEncryption_nativeDecrypt(
          jni.env(), nullptr, key_string, data);
    }));
    ASSERT_NE(encrypted, nullptr);
    EXPECT_EQ(jni.array_value(encrypted), ciphertext);
    ASSERT_NE(decrypted, nullptr);
    EXPECT_EQ(jni.string_value(decrypted), text);
    expect_everything_given_back(jni);
  }
}

TEST(Bridge, NullArgumentsGiveNullWithoutAnyVmCall) {
  FakeJni jni;
  const jstring key = jni.string(kKey);
  const jstring text = jni.string("text");
  const jbyteArray data = jni.byte_array(Bytes(16));
  using Encrypt = jbyteArray (*)(JNIEnv*, jclass, jstring, jstring);
  using Decrypt = jstring (*)(JNIEnv*, jclass, jstring, jbyteArray);
  const Encrypt native_encrypt = Java_com_zel_tavo_dialer_common_TavoEncryption_nativeEncrypt;
  const Decrypt native_decrypt = Java_com_zel_tavo_dialer_common_TavoEncryption_nativeDecrypt;
  EXPECT_EQ(native_encrypt(jni.env(), nullptr, nullptr, text), nullptr);
  EXPECT_EQ(native_encrypt(jni.env(), nullptr, key, nullptr), nullptr);
  EXPECT_EQ(native_encrypt(jni.env(), nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(native_decrypt(jni.env(), nullptr, nullptr, data), nullptr);
  EXPECT_EQ(native_decrypt(jni.env(), nullptr, key, nullptr), nullptr);
  EXPECT_THAT(jni.calls(), IsEmpty());
}

// Arrays that decrypt to nothing. One that is not whole blocks is refused by its length alone:
// its elements are never taken and nothing is allocated. Whole blocks are taken and decrypted,
// and bad padding gives null with everything given back.
TEST(Bridge, RefusedArraysGiveNullAndEverythingBack) {
  struct Case { Bytes data; bool whole_blocks; };
  std::vector<Case> cases;
  for (size_t length = 0; length <= 33; ++length) {
    if (length == 0 || length % AES_CBC_256_BLOCK_SIZE != 0) {
      cases.push_back({Bytes(length, 0x5A), false});
    }
  }
  Bytes zero_padding(16, 'p');
  zero_padding.back() = 0;
  Bytes padding_longer_than_the_data(32, 'p');
  padding_longer_than_the_data.back() = 33;
  for (const Bytes& decrypted : {zero_padding, padding_longer_than_the_data}) {
    cases.push_back(
        {openssl_cbc_encrypt(key_block(kKey), kFixedIv, decrypted, /*padded=*/false), true});
  }
  for (const Case& c : cases) {
    FakeJni jni;
    const jstring key = jni.string(kKey);
    const jbyteArray data = jni.byte_array(c.data);
    AllocationWatch allocations;
    EXPECT_EQ(Java_com_zel_tavo_dialer_common_TavoEncryption_nativeDecrypt(jni.env(), nullptr, key,
                                                                           data),
              nullptr)
        << c.data.size() << " bytes";
    if (c.whole_blocks) {
      EXPECT_THAT(jni.calls(), UnorderedElementsAre("GetStringUTFChars", "GetArrayLength",
                                                    "GetByteArrayElements",
                                                    "ReleaseByteArrayElements",
                                                    "ReleaseStringUTFChars"));
      expect_length_read_before_elements_taken(jni);
      EXPECT_EQ(allocations.outstanding(), 0u);
    } else {
      EXPECT_THAT(jni.calls(), UnorderedElementsAre("GetStringUTFChars", "GetArrayLength",
                                                    "ReleaseStringUTFChars"))
          << c.data.size() << " bytes";
      EXPECT_EQ(allocations.allocations(), 0) << c.data.size() << " bytes";
    }
    expect_everything_given_back(jni);
    EXPECT_FALSE(jni.exception_pending());
  }
}

#if UINTPTR_MAX > UINT32_MAX
// A terminated text of length bytes 'a', longer than memory could hold: one mebibyte of 'a'
// mapped again and again over a reserved range, then a private last mebibyte that ends it.
class HugeText {
 public:
  explicit HugeText(size_t length) : size_((length + 1 + kChunk - 1) / kChunk * kChunk) {
    void* region = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
    if (region == MAP_FAILED) return;
    region_ = static_cast<char*>(region);
    const size_t last = size_ - kChunk;
    const int chunk = memfd_create("huge-text", 0);
    const std::string letters(kChunk, 'a');
    bool mapped = chunk >= 0 && ftruncate(chunk, kChunk) == 0 &&
                  pwrite(chunk, letters.data(), kChunk, 0) == static_cast<ssize_t>(kChunk);
    for (size_t at = 0; mapped && at < last; at += kChunk) {
      mapped = mmap(region_ + at, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED | MAP_POPULATE, chunk,
                    0) != MAP_FAILED;
    }
    if (chunk >= 0) close(chunk);
    mapped = mapped && mmap(region_ + last, kChunk, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
    if (!mapped) return;
    memset(region_ + last, 'a', length - last);
    region_[length] = 0;
    chars_ = region_;
  }
  HugeText(const HugeText&) = delete;
  HugeText& operator=(const HugeText&) = delete;
  ~HugeText() {
    if (region_ != nullptr) munmap(region_, size_);
  }

  // Null when the mappings could not be made.
  const char* chars() const { return chars_; }

 private:
  static constexpr size_t kChunk = size_t{1} << 20;
  size_t size_;
  char* region_ = nullptr;
  const char* chars_ = nullptr;
};

// Only a 64-bit process can hold these texts. The longest that the codec takes goes on to
// NewByteArray of its ciphertext's length, which the environment refuses here as a VM short of
// memory does, so that no array of 2 GiB is made. One byte more, whose ciphertext would not fit
// a Java array, and 2^32 + 5 bytes, which cut to the codec's int32_t would encrypt as a 5-byte
// text, give null without an array.
TEST(Bridge, TextsUpToTheLongestReachNewByteArrayAndLongerOnesGiveNull) {
  constexpr size_t kLongest = AES_CBC_256_MAX_PLAINTEXT_LENGTH;
  const struct { size_t length; bool reaches_an_array; } cases[] = {
      {kLongest, true}, {kLongest + 1, false}, {(size_t{1} << 32) + 5, false}};
  for (const auto& c : cases) {
    const HugeText text(c.length);
    ASSERT_NE(text.chars(), nullptr) << "a text of " << c.length << " bytes could not be mapped";
    FakeJni jni;
    const jstring key = jni.string(kKey);
    const jstring huge = jni.string_at(text.chars());
    jni.fail_call(3);  // after both strings' characters: NewByteArray
    EXPECT_EQ(Java_com_zel_tavo_dialer_common_TavoEncryption_nativeEncrypt(jni.env(), nullptr,
                                                                           key, huge),
              nullptr)
        << c.length;
    if (c.reaches_an_array) {
      // The largest multiple of 16 that an int32_t holds.
      EXPECT_THAT(jni.array_lengths_asked(), ::testing::ElementsAre(INT32_MAX / 16 * 16));
      EXPECT_TRUE(jni.exception_pending()) << "the VM's exception must stay pending";
    } else {
      EXPECT_THAT(jni.calls(), UnorderedElementsAre("GetStringUTFChars", "GetStringUTFChars",
                                                    "ReleaseStringUTFChars",
                                                    "ReleaseStringUTFChars"))
          << c.length;
      EXPECT_FALSE(jni.exception_pending());
    }
    expect_everything_given_back(jni);
  }
}
#endif

// Ciphertext whose decryption under kKey is exactly these bytes, valid padding included.
Bytes ciphertext_of(const Bytes& plaintext) {
  return openssl_cbc_encrypt(key_block(kKey), kFixedIv, plaintext);
}

const Bytes kTextCiphertext = ciphertext_of(bytes_of("some text"));
const Bytes kStandardUtf8Ciphertext = ciphertext_of(from_hex("41f09f988042"));  // A U+1F600 B

TEST(Bridge, OnlyWellFormedModifiedUtf8ReachesNewStringUtf) {
  const struct { Bytes decrypted; const char* expected; } cases[] = {
      {from_hex("c080"), "\xC0\x80"},                           // U+0000 as the JVM writes it
      {from_hex("eda0bdedb880"), "\xED\xA0\xBD\xED\xB8\x80"},   // U+1F600 as a surrogate pair
      {from_hex("f09f9880"), "\xED\xA0\xBD\xED\xB8\x80"},       // the same from standard UTF-8
      {from_hex("41f48fbfbf42"), "A\xED\xAF\xBF\xED\xBF\xBF" "B"},  // U+10FFFF
      {from_hex("6162006364"), "ab"},                           // cut at a zero byte
      {from_hex("80"), nullptr},
      {from_hex("c041"), nullptr},
      {from_hex("c3c3"), nullptr},                              // a lead byte for a continuation
      {from_hex("e08080"), nullptr},
      {from_hex("f08f8080"), nullptr},
      {from_hex("f4908080"), nullptr},
      {from_hex("f09f98"), nullptr},
      {from_hex("f8"), nullptr},
      // Where each lead byte's range begins and ends.
      {from_hex("c1bf"), nullptr},                                 // C1: overlong
      {from_hex("c3c3"), nullptr},                                 // a lead where its second byte goes
      {from_hex("dfbf"), "\xDF\xBF"},                              // U+07FF
      {from_hex("e0a080"), "\xE0\xA0\x80"},                         // U+0800
      {from_hex("efbfbf"), "\xEF\xBF\xBF"},                         // U+FFFF
      {from_hex("f0908080"), "\xED\xA0\x80\xED\xB0\x80"},            // U+10000
      {from_hex("f5808080"), nullptr},                             // F5: beyond U+10FFFF
      {from_hex("41e282"), nullptr},                               // a 3-byte form cut short
      // 3-byte forms kept and 4-byte forms rewritten in one text: U+20AC U+1F600 A U+1F600.
      {from_hex("e282acf09f988041eda0bdedb880"),
       "\xE2\x82\xAC\xED\xA0\xBD\xED\xB8\x80" "A\xED\xA0\xBD\xED\xB8\x80"},
      {Bytes(), nullptr},  // the empty text
      // Runs of ASCII are read eight bytes at a time: a zero inside a word ends the text, and
      // nothing after it is read, not even a stray byte that would refuse it.
      {bytes_of(std::string("01234567" "89a\0" "cdef" "\x80" "ghijklm", 24)), "0123456789a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("row " + std::to_string(&c - cases));
    FakeJni jni;
    const jstring result = decrypt(jni, kKey, ciphertext_of(c.decrypted));
    if (c.expected == nullptr) {
      EXPECT_EQ(result, nullptr);
      EXPECT_EQ(std::count(jni.calls().begin(), jni.calls().end(), "NewStringUTF"), 0);
    } else {
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(jni.string_value(result), c.expected);
    }
    expect_everything_given_back(jni);
  }
}

// The check reads runs of ASCII a word at a time, and other text in blocks: a sequence that
// needs a closer look is found wherever it stands, at the start, at every offset of a word or
// block of ASCII or of dense 2-, 3- or 4-byte text, or among the last bytes of the buffer,
// where no whole word or block remains (the zero right after the text included).
TEST(Bridge, EverySequenceIsFoundWhereverItStandsInAnyText) {
  const struct { const char* bytes; const char* expected; } sequences[] = {
      {"\x80", nullptr},                                 // stray continuation byte
      {"\xC3\xC3", nullptr},                             // a lead where a continuation belongs
      {"\xC2\xC0\x80", nullptr},                         // C0 where a continuation belongs
      {"\xC2\xC0", nullptr},
      {"\xE0\x80\x80", nullptr},                         // overlong
      {"\xE0\x9F\xBF", nullptr},                         // overlong, just below U+0800
      {"\xF0\x8F\xBF\xBF", nullptr},                     // overlong, just below U+10000
      {"\xF4\x90\x80\x80", nullptr},                     // beyond U+10FFFF
      {"\xC0\xBF", nullptr},                             // C0 takes 80 alone
      {"\xC1\xBF", nullptr},
      {"\xF5\x80\x80\x80", nullptr},
      {"\xE4\xB8", nullptr},                             // a 3-byte form cut short
      {"\xF0\x9F\x98", nullptr},                         // a 4-byte form cut short
      {"\xC3\xA9", "\xC3\xA9"},                          // kept as they are
      {"\xC0\x80", "\xC0\x80"},
      {"\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"\xED\xA0\xBD\xED\xB8\x80", "\xED\xA0\xBD\xED\xB8\x80"},
      {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},  // rewritten as a surrogate pair
      {"\xF4\x8F\xBF\xBF", "\xED\xAF\xBF\xED\xBF\xBF"},
      {"", ""},                                          // a zero byte: the text is cut there
  };
  // Characters of each width the text around the sequence is made of, and what each becomes.
  const struct { const char* bytes; const char* expected; } texts[] = {
      {"a", "a"},
      {"abcd", "abcd"},                                  // ASCII far enough to reach the blocks
      {"\xC3\xA9", "\xC3\xA9"},                          // U+00E9
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},                  // U+4E2D
      {"\xE0\xA4\xB9", "\xE0\xA4\xB9"},                  // U+0939, after the lead with a bound
      {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},  // U+1F600
  };
  const auto repeated = [](const char* unit, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += unit;
    return text;
  };
  for (const auto& text : texts) {
    for (const auto& sequence : sequences) {
      // Up to three ASCII bytes and then whole characters, so that the sequence falls on
      // every offset of a block in every text, and of the block after the first 64 bytes,
      // which the check reads a word at a time while they are ASCII.
      for (size_t before = 0; before <= 80; ++before) {
        for (const size_t after : {size_t{0}, size_t{1}, size_t{7}, size_t{40}}) {
          const std::string ascii(before % 4, 'a');
          const bool is_zero = sequence.bytes[0] == '\0';
          Bytes decrypted = bytes_of(ascii + repeated(text.bytes, before / 4) + sequence.bytes +
                                     repeated(text.bytes, after));
          const size_t at = ascii.size() + strlen(text.bytes) * (before / 4);
          if (is_zero) decrypted.insert(decrypted.begin() + static_cast<std::ptrdiff_t>(at), 0);
          FakeJni jni;
          const jstring result = decrypt(jni, kKey, ciphertext_of(decrypted));
          SCOPED_TRACE("text " + std::to_string(&text - texts) + ", sequence " +
                       std::to_string(&sequence - sequences) + " after " + std::to_string(at) +
                       " bytes, " + std::to_string(after) + " characters after it");
          if (sequence.expected == nullptr) {
            EXPECT_EQ(result, nullptr);
          } else {
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(jni.string_value(result),
                      ascii + repeated(text.expected, before / 4) + sequence.expected +
                          (is_zero ? "" : repeated(text.expected, after)));
          }
          expect_everything_given_back(jni);
        }
      }
    }
  }
}

struct Scenario {
  const char* name;
  std::function<bool(FakeJni&)> call;  // true when the call gave a non-null result
};

const Scenario kScenarios[] = {
    {"encrypt", [](FakeJni& jni) { return encrypt(jni, kKey, "some text \xED\xA0\xBD\xED\xB8\x80") != nullptr; }},
    {"decrypt", [](FakeJni& jni) { return decrypt(jni, kKey, kTextCiphertext) != nullptr; }},
    {"decrypt with a rewrite",
     [](FakeJni& jni) { return decrypt(jni, kKey, kStandardUtf8Ciphertext) != nullptr; }},
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class FailureSweep : public ::testing::TestWithParam<Scenario> {};

TEST_P(FailureSweep, EveryVmFailureGivesNullAndGivesEverythingBack) {
  FakeJni counting;
  ASSERT_TRUE(GetParam().call(counting));
  const int points = counting.failable_calls();
  EXPECT_GE(points, 2);
  for (int n = 1; n <= points; ++n) {
    FakeJni jni;
    jni.fail_call(n);
    AllocationWatch allocations;
    EXPECT_FALSE(GetParam().call(jni)) << "VM call " << n;
    expect_everything_given_back(jni);
    EXPECT_TRUE(jni.exception_pending()) << "the VM's exception must stay pending";
    EXPECT_EQ(jni.local_refs_made(), 0) << "VM call " << n;
    EXPECT_EQ(allocations.outstanding(), 0u) << "VM call " << n;
  }
}

TEST_P(FailureSweep, EveryAllocationFailureGivesNullAndFreesEverything) {
  FakeJni counting_jni;
  int points = 0;
  {
    AllocationWatch counting;
    ASSERT_TRUE(GetParam().call(counting_jni));
    points = counting.allocations();
  }
  EXPECT_GE(points, 1);
  for (int n = 1; n <= points; ++n) {
    FakeJni jni;
    AllocationWatch allocations(n);
    EXPECT_FALSE(GetParam().call(jni)) << "allocation " << n;
    expect_everything_given_back(jni);
    EXPECT_FALSE(jni.exception_pending()) << "the bridge raises no exception of its own";
    EXPECT_EQ(allocations.outstanding(), 0u) << "allocation " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, FailureSweep, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace
}  // namespace tavo::test
