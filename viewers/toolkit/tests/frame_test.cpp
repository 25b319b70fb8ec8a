#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tracking/core/run_clock.hpp"
#include "tracking/core/stop.hpp"
#include "viewers/toolkit/frame.hpp"
#include "viewers/toolkit/hardcopy.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/terminal.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::toolkit {
namespace {

using test::read_file;
using test::run;
using test::write_file;

class ViewerFrame : public test::ViewerTest {
 protected:
  void TearDown() override {
    core::set_run_clocks({}, {});
    ViewerTest::TearDown();
  }
};

TEST_F(ViewerFrame, StartTakesTheProjectAndStampsTheDate) {
  core::set_run_clocks({}, [] { return core::DateValues{2024, 3, 5, 60, 9, 7, 30, 0}; });
  core::sys.syspc = true;
  const char* argv[] = {"field_viewer", "gun", nullptr};
  std::string project, stamp;
  const auto out = run([&] { start_prog(2, argv, project, stamp); });
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(project, "gun");
  EXPECT_EQ(stamp, "    05.03  09:07");
  EXPECT_FALSE(core::sys.syspc);
  // A long argument is taken whole (its project name is refused when too long, not cut).
  const std::string long_name(90, 'g');
  const char* long_argv[] = {"field_viewer", long_name.c_str(), nullptr};
  start_prog(2, long_argv, project, stamp);
  EXPECT_EQ(project, long_name);
}

TEST_F(ViewerFrame, StartWithoutArgumentsTriesVuzer) {
  const char* argv[] = {"field_viewer", nullptr};
  std::string project, stamp;
  const auto out = run([&] { start_prog(1, argv, project, stamp); });
  EXPECT_EQ(out.text, "\n     program was called with no arguments, try to open file  vuzer.in ! \n");
  EXPECT_EQ(project, "vuzer");
  EXPECT_EQ(stamp.size(), 16u);
}

// Settings file round trips.

TEST_F(ViewerFrame, MissingSettingsFileGivesDefaultsAndIsCreatedAtTheEnd) {
  win_config.LINE_WIDTH = 9;
  set_win_config();
  EXPECT_EQ(win_config.LINE_WIDTH, 2);
  EXPECT_EQ(win_config.COLOR_MODE, 2);
  EXPECT_FLOAT_EQ(win_config.CHARACTER_HEIGHT, 1.2f);
  EXPECT_FLOAT_EQ(win_config.BRIGHT, 0.5f);
  end_prog();
  EXPECT_EQ(rec().count("end"), 1);
  const std::string text = read_file("win_config.dat");
  size_t at = 0;
  for (const char* key : {"FIXED", "LINE_WIDTH", "CHARACTER_HEIGHT", "COLOR_MODE", "CONTRA", "BRIGHT",
                          "PLOT_MODE", "WIN101_SCALE", "WIN102_SCALE"}) {
    const size_t k = text.find(std::string(" ") + key + " = ", at);
    ASSERT_NE(k, std::string::npos) << key << " missing or out of order in\n" << text;
    at = k;
  }
  EXPECT_EQ(text.rfind("&WIN_CONFIG\n", 0), 0u);
  EXPECT_NE(text.find(" CHARACTER_HEIGHT = 1.2000000000000000E+00\n"), std::string::npos) << text;
  // and it reads back to the same settings
  win_config.LINE_WIDTH = 5;
  set_win_config();
  EXPECT_EQ(win_config.LINE_WIDTH, 2);
  EXPECT_EQ(win_config.CHARACTER_HEIGHT, 1.2f);
}

TEST_F(ViewerFrame, PartialSettingsFileSetsItsKeysAndKeepsTheDefaults) {
  write_file("win_config.dat", " &win_config  line_width = 4 /\n");
  set_win_config();
  EXPECT_EQ(win_config.LINE_WIDTH, 4);
  EXPECT_EQ(win_config.COLOR_MODE, 2);
  EXPECT_FLOAT_EQ(win_config.WIN102_SCALE, 1.0f);
  end_prog();
  const std::string text = read_file("win_config.dat");
  EXPECT_EQ(text, win_config_text());
  EXPECT_NE(text.find(" LINE_WIDTH = 4\n"), std::string::npos);
  EXPECT_NE(text.find(" WIN101_SCALE = "), std::string::npos);
}

TEST_F(ViewerFrame, FixedSettingsFileIsLeftUnchanged) {
  const std::string original = "! my settings\n&WIN_CONFIG FIXED = T, COLOR_MODE = 3 /\n";
  write_file("win_config.dat", original);
  set_win_config();
  EXPECT_TRUE(win_config.FIXED);
  EXPECT_EQ(win_config.COLOR_MODE, 3);
  win_config.LINE_WIDTH = 6;
  end_prog();
  EXPECT_EQ(read_file("win_config.dat"), original);
}

TEST_F(ViewerFrame, EmptySettingsFileIsNoErrorAndGetsTheGroupAtTheEnd) {
  write_file("win_config.dat", "");
  const auto out = run([] { set_win_config(); });
  EXPECT_FALSE(out.stopped);
  EXPECT_EQ(win_config.LINE_WIDTH, 2);
  end_prog();
  EXPECT_EQ(read_file("win_config.dat"), win_config_text());
}

TEST_F(ViewerFrame, MalformedSettingsFileStopsAtStart) {
  write_file("win_config.dat", "&WIN_CONFIG\n COLOR_MODE = red\n/\n");
  const auto out = run([] { set_win_config(); });
  EXPECT_TRUE(out.stopped);
  EXPECT_NE(out.status, 0);
  EXPECT_TRUE(out.prints("\n          Error reading win_config.dat\n"));
  EXPECT_TRUE(out.prints("win_config.dat: line 2"));
  EXPECT_TRUE(out.prints("          Program stops\n"));
}

// Values edited in the file while the viewer runs take effect; the file is rewritten
// whole, so a shorter content leaves nothing of the old text behind.
TEST_F(ViewerFrame, EndRereadsTheFileAndRewritesItWhole) {
  set_win_config();
  std::string edited = "&WIN_CONFIG\n LINE_WIDTH = 5\n/\n";
  edited += std::string(2000, ' ') + "\n! a long comment the next start must not trip over\n";
  write_file("win_config.dat", edited);
  end_prog();
  const std::string text = read_file("win_config.dat");
  EXPECT_EQ(text, win_config_text());
  EXPECT_NE(text.find(" LINE_WIDTH = 5\n"), std::string::npos);
  EXPECT_EQ(text.find("comment"), std::string::npos);
  const auto out = run([] { set_win_config(); });
  EXPECT_FALSE(out.stopped);
  EXPECT_EQ(win_config.LINE_WIDTH, 5);
}

// A file spoiled while the viewer ran is repaired at the end, also when it said FIXED.
TEST_F(ViewerFrame, UnreadableFileAtTheEndIsRepaired) {
  set_win_config();
  write_file("win_config.dat", "&WIN_CONFIG FIXED = T, BRIGHT = bright /\n");
  end_prog();
  EXPECT_FALSE(win_config.FIXED);
  EXPECT_EQ(read_file("win_config.dat"), win_config_text());
  EXPECT_FALSE(run([] { set_win_config(); }).stopped);
}

// A setting beyond its range is reported and replaced by its default, at the start and
// when the file is read again at the end: the viewer never uses it and never writes it
// back; the settings within their ranges beside it stand.
TEST_F(ViewerFrame, SettingsBeyondTheirRangesGiveWayToTheDefaults) {
  const struct {
    const char* setting;
    const char* report;
    float WinConfig::*real;
    int WinConfig::*integer;
  } cases[] = {
      {"WIN102_SCALE = 100", "WIN102_SCALE = 100 is out of range (0.5 to 2); the default 1 is used",
       &WinConfig::WIN102_SCALE, nullptr},
      {"WIN102_SCALE = 0.4", "WIN102_SCALE = 0.4 is out of range", &WinConfig::WIN102_SCALE, nullptr},
      {"WIN101_SCALE = 3", "WIN101_SCALE = 3 is out of range (0.5 to 2); the default 1 is used",
       &WinConfig::WIN101_SCALE, nullptr},
      {"CHARACTER_HEIGHT = -1.2", "CHARACTER_HEIGHT = -1.2 is out of range (0.1 to 10); the default 1.2 is used",
       &WinConfig::CHARACTER_HEIGHT, nullptr},
      {"CHARACTER_HEIGHT = 1e300", "CHARACTER_HEIGHT = 1e+300 is out of range", &WinConfig::CHARACTER_HEIGHT,
       nullptr},
      {"LINE_WIDTH = -3", "LINE_WIDTH = -3 is out of range (1 to 201); the default 2 is used", nullptr,
       &WinConfig::LINE_WIDTH},
      {"LINE_WIDTH = 0", "LINE_WIDTH = 0 is out of range", nullptr, &WinConfig::LINE_WIDTH},
      {"COLOR_MODE = 9", "COLOR_MODE = 9 is out of range (1 to 5); the default 2 is used", nullptr,
       &WinConfig::COLOR_MODE},
      {"BRIGHT = 2", "BRIGHT = 2 is out of range (0 to 1); the default 0.5 is used", &WinConfig::BRIGHT, nullptr},
      {"CONTRA = -50", "CONTRA = -50 is out of range (-10 to 10); the default 1 is used", &WinConfig::CONTRA,
       nullptr},
  };
  const WinConfig defaults;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    write_file("win_config.dat", std::string("&WIN_CONFIG LINE_WIDTH = 4, ") + c.setting + " /\n");
    const auto start = run([] { set_win_config(); });
    ASSERT_FALSE(start.stopped) << start.text;
    EXPECT_TRUE(start.prints(std::string("     WARNING: win_config.dat: ") + c.report)) << start.text;
    if (c.real) EXPECT_EQ(win_config.*(c.real), defaults.*(c.real));
    if (c.integer) EXPECT_EQ(win_config.*(c.integer), defaults.*(c.integer));
    if (c.integer != &WinConfig::LINE_WIDTH) EXPECT_EQ(win_config.LINE_WIDTH, 4);

    const auto end = run([] { end_prog(); });
    EXPECT_TRUE(end.prints(std::string("     WARNING: win_config.dat: ") + c.report)) << end.text;
    const std::string text = read_file("win_config.dat");
    EXPECT_EQ(text, win_config_text());
    const auto again = run([] { set_win_config(); });
    EXPECT_EQ(again.text.find("WARNING"), std::string::npos) << text;  // the default was written back
  }
}

// The settings that cannot be written at the end are reported with the reason: a file the
// end created is not left behind (here a limit on the size of the files the process
// writes fails the write, as a full disc would), one that was there stays.
TEST_F(ViewerFrame, SettingsThatCannotBeWrittenLeaveNoFileBehind) {
  set_win_config();
  test::Outcome out;
  {
    test::FileSizeLimit limit(16);
    out = run([] { end_prog(); });
  }
  EXPECT_TRUE(out.prints("     WARNING: unable to write the window settings to win_config.dat: File too large\n"))
      << out.text;
  EXPECT_FALSE(std::filesystem::exists("win_config.dat"));

  std::filesystem::create_symlink("/dev/full", "win_config.dat");
  const auto full = run([] { end_prog(); });
  EXPECT_TRUE(full.prints("unable to write the window settings to win_config.dat: No space left on device"))
      << full.text;
  EXPECT_TRUE(std::filesystem::is_symlink("win_config.dat"));
}

// The settings file turned, while the viewer ran, into something no settings may be
// written over: a folder, or a pipe (here with a reader, so that a write would not even
// wait).  The end says so, naming the file and the reason, and leaves it as it is.
// (The links to a file read or on show and the read-only file: the whole runs of
// settings_file_test.cpp.)
TEST_F(ViewerFrame, SettingsAreNotWrittenIntoAFolderOrAPipe) {
  const struct {
    const char* what;
    int (*make)(const char*);
    const char* reason;
  } cases[] = {
      {"a folder", [](const char* f) { return ::mkdir(f, 0755); }, "it is a directory"},
      {"a pipe", [](const char* f) { return ::mkfifo(f, 0644); }, "it is a pipe or socket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("win_config.dat");
    set_win_config();
    ASSERT_EQ(c.make("win_config.dat"), 0);
    const int reader = ::open("win_config.dat", O_RDONLY | O_NONBLOCK);  // -1 for the folder
    const auto out = run([] { end_prog(); });
    EXPECT_TRUE(out.prints(std::string("     WARNING: unable to write the window settings to win_config.dat: ") +
                           c.reason + "\n"))
        << out.text;
    char byte = 0;
    if (reader >= 0) {
      EXPECT_LE(::read(reader, &byte, 1), 0) << "the settings went into the pipe";
      ::close(reader);
    }
    const std::filesystem::file_status st = std::filesystem::symlink_status("win_config.dat");
    EXPECT_EQ(st.type(), std::string(c.what) == "a folder" ? std::filesystem::file_type::directory
                                                            : std::filesystem::file_type::fifo);
    if (std::filesystem::is_directory(st)) EXPECT_TRUE(std::filesystem::is_empty("win_config.dat"));
  }
}

// A stop while a hard copy is being drawn (here the end of the input at a question of the
// plot) leaves no unfinished copy behind: no new file, and a file that was there before
// (replaced after a "Y") keeps its content.
TEST_F(ViewerFrame, AStopDuringAHardCopyLeavesNoUnfinishedCopy) {
  test::write_file("old.ps", "an older picture\n");
  for (const char* answer : {"new.ps\n", "old.ps\ny\n"}) {
    SCOPED_TRACE(answer);
    TerminalAnswers answers(answer);
    int status = 0;
    run([&] {
      status = run_viewer([] {
        ASSERT_TRUE(open_file());
        logo(logo_word::hardcopy) = true;
        pg::env(0.0f, 1.0f, 0.0f, 1.0f, 0, 0);
        ask_word("     Enter reference file name: ");
      });
    });
    EXPECT_NE(status, 0);
  }
  EXPECT_FALSE(std::filesystem::exists("new.ps"));
  EXPECT_EQ(test::read_file("old.ps"), "an older picture\n");
}

TEST(RunViewer, ExitStatusOfNormalEndAndOfStops) {
  pg::RecordingScope rec;
  EXPECT_EQ(run_viewer([] {}), 0);
  int status = 0;
  const auto out = test::run([&] { status = run_viewer([] { core::fatal({"bad"}); }); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(run_viewer([] { throw std::runtime_error("oops"); }), 2);
  EXPECT_EQ(rec.plotter.count("end"), 3);
}

}  // namespace
}  // namespace kvora::toolkit
