// Output units: a line of numbers that holds a value that is not finite never reaches its
// file; the run stops at the next use of a unit, naming the file, the line, the quantity
// and the z of the line.  A write that the file does not take (a full disk) stops the run
// naming the file and the reason, at the latest when the unit is closed.
#include "tracking/core/units.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "tracking/core/output_file.hpp"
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

// ---- Files that take no data: a symbolic link to /dev/full in place of the output.

struct FullDiskCase {
  const char* name;
  int unit;
  bool binary;
  std::size_t lines;  // lines written before the unit is closed
  bool stops_before_closing;  // the buffer overflowed while the lines were written
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {
 protected:
  test::WorkDir dir_;
};

void expect_full_disk_stop(const test::Outcome& o, const std::string& file) {
  EXPECT_TRUE(o.stopped);
  EXPECT_EQ(o.status, exit_status::fatal);
  EXPECT_TRUE(o.prints("Error writing to file: " + file + "\n          No space left on device\n"
                       "          Program stops\n"))
      << o.text;
}

TEST_P(FullDisk, AWriteTheFileDoesNotTakeStopsNamingTheFileAndTheReason) {
  const FullDiskCase& c = GetParam();
  const std::string file = std::string("beam.") + c.name + ".001";
  std::filesystem::create_symlink("/dev/full", file);
  ASSERT_TRUE(open_unit(c.unit, file, OpenMode::replace, c.binary));
  const test::Outcome writing = test::run([&] {
    for (std::size_t i = 0; i < c.lines; ++i) unit(c.unit) << "  1.0000E-01  2.0000E-01  3.0000E-01\n";
  });
  if (c.stops_before_closing) {
    expect_full_disk_stop(writing, file);
  } else {
    EXPECT_FALSE(writing.stopped) << writing.text;
    expect_full_disk_stop(test::run([&] { close_unit(c.unit); }), file);
    EXPECT_FALSE(unit_is_open(c.unit));
  }
  // The failure is reported once; the program's last closing adds no second report.
  close_all_units();
  EXPECT_FALSE(test::run([] { stop_on_failed_write(); }).stopped);
}

INSTANTIATE_TEST_SUITE_P(
    Units, FullDisk,
    ::testing::Values(FullDiskCase{"Xemit", 10, false, 3, false}, FullDiskCase{"Log", 19, false, 2, false},
                      FullDiskCase{"Lost_Part", 32, true, 1, false},
                      FullDiskCase{"ref", 13, false, 100000, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Units, AWriterThatChecksItsStreamStopsWithTheFileAndTheReason) {
  std::filesystem::create_symlink("/dev/full", "beam.Zemit.001");
  ASSERT_TRUE(open_unit(12, "beam.Zemit.001", OpenMode::replace));
  std::ostream& os = unit(12);
  os << "  1.0\n";
  EXPECT_FALSE(os.flush()) << "the stream fails with the file";
  expect_full_disk_stop(test::run([] { stop_on_failed_write(); }), "beam.Zemit.001");
  // A writer that stops in its own words takes the reason with it, once.
  ASSERT_TRUE(open_unit(12, "beam.Zemit.001", OpenMode::replace));
  unit(12) << "  1.0\n" << std::flush;
  EXPECT_EQ(take_failed_write(), "No space left on device");
  EXPECT_EQ(take_failed_write(), "");
}

TEST_F(Units, AnOutputFileChecksEverythingReachedTheFileWhenItIsClosed) {
  {
    OutputFile out;
    ASSERT_TRUE(out.open("wake.dat"));
    out << "1 2 3\n";
    EXPECT_FALSE(test::run([&] { out.close(); }).stopped);
  }
  EXPECT_EQ(test::read_file("wake.dat"), "1 2 3\n");
  std::filesystem::create_symlink("/dev/full", "full.dat");
  OutputFile out;
  ASSERT_TRUE(out.open("full.dat"));
  out << "1 2 3\n";
  expect_full_disk_stop(test::run([&] { out.close(); }), "full.dat");
  // Appending keeps what the file holds.
  OutputFile more;
  ASSERT_TRUE(more.open("wake.dat", OpenMode::append));
  more << "4 5 6\n";
  more.close();
  EXPECT_EQ(test::read_file("wake.dat"), "1 2 3\n4 5 6\n");
}

}  // namespace
}  // namespace kvora::core
