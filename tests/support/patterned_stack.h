// A thread stack of the test's own: code run on it leaves there whatever it does not wipe, for
// the test to search once the thread has ended.
#ifndef TAVO_TESTS_PATTERNED_STACK_H
#define TAVO_TESTS_PATTERNED_STACK_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tavo::test {

class PatternedStack {
 public:
  PatternedStack();
  PatternedStack(const PatternedStack&) = delete;
  PatternedStack& operator=(const PatternedStack&) = delete;
  ~PatternedStack();

  // Fills the stack with a byte that no secret of the tests holds in a row, runs work on a new
  // thread that has it as its stack and waits for the thread to end. False when no such thread
  // could be made or work did not run on this stack. work should reach what it uses through
  // pointers: whatever it copies into its own frame stays on the stack too.
  bool run(const std::function<void()>& work);

  // False under AddressSanitizer: its runtime saves the vector registers on a new thread's stack
  // as it goes (seen: the raw key, in a 64-byte register slot, after a call of the codec alone),
  // so what the code under test had in registers is found there without any fault of that code.
  static bool shows_only_the_code_under_test();

  // True when the part of the stack below the thread's start, where work's frames were, holds
  // two 4-byte pieces of bytes at their distance in bytes (so also any 8 bytes of it in a row).
  // Pieces, not the whole: the compiler may reuse the stack slots of an object that died in part
  // (clang for 32-bit Arm leaves every other word of a key block that was not wiped). One piece
  // alone is no finding: the dependency's code leaves single words of a key schedule in saved
  // registers. (The thread's start is not the code under test either, and may save registers
  // there that still hold values of the thread that made it.)
  bool holds(const std::vector<uint8_t>& bytes) const;

 private:
  uint8_t* base_ = nullptr;
  const uint8_t* work_below_ = nullptr;
};

}  // namespace tavo::test

#endif  // TAVO_TESTS_PATTERNED_STACK_H
