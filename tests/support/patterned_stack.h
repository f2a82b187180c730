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

  // True when the stack holds these bytes anywhere.
  bool holds(const std::vector<uint8_t>& bytes) const;

 private:
  uint8_t* base_ = nullptr;
};

}  // namespace tavo::test

#endif  // TAVO_TESTS_PATTERNED_STACK_H
