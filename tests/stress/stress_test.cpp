// Many threads starting together, each making its first calls at the same moment, under
// shared and separate keys, through the codec and through the bridge.
#include <jni.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "aes_cbc_256.h"
#include "fixed_iv.h"
#include "tavo_encryption_jni.h"
#include "../support/fake_jni.h"
#include "../support/test_bytes.h"

namespace tavo::test {
namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 200;

struct Work {
  std::string key;
  std::vector<std::string> texts;
  std::vector<Bytes> expected;  // made by OpenSSL before any thread starts
};

Work work_for(int thread) {
  Work work;
  work.key = thread % 2 == 0 ? "the shared key" : "key of thread " + std::to_string(thread);
  const Bytes block = key_block(work.key);
  for (int i = 0; i < 8; ++i) {
    work.texts.push_back(std::string(static_cast<size_t>(i * 13 + thread + 1), 'a' + static_cast<char>(i)));
    const Bytes text(work.texts.back().begin(), work.texts.back().end());
    work.expected.push_back(openssl_cbc_encrypt(block, kFixedIv, text));
  }
  return work;
}

// Each thread counts its mismatches; gtest's assertions are not used off the main thread.
int run_thread(const Work& work, std::atomic<int>& waiting) {
  --waiting;
  while (waiting.load() > 0) {
  }
  int mismatches = 0;
  const Bytes block = key_block(work.key);
  FakeJni jni;
  for (int round = 0; round < kRounds; ++round) {
    for (size_t i = 0; i < work.texts.size(); ++i) {
      const std::string& text = work.texts[i];
      Bytes ciphertext(work.expected[i].size());
      const auto length = static_cast<int32_t>(text.size());
      const auto* input = reinterpret_cast<const uint8_t*>(text.c_str());
      mismatches += aes_encrypt_cbc_256(block.data(), input, length, ciphertext.data()) !=
                        static_cast<int32_t>(ciphertext.size()) ||
                    ciphertext != work.expected[i];
      Bytes decrypted(ciphertext.size());
      mismatches += aes_decrypt_cbc_256(block.data(), ciphertext.data(),
                                        static_cast<int32_t>(ciphertext.size()),
                                        decrypted.data()) != length;

      const jbyteArray array = Java_com_zel_tavo_dialer_common_TavoEncryption_nativeEncrypt(
          jni.env(), nullptr, jni.string(work.key), jni.string(text));
      mismatches += array == nullptr || jni.array_value(array) != work.expected[i];
      const jstring back = Java_com_zel_tavo_dialer_common_TavoEncryption_nativeDecrypt(
          jni.env(), nullptr, jni.string(work.key), jni.byte_array(work.expected[i]));
      mismatches += back == nullptr || jni.string_value(back) != text;
    }
  }
  mismatches += jni.outstanding() != 0 || !jni.errors().empty();
  return mismatches;
}

TEST(Stress, ThreadsStartingTogetherAgreeWithOpenSsl) {
  std::vector<Work> work;
  for (int t = 0; t < kThreads; ++t) work.push_back(work_for(t));
  std::atomic<int> waiting(kThreads);
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { mismatches[static_cast<size_t>(t)] = run_thread(work[static_cast<size_t>(t)], waiting); });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace
}  // namespace tavo::test
