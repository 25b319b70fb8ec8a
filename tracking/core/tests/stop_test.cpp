#include "tracking/core/stop.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace kvora::core {
namespace {

TEST(ExitProg, FatalPrintsItsLinesAndStopsWithNonZeroStatus) {
  std::ostringstream captured;
  auto* old = std::cout.rdbuf(captured.rdbuf());
  try {
    fatal({" Error in the definition of Merge arrays", " Program stops"});
    std::cout.rdbuf(old);
    FAIL() << "fatal returned";
  } catch (const ProgramStop& stop) {
    std::cout.rdbuf(old);
    EXPECT_NE(stop.status, 0);
  }
  EXPECT_EQ(captured.str(), " Error in the definition of Merge arrays\n Program stops\n");
}

TEST(ExitProg, WaitForReturnAtEndOfInputStopsInsteadOfHanging) {
  std::istringstream empty;
  auto* old_in = std::cin.rdbuf(empty.rdbuf());
  std::ostringstream captured;
  auto* old_out = std::cout.rdbuf(captured.rdbuf());
  EXPECT_THROW(wait_for_return(), ProgramStop);
  std::cin.rdbuf(old_in);
  std::cout.rdbuf(old_out);
}

}  // namespace
}  // namespace kvora::core
