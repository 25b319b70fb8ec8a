/*
 * Checks start_prog and end_prog by the exact text they print, on clocks the tests control. The
 * fixture gives set_run_clocks two lambdas that read cpu_ and date_, so a test moves time by
 * assigning these members between the start and the end call. start_prog records the CPU time from
 * which end_prog gets its elapsed time; with contrl.l_log set, end_prog also appends to the log
 * open on unit 19 and closes it.
 */
#include "tracking/core/run_clock.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tracking/core/stop.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/units.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {
namespace {

using test::CaptureStdout;

const std::string dashes = " " + std::string(74, '-');

class RunClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deck::reset_run_state();
    cpu_ = 0.0f;
    // Year, month, day, a fourth value that no expected text shows, then hour and minute: the
    // banner prints 7. 3.2024 9: 5.
    date_ = {2024, 3, 7, 60, 9, 5, 30, 0};
    set_run_clocks([this] { return cpu_; }, [this] { return date_; });
  }
  void TearDown() override {
    // The lambdas hold this, so they must be dropped before the fixture object is destroyed.
    set_run_clocks({}, {});
    close_all_units();
  }
  float cpu_;
  DateValues date_;
};

// Parts that are zero are left out, except the seconds: 3725.5 is 3600 + 2 * 60 + 5.5, while 3600
// gives hours and seconds alone. 7199.99 must stay at 59.99 sec and not round up to 60.
TEST(ElapsedTime, TextsOfTheClosingLines) {
  struct Case { float seconds; const char* text; };
  const Case cases[] = {
      {3725.5f, "      1 h  2 min  5.50 sec"},
      {42.25f, " 42.25 sec"},
      {0.0f, "  0.00 sec"},
      {60.0f, "  1 min  0.00 sec"},
      {3600.0f, "      1 h  0.00 sec"},
      {7199.99f, "      1 h 59 min 59.99 sec"},
      {36000.0f * 10 + 61.0f, "    100 h  1 min  1.00 sec"},
  };
  for (const Case& c : cases) EXPECT_EQ(elapsed_time_text(c.seconds), c.text) << c.seconds;
}

TEST_F(RunClockTest, BannerWithoutArgumentsChoosesVuzer) {
  // Set beforehand so that the check below proves start_prog clears it.
  sys.syspc = true;
  cpu_ = 1.5f;
  CaptureStdout out;
  const char* argv[] = {"kvora"};
  EXPECT_EQ(start_prog(1, argv), "vuzer");
  EXPECT_EQ(out.str(), dashes + "\n"
                       "\n"
                       "               Kvora - beam tracking with space charge \n"
                       "                             Version 4.0              \n"
                       "                          7. 3.2024   9: 5\n"
                       "\n"
                       "     program was called with no arguments,\n"
                       "     try to open file:   vuzer.in\n");
  EXPECT_FALSE(sys.syspc);
  EXPECT_EQ(time.cpu_start, 1.5f);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(time.date_values(i), date_[i - 1]);
}

TEST_F(RunClockTest, ProjectNameIsTheWholeFirstArgument) {
  date_ = {1999, 12, 31, -300, 23, 59, 59, 999};
  {
    CaptureStdout out;
    const char* argv[] = {"kvora", "photo_gun", "ignored"};
    EXPECT_EQ(start_prog(3, argv), "photo_gun");
    EXPECT_NE(out.str().find("                         31.12.1999  23:59\n"), std::string::npos);
    EXPECT_EQ(out.str().find("no arguments"), std::string::npos);
  }
  CaptureStdout out;
  const std::string long_name(100, 'p');
  const char* argv[] = {"kvora", long_name.c_str()};
  EXPECT_EQ(start_prog(2, argv), long_name);  // the driver refuses it, whole
}

TEST_F(RunClockTest, EndWithRunLogWritesStartAndFinish) {
  const test::ScratchDir dir;
  const std::string log = dir.file("gun.Log.001");
  ASSERT_TRUE(open_unit(19, log, OpenMode::replace));
  unit(19) << " deck echo\n";
  deck::contrl.l_log = true;
  cpu_ = 10.0f;
  {
    CaptureStdout banner;
    const char* argv[] = {"kvora", "gun"};
    start_prog(2, argv);
  }
  cpu_ = 10.0f + 3725.5f;
  date_ = {2024, 3, 8, 60, 14, 7, 1, 250};
  CaptureStdout out;
  end_prog();
  EXPECT_EQ(out.str(), "\n"
                       "     finished simulation   8. 3.2024     14:07\n"
                       "     execution time:      1 h  2 min  5.50 sec         \n"
                       "     Goodbye.\n" +
                       dashes + "\n");
  EXPECT_FALSE(unit_is_open(19));
  EXPECT_EQ(test::read_file(log), " deck echo\n"
                                 "\n"
                                 "     execution started:    7. 3.2024      9:05\n"
                                 "     execution finished:   8. 3.2024     14:07\n"
                                 "     execution time:      1 h  2 min  5.50 sec         \n");
  // The stored date is now the 8th, yet the log gives the 7th as the start, so the start line must
  // come from the values held before end_prog replaced them.
  EXPECT_EQ(time.date_values(3), 8);
}

TEST_F(RunClockTest, EndWithoutRunLogWritesNoFile) {
  const test::ScratchDir dir;
  const std::string log = dir.file("quiet.Log.001");
  ASSERT_TRUE(open_unit(19, log, OpenMode::replace));
  deck::contrl.l_log = false;
  {
    CaptureStdout banner;
    const char* argv[] = {"kvora", "quiet"};
    start_prog(2, argv);
  }
  cpu_ = 42.25f;
  CaptureStdout out;
  end_prog();
  // The time text fills 35 columns: 10 characters plus 25 blanks here, 26 plus 9 in the test with
  // a log.
  EXPECT_NE(out.str().find("     execution time: 42.25 sec" + std::string(25, ' ') + "\n"),
            std::string::npos);
  EXPECT_TRUE(unit_is_open(19));
  // Closed first so that anything still buffered would count in the file size.
  close_unit(19);
  EXPECT_EQ(std::filesystem::file_size(log), 0u);
}

}  // namespace
}  // namespace kvora::core
