#include <gtest/gtest.h>

#include "viewers/toolkit/hardcopy.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::toolkit {
namespace {

using test::run;

struct ExtensionCase {
  const char* input;
  bool accepted;
  const char* devspec;
  bool colour;
};

TEST(HardcopyDevice, ExtensionsGiveThePostScriptDevices) {
  const ExtensionCase cases[] = {
      {"plot", true, "plot.ps/PS", false},
      {"plot.ps", true, "plot.ps/PS", false},
      {"a.ps.old", true, "a.ps/PS", false},
      {"tall.vps", true, "tall.ps/VPS", false},
      {"beam.cps", true, "beam.ps/CPS", true},
      {"beam.vcps", true, "beam.ps/VCPS", true},
      {"beam.cvps", true, "beam.ps/VCPS", true},
      {"beam.gif", false, "", false},
      {"beam.eps", false, "", false},
      {"run.001", false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const HardcopyName h = hardcopy_device(c.input);
    EXPECT_EQ(h.accepted, c.accepted);
    EXPECT_EQ(h.devspec, c.devspec);
    EXPECT_EQ(h.colour, c.colour);
  }
  EXPECT_EQ(hardcopy_file("beam.ps/VCPS"), "beam.ps");
}

class OpenFile : public test::ViewerTest {
 protected:
  // Automatic naming for `project`, menu page `page`, run ".001".
  static void automatic_names(const char* project, int page) {
    logo(logo_word::auto_name) = true;
    chara.project = project;
    chara.run = ".001";
    window.page = page;
  }
};

constexpr const char* help_and_prompt =
    "     extensions: .ps   = landscape\n"
    "                 .vps  = portrait\n"
    "                 .cps  = color, landscape\n"
    "                 .cvps = colour, portrait\n"
    "     Enter file name : ";

TEST_F(OpenFile, RejectedExtensionIsAskedAgainThenTheDeviceOpens) {
  TerminalAnswers answers("beam.gif\nbeam.cvps\n");
  const auto out = run([] { EXPECT_TRUE(open_file()); });
  ASSERT_FALSE(out.stopped) << out.text;
  EXPECT_EQ(out.text, std::string(help_and_prompt) + " Invalid extension\n" + help_and_prompt);
  EXPECT_EQ(chara.device, "beam.ps/VCPS");
  EXPECT_TRUE(logo(logo_word::colour));
  EXPECT_GT(window.hardcopy_id, 0);
  EXPECT_EQ(pg::qid(), window.hardcopy_id);
  EXPECT_EQ(rec().devspec(window.hardcopy_id), "beam.ps/VCPS");
  float w = 0, a = 0;
  rec().paper(window.hardcopy_id, w, a);
  EXPECT_FLOAT_EQ(w, 7.8f);  // the portrait page's width
  EXPECT_FLOAT_EQ(a, 0.707f);
  EXPECT_EQ(pg::qcf(), 2);
  EXPECT_FLOAT_EQ(pg::qch(), win_config.CHARACTER_HEIGHT);
  EXPECT_EQ(pg::qlw(), win_config.LINE_WIDTH);
  float r, g, b;
  pg::qcr(4, r, g, b);
  EXPECT_EQ((std::array<float, 3>{r, g, b}), (std::array<float, 3>{0.0f, 0.8f, 0.2f}));
}

TEST_F(OpenFile, BlackAndWhiteNameClearsTheColourFlag) {
  logo(logo_word::colour) = true;
  TerminalAnswers answers("plot\n");
  run([] { EXPECT_TRUE(open_file()); });
  EXPECT_EQ(chara.device, "plot.ps/PS");
  EXPECT_FALSE(logo(logo_word::colour));
  float w = 0, a = 0;
  rec().paper(window.hardcopy_id, w, a);
  EXPECT_FLOAT_EQ(w, 10.5f);  // the landscape page's width
}

TEST_F(OpenFile, AutomaticNamesNeedNoTerminal) {
  automatic_names("vuzer", 2);
  logo(logo_word::colour) = true;
  TerminalAnswers answers("");
  const auto out = run([] { EXPECT_TRUE(open_file()); });
  EXPECT_FALSE(out.stopped);
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(chara.device, "vuzer2.001.ps/PS");
  EXPECT_TRUE(logo(logo_word::colour));  // left as it was
}

// A name too long for the 80 characters of the device name, and a file that
// cannot be created, are asked again; nothing is drawn into a device that did not open.
TEST_F(OpenFile, TooLongNamesAndFailedOpensAreAskedAgain) {
  TerminalAnswers answers(std::string(78, 'n') + ".ps\nno/such/dir/x.ps\nok.cps\n");
  const auto out = run([] { EXPECT_TRUE(open_file()); });
  ASSERT_FALSE(out.stopped) << out.text;
  EXPECT_TRUE(out.prints(" File name too long\n"));
  EXPECT_TRUE(out.prints(" Unable to open no/such/dir/x.ps: No such file or directory; another name, or an empty "
                         "answer for no hard copy\n"));
  EXPECT_EQ(chara.device, "ok.ps/CPS");
  EXPECT_EQ(rec().count("open"), 1);
}

TEST_F(OpenFile, FailedAutomaticNameFallsBackToAskingTheTerminal) {
  automatic_names("no/such/dir/vuzer", 1);
  TerminalAnswers answers("copy.ps\n");
  const auto out = run([] { EXPECT_TRUE(open_file()); });
  ASSERT_FALSE(out.stopped);
  EXPECT_TRUE(out.prints(" Unable to open no/such/dir/vuzer1.001.ps: No such file or directory;"));
  EXPECT_EQ(chara.device, "copy.ps/PS");
}

// A file that cannot be created (here its folder is a file: root may write anywhere else)
// is refused with the system's reason; an empty answer, at that question again or at the
// first, makes no copy: nothing opens, nothing is left behind, and the device drawn into
// before is selected again.
TEST_F(OpenFile, AnEmptyAnswerMakesNoCopy) {
  test::write_file("file", "text\n");
  const int window_id = pg::open("/NULL");
  ASSERT_GT(window_id, 0);
  for (const char* answers : {"file/hc.ps\n\n", "\n", " \n"}) {
    SCOPED_TRACE(answers);
    TerminalAnswers terminal(answers);
    const int opened = rec().count("open");
    bool made = true;
    const auto out = run([&] { made = open_file(); });
    ASSERT_FALSE(out.stopped) << out.text;
    EXPECT_FALSE(made);
    EXPECT_EQ(terminal.lines_left(), 0u);
    EXPECT_TRUE(out.prints("     No hard copy made\n")) << out.text;
    EXPECT_EQ(rec().count("open"), opened);
    EXPECT_EQ(pg::qid(), window_id);
  }
  const auto refused = [&] {
    TerminalAnswers terminal("file/hc.ps\n\n");
    return run([] { EXPECT_FALSE(open_file()); });
  }();
  EXPECT_TRUE(refused.prints(" Unable to open file/hc.ps: Not a directory; another name, or an empty answer for no "
                             "hard copy\n"))
      << refused.text;
  EXPECT_EQ(test::read_file("file"), "text\n");
}

// The end of a finished copy names its file the way the format A30 writes it: right-
// aligned in 30 places, or its first 30 characters; the device is closed.
TEST_F(OpenFile, FinishedCopyNamesItsFileInThirtyPlaces) {
  const struct {
    const char* answer;
    const char* line;
  } cases[] = {
      {"copy.ps", "     saved to file:                          copy.ps\n"},
      {"photo_injector_gun_at_01500.ps", "     saved to file:   photo_injector_gun_at_01500.ps\n"},
      {"photo_injector_gun_at_0150_first_run.ps", "     saved to file:   photo_injector_gun_at_0150_fir\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    TerminalAnswers answers(std::string(c.answer) + "\n");
    run([] { EXPECT_TRUE(open_file()); });
    logo(logo_word::hardcopy) = true;
    const int closed = rec().count("clos");
    const auto out = run([] { close_file(); });
    EXPECT_EQ(out.text, c.line);
    EXPECT_EQ(rec().count("clos"), closed + 1);
    EXPECT_FALSE(logo(logo_word::hardcopy));
  }
}

TEST_F(OpenFile, EndOfInputStopsTheProgram) {
  TerminalAnswers answers("beam.gif\n");
  const auto out = run([] { EXPECT_TRUE(open_file()); });
  EXPECT_TRUE(out.stopped);
  EXPECT_NE(out.status, 0);
  EXPECT_TRUE(out.prints("End of input while waiting for an answer to: Enter file name :"));
}

}  // namespace
}  // namespace kvora::toolkit
