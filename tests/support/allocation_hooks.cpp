#include "allocation_hooks.h"

#include <cstdlib>
#include <cstring>
#include <set>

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
  std::set<void*>* live = nullptr;
};
thread_local Watch watch;

// True when this allocation is to fail. (The bookkeeping's own allocations go through
// operator new, which these hooks do not see.)
bool counts_and_fails() {
  if (!watch.active) return false;
  return ++watch.allocations == watch.fail_at;
}

void remember(void* block) {
  if (watch.active && block != nullptr) watch.live->insert(block);
}

}  // namespace

AllocationWatch::AllocationWatch(int fail_at) {
  watch.live = new std::set<void*>;
  watch.fail_at = fail_at;
  watch.allocations = 0;
  watch.active = true;
}

AllocationWatch::~AllocationWatch() {
  watch.active = false;
  delete watch.live;
  watch.live = nullptr;
}

int AllocationWatch::allocations() const { return watch.allocations; }
size_t AllocationWatch::outstanding() const { return watch.live->size(); }

}  // namespace tavo::test

using tavo::test::watch;

extern "C" void* __wrap_malloc(size_t size) {
  if (tavo::test::counts_and_fails()) return nullptr;
  void* block = __real_malloc(size);
  tavo::test::remember(block);
  return block;
}

extern "C" void __wrap_free(void* block) {
  if (watch.active && block != nullptr) watch.live->erase(block);
  __real_free(block);
}
