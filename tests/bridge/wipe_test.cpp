// What a call leaves behind: neither the stack it ran on nor any heap block it freed may still
// hold the key block, the round key that the AES-256 key schedule expands after it, or the text.
// Each call has everything it takes made beforehand and reaches it through pointers, so that
// whatever is found there was put there by the code under test.
#include <jni.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aes_cbc_256.h"
#include "fixed_iv.h"
#include "tavo_encryption_jni.h"
#include "../support/fake_jni.h"
#include "../support/secret_search.h"
#include "../support/test_bytes.h"
#include "../support/wipe_checks.h"

namespace tavo::test {
namespace {

struct Scenario {
  const char* name;
  bool bridge;            // through the JNI method, else the codec's routine
  bool encrypts;
  std::string plaintext;  // the bytes that the codec encrypts or decrypts to
  std::string java_form;  // the text as the VM holds it, in modified UTF-8
  bool padded = true;     // false: the ciphertext holds plaintext as it is, no padding added
};

const Scenario kScenarios[] = {
    {"codec encrypt", false, true, kAscii, kAscii},
    {"codec decrypt", false, false, kAscii, kAscii},
    {"bridge encrypt", true, true, kAscii, kAscii},
    {"bridge encrypt beyond U+FFFF", true, true, kBeyondU_FFFF, kBeyondU_FFFF},
    {"bridge decrypt", true, false, kAscii, kAscii},
    {"bridge decrypt with a rewrite", true, false, kBeyondU_FFFFStandard, kBeyondU_FFFF},
    // Refused once the key block is gone: no later VM call's frames cover what the bridge's
    // frames left, so the key block's own wipe is seen.
    {"bridge decrypt with bad padding", true, false, kBadlyPadded, kBadlyPadded, false},
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// One call of a scenario, made ready on the calling thread and run wherever the test says.
class Call {
 public:
  explicit Call(const Scenario& scenario)
      : scenario_(scenario),
        key_block_(key_block(kWipeKey)),
        plaintext_(bytes_of(scenario.plaintext)),
        ciphertext_(openssl_cbc_encrypt(key_block_, kFixedIv, plaintext_, scenario.padded)),
        output_(ciphertext_.size()),
        key_(jni_.string(kWipeKey)),
        text_(jni_.string(scenario.java_form)),
        data_(jni_.byte_array(ciphertext_)) {}

  void run() {
    if (!scenario_.bridge) {
      result_ = scenario_.encrypts
                    ? aes_encrypt_cbc_256(key_block_.data(), plaintext_.data(),
                                          static_cast<int32_t>(plaintext_.size()), output_.data())
                    : aes_decrypt_cbc_256(key_block_.data(), ciphertext_.data(),
                                          static_cast<int32_t>(ciphertext_.size()), output_.data());
    } else if (scenario_.encrypts) {
      array_ = Java_com_zel_tavo_dialer_common_TavoEncryption_nativeEncrypt(jni_.env(), nullptr,
                                                                            key_, text_);
    } else {
      string_ = Java_com_zel_tavo_dialer_common_TavoEncryption_nativeDecrypt(jni_.env(), nullptr,
                                                                             key_, data_);
    }
  }

  // A call refused earlier than it should be would leave nothing to find.
  bool gave_the_right_result() const {
    if (!jni_.errors().empty() || jni_.outstanding() != 0) return false;
    if (!scenario_.bridge && scenario_.encrypts) {
      return result_ == static_cast<int32_t>(ciphertext_.size()) && output_ == ciphertext_;
    }
    if (!scenario_.bridge) {
      return result_ == static_cast<int32_t>(plaintext_.size()) &&
             std::equal(plaintext_.begin(), plaintext_.end(), output_.begin());
    }
    if (scenario_.encrypts) return array_ != nullptr && jni_.array_value(array_) == ciphertext_;
    if (!scenario_.padded) return string_ == nullptr;
    return string_ != nullptr && jni_.string_value(string_) == scenario_.java_form;
  }

  std::vector<Secret> secrets() const {
    std::vector<Secret> secrets = key_secrets(key_block_);
    secrets.push_back({"the text", plaintext_});
    if (scenario_.java_form != scenario_.plaintext) {
      secrets.push_back({"the text's modified UTF-8", bytes_of(scenario_.java_form)});
    }
    return secrets;
  }

 private:
  const Scenario& scenario_;
  FakeJni jni_;
  Bytes key_block_;
  Bytes plaintext_;
  Bytes ciphertext_;
  Bytes output_;
  jstring key_;
  jstring text_;
  jbyteArray data_;
  int32_t result_ = 0;
  jbyteArray array_ = nullptr;
  jstring string_ = nullptr;
};

class Wipes : public ::testing::TestWithParam<Scenario> {};

TEST_P(Wipes, NothingSecretStaysOnTheStack) {
  Call call(GetParam());
  expect_nothing_secret_on_the_stack(
      [&call] { call.run(); }, [&call] { return call.gave_the_right_result(); }, call.secrets());
}

TEST_P(Wipes, NoFreedBlockHoldsASecret) {
  Call call(GetParam());
  expect_no_freed_block_holds_a_secret(
      [&call] { call.run(); }, [&call] { return call.gave_the_right_result(); }, call.secrets());
}

INSTANTIATE_TEST_SUITE_P(Calls, Wipes, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return test_name(info.param.name); });

}  // namespace
}  // namespace tavo::test
