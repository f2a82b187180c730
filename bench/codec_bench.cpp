// Per-call time of the codec against the same work done by bare Mbed TLS (bare_mbedtls.h) and
// against OpenSSL's EVP interface, every variant on the same buffers; what a caller's malloc
// and free add; aggregate throughput over threads; and how the placement of input and output
// alone moves the time of one and the same call.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "aes_cbc_256.h"
#include "bare_mbedtls.h"
#include "fixed_iv.h"

namespace {

const uint8_t kKey[AES_CBC_256_KEY_SIZE] = {
    0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae, 0xf0, 0x85, 0x7d, 0x77, 0x81,
    0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61, 0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};

constexpr size_t kPage = 4096;
constexpr int32_t kLargest = 1 << 20;
// Where the output starts after the input, modulo a page, in the per-call benchmarks: half a
// page, so that no load of one falls on the same 4 KiB offset as a recent store to the other.
constexpr size_t kOutputDistance = kPage / 2;

using Routine = int32_t (*)(const uint8_t* key, const uint8_t* input, int32_t length, uint8_t* output);

// One page-aligned allocation for every benchmark of the process: the input at its start, the
// output a whole number of pages plus a chosen distance (less than a page) after it.
class Buffers {
 public:
  Buffers() : memory_(static_cast<uint8_t*>(aligned_alloc(kPage, 2 * kSpan + kPage))) {
    if (memory_ == nullptr) abort();
  }
  Buffers(const Buffers&) = delete;
  Buffers& operator=(const Buffers&) = delete;
  ~Buffers() { free(memory_); }

  uint8_t* input() { return memory_; }
  uint8_t* output(size_t distance) { return memory_ + kSpan + distance; }

 private:
  // The largest ciphertext, rounded up to whole pages.
  static constexpr size_t kSpan = (kLargest + AES_CBC_256_BLOCK_SIZE + kPage - 1) / kPage * kPage;
  uint8_t* memory_;
};

Buffers& buffers() {
  static Buffers shared;
  return shared;
}

void fill_text(uint8_t* text, int32_t length) {
  for (int32_t i = 0; i < length; ++i) text[i] = static_cast<uint8_t>('a' + i % 26);
}

// Puts the input for a call of the given direction on the shared input buffer: the text, or
// its ciphertext. Returns the input's length.
int32_t prepare_input(bool encrypt, int32_t text_length) {
  uint8_t* const input = buffers().input();
  fill_text(input, text_length);
  if (encrypt) return text_length;
  std::vector<uint8_t> ciphertext(static_cast<size_t>(aes_encrypt_cbc_256(nullptr, nullptr, text_length, nullptr)));
  if (aes_encrypt_cbc_256(kKey, input, text_length, ciphertext.data()) != static_cast<int32_t>(ciphertext.size())) {
    abort();
  }
  memcpy(input, ciphertext.data(), ciphertext.size());
  return static_cast<int32_t>(ciphertext.size());
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetItemsProcessed(state.iterations());
}

// A routine with the exported routines' signature, from the shared input to the shared output.
void call_routine(benchmark::State& state, Routine routine, bool encrypt, size_t distance) {
  const int32_t length = prepare_input(encrypt, static_cast<int32_t>(state.range(0)));
  const uint8_t* const input = buffers().input();
  uint8_t* const output = buffers().output(distance);
  for (auto _ : state) {
    benchmark::DoNotOptimize(routine(kKey, input, length, output));
    benchmark::ClobberMemory();
  }
  report(state);
}

void Ours_Encrypt(benchmark::State& state) { call_routine(state, aes_encrypt_cbc_256, true, kOutputDistance); }
void Ours_Decrypt(benchmark::State& state) { call_routine(state, aes_decrypt_cbc_256, false, kOutputDistance); }
void BareMbedTls_Encrypt(benchmark::State& state) { call_routine(state, bench::bare_encrypt, true, kOutputDistance); }
void BareMbedTls_Decrypt(benchmark::State& state) { call_routine(state, bench::bare_decrypt, false, kOutputDistance); }

// OpenSSL as a caller would use it for one message: a context per call, padding on.
void openssl_evp(benchmark::State& state, bool encrypt) {
  const int32_t length = prepare_input(encrypt, static_cast<int32_t>(state.range(0)));
  const uint8_t* const input = buffers().input();
  uint8_t* const output = buffers().output(kOutputDistance);
  for (auto _ : state) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    int final_written = 0;
    EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, kKey, tavo::kFixedIv, encrypt ? 1 : 0);
    EVP_CipherUpdate(context, output, &written, input, length);
    EVP_CipherFinal_ex(context, output + written, &final_written);
    EVP_CIPHER_CTX_free(context);
    benchmark::DoNotOptimize(written + final_written);
    benchmark::ClobberMemory();
  }
  report(state);
}
void OpenSslEvp_Encrypt(benchmark::State& state) { openssl_evp(state, true); }
void OpenSslEvp_Decrypt(benchmark::State& state) { openssl_evp(state, false); }

// What a caller does around the call: the size query, malloc, the call into the new buffer, free.
void ours_allocating(benchmark::State& state, bool encrypt) {
  const int32_t length = prepare_input(encrypt, static_cast<int32_t>(state.range(0)));
  const uint8_t* const input = buffers().input();
  for (auto _ : state) {
    const int32_t size = encrypt ? aes_encrypt_cbc_256(nullptr, nullptr, length, nullptr) : length;
    auto* output = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
    benchmark::DoNotOptimize(encrypt ? aes_encrypt_cbc_256(kKey, input, length, output)
                                     : aes_decrypt_cbc_256(kKey, input, length, output));
    benchmark::ClobberMemory();
    free(output);
  }
  report(state);
}
void OursAllocating_Encrypt(benchmark::State& state) { ours_allocating(state, true); }
void OursAllocating_Decrypt(benchmark::State& state) { ours_allocating(state, false); }

// Every figure is reported as its median with the spread of the repetitions: their least and
// greatest value.
double least(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double greatest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }
void with_spread(benchmark::internal::Benchmark* benchmark) {
  benchmark->ComputeStatistics("min", least)->ComputeStatistics("max", greatest);
}

void sizes(benchmark::internal::Benchmark* benchmark) {
  with_spread(benchmark);
  for (const int64_t size : {int64_t{15}, int64_t{64}, int64_t{1024}, int64_t{64 * 1024}, int64_t{kLargest}}) benchmark->Arg(size);
}

BENCHMARK(Ours_Encrypt)->Apply(sizes);
BENCHMARK(BareMbedTls_Encrypt)->Apply(sizes);
BENCHMARK(OpenSslEvp_Encrypt)->Apply(sizes);
BENCHMARK(OursAllocating_Encrypt)->Apply(sizes);
BENCHMARK(Ours_Decrypt)->Apply(sizes);
BENCHMARK(BareMbedTls_Decrypt)->Apply(sizes);
BENCHMARK(OpenSslEvp_Decrypt)->Apply(sizes);
BENCHMARK(OursAllocating_Decrypt)->Apply(sizes);

// Placement: ours and bare at 1 KiB with the output at several distances after the input,
// modulo a page (args: text length, distance). At a distance of 0 the output's blocks lie on
// the same 4 KiB offsets as the input's.
void placements(benchmark::internal::Benchmark* benchmark) {
  with_spread(benchmark);
  for (const int64_t distance : {0, 16, 64, 1024, 2048}) benchmark->Args({1024, distance});
}
void placed(benchmark::State& state, Routine routine, bool encrypt) {
  call_routine(state, routine, encrypt, static_cast<size_t>(state.range(1)));
}
void PlacedOurs_Encrypt(benchmark::State& state) { placed(state, aes_encrypt_cbc_256, true); }
void PlacedBare_Encrypt(benchmark::State& state) { placed(state, bench::bare_encrypt, true); }
void PlacedOurs_Decrypt(benchmark::State& state) { placed(state, aes_decrypt_cbc_256, false); }
void PlacedBare_Decrypt(benchmark::State& state) { placed(state, bench::bare_decrypt, false); }
BENCHMARK(PlacedOurs_Encrypt)->Apply(placements);
BENCHMARK(PlacedBare_Encrypt)->Apply(placements);
BENCHMARK(PlacedOurs_Decrypt)->Apply(placements);
BENCHMARK(PlacedBare_Decrypt)->Apply(placements);

// Aggregate throughput of encrypt-then-decrypt of 1 KiB over threads, each on buffers of its
// own: the codec shares nothing, so it should scale with the cores.
void Threads_EncryptDecrypt(benchmark::State& state) {
  const auto length = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> text(static_cast<size_t>(length));
  fill_text(text.data(), length);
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
  with_spread(threaded);
  for (const int threads : {1, 2, 4, 8}) threaded->Threads(threads);
  if (cores != 1 && cores != 2 && cores != 4 && cores != 8) threaded->Threads(cores);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
