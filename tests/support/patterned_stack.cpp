#include "patterned_stack.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define TAVO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVO_TEST_ASAN 1
#endif
#endif
#ifdef TAVO_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace tavo::test {
namespace {

constexpr size_t kSize = size_t{256} << 10;
constexpr uint8_t kFill = 0xA5;

struct Start {
  const std::function<void()>* work;
  uintptr_t low;
  uintptr_t high;
  uintptr_t work_below;  // where the frames of work begin: the frame of start, on this stack
};

void* start(void* argument) {
  auto* start = static_cast<Start*>(argument);
  volatile uint8_t local = 0;
  const auto here = reinterpret_cast<uintptr_t>(&local);
  if (here >= start->low && here < start->high) start->work_below = here;
  (*start->work)();
  return nullptr;
}

// Under ASan, frames left without their epilogue (a thread's last ones) may leave their redzones
// poisoned; the stack is the test's own memory, to be filled and read whole.
void make_readable(uint8_t* base) {
#ifdef TAVO_TEST_ASAN
  ASAN_UNPOISON_MEMORY_REGION(base, kSize);
#else
  (void)base;
#endif
}

// The first byte of [begin, end) that is not the fill: below it, the stack was never used.
const uint8_t* first_used(const uint8_t* begin, const uint8_t* end) {
  while (begin < end && *begin == kFill) ++begin;
  return begin;
}

}  // namespace

PatternedStack::PatternedStack() {
  void* stack = mmap(nullptr, kSize, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack != MAP_FAILED) base_ = static_cast<uint8_t*>(stack);
}

PatternedStack::~PatternedStack() {
  if (base_ != nullptr) munmap(base_, kSize);
}

bool PatternedStack::run(const std::function<void()>& work) {
  if (base_ == nullptr) return false;
  make_readable(base_);
  memset(base_, kFill, kSize);
  work_below_ = nullptr;
  const auto low = reinterpret_cast<uintptr_t>(base_);
  Start start_info{&work, low, low + kSize, 0};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  const bool started = pthread_attr_setstack(&attributes, base_, kSize) == 0 &&
                       pthread_create(&thread, &attributes, &start, &start_info) == 0;
  pthread_attr_destroy(&attributes);
  if (!started || pthread_join(thread, nullptr) != 0) return false;
  make_readable(base_);
  work_below_ = reinterpret_cast<const uint8_t*>(start_info.work_below);
  return work_below_ != nullptr;
}

bool PatternedStack::shows_only_the_code_under_test() {
#ifdef TAVO_TEST_ASAN
  return false;
#else
  return true;
#endif
}

bool PatternedStack::holds(const std::vector<uint8_t>& bytes) const {
  constexpr size_t kPiece = 4;
  if (work_below_ == nullptr || bytes.size() < 2 * kPiece) return false;
  const uint8_t* const used = first_used(base_, work_below_);
  const auto used_size = static_cast<size_t>(work_below_ - used);
  // Each placement of bytes over the stack: the stack at `at` against bytes from `from` on.
  for (size_t from = 0; from < kPiece; ++from) {
    const size_t pieces = (bytes.size() - from) / kPiece;
    for (size_t at = 0; at + pieces * kPiece <= used_size; ++at) {
      size_t matching = 0;
      for (size_t piece = 0; piece < pieces && matching < 2; ++piece) {
        matching += memcmp(used + at + piece * kPiece, bytes.data() + from + piece * kPiece,
                           kPiece) == 0;
      }
      if (matching == 2) return true;
    }
  }
  return false;
}

}  // namespace tavo::test
