// The run list of a project, read from run logs that the tracking program writes itself
// (the drift example, by position and by time), from such a log in the older form of
// three items per entry, and from small logs made here for the limits of the reader.
#include "viewers/toolkit/run_list.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::toolkit {
namespace {

namespace fs = std::filesystem;

class RunList : public test::InWorkDir {
 protected:
  // Runs the drift example here; `output` adds deck settings to its NEWRUN group.
  void track_drift(const std::string& output = "") {
    const std::string source = std::string(KVORA_SOURCE_DIR) + "/examples/drift/";
    std::string deck = test::read_file(source + "drift.in");
    const std::size_t end = deck.rfind('/');
    deck.insert(end, output + "\n");
    test::write_file("drift.in", deck);
    fs::copy_file(source + "drift.ini", "drift.ini");
    const test::ProgramRun run = test::run_program(KVORA_PROGRAM, "drift");
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_TRUE(fs::exists("drift.Log.001"));
  }


 public:
  struct Choice {
    bool position_flag;
    int index;
    test::Outcome outcome;
  };

  // open_project for run 1 of `project`, asking for `position` (a tag when position_flag
  // is set) or entry `index`.
  static Choice choose(const std::string& position, bool position_flag, int index,
                       const std::string& project = "drift") {
    chara.project = project;
    chara.run = ".001";
    chara.zpos = position;
    logo(logo_word::run_list) = true;
    Choice c{position_flag, index, {}};
    c.outcome = test::run([&] { open_project(c.position_flag, c.index); });
    return c;
  }
};

struct Request {
  const char* position;
  bool by_position;
  int index;
  const char* file;  // chosen
  int chosen;        // its number in the list
  const char* position_out;
};

// The log lists the initial distribution and the dumps at z = 0.2, 0.4, ... 1.0 m
// (tags 0020 ... 0100).
TEST_F(RunList, ChoosesEntriesOfALogOfTheTrackingProgram) {
  track_drift();
  const std::vector<Request> requests = {
      {".end", false, 0, "drift.0100.001", 6, ".0100"},   // the last entry
      {".0030", true, 0, "drift.0040.001", 3, ".0040"},   // the first tag at or above
      {".0020", true, 0, "drift.0020.001", 2, ".0020"},
      {".0500", true, 0, "drift.ini", 1, ".ini"},         // beyond the list: the first
      {".end", true, 0, "drift.0100.001", 6, ".0100"},    // no tag: the last
      {".0000", false, 4, "drift.0060.001", 4, ".0060"},  // by number
      {".0000", false, 9, "drift.ini", 1, ".ini"},        // past the end: the first
  };
  for (const Request& r : requests) {
    const Choice c = choose(r.position, r.by_position, r.index);
    ASSERT_FALSE(c.outcome.stopped) << c.outcome.text;
    EXPECT_EQ(deck::fnames.DISTRIBUTION, r.file) << r.position << " " << r.index;
    EXPECT_EQ(c.index, r.chosen) << r.position << " " << r.index;
    EXPECT_EQ(chara.zpos, r.position_out) << r.position << " " << r.index;
    EXPECT_FALSE(c.position_flag);
    EXPECT_TRUE(logo(logo_word::run_list));
    EXPECT_FALSE(logo(logo_word::time_list));
    EXPECT_EQ(chara.first_file, "drift.ini");
    EXPECT_EQ(deck::fnames.HEAD, "Field-free drift of a Gaussian bunch");
    EXPECT_EQ(deck::fnames.log_name, "drift.Log.001");
    EXPECT_EQ(c.outcome.text, "\n     Field-free drift of a Gaussian bunch\n");
    EXPECT_EQ(bzlog, 0.0f);
  }
  choose(".end", false, 0);
  EXPECT_EQ(chara.title2, "\\fiz = 1.0000E+00 \\fim");
  for (int k = 2; k <= 6; ++k) EXPECT_NEAR(deck::zdump.zpos(k), 0.2 * (k - 1), 1e-12) << k;
}

TEST_F(RunList, ANegativeIndexFindsNoEntry) {
  track_drift();
  const int warnings = deck::input.n_warnings;
  const Choice c = choose(".0020", false, -1);
  EXPECT_EQ(c.index, 0);
  EXPECT_FALSE(logo(logo_word::run_list));
  EXPECT_EQ(chara.zpos, ".0020");
  EXPECT_EQ(c.outcome.text,
            "\n     No Files in Log file, try to find file: drift.0020.001\n"
            "\n\n     WARNING: Unknown solenoid field might corrupt emittance calculation\n");
  EXPECT_EQ(deck::input.n_warnings, warnings + 1);
}

// The same log in the form written before the time flag existed, with the line of the
// random seed before the list: read again once with three items a line.
TEST_F(RunList, ReadsALogOfThreeItemsAnEntry) {
  track_drift();
  std::vector<std::string> lines = test::read_lines("drift.Log.001");
  std::string old;
  bool in_list = false;
  for (const std::string& line : lines) {
    if (in_list && line.find(".0") != std::string::npos) {
      old += line.substr(0, line.find_last_not_of(" TF") + 1) + "\n";  // without the flag
      continue;
    }
    old += line + "\n";
    if (line.starts_with(" End of Input deck")) {
      old += " Random Seed =  123456\n";
      in_list = true;
    }
  }
  test::write_file("drift.Log.001", old);
  ASSERT_EQ(old.find("D+00  F\n"), std::string::npos) << old;
  const Choice c = choose(".0060", true, 0);
  ASSERT_FALSE(c.outcome.stopped) << c.outcome.text;
  EXPECT_EQ(deck::fnames.DISTRIBUTION, "drift.0060.001");
  EXPECT_EQ(c.index, 4);
  EXPECT_EQ(chara.title2, "\\fiz = 6.0000E-01 \\fim");
  EXPECT_FALSE(logo(logo_word::time_list));
}

// Dumps after every 150 steps (T_PHASES): the positions are times in ns.
TEST_F(RunList, TimeEntriesGiveATimeTitle) {
  track_drift("  T_PhaseS=T, Step_width=150, Step_max=400");
  const Choice c = choose(".end", false, 0);
  ASSERT_FALSE(c.outcome.stopped) << c.outcome.text;
  EXPECT_EQ(deck::fnames.DISTRIBUTION, "drift.0002.001");
  EXPECT_TRUE(logo(logo_word::time_list));
  EXPECT_TRUE(chara.title2.starts_with("\\fit = ")) << chara.title2;
  EXPECT_TRUE(chara.title2.ends_with(" \\fins")) << chara.title2;
  // Two blocks of 150 steps at the largest step of the deck, 0.002 ns.
  const double t = std::stod(chara.title2.substr(7));
  EXPECT_NEAR(t, 300 * 0.002, 0.01);
}

TEST_F(RunList, WithoutALogNamesTheFileToTry) {
  const Choice c = choose(".end", false, 0);
  EXPECT_FALSE(logo(logo_word::run_list));
  EXPECT_EQ(chara.zpos, ".0000");
  EXPECT_EQ(c.outcome.text,
            " \n     Project: drift.Log.001  not found\n     Try to find file: drift.0000.001\n");
}

// A log of project "p", run 1: the first lines as given, then `entries` dumps with tags
// 1, 2, ... at z = tag / 100 m in a solenoid field of 0.25 T.
std::string small_log(const std::string& head_lines, int entries, bool flag = true) {
  std::string log = head_lines;
  for (int k = 1; k <= entries; ++k) {
    const std::string name = "p." + core::fmt_i(k, 4, 4) + ".001";
    log += flag ? core::fline("(A30,1P2D12.4,L3)", name, k / 100.0, 0.25, false)
                : core::fline("(A30,1P2D12.4)", name, k / 100.0, 0.25);
    log += "\n";
  }
  return log;
}

RunList::Choice choose_p(const std::string& position, int index) {
  return RunList::choose(position, false, index, "p");
}

TEST_F(RunList, StopsAtItsCapacityWithAWarning) {
  test::write_file("p.Log.001", small_log("a run without deck echo\n", run_list_capacity + 1));
  const int warnings = deck::input.n_warnings;
  const RunList::Choice c = choose_p(".end", 0);
  ASSERT_FALSE(c.outcome.stopped) << c.outcome.text;
  EXPECT_EQ(c.index, run_list_capacity);
  EXPECT_EQ(deck::fnames.DISTRIBUTION, "p.4550.001");
  EXPECT_NEAR(deck::zdump.zpos(run_list_capacity), 45.5, 1e-9);
  EXPECT_NE(c.outcome.text.find("WARNING: p.Log.001 lists more than 4550 files"), std::string::npos)
      << c.outcome.text;
  EXPECT_EQ(deck::input.n_warnings, warnings + 1);
  EXPECT_FLOAT_EQ(bzlog, 0.25f);
  EXPECT_EQ(deck::fnames.HEAD, "a run without deck echo");  // the first line of the log
}

// The head text comes from the part of its echoed line that the reader takes (100
// characters), whatever the line holds beyond.
TEST_F(RunList, TakesTheHeadTextWithinItsLine) {
  const std::string far_head = std::string(90, ' ') + "HEAD = 'a head text that runs past the line'";
  test::write_file("p.Log.001", small_log(" Echo Input deck\n" + far_head + "\n End of Input deck\n", 2));
  const RunList::Choice c = choose_p(".end", 0);
  ASSERT_FALSE(c.outcome.stopped);
  EXPECT_EQ(deck::fnames.HEAD, "a");  // columns 99 and 100
  EXPECT_EQ(c.index, 2);
}

TEST_F(RunList, AnUnreadableEntryStopsTheProgram) {
  test::write_file("p.Log.001", small_log("head\n", 2, false) + "p.0003.001  0.3D+00x  junk\n");
  const RunList::Choice c = choose_p(".end", 0);
  EXPECT_TRUE(c.outcome.stopped);
  EXPECT_NE(c.outcome.status, 0);
  EXPECT_TRUE(c.outcome.prints("          Error reading Log file\n          p.Log.001: p.0003.001"))
      << c.outcome.text;
  EXPECT_TRUE(c.outcome.prints("          Program stops\n")) << c.outcome.text;
}

// An entry whose solenoid field or position is not a finite number is refused as one too
// large for its field is, in logs of four items and of three items an entry: the field
// would be taken as the field acting on the loaded distribution.
TEST_F(RunList, AnEntryWithoutAFiniteFieldOrPositionStopsTheProgram) {
  const char* entries[] = {
      "p.0003.001  5.0000D-01 NaN F", "p.0003.001  5.0000D-01 1.0D+50 F", "p.0003.001  NaN  0.25 F",
      "p.0003.001  -Inf  0.25 F",     "p.0003.001  5.0000D-01 Infinity",  "p.0003.001  5.0000D-01 nan",
  };
  for (const char* entry : entries) {
    SCOPED_TRACE(entry);
    test::write_file("p.Log.001", small_log("head\n", 2) + entry + "\n");
    const RunList::Choice c = choose_p(".end", 0);
    EXPECT_TRUE(c.outcome.stopped) << c.outcome.text;
    EXPECT_NE(c.outcome.status, 0);
    EXPECT_TRUE(c.outcome.prints("          Error reading Log file\n          p.Log.001: p.0003.001")) << c.outcome.text;
  }
}

}  // namespace
}  // namespace kvora::toolkit
