// Output units: a line of numbers that holds a value that is not finite never reaches its
// file; the run stops at the next use of a unit, naming the file, the line, the quantity
// and the z of the line.
#include "tracking/core/units.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tracking/core/stop.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::core {
namespace {

using Units = test::InWorkDir;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST_F(Units, ALineWithANonFiniteNumberIsHeldBackAndTheNextUseOfAUnitStops) {
  name_unit_columns(10, {"z", "t", "mean x", "rms x"});
  ASSERT_TRUE(open_unit(10, "beam.Xemit.001", OpenMode::replace));
  static const Layout four("(1P,4E12.4)");
  four.write(unit(10), 0.1, 0.2, 0.3, 0.4);
  EXPECT_TRUE(four.write(unit(10), 0.5, 0.6, 0.7, nan));  // not written, and the writer is not told
  const test::Outcome o = test::run([] { unit(10) << "  1.0E+00\n"; });
  EXPECT_TRUE(o.stopped);
  EXPECT_EQ(o.status, exit_status::fatal);
  EXPECT_EQ(o.text,
            "\n          A line of beam.Xemit.001 would hold a number that is not finite:\n"
            "          rms x = NaN (z = 5.0000E-01 m, line 2)\n"
            "          The line is not written\n"
            "          Program stops\n\n");
  close_all_units();
  EXPECT_EQ(test::read_file("beam.Xemit.001"), "  1.0000E-01  2.0000E-01  3.0000E-01  4.0000E-01\n");
}

TEST_F(Units, EverySpellingOfANonFiniteValueIsCaughtAndClosingStopsToo) {
  for (const char* line : {"1 -Infinity 2\n", "1,Inf\n", "1 nan\n", "1 +inf\n", "x 2\n3 NaN\n"}) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(open_unit(28, "beam.TRemit.001", OpenMode::replace));
    unit(28) << line;
    const test::Outcome o = test::run([] { close_unit(28); });
    EXPECT_TRUE(o.stopped);
    EXPECT_TRUE(o.prints("A line of beam.TRemit.001 would hold a number that is not finite:\n"
                         "          column 2 = "))
        << o.text;
    EXPECT_FALSE(unit_is_open(28));
  }
  // A list-directed line of the writer's own spelling, an infinite value in a fixed field.
  ASSERT_TRUE(open_unit(29, "beam.Sigma.001", OpenMode::replace));
  write_list(unit(29), 1.0, inf);
  EXPECT_TRUE(test::run([] { unit(29); }).stopped);
  close_all_units();
  EXPECT_EQ(test::read_file("beam.Sigma.001"), "");
}

TEST_F(Units, TextUnitsBinaryFilesAndFiniteLinesPassAsWritten) {
  // The run log (19) holds texts, which may spell anything.
  ASSERT_TRUE(open_unit(19, "beam.Log.001", OpenMode::replace));
  unit(19) << " Head='NaN and Infinity'\n";
  // Binary records are not lines of text.
  ASSERT_TRUE(open_unit(32, "beam.Lost_Part.001", OpenMode::replace, true));
  const double bytes[] = {nan, inf};
  unit(32).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  // Numbers of every form, and an unfinished last line.
  ASSERT_TRUE(open_unit(17, "beam.LandF.001", OpenMode::replace));
  unit(17) << " -1.5E+300, 2.0D-3  0.0\n  42";
  EXPECT_FALSE(test::run([] {
                 unit(19);
                 close_unit(19);
                 close_unit(32);
                 close_unit(17);
               }).stopped);
  EXPECT_EQ(test::read_file("beam.Log.001"), " Head='NaN and Infinity'\n");
  EXPECT_EQ(test::read_file("beam.Lost_Part.001").size(), sizeof bytes);
  EXPECT_EQ(test::read_file("beam.LandF.001"), " -1.5E+300, 2.0D-3  0.0\n  42");
}

}  // namespace
}  // namespace kvora::core
