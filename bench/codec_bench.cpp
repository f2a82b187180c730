// Per-call cost of the codec against the floor of its design (the same Mbed TLS build called
// bare: key set-up and CBC over the same blocks, no padding, no allocation) and against
// OpenSSL's EVP interface per call; and aggregate throughput over threads.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <mbedtls/aes.h>
#include <openssl/evp.h>

#include "aes_cbc_256.h"
#include "fixed_iv.h"

namespace {

const uint8_t kKey[AES_CBC_256_KEY_SIZE] = {
    0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae, 0xf0, 0x85, 0x7d, 0x77, 0x81,
    0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61, 0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};

std::vector<uint8_t> text_of(int64_t length) {
  std::vector<uint8_t> text(static_cast<size_t>(length));
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>('a' + i % 26);
  return text;
}

std::vector<uint8_t> ciphertext_of(const std::vector<uint8_t>& text) {
  const auto length = static_cast<int32_t>(text.size());
  std::vector<uint8_t> ciphertext(static_cast<size_t>(aes_encrypt_cbc_256(nullptr, nullptr, length, nullptr)));
  if (aes_encrypt_cbc_256(kKey, text.data(), length, ciphertext.data()) !=
      static_cast<int32_t>(ciphertext.size())) {
    abort();
  }
  return ciphertext;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetItemsProcessed(state.iterations());
}

// The way a caller uses the routines: size query, allocation, call, free. With
// preallocated = true the output buffer is made once beforehand, which shows the codec's own
// cost apart from the allocator's.
void ours_encrypt(benchmark::State& state, bool preallocated) {
  const std::vector<uint8_t> text = text_of(state.range(0));
  const auto length = static_cast<int32_t>(text.size());
  std::vector<uint8_t> buffer(static_cast<size_t>(aes_encrypt_cbc_256(nullptr, nullptr, length, nullptr)));
  for (auto _ : state) {
    const int32_t size = aes_encrypt_cbc_256(nullptr, nullptr, length, nullptr);
    auto* out = preallocated ? buffer.data() : static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
    benchmark::DoNotOptimize(aes_encrypt_cbc_256(kKey, text.data(), length, out));
    benchmark::ClobberMemory();
    if (!preallocated) free(out);
  }
  report(state);
}
void Ours_Encrypt(benchmark::State& state) { ours_encrypt(state, false); }
void OursPreallocated_Encrypt(benchmark::State& state) { ours_encrypt(state, true); }

void ours_decrypt(benchmark::State& state, bool preallocated) {
  const std::vector<uint8_t> ciphertext = ciphertext_of(text_of(state.range(0)));
  const auto length = static_cast<int32_t>(ciphertext.size());
  std::vector<uint8_t> buffer(ciphertext.size());
  for (auto _ : state) {
    auto* out = preallocated ? buffer.data() : static_cast<uint8_t*>(malloc(ciphertext.size()));
    benchmark::DoNotOptimize(aes_decrypt_cbc_256(kKey, ciphertext.data(), length, out));
    benchmark::ClobberMemory();
    if (!preallocated) free(out);
  }
  report(state);
}
void Ours_Decrypt(benchmark::State& state) { ours_decrypt(state, false); }
void OursPreallocated_Decrypt(benchmark::State& state) { ours_decrypt(state, true); }

// The floor: Mbed TLS alone over the ciphertext's blocks, into a buffer made beforehand.
void bare_mbedtls(benchmark::State& state, int mode) {
  const std::vector<uint8_t> input = ciphertext_of(text_of(state.range(0)));
  std::vector<uint8_t> out(input.size());
  for (auto _ : state) {
    mbedtls_aes_context context;
    mbedtls_aes_init(&context);
    if (mode == MBEDTLS_AES_ENCRYPT) {
      mbedtls_aes_setkey_enc(&context, kKey, 256);
    } else {
      mbedtls_aes_setkey_dec(&context, kKey, 256);
    }
    uint8_t iv[AES_CBC_256_BLOCK_SIZE];
    memcpy(iv, tavo::kFixedIv, sizeof iv);
    benchmark::DoNotOptimize(
        mbedtls_aes_crypt_cbc(&context, mode, input.size(), iv, input.data(), out.data()));
    benchmark::ClobberMemory();
    mbedtls_aes_free(&context);
  }
  report(state);
}
void BareMbedTls_Encrypt(benchmark::State& state) { bare_mbedtls(state, MBEDTLS_AES_ENCRYPT); }
void BareMbedTls_Decrypt(benchmark::State& state) { bare_mbedtls(state, MBEDTLS_AES_DECRYPT); }

// OpenSSL as a caller would use it for one message: a context per call, padding on.
void openssl_evp(benchmark::State& state, bool encrypt) {
  const std::vector<uint8_t> text = text_of(state.range(0));
  const std::vector<uint8_t> input = encrypt ? text : ciphertext_of(text);
  for (auto _ : state) {
    auto* out = static_cast<uint8_t*>(malloc(input.size() + 16));
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    int final_written = 0;
    EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, kKey, tavo::kFixedIv, encrypt ? 1 : 0);
    EVP_CipherUpdate(context, out, &written, input.data(), static_cast<int>(input.size()));
    EVP_CipherFinal_ex(context, out + written, &final_written);
    EVP_CIPHER_CTX_free(context);
    benchmark::DoNotOptimize(written + final_written);
    benchmark::ClobberMemory();
    free(out);
  }
  report(state);
}
void OpenSslEvp_Encrypt(benchmark::State& state) { openssl_evp(state, true); }
void OpenSslEvp_Decrypt(benchmark::State& state) { openssl_evp(state, false); }

void sizes(benchmark::internal::Benchmark* benchmark) {
  for (const int64_t size : {15, 64, 1024, 64 * 1024, 1024 * 1024}) benchmark->Arg(size);
}

BENCHMARK(Ours_Encrypt)->Apply(sizes);
BENCHMARK(OursPreallocated_Encrypt)->Apply(sizes);
BENCHMARK(BareMbedTls_Encrypt)->Apply(sizes);
BENCHMARK(OpenSslEvp_Encrypt)->Apply(sizes);
BENCHMARK(Ours_Decrypt)->Apply(sizes);
BENCHMARK(OursPreallocated_Decrypt)->Apply(sizes);
BENCHMARK(BareMbedTls_Decrypt)->Apply(sizes);
BENCHMARK(OpenSslEvp_Decrypt)->Apply(sizes);

// Aggregate throughput of encrypt-then-decrypt of 1 KiB over threads: the codec shares
// nothing, so it should scale with the cores.
void Threads_EncryptDecrypt(benchmark::State& state) {
  const std::vector<uint8_t> text = text_of(state.range(0));
  const auto length = static_cast<int32_t>(text.size());
  std::vector<uint8_t> ciphertext(static_cast<size_t>(aes_encrypt_cbc_256(nullptr, nullptr, length, nullptr)));
  std::vector<uint8_t> decrypted(ciphertext.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(aes_encrypt_cbc_256(kKey, text.data(), length, ciphertext.data()));
    benchmark::DoNotOptimize(aes_decrypt_cbc_256(kKey, ciphertext.data(),
                                                 static_cast<int32_t>(ciphertext.size()),
                                                 decrypted.data()));
    benchmark::ClobberMemory();
  }
  report(state);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const int cores = static_cast<int>(benchmark::CPUInfo::Get().num_cpus);
  auto* threaded = benchmark::RegisterBenchmark("Threads_EncryptDecrypt", Threads_EncryptDecrypt);
  threaded->Arg(1024)->UseRealTime();
  for (const int threads : {1, 2, 4, 8}) threaded->Threads(threads);
  if (cores != 1 && cores != 2 && cores != 4 && cores != 8) threaded->Threads(cores);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
