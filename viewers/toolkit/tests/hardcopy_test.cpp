#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "tracking/core/input_files.hpp"
#include "viewers/toolkit/hardcopy.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/reference_curves.hpp"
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
  EXPECT_TRUE(out.prints("     Unable to write the file no/such/dir/x.ps: No such file or directory\n")) << out.text;
  EXPECT_EQ(chara.device, "ok.ps/CPS");
  EXPECT_EQ(rec().count("open"), 1);
}

TEST_F(OpenFile, FailedAutomaticNameFallsBackToAskingTheTerminal) {
  automatic_names("no/such/dir/vuzer", 1);
  TerminalAnswers answers("copy.ps\n");
  const auto out = run([] { EXPECT_TRUE(open_file()); });
  ASSERT_FALSE(out.stopped);
  EXPECT_TRUE(out.prints("     Unable to write the file no/such/dir/vuzer1.001.ps: No such file or directory\n"))
      << out.text;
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
  EXPECT_TRUE(refused.prints("     Unable to write the file file/hc.ps: Not a directory\n")) << refused.text;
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
    pg::pt1(0.5f, 0.5f, 1);  // the plot
    logo(logo_word::hardcopy) = true;
    const int closed = rec().count("clos");
    const auto out = run([] { close_file(); });
    EXPECT_EQ(out.text, c.line);
    EXPECT_EQ(rec().count("clos"), closed + 1);
    EXPECT_FALSE(logo(logo_word::hardcopy));
  }
}

// A page on which the plot drew nothing (it found nothing to show) is not saved: the copy
// says so, leaves no file and an earlier file of that name as it was; the next page that
// holds a mark is saved.
TEST_F(OpenFile, APageWithNothingDrawnIsNotSaved) {
  namespace fs = std::filesystem;
  test::write_file("kept.ps", "%!PS earlier\n");
  for (const char* name : {"empty.ps", "kept.ps"}) {
    SCOPED_TRACE(name);
    TerminalAnswers answers(std::string(name) + (fs::exists(name) ? "\nY\n" : "\n"));
    run([] { EXPECT_TRUE(open_file()); });
    pg::swin(0.0f, 1.0f, 0.0f, 1.0f);  // settings draw nothing
    pg::sci(2);
    logo(logo_word::hardcopy) = true;
    const auto out = run([] { close_file(); });
    EXPECT_EQ(out.text, "     NOT saved to file " + std::string(name) + ": nothing was drawn on the page\n");
    EXPECT_FALSE(logo(logo_word::hardcopy));
  }
  EXPECT_FALSE(fs::exists("empty.ps"));
  EXPECT_EQ(test::read_file("kept.ps"), "%!PS earlier\n");
  TerminalAnswers answers("marked.ps\n");
  run([] { EXPECT_TRUE(open_file()); });
  pg::mtxt("T", 1.0f, 0.5f, 0.5f, "title");
  logo(logo_word::hardcopy) = true;
  EXPECT_TRUE(run([] { close_file(); }).prints(test::saved_to_file_line("marked.ps")));
  EXPECT_TRUE(fs::exists("marked.ps"));
}

// The file a copy is for (the name the device gives: "old.cps" is old.ps) has the
// protection of every file a viewer writes under a typed name: a table of the run on show
// and a file the viewer reads, also through a link, and a directory are refused and a
// name asked again; another existing file is replaced only after a "Y" (a file this
// session wrote is replaced again without the question); declined, no copy is made.
TEST_F(OpenFile, ACopyReplacesNoFileOnShowAndNoFileUnasked) {
  namespace fs = std::filesystem;
  const std::string table = "  1.0000E-01  2.0000E+00\n", mine = "%!PS mine\n";
  test::write_file("t.Xemit.001", table);
  test::write_file("field.dat", table);
  fs::create_symlink("t.Xemit.001", "emit.ps");
  fs::create_symlink("field.dat", "field.ps");
  fs::create_directory("folder.ps");
  struct Case {
    const char* what;
    std::string answers;
    bool made;
    std::vector<std::string> said;  // in this order
    const char* copy;               // the file replaced by the copy ("" none)
  };
  const std::string asked = "exists already; overwrite it? (Y/N): ";
  const Case cases[] = {
      {"existing file, kept", "notes.ps\nN\n", false,
       {"File notes.ps " + asked, "     No hard copy made: notes.ps is kept\n"}, ""},
      {"existing file, no answer", "notes.ps\n\n", false, {"File notes.ps " + asked, "No hard copy made"}, ""},
      {"the file the device name gives", "old.cps\nn\n", false, {"File old.ps " + asked, "No hard copy made"}, ""},
      {"a link to a table on show", "emit.ps\nnew.ps\n", true,
       {"     Refused: emit.ps would replace ./t.Xemit.001 (table)", "Enter file name"}, "new.ps"},
      {"a link to a file read", "field.cps\nnew.ps\n", true,
       {"     Refused: field.ps would replace field.dat (FILE_EFIELD(1))", "Enter file name"}, "new.ps"},
      {"a directory", "folder.ps\nnew.ps\n", true, {"Unable to write the file folder.ps: it is a directory"}, "new.ps"},
      {"existing file, replaced", "notes.ps\nY\n", true, {"File notes.ps " + asked}, "notes.ps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_reference_names();
    set_run_files("t", ".001");
    core::note_input_file("field.dat", "FILE_EFIELD(1)");
    test::write_file("notes.ps", mine);
    test::write_file("old.ps", mine);
    fs::remove("new.ps");
    TerminalAnswers answers(c.answers);
    bool made = false;
    const auto out = run([&] { made = open_file(); });
    ASSERT_FALSE(out.stopped) << out.text;
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(answers.lines_left(), 0u);
    std::size_t at = 0;
    for (const std::string& line : c.said) {
      at = out.text.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << "\n" << out.text;
    }
    if (made) {
      pg::pt1(0.5f, 0.5f, 1);  // the plot
      logo(logo_word::hardcopy) = true;
      EXPECT_TRUE(run([] { close_file(); }).prints(test::saved_to_file_line(c.copy)));
      EXPECT_TRUE(fs::exists(c.copy));
      // Written once by this session, replaced again without the question.
      TerminalAnswers again(std::string(c.copy) + "\n");
      const auto second = run([] { EXPECT_TRUE(open_file()); });
      EXPECT_EQ(second.text.find(asked), std::string::npos) << second.text;
      pg::pt1(0.5f, 0.5f, 1);
      logo(logo_word::hardcopy) = true;
      run([] { close_file(); });
    }
    for (const char* kept : {"notes.ps", "old.ps"})
      if (std::string(kept) != c.copy) EXPECT_EQ(test::read_file(kept), mine) << kept;
    EXPECT_EQ(test::read_file("t.Xemit.001"), table);
    EXPECT_EQ(test::read_file("field.dat"), table);
    EXPECT_TRUE(fs::is_symlink("emit.ps"));
    EXPECT_TRUE(fs::is_directory("folder.ps"));
  }
  // An automatic name is asked about alike.
  reset_reference_names();
  logo(logo_word::auto_name) = true;
  chara.project = "notes";
  chara.run = ".001";
  window.page = 2;
  test::write_file("notes2.001.ps", mine);
  TerminalAnswers answers("n\n");
  const auto out = run([] { EXPECT_FALSE(open_file()); });
  EXPECT_TRUE(out.prints("File notes2.001.ps " + asked)) << out.text;
  EXPECT_EQ(test::read_file("notes2.001.ps"), mine);
}

// A copy the program leaves unfinished (a stop while it is drawn) is dropped: the file it
// was to replace keeps its content and nothing else is left.
TEST_F(OpenFile, AnUnfinishedCopyLeavesTheEarlierFile) {
  test::write_file("notes.ps", "%!PS mine\n");
  TerminalAnswers answers("notes.ps\nY\n");
  run([] { EXPECT_TRUE(open_file()); });
  logo(logo_word::hardcopy) = true;
  pg::end();
  abandon_copy();
  EXPECT_EQ(test::read_file("notes.ps"), "%!PS mine\n");
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"notes.ps"}));
}

// Every name below the working directory, hidden ones and those in folders too.
std::set<std::string> names_below() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator("."))
    names.insert(e.path().lexically_normal().string());
  return names;
}

// A copy that cannot be made or put in place leaves nothing of itself (no hidden file
// beside the file it was named for) and the earlier file whole: a device that does not
// open (then no name: no copy), and a file that turns into a folder holding it while the
// copy is drawn (the copy is "NOT saved", the folder stays as it is).
TEST_F(OpenFile, ACopyThatCannotBeMadeOrPutInPlaceLeavesNoTrace) {
  const std::string earlier = "%!PS the earlier copy\n";
  const struct {
    const char* what;
    const char* answers;
    bool device_fails;
    bool into_folder;  // copy.ps is moved into a new folder copy.ps while the copy is drawn
    const char* said;
    std::set<std::string> left;
    const char* kept;  // where the earlier copy is then
  } cases[] = {
      {"the device does not open", "copy.ps\nY\n\n", true, false, " Unable to open copy.ps: ", {"copy.ps"}, "copy.ps"},
      {"the file turns into a folder", "copy.ps\nY\n", false, true, "     NOT saved to file copy.ps: Is a directory\n",
       {"copy.ps", "copy.ps/earlier.ps"}, "copy.ps/earlier.ps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("copy.ps");
    test::write_file("copy.ps", earlier);
    reset_reference_names();
    if (c.device_fails) rec().fail_next_open();
    TerminalAnswers answers(c.answers);
    bool made = false;
    auto out = run([&] { made = open_file(); });
    ASSERT_FALSE(out.stopped) << out.text;
    EXPECT_EQ(made, !c.device_fails);
    if (made) {
      logo(logo_word::hardcopy) = true;
      pg::env(0.0f, 1.0f, 0.0f, 1.0f, 0, 0);
      if (c.into_folder) {
        std::filesystem::rename("copy.ps", "moved.ps");
        std::filesystem::create_directory("copy.ps");
        std::filesystem::rename("moved.ps", "copy.ps/earlier.ps");
      }
      const auto closed = run([] { close_file(); });
      out.text += closed.text;
      EXPECT_FALSE(closed.prints("saved to file:")) << closed.text;
    }
    EXPECT_TRUE(out.prints(c.said)) << out.text;
    EXPECT_EQ(names_below(), c.left);
    EXPECT_EQ(test::read_file(c.kept), earlier);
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
