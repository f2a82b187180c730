// Watches and fails the heap allocations of the code under test, and searches the blocks it frees
// for what they must not hold. Test programs are linked with
// -Wl,--wrap=malloc,--wrap=free, so the calls of the library's own objects come
// here; the library itself is built without any of it.
#ifndef TAVO_TESTS_ALLOCATION_HOOKS_H
#define TAVO_TESTS_ALLOCATION_HOOKS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavo::test {

// While one lives on the current thread, the allocations made through malloc are
// counted and remembered until freed, and the fail_at-th of them (from 1; 0: none) fails.
class AllocationWatch {
 public:
  explicit AllocationWatch(int fail_at = 0);
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;
  ~AllocationWatch();

  int allocations() const;
  // Blocks allocated while watching and not freed yet.
  size_t outstanding() const;
  // The size of the largest block allocated while watching.
  size_t largest() const;

  // Byte strings that no block freed while watching may still hold: each block allocated while
  // watching is searched for them as it is freed.
  void forbid(std::vector<std::vector<uint8_t>> secrets);
  // Blocks freed while watching that still held one of the forbidden byte strings.
  int freed_holding_secrets() const;
};

}  // namespace tavo::test

#endif  // TAVO_TESTS_ALLOCATION_HOOKS_H
