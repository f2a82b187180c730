#include "allocation_hooks.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

extern "C" {
void* __real_malloc(size_t size);
void __real_free(void* block);
}

namespace tavo::test {
namespace {

// Per thread, so that threads of a stress test never see each other's watch.
struct Watch {
  bool active = false;
  int fail_at = 0;
  int allocations = 0;
  size_t largest = 0;
  std::map<void*, size_t>* live = nullptr;  // block -> size
  std::vector<std::vector<uint8_t>>* secrets = nullptr;
  int freed_holding_secrets = 0;
};
thread_local Watch watch;

// True when this allocation is to fail. (The bookkeeping's own allocations go through
// operator new, which these hooks do not see.)
bool counts_and_fails() {
  if (!watch.active) return false;
  return ++watch.allocations == watch.fail_at;
}

void remember(void* block, size_t size) {
  if (!watch.active || block == nullptr) return;
  (*watch.live)[block] = size;
  if (size > watch.largest) watch.largest = size;
}

// Takes a block about to be freed off the watch's books, noting whether it still holds a secret.
void forget(void* block) {
  const auto live = watch.live->find(block);
  if (live == watch.live->end()) return;
  for (const auto& secret : *watch.secrets) {
    if (memmem(live->first, live->second, secret.data(), secret.size()) != nullptr) {
      ++watch.freed_holding_secrets;
      break;
    }
  }
  watch.live->erase(live);
}

}  // namespace

AllocationWatch::AllocationWatch(int fail_at) {
  watch.live = new std::map<void*, size_t>;
  watch.secrets = new std::vector<std::vector<uint8_t>>;
  watch.fail_at = fail_at;
  watch.allocations = 0;
  watch.largest = 0;
  watch.freed_holding_secrets = 0;
  watch.active = true;
}

AllocationWatch::~AllocationWatch() {
  watch.active = false;
  delete watch.live;
  watch.live = nullptr;
  delete watch.secrets;
  watch.secrets = nullptr;
}

int AllocationWatch::allocations() const { return watch.allocations; }
size_t AllocationWatch::outstanding() const { return watch.live->size(); }
size_t AllocationWatch::largest() const { return watch.largest; }

void AllocationWatch::forbid(std::vector<std::vector<uint8_t>> secrets) {
  *watch.secrets = std::move(secrets);
}
int AllocationWatch::freed_holding_secrets() const { return watch.freed_holding_secrets; }

}  // namespace tavo::test

using tavo::test::watch;

extern "C" void* __wrap_malloc(size_t size) {
  if (tavo::test::counts_and_fails()) return nullptr;
  void* block = __real_malloc(size);
  tavo::test::remember(block, size);
  return block;
}

extern "C" void __wrap_free(void* block) {
  if (watch.active && block != nullptr) tavo::test::forget(block);
  __real_free(block);
}
