// The two wipe searches, for any call a test makes ready: the stack it ran on, and every block
// freed while it ran, may not hold a secret of it.
#ifndef TAVO_TESTS_WIPE_CHECKS_H
#define TAVO_TESTS_WIPE_CHECKS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "allocation_hooks.h"
#include "patterned_stack.h"
#include "secret_search.h"

namespace tavo::test {

// The key and texts of the wipe searches' calls.
inline const std::string kWipeKey = "a key of more than thirty-two bytes, cut after byte 32";
// Texts longer than a std::string keeps inside itself, so that the test environment's own
// copies of them are on the heap, never on the stack.
inline const std::string kAscii = "an ASCII text, well over sixteen bytes long";
inline const std::string kBeyondU_FFFF =
    "a text with U+1F600 \xED\xA0\xBD\xED\xB8\x80 between two runs";
inline const std::string kBeyondU_FFFFStandard =
    "a text with U+1F600 \xF0\x9F\x98\x80 between two runs";
// Decrypted, whole blocks that end in no valid padding ('g', 103, is longer than the text).
inline const std::string kBadlyPadded = "decrypts to 32 bytes, no padding";

// A test's name made of a scenario's: its letters and digits, every other character as '_'.
inline std::string test_name(std::string name) {
  std::replace_if(
      name.begin(), name.end(), [](unsigned char c) { return !isalnum(c); }, '_');
  return name;
}

// call runs the code under test, reaching what it uses through pointers; gave_the_right_result
// says whether it did what it should (a call refused too early would leave nothing to find) and
// gives back whatever the call still holds.
inline void expect_nothing_secret_on_the_stack(const std::function<void()>& call,
                                               const std::function<bool()>& gave_the_right_result,
                                               const std::vector<Secret>& secrets) {
  if (!PatternedStack::shows_only_the_code_under_test()) {
    GTEST_SKIP() << "the sanitizer's runtime keeps register contents on the stack";
  }
  for (const Secret& secret : secrets) ASSERT_FALSE(secret.bytes.empty()) << secret.what;
  // Once before, so that what runs once in a process has run: the loader's binding of each
  // function on its first call saves the vector registers on the stack, with whatever the code
  // under test had in them.
  call();
  ASSERT_TRUE(gave_the_right_result());
  PatternedStack stack;
  ASSERT_TRUE(stack.run(call)) << "the call did not run on the test's stack";
  ASSERT_TRUE(gave_the_right_result());
  for (const Secret& secret : secrets) {
    EXPECT_FALSE(stack.holds(secret.bytes)) << "pieces of " << secret.what << " stayed there";
  }
}

inline void expect_no_freed_block_holds_a_secret(const std::function<void()>& call,
                                                 const std::function<bool()>& gave_the_right_result,
                                                 const std::vector<Secret>& secrets) {
  std::vector<std::vector<uint8_t>> forbidden;
  for (const Secret& secret : secrets) {
    for (std::vector<uint8_t>& window : windows(secret.bytes))
      forbidden.push_back(std::move(window));
  }
  AllocationWatch allocations;
  allocations.forbid(std::move(forbidden));
  call();
  ASSERT_TRUE(gave_the_right_result());
  EXPECT_EQ(allocations.outstanding(), 0u) << "a block not freed was not searched";
  EXPECT_EQ(allocations.freed_holding_secrets(), 0);
}

}  // namespace tavo::test

#endif  // TAVO_TESTS_WIPE_CHECKS_H
