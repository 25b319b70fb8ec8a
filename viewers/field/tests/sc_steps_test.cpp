// The steps of the space-charge viewer to another bunch (change distribution, forward,
// backward, next and previous run) in whole runs of field_viewer, its windows on the null
// device, on the dumps of the drift example: kvora tracks the example's bunch as run 1,
// and as run 2 with twice its charge (the same particles, as no field acts in the drift).
// Every step is taken in the ring-grid view, the FFT view and the box view: one that finds
// no file leaves the view, the run, the distribution, the title and the field on show; one
// that reads a bunch shows the field of that bunch in the same view.  The field on show is
// read off hard copies taken before and after the steps: their second title line, and the
// labels of the ordinate, which scale with the bunch charge (the field is linear in it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tracking/core/tests/support/test_support.hpp"
#include "viewers/toolkit/cursor.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::fieldview {
namespace {

using kvora::test::menu_click;
using toolkit::CursorEvent;

constexpr int main_rows = 16;
constexpr int sub_rows = 26;  // the space-charge viewer's sub-menu

// Sub-menu rows.
constexpr int row_plot = 1;  // Er on the ring grid, Ex in the 3D views
constexpr int row_fft = 19;  // the FFT view from the ring grid
constexpr int row_solver = 18;  // the other 3D solver in a 3D view
constexpr int row_distribution = 20, row_forward = 21, row_backward = 22, row_to_file = 23;
constexpr int row_next_run = 24, row_previous_run = 25, row_exit = 26;

// The second title line of a hard copy ("z = 1.0000E+00 m"); empty when it has none.
std::string title_position(const std::string& text) {
  std::smatch m;
  static const std::regex position(R"((^|\s)(z = \S+ m)(\s|$))");
  return std::regex_search(text, m, position) ? m[2].str() : std::string();
}

// The number `word` is, when it is one and nothing else.
std::optional<double> number(const std::string& word) {
  std::size_t used = 0;
  try {
    const double v = std::stod(word, &used);
    if (used == word.size()) return v;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The labels of the ordinate of a line plot: the numbers that begin a line of the hard
// copy's text without another number after them (a legend may follow on the same line; the
// abscissa's labels and their powers of ten share one line).
std::vector<double> ordinate_labels(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first, second;
    if (!(words >> first)) continue;
    const std::optional<double> v = number(first);
    if (v && !((words >> second) && number(second))) out.push_back(*v);
  }
  return out;
}

double largest_magnitude(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::abs(x));
  return m;
}

// The text after the last `lead` up to its line end.
std::string last_line_after(const std::string& out, const std::string& lead) {
  const std::size_t at = out.rfind(lead);
  if (at == std::string::npos) return {};
  const std::size_t from = at + lead.size();
  return out.substr(from, out.find('\n', from) - from);
}

std::vector<std::string> run_numbers(const std::string& out) {
  std::vector<std::string> runs;
  const std::string lead = "     new run number:  ";
  for (std::size_t at = out.find(lead); at != std::string::npos; at = out.find(lead, at + 1))
    runs.push_back(out.substr(at + lead.size(), out.find('\n', at) - at - lead.size()));
  return runs;
}

// The drift example tracked as run 1 (1 nC) and run 2 (2 nC, Qbunch), with dumps every
// 0.2 m ("drift.0020.001" ... "drift.0100.002"); the dump of run 2 at 0.6 m is removed, so
// that its run list names a file that is not there.  The deck is left at run 1.
class SpaceChargeSteps : public kvora::test::InWorkDir {
 protected:
  void SetUp() override {
    InWorkDir::SetUp();
    const std::string drift = KVORA_SOURCE_DIR "/examples/drift/";
    std::filesystem::copy(drift + "drift.ini", "drift.ini");
    const std::string deck = kvora::test::read_file(drift + "drift.in");
    const std::size_t at = deck.find("RUN=1");
    ASSERT_NE(at, std::string::npos);
    std::string second = deck;
    second.replace(at, 5, "RUN=2, Qbunch=2.0");
    for (const std::string& d : {second, deck}) {
      kvora::test::write_file("drift.in", d);
      const kvora::test::ProgramRun run = kvora::test::run_program(KVORA_PROGRAM, "drift");
      ASSERT_EQ(run.status, 0) << run.out;
    }
    for (const char* dump : {"drift.0100.001", "drift.0100.002", "drift.0040.002", "drift.0080.002"})
      ASSERT_TRUE(std::filesystem::exists(dump)) << dump;
    std::filesystem::remove("drift.0060.002");
  }
};

// One step: the sub-menu row clicked and the answer typed after it ("" for none).
struct Step {
  int row;
  std::string answer;
};

struct Case {
  const char* what;
  std::string start;              // typed under "change distribution" first; "" keeps the deck's drift.ini
  std::vector<int> view;          // the rows that open the view
  std::vector<Step> steps;
  std::string shown;              // the distribution on show after the steps
  std::string title;              // its second title line; "" for that of the bunch shown before
  double scale;                   // field after / before the steps: 1 nothing read, 0 not checked
  std::vector<std::string> runs;  // the run numbers the steps ask for
  std::string charge = "";        // a group CHARGE the viewer's deck gets
};

// Opens the space-charge viewer on the case's start and view, takes a hard copy, the steps,
// a click on the first quantity and a second hard copy, then row 18, whose text tells the
// view ("line charge density" on the ring grid, the other 3D solver in a 3D view), and
// "change distribution", which names the distribution on show; checks the terminal and
// both copies.
void check_case(const Case& c) {
  SCOPED_TRACE(c.what);
  std::string deck = kvora::test::read_file(KVORA_SOURCE_DIR "/examples/drift/drift.in");
  if (!c.charge.empty()) deck += "&CHARGE\n  " + c.charge + "\n/\n";
  kvora::test::write_file("drift.in", deck);
  std::filesystem::remove("before.ps");
  std::filesystem::remove("after.ps");
  std::vector<CursorEvent> clicks{menu_click(10, main_rows)};
  std::string answers;
  const auto sub = [&](int row, const std::string& answer) {
    clicks.push_back(menu_click(row, sub_rows));
    if (!answer.empty()) answers += answer + "\n";
  };
  if (!c.start.empty()) sub(row_distribution, c.start);
  for (int row : c.view) sub(row, "");
  sub(row_to_file, "before.ps");
  for (const Step& s : c.steps) sub(s.row, s.answer);
  sub(row_plot, "");
  sub(row_to_file, "after.ps");
  sub(row_solver, "");
  sub(row_distribution, c.shown);  // names the distribution on show, and reads it again
  sub(row_exit, "");
  clicks.push_back(menu_click(16, main_rows));
  const kvora::test::ProgramRun r = kvora::test::run_viewer_program(KVORA_FIELD_VIEWER, "drift", answers, clicks);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Program stops"), std::string::npos) << r.out;
  EXPECT_EQ(run_numbers(r.out), c.runs) << r.out;
  EXPECT_EQ(last_line_after(r.out, "    current particle distribution is: "), c.shown) << r.out;
  const std::string view = c.view.empty() ? "line charge density" : c.view.size() == 1 ? "3D Multigrid solver" : "3D FFT solver";
  const std::size_t copied = r.out.rfind(kvora::test::saved_to_file_line("after.ps"));
  ASSERT_NE(copied, std::string::npos) << r.out;
  std::string echoed;
  std::size_t echo = std::string::npos;
  for (const char* text : {"line charge density", "3D Multigrid solver", "3D FFT solver"}) {
    const std::size_t at = r.out.find(std::string("\n ") + text, copied);
    if (at < echo) echo = at, echoed = text;
  }
  EXPECT_EQ(echoed, view) << r.out;

  const std::string before = kvora::test::postscript_text("before.ps");
  const std::string after = kvora::test::postscript_text("after.ps");
  // Both copies show the same quantity of the same view.
  const char* label = c.view.empty() ? "Er kV/m" : "Ex kV/m";
  EXPECT_NE(before.find(label), std::string::npos) << before;
  EXPECT_NE(after.find(label), std::string::npos) << after;
  ASSERT_FALSE(title_position(before).empty()) << before;
  EXPECT_EQ(title_position(after), c.title.empty() ? title_position(before) : c.title) << after;
  const std::vector<double> was = ordinate_labels(before), is = ordinate_labels(after);
  ASSERT_GE(was.size(), 3u) << before;
  ASSERT_GE(is.size(), 3u) << after;
  if (c.scale == 1.0) {
    EXPECT_EQ(is, was);
  } else if (c.scale > 0.0) {
    // The largest label follows the field's largest value within the step of the labels.
    const double ratio = largest_magnitude(is) / largest_magnitude(was);
    EXPECT_GT(ratio, c.scale / 1.3) << before << after;
    EXPECT_LT(ratio, c.scale * 1.3) << before << after;
  }
}

TEST_F(SpaceChargeSteps, AStepKeepsTheViewAndShowsTheNewBunchOrKeepsTheOldOne) {
  const std::vector<int> ring{}, fft{row_fft}, box{row_fft, row_solver};
  const Case cases[] = {
      {"FFT view, next run without a dump", "", fft, {{row_next_run, ""}}, "drift.ini", "", 1.0, {".002"}},
      {"box view, previous run at run 1 without a dump", "", box, {{row_previous_run, ""}}, "drift.ini", "", 1.0,
       {".001"}},
      {"FFT view, next run", "drift.0100.001", fft, {{row_next_run, ""}}, "drift.0100.002", "z = 1.0000E+00 m", 2.0,
       {".002"}},
      {"box view, next run, then past the last run", "drift.0100.001", box, {{row_next_run, ""}, {row_next_run, ""}},
       "drift.0100.002", "z = 1.0000E+00 m", 2.0, {".002", ".003"}},
      {"FFT view, past the last run, then previous run", "drift.0100.002", fft,
       {{row_next_run, ""}, {row_previous_run, ""}}, "drift.0100.001", "z = 1.0000E+00 m", 0.5, {".003", ".001"}},
      {"ring grid, past the last run, then previous run", "drift.0100.002", ring,
       {{row_next_run, ""}, {row_previous_run, ""}}, "drift.0100.001", "z = 1.0000E+00 m", 0.5, {".003", ".001"}},
      {"FFT view, change distribution", "drift.0100.001", fft, {{row_distribution, "drift.0100.002"}},
       "drift.0100.002", "z = 1.0000E+00 m", 2.0, {}},
      {"box view, change distribution, then past the last run", "drift.0100.001", box,
       {{row_distribution, "drift.0100.002"}, {row_next_run, ""}}, "drift.0100.002", "z = 1.0000E+00 m", 2.0,
       {".003"}},
      {"ring grid, forward onto a missing dump", "drift.0040.002", ring, {{row_forward, ""}}, "drift.0040.002", "", 1.0,
       {}},
      {"FFT view, forward onto a missing dump", "drift.0040.002", fft, {{row_forward, ""}}, "drift.0040.002", "", 1.0,
       {}},
      {"box view, backward onto a missing dump", "drift.0080.002", box, {{row_backward, ""}}, "drift.0080.002", "",
       1.0, {}},
      {"FFT view, forward", "drift.0080.001", fft, {{row_forward, ""}}, "drift.0100.001", "z = 1.0000E+00 m", 0.0, {}},
      // A deck whose bunch starts on the ring grid (a 2D-to-3D transition far behind): the
      // 3D view chosen in the viewer stays.
      {"FFT view of a 2D-to-3D deck, forward", "drift.0080.001", fft, {{row_forward, ""}}, "drift.0100.001",
       "z = 1.0000E+00 m", 0.0, {}, "LSPCH=T, L2D_3D=T, Z_TRANS=5.0"},
      {"box view of a 2D-to-3D deck, next run", "drift.0100.001", box, {{row_next_run, ""}}, "drift.0100.002",
       "z = 1.0000E+00 m", 2.0, {".002"}, "LSPCH=T, L2D_3D=T, Z_TRANS=5.0"},
  };
  for (const Case& c : cases) check_case(c);
}

}  // namespace
}  // namespace kvora::fieldview
