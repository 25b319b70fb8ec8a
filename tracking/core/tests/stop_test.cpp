/*
 * Checks that fatal and wait_for_return end the program by throwing ProgramStop, which a test can
 * catch, and not by ending the process.
 */
#include "tracking/core/stop.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "tracking/core/tests/support/test_support.hpp"

namespace kvora::core {
namespace {

TEST(ExitProg, FatalPrintsItsLinesAndStopsWithNonZeroStatus) {
  std::string text;
  {
    test::CaptureStdout captured;
    try {
      fatal({" Error in the definition of Merge arrays", " Program stops"});
      FAIL() << "fatal returned";
    } catch (const ProgramStop& stop) {
      EXPECT_NE(stop.status, 0);
    }
    text = captured.str();
  }
  EXPECT_EQ(text, " Error in the definition of Merge arrays\n Program stops\n");
}

TEST(ExitProg, WaitForReturnAtEndOfInputStopsInsteadOfHanging) {
  std::istringstream empty;
  // An empty buffer gives end of input at once. The old one must be put back before `empty` is
  // destroyed.
  auto* old_in = std::cin.rdbuf(empty.rdbuf());
  {
    test::CaptureStdout captured;
    EXPECT_THROW(wait_for_return(), ProgramStop);
  }
  std::cin.rdbuf(old_in);
}

}  // namespace
}  // namespace kvora::core
