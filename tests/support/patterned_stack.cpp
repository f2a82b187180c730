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
  bool on_this_stack;
};

void* start(void* argument) {
  auto* start = static_cast<Start*>(argument);
  volatile uint8_t local = 0;
  const auto here = reinterpret_cast<uintptr_t>(&local);
  start->on_this_stack = here >= start->low && here < start->high;
  (*start->work)();
  return nullptr;
}

// ASan leaves the shadow of frames that were left without their epilogue (the thread's last
// ones) poisoned; the stack is the test's own memory, to be read whole.
void make_readable(uint8_t* base) {
#ifdef TAVO_TEST_ASAN
  ASAN_UNPOISON_MEMORY_REGION(base, kSize);
#else
  (void)base;
#endif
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
  const auto low = reinterpret_cast<uintptr_t>(base_);
  Start start_info{&work, low, low + kSize, false};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  const bool started = pthread_attr_setstack(&attributes, base_, kSize) == 0 &&
                       pthread_create(&thread, &attributes, &start, &start_info) == 0;
  pthread_attr_destroy(&attributes);
  if (!started || pthread_join(thread, nullptr) != 0) return false;
  make_readable(base_);
  return start_info.on_this_stack;
}

bool PatternedStack::holds(const std::vector<uint8_t>& bytes) const {
  return base_ != nullptr && memmem(base_, kSize, bytes.data(), bytes.size()) != nullptr;
}

}  // namespace tavo::test
