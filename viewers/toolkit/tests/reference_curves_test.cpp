// Reference curves: storing the curves of a plot and reading them back, the free-format
// reading of the file, the questions for the file names and their end at the end of the
// input, and the repetition during a hard copy.
#include "viewers/toolkit/reference_curves.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "viewers/toolkit/fit_menu.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::toolkit {
namespace {

const std::string rule = " " + std::string(74, '-') + "\n";

class ReferenceCurves : public test::ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    reset_reference_names();
  }
  // The fit calls of a plot with choice `id` and the answers on the terminal.
  test::Outcome plot(int id, const std::string& answers, const std::vector<float>& x,
                     const std::vector<float>& y1, const std::vector<float>& y2 = {}) {
    TerminalAnswers terminal(answers);
    const int ncurves = y2.empty() ? 1 : 2;
    return test::run([&] {
      fit(id, 1, ncurves, static_cast<int>(x.size()), x, y1);
      if (ncurves == 2) fit(id, 2, 2, static_cast<int>(x.size()), x, y2);
    });
  }
};

TEST_F(ReferenceCurves, ReadsAOneCurveFileAndReportsIt) {
  test::write_file("ref.dat", "0 1\n1 2\n2 3\n");
  const test::Outcome r = plot(16, "ref.dat old\n", {}, {});  // the first word names the file
  ASSERT_FALSE(r.stopped) << r.text;
  EXPECT_EQ(r.text.rfind(rule + "     Enter reference file name: ", 0), 0u) << r.text;
  for (const char* line : {"beginning:", "end:", "minimum:", "maximum:", "average:"})
    EXPECT_TRUE(r.prints(line)) << line;
  EXPECT_TRUE(r.prints("   2.000    \n\n")) << r.text;  // the average closes the report
  EXPECT_TRUE(fit_variables.ref_curve);
  EXPECT_EQ(fit_variables.n_fit, 3);
  EXPECT_EQ(fit_variables.x_fit, (std::vector<float>{0, 1, 2}));
  EXPECT_EQ(fit_variables.y_fit1, (std::vector<float>{1, 2, 3}));
}

// Values are taken across line ends, and what follows a point's last value on its line is
// skipped: in a plot of two curves the file of two columns gives one point.
TEST_F(ReferenceCurves, PointsTakeTheirValuesAcrossLines) {
  test::write_file("ref.dat", "0 1\n1 2\n2 3\n");
  const test::Outcome two = plot(16, "ref.dat\n", {5, 6}, {1, 1}, {2, 2});
  ASSERT_FALSE(two.stopped) << two.text;
  EXPECT_EQ(fit_variables.n_fit, 1);
  EXPECT_EQ(fit_variables.n_fit2, 1);
  EXPECT_EQ(fit_variables.x_fit, (std::vector<float>{0}));
  EXPECT_EQ(fit_variables.y_fit1, (std::vector<float>{1}));
  EXPECT_EQ(fit_variables.y_fit2, (std::vector<float>{1}));
  EXPECT_TRUE(two.prints("1: black (horizontal)"));

  test::write_file("three.dat", "0, 1, 10\n1, 2, 20\n");
  const test::Outcome one = plot(16, "three.dat\n", {}, {});
  EXPECT_EQ(fit_variables.y_fit1, (std::vector<float>{1, 2}));  // the third column ignored
}

TEST_F(ReferenceCurves, StoresAndReadsBackTheCurvesOfAPlot) {
  const std::vector<float> x = {0.1f, 0.2f, 0.3f}, y1 = {1.0f / 3, 2.0f / 3, 1e-7f}, y2 = {-5, 6.25f, 7e8f};
  const test::Outcome stored = plot(17, "pair.dat\n", x, y1, y2);
  ASSERT_FALSE(stored.stopped) << stored.text;
  EXPECT_EQ(stored.text, "     Enter file name: " + rule + "     Data saved to reference file: pair.dat\n");
  EXPECT_EQ(fit_variables.n_fit + fit_variables.n_fit2, 0);
  EXPECT_TRUE(fit_variables.y_fit2.empty());
  EXPECT_EQ(test::read_lines("pair.dat").size(), 3u);

  // Read back in a plot of two curves: the same numbers, to the last bit.
  const test::Outcome read = plot(16, "pair.dat\n", {0}, {0}, {0});
  ASSERT_FALSE(read.stopped) << read.text;
  ASSERT_EQ(fit_variables.n_fit, 3);
  EXPECT_EQ(fit_variables.x_fit, x);
  EXPECT_EQ(fit_variables.y_fit1, y1);
  EXPECT_EQ(fit_variables.y_fit2, y2);
}

TEST_F(ReferenceCurves, StoreWritesOneCurveAndCutsTheNameShown) {
  const std::string name = "a_reference_curve_with_a_long_name.dat";
  const test::Outcome r = plot(17, name + "\n", {0, 1}, {1.5f, -2});
  EXPECT_TRUE(r.prints("Data saved to reference file: a_reference_curve_wi\n")) << r.text;
  EXPECT_EQ(test::read_rows(name), (std::vector<std::vector<double>>{{0, 1.5}, {1, -2}}));
  EXPECT_EQ(fit_variables.n_fit, 0);

  // No point: the file is made, empty; an old file of that name is replaced once the
  // user agrees.
  test::write_file("old.dat", "9 9\n9 9\n");
  plot(17, "old.dat\ny\n", {}, {});
  EXPECT_EQ(test::read_file("old.dat"), "");
}

// The run's own files are never replaced by a reference curve, whatever path names them;
// the name is asked for again.
TEST_F(ReferenceCurves, TheFilesOfTheRunOnShowAreRefused) {
  set_run_files("t", ".001");
  const std::string table = "  1.0000E-01  2.0000E+00\n";
  for (const char* f : {"t.Yemit.001", "t.Log.001", "t.0150.001", "t.in", "t_E.Log.001"}) test::write_file(f, table);
  std::filesystem::create_directory("sub");
  std::filesystem::create_symlink("../t.Yemit.001", "sub/link");
  struct Case {
    std::string name;
    const char* role;
  };
  const Case cases[] = {
      {"t.Yemit.001", "(table)"},   {"./t.Yemit.001", "(table)"},    {"sub/link", "(table)"},
      {"sub/../t.Log.001", "(run log)"}, {"t.0150.001", "(particle dump)"}, {"t.in", "(input deck)"},
      {"t_E.Log.001", "(error-study log)"},
  };
  for (const Case& c : cases) {
    const test::Outcome r = plot(17, c.name + "\nref.dat\n", {0, 1}, {2, 3}, {4, 5});
    ASSERT_FALSE(r.stopped) << c.name << r.text;
    EXPECT_TRUE(r.prints("Refused: " + c.name + " would replace ")) << r.text;
    EXPECT_TRUE(r.prints(c.role)) << r.text;
    EXPECT_TRUE(r.prints("Data saved to reference file: ref.dat")) << r.text;
    EXPECT_EQ(test::read_rows("ref.dat"), (std::vector<std::vector<double>>{{0, 2, 4}, {1, 3, 5}}));
  }
  for (const char* f : {"t.Yemit.001", "t.Log.001", "t.0150.001", "t.in", "t_E.Log.001"})
    EXPECT_EQ(test::read_file(f), table) << f;

  // A table that appears after the run was set (a run still writing) is known as well;
  // other runs and other projects are not the run on show.
  test::write_file("t.Zemit.001", table);
  test::write_file("t.Zemit.002", table);
  const test::Outcome late = plot(17, "t.Zemit.001\nt.Zemit.002\ny\n", {0}, {1});
  EXPECT_TRUE(late.prints("Refused: t.Zemit.001")) << late.text;
  EXPECT_TRUE(late.prints("File t.Zemit.002 exists already; overwrite it? (Y/N): ")) << late.text;
  EXPECT_EQ(test::read_rows("t.Zemit.002"), (std::vector<std::vector<double>>{{0, 1}}));
}

// Any other existing file is replaced only when the user says so; a file this session
// stored itself is replaced without the question.
TEST_F(ReferenceCurves, AnExistingFileIsReplacedOnlyWhenTheUserAgrees) {
  const std::string old = "9 9\n";
  test::write_file("mine.dat", old);
  for (const char* no : {"n\n", "\n", "x\n"}) {
    const test::Outcome r = plot(17, std::string("mine.dat\n") + no, {0, 1}, {1, 2}, {3, 4});
    ASSERT_FALSE(r.stopped) << r.text;
    EXPECT_TRUE(r.prints("\n     File mine.dat exists already; overwrite it? (Y/N): ")) << r.text;
    EXPECT_TRUE(r.prints("     Reference file mine.dat not saved\n")) << r.text;
    EXPECT_FALSE(r.prints("Data saved")) << r.text;
    EXPECT_EQ(test::read_file("mine.dat"), old);
    EXPECT_EQ(fit_variables.n_fit + fit_variables.n_fit2, 0);
  }
  const test::Outcome yes = plot(17, "mine.dat\nY\n", {0, 1}, {1, 2}, {3, 4});
  EXPECT_TRUE(yes.prints("Data saved to reference file: mine.dat")) << yes.text;
  EXPECT_EQ(test::read_rows("mine.dat"), (std::vector<std::vector<double>>{{0, 1, 3}, {1, 2, 4}}));

  const test::Outcome again = plot(17, "mine.dat\n", {5}, {6});
  EXPECT_FALSE(again.prints("exists already")) << again.text;
  EXPECT_EQ(test::read_rows("mine.dat"), (std::vector<std::vector<double>>{{5, 6}}));
}

// A file that cannot take the points (a full device) is not reported as stored: the
// reason is named and the viewer goes on.
TEST_F(ReferenceCurves, AFileThatCannotBeWrittenInFullIsNotReportedAsSaved) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::filesystem::create_symlink("/dev/full", "full.dat");
  for (int ncurves : {1, 2}) {
    const std::vector<float> x = {0, 1}, y = {1, 2};
    const test::Outcome r = ncurves == 1 ? plot(17, "full.dat\ny\n", x, y) : plot(17, "full.dat\ny\n", x, y, y);
    ASSERT_FALSE(r.stopped) << r.text;
    EXPECT_TRUE(r.prints("     Reference file full.dat not saved: No space left on device\n")) << r.text;
    EXPECT_FALSE(r.prints("Data saved")) << r.text;
    EXPECT_EQ(fit_variables.n_fit, 0);
  }
  // The next store goes on as usual.
  const test::Outcome next = plot(17, "good.dat\n", {0}, {1});
  EXPECT_TRUE(next.prints("Data saved to reference file: good.dat")) << next.text;
}

TEST_F(ReferenceCurves, AskAgainForFilesThatCannotBeUsed) {
  std::filesystem::create_directory("folder");
  test::write_file("ref.dat", "1 1\n2 4\n");
  const test::Outcome r = plot(16, "missing.dat\nfolder\nref.dat\n", {}, {});
  ASSERT_FALSE(r.stopped) << r.text;
  EXPECT_EQ(fit_variables.n_fit, 2);
  std::size_t asked = 0;
  for (std::size_t p = r.text.find("Enter reference file name"); p != std::string::npos;
       p = r.text.find("Enter reference file name", p + 1))
    ++asked;
  EXPECT_EQ(asked, 3u);
  EXPECT_TRUE(r.prints(" File doesn't exist\n"));

  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  const test::Outcome s = plot(17, "folder\npipe\nout.dat\n", {0}, {1});
  ASSERT_FALSE(s.stopped) << s.text;
  EXPECT_TRUE(s.prints("Unable to write the file folder")) << s.text;
  EXPECT_TRUE(s.prints("Unable to write the file pipe")) << s.text;  // not held waiting for a reader
  EXPECT_EQ(test::read_rows("out.dat"), (std::vector<std::vector<double>>{{0, 1}}));
}

TEST_F(ReferenceCurves, TheEndOfTheInputEndsTheQuestions) {
  const test::Outcome r = plot(16, "missing.dat\n", {}, {});
  EXPECT_TRUE(r.stopped);
  EXPECT_NE(r.status, 0);
  const test::Outcome s = plot(17, "", {0}, {1});
  EXPECT_TRUE(s.stopped);
  EXPECT_NE(s.status, 0);
}

TEST_F(ReferenceCurves, AValueThatIsNoNumberStopsNamingTheFile) {
  test::write_file("bad.dat", "0 1\n1 one\n");
  const test::Outcome r = plot(16, "bad.dat\n", {}, {});
  EXPECT_TRUE(r.stopped);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.prints("bad.dat")) << r.text;
  EXPECT_TRUE(r.prints("line 2")) << r.text;
}

// A value that single precision cannot hold, or that is not a finite number, stops the
// reading with the file and the line; in a plot of two curves the second ordinate alike.
TEST_F(ReferenceCurves, ValuesThatAreNotFiniteStopNamingTheLine) {
  const struct {
    const char* text;
    int ncurves;
    const char* line;
  } cases[] = {
      {"0 1\n1 NaN\n", 1, "line 2"},         {"0 1\n1 2\nInfinity 3\n", 1, "line 3"},
      {"0 -inf\n", 1, "line 1"},             {"0 1 2\n1 1e300 2\n", 1, "line 2"},
      {"0 1 2\n1 2 nan\n", 2, "line 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test::write_file("bad.dat", c.text);
    const test::Outcome r = c.ncurves == 1 ? plot(16, "bad.dat\n", {}, {}) : plot(16, "bad.dat\n", {0}, {0}, {0});
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.prints("Error reading reference file bad.dat:")) << r.text;
    EXPECT_TRUE(r.prints(c.line)) << r.text;
    EXPECT_FALSE(r.prints("average")) << r.text;
  }
}

// A curve with a point that is not a finite number is not stored, in a plot of one curve
// or of two: nothing is written, a new file is not made and an existing one keeps its
// content, and the user is told.
TEST_F(ReferenceCurves, PointsThatAreNotFiniteAreNeverStored) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  const test::Outcome one = plot(17, "one.dat\n", {0, 1}, {1, inf});
  ASSERT_FALSE(one.stopped) << one.text;
  EXPECT_TRUE(one.prints("     Reference file one.dat not saved: point 2 of the curve is not a finite number\n"))
      << one.text;
  EXPECT_FALSE(one.prints("Data saved")) << one.text;
  EXPECT_FALSE(std::filesystem::exists("one.dat"));

  test::write_file("two.dat", "9 9 9\n");
  const test::Outcome two = plot(17, "two.dat\ny\n", {0, 1, 2}, {1, 2, 3}, {4, nan, 6});
  ASSERT_FALSE(two.stopped) << two.text;
  EXPECT_TRUE(two.prints("     Reference file two.dat not saved: point 2 of the curve is not a finite number\n"))
      << two.text;
  EXPECT_FALSE(two.prints("Data saved")) << two.text;
  EXPECT_EQ(test::read_file("two.dat"), "9 9 9\n");
  EXPECT_TRUE(fit_variables.y_fit2.empty());

  const test::Outcome abscissa = plot(17, "x.dat\n", {nan}, {1});
  EXPECT_TRUE(abscissa.prints("point 1 of the curve is not a finite number")) << abscissa.text;
  EXPECT_FALSE(std::filesystem::exists("x.dat"));
}

// A store that fails part way (here a limit on the size of the files the process writes,
// as a full disc would) leaves no file behind that it created; the reason is named.
TEST_F(ReferenceCurves, AFailedStoreLeavesNoFileItCreated) {
  const std::vector<float> x(200, 1.0f / 3.0f);
  test::Outcome r;
  {
    test::FileSizeLimit limit(1000);
    r = plot(17, "big.dat\n", x, x);
  }
  ASSERT_FALSE(r.stopped) << r.text;
  EXPECT_TRUE(r.prints("     Reference file big.dat not saved: File too large\n")) << r.text;
  EXPECT_FALSE(r.prints("Data saved")) << r.text;
  EXPECT_FALSE(std::filesystem::exists("big.dat"));
}

// During a hard copy the file read last is read again without a question; when it has
// gone, its name is asked for.
TEST_F(ReferenceCurves, AHardCopyReadsTheSameFileAgain) {
  test::write_file("ref.dat", "0 1\n1 2\n");
  plot(16, "ref.dat\n", {}, {});
  logo(logo_word::hardcopy) = true;
  test::write_file("ref.dat", "0 5\n");
  const test::Outcome again = plot(16, "", {}, {});
  ASSERT_FALSE(again.stopped) << again.text;
  EXPECT_EQ(again.text.find("Enter"), std::string::npos);
  EXPECT_EQ(fit_variables.y_fit1, (std::vector<float>{5}));

  std::filesystem::remove("ref.dat");
  test::write_file("other.dat", "0 7\n");
  const test::Outcome gone = plot(16, "other.dat\n", {}, {});
  ASSERT_FALSE(gone.stopped) << gone.text;
  EXPECT_TRUE(gone.prints("File doesn't exist"));
  EXPECT_EQ(fit_variables.y_fit1, (std::vector<float>{7}));
}

}  // namespace
}  // namespace kvora::toolkit
