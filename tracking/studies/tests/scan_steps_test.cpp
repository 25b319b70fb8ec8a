// Scan bookkeeping: the scan table, the sequence of scan values and run numbers with and
// without the optimum search (refinement, skipped centre, end extensions, plateaus), and
// the running optimum of the z window.  The runs are replaced by a figure of merit known
// in closed form as a function of the scan value.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "studies_test_support.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/studies/scanning.hpp"

namespace kvora::studies {
namespace {

using deck::contrl;

// Figure of merit of the runs of these tests.
double figure = 0.0;
double second_figure = 0.0;

struct ScanRun {
  double value;  // scan value of the run
  int run;       // its run number
};

class ScanSteps : public testing::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    figure = second_figure = 0.0;
    deck::input.RUN = 5;
    ASSERT_TRUE(core::open_unit(scan_table_unit, "vuzer.Scan.005", core::OpenMode::replace));
  }
  // A scan of H_MAX (no element to set up) from s_min to s_max in n values, as ini_scan
  // leaves it.
  static void start(double s_min, double s_max, int n) {
    Scanning& s = scanning;
    s.S_MIN = s_min;
    s.S_MAX = s_max;
    s.S_NUMB = n;
    ScanMod& m = scan_mod;
    m.set_point = &deck::input.H_MAX;
    m.elem = fam_run;
    m.norm = 1.0;
    m.set_value = s_min;
    m.d_set = (s_max - s_min) / (n - 1);
    *m.set_point = s_min;
    m.fom_1 = &figure;
    m.fom_2 = &second_figure;
    updatescan.n_points = n;
    updatescan.first_run = updatescan.first_step = true;
    updatescan.refining = false;
    contrl.LSCAN = true;
  }
  // Runs the scan to its end; f gives the figure of a value.
  static std::vector<ScanRun> runs(const std::function<double(double)>& f, testing::Outcome* out = nullptr) {
    std::vector<ScanRun> r;
    const auto o = testing::run([&] {
      while (contrl.LSCAN && r.size() < 100) {
        const double v = deck::input.H_MAX;
        r.push_back({v, deck::input.RUN});
        figure = f(v);
        second_figure = 2.0 * v;
        set_scan();
      }
    });
    EXPECT_FALSE(o.stopped) << o.text;
    if (out != nullptr) *out = o;
    core::close_unit(scan_table_unit);
    return r;
  }
  static std::vector<double> values(const std::vector<ScanRun>& r) {
    std::vector<double> v;
    for (const ScanRun& x : r) v.push_back(x.value);
    return v;
  }
};

void expect_values(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-13) << "run " << i + 1;
}

TEST_F(ScanSteps, PlainScanRunsEveryValueOnceAndWritesItsLines) {
  diagnostics::emitt.cen_z = 1.75;
  contrl.LMIRROR = false;
  save_log.LMIRROR = true;
  testing::Outcome o;
  start(0.0, 1.0, 3);
  const auto r = runs([](double v) { return 10.0 * v; }, &o);
  expect_values(values(r), {0.0, 0.5, 1.0});
  EXPECT_EQ(r[0].run, 5);
  EXPECT_EQ(r[2].run, 7);
  EXPECT_FALSE(contrl.LSCAN);
  EXPECT_TRUE(contrl.l_scan_done);
  EXPECT_EQ(scanning.S_NUMB, 0);
  EXPECT_TRUE(contrl.LMIRROR);  // given back before every further run
  EXPECT_TRUE(o.prints(" " + std::string(74, '-') + "\n\n     Scanning set point:                 0.500000    \n\n"))
      << o.text;

  const auto lines = testing::read_lines("vuzer.Scan.005");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], core::fline("(1P,12E17.8)", 0.5, 1.75, 5.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0));
  EXPECT_EQ(lines[1].size(), 12u * 17u);
}

TEST_F(ScanSteps, RefinementPassSkipsTheValueAlreadyRun) {
  scanning.optimum_search = scanning.O_MIN = true;
  scanning.O_DEPTH = 2;
  start(0.0, 4.0, 5);
  const auto r = runs([](double v) { return std::fabs(v - 2.0); });
  // Five values, then five around the best (2) with the step 2d/6 = 1/3, the middle one
  // of which is the best value itself: it is skipped but uses up its run number.
  expect_values(values(r), {0, 1, 2, 3, 4, 1 + 1.0 / 3, 1 + 2.0 / 3, 2 + 1.0 / 3, 2 + 2.0 / 3});
  EXPECT_EQ(r[7].run, 5 + 8);
  EXPECT_EQ(scanning.O_DEPTH, 0);
  EXPECT_FALSE(contrl.LSCAN);
}

TEST_F(ScanSteps, OptimumSearchConvergesOnTheMinimumOfAParabola) {
  constexpr double v0 = 0.3721;
  scanning.optimum_search = scanning.O_MIN = true;
  scanning.O_DEPTH = 6;
  start(0.0, 1.0, 5);
  const auto r = runs([](double v) { return (v - v0) * (v - v0); });
  double best = r[0].value;
  for (const ScanRun& x : r)
    if (std::fabs(x.value - v0) < std::fabs(best - v0)) best = x.value;
  // Each pass cuts the step by 2 / (N + 1) = 1/3: after six passes it is 0.25 / 3^5.
  EXPECT_LT(std::fabs(best - v0), 0.25 / 243.0);
  EXPECT_GT(std::fabs(best - v0), 0.0);
}

TEST_F(ScanSteps, MatchSearchFindsTheValueClosestToTheTarget) {
  scanning.optimum_search = scanning.O_MATCH = true;
  scanning.MATCH_VALUE = 0.25;
  scanning.O_DEPTH = 1;
  start(0.0, 1.0, 3);
  const auto r = runs([](double v) { return v * v; });
  expect_values(values(r), {0.0, 0.5, 1.0});  // O_DEPTH 1: a single pass

  scanning.O_DEPTH = 2;
  ASSERT_TRUE(core::open_unit(scan_table_unit, "vuzer.Scan.005", core::OpenMode::replace));
  start(0.0, 1.0, 3);
  const auto r2 = runs([](double v) { return v * v; });
  // Best 0.5 (0.25 = MATCH_VALUE): the refinement runs 0.5 -+ 0.5/2, skipping 0.5.
  expect_values(values(r2), {0.0, 0.5, 1.0, 0.25, 0.75});
}

TEST_F(ScanSteps, BestValueOnTheUpperEndExtendsTheScanUpToTenTimes) {
  scanning.optimum_search = scanning.O_MAX = true;
  scanning.O_DEPTH = 2;
  start(0.0, 1.0, 5);
  const auto r = runs([](double v) { return v; });
  std::vector<double> want{0, 0.25, 0.5, 0.75, 1.0};
  for (int k = 1; k <= 10; ++k) want.push_back(1.0 + 0.25 * k);
  expect_values(values(r), want);
}

TEST_F(ScanSteps, BestValueOnTheLowerEndExtendsBelowItThenRefines) {
  scanning.optimum_search = scanning.O_MIN = true;
  scanning.O_DEPTH = 2;
  start(0.0, 1.0, 3);
  // Smallest at -0.5: one extension to -0.5, which is best; one more to -1.0, which is
  // worse; then the refinement around -0.5 (step 0.5 * 2/4), skipping -0.5.
  const auto r = runs([](double v) { return std::fabs(v + 0.5); });
  expect_values(values(r), {0.0, 0.5, 1.0, -0.5, -1.0, -0.75, -0.25});
}

TEST_F(ScanSteps, EqualNeighboursPutTheBestValueBetweenThem) {
  scanning.optimum_search = scanning.O_MIN = true;
  scanning.O_DEPTH = 2;
  start(0.0, 1.0, 5);
  const auto r = runs([](double v) { return (v == 0.5 || v == 0.75) ? 0.0 : 1.0; });
  ASSERT_GE(r.size(), 6u);
  // The plateau 0.5, 0.75 gives the best value 0.625; the refinement starts at
  // 0.625 - 0.25 + 0.25 * 2/6.
  EXPECT_NEAR(r[5].value, 0.625 - 0.25 + 0.25 / 3.0, 1e-14);
}

TEST_F(ScanSteps, WindowModeKeepsThePointOfTheSmallestOrLargestFirstFigure) {
  scan_mod.fom_1 = &figure;
  scan_mod.fom_2 = &second_figure;
  auto along_window = [](bool l_min, std::initializer_list<double> f1) {
    scanning.L_MIN = l_min;
    scanning.L_MAX = !l_min;
    updatescan.first_step = true;
    double z = 1.0;
    for (double f : f1) {
      diagnostics::emitt.cen_z = z;
      figure = f;
      second_figure = 10.0 * z;
      update_scan();
      z += 0.5;
    }
  };
  along_window(true, {3.0, 2.0, 1.0});  // falls along the whole window
  EXPECT_EQ(updatescan.z_opt, 2.0);
  EXPECT_EQ(updatescan.fom_opt(1), 1.0);
  EXPECT_EQ(updatescan.fom_opt(2), 20.0);
  along_window(false, {3.0, 2.0, 3.0});  // an equal value keeps the earlier point
  EXPECT_EQ(updatescan.z_opt, 1.0);
  along_window(true, {3.0, 1.0, 4.0});
  EXPECT_EQ(updatescan.z_opt, 1.5);

  // The scan table then holds the kept point, not the end of the run.
  scanning.z_window = true;
  diagnostics::emitt.cen_z = 9.0;
  start(0.0, 1.0, 2);
  scan_mod.set_value = 0.0;
  ASSERT_FALSE(testing::run([] { set_scan(); }).stopped);
  core::close_unit(scan_table_unit);
  const auto lines = testing::read_lines("vuzer.Scan.005");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], core::fline("(1P,12E17.8)", 0.0, 1.5, 1.0, 15.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0));
}

TEST_F(ScanSteps, AFailingWriteOfTheTableStops) {
  ASSERT_TRUE(core::open_unit(scan_table_unit, "/dev/full", core::OpenMode::append));
  start(0.0, 1.0, 3);
  const auto o = testing::run([] { set_scan(); });
  EXPECT_TRUE(o.stopped);
  EXPECT_EQ(o.text, "\n          Error writing to file: /dev/full\n          No space left on device\n"
                    "          Program stops\n\n");
}

}  // namespace
}  // namespace kvora::studies
