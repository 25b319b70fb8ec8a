// The plots on small tables written by the tests: what each draws (recorded calls of the
// plotting layer) and what it reports, against the columns of its tables and the rules of
// its ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <regex>

#include "viewers/curve/plot_frame.hpp"
#include "viewers/curve/plots.hpp"
#include "viewers/curve/tables.hpp"
#include "viewers/curve/tests/curve_test_support.hpp"
#include "viewers/toolkit/fit_menu.hpp"
#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::curveview {
namespace {

namespace pg = toolkit::pg;
using pg::PlotCall;
using toolkit::logo;
namespace logo_word = toolkit::logo_word;

using Rows = std::vector<std::vector<core::Item>>;
const char* const seven = "(1P,7E12.4)";

class Plots : public test::CurveTest {
 protected:
  void SetUp() override {
    CurveTest::SetUp();
    open_device();
  }
  // The window of the frame drawn last: x1, x2, y1, y2.
  std::array<float, 4> frame() {
    const PlotCall* e = rec().last("env");
    EXPECT_NE(e, nullptr);
    return e ? std::array<float, 4>{e->v[0], e->v[1], e->v[2], e->v[3]} : std::array<float, 4>{};
  }
  std::vector<const PlotCall*> lines() { return rec().all("line"); }
  void zoom(float lower, float upper) {
    toolkit::graph(1) = lower;
    toolkit::graph(2) = upper;
    logo(logo_word::zoom) = true;
  }
};

// n lines of an emittance table at z = z0, z0 + dz, ...: column k of line i is f(k, z).
Rows emittance_rows(int n, double z0, double dz, const std::function<double(int, double)>& f) {
  Rows rows;
  for (int i = 0; i < n; ++i) {
    const double z = z0 + dz * i;
    std::vector<core::Item> r = {z};
    for (int k = 1; k < 7; ++k) r.emplace_back(f(k, z));
    rows.push_back(r);
  }
  return rows;
}

// The numbers of the report line `label` ("maximum:") of curve `block` (1 or 2).
std::vector<double> report(const std::string& out, const std::string& label, int block = 1) {
  std::size_t at = 0;
  for (int b = 0; b < block; ++b) {
    at = out.find("     " + label, b == 0 ? 0 : at + 1);
    if (at == std::string::npos) return {};
  }
  const std::string line = out.substr(at, out.find('\n', at) - at);
  std::vector<double> v;
  const std::regex number("[-+]?[0-9]*\\.?[0-9]+(E[-+]?[0-9]+)?");
  for (std::sregex_iterator i(line.begin(), line.end(), number), e; i != e; ++i) v.push_back(std::stod(i->str()));
  return v;
}

// ---------------------------------------------------------------------------------------
// Page 1

TEST_F(Plots, TransverseEmittancesFollowTheShorterTable) {
  write_table(".Xemit", seven, emittance_rows(100, 0.0, 0.01, [](int k, double z) { return k == 5 ? 1.0 + z : 0.5; }));
  write_table(".Yemit", seven, emittance_rows(80, 0.0, 0.01, [](int k, double z) { return k == 5 ? 2.0 - z : 0.5; }));
  ASSERT_TRUE(open());
  const std::string out = test::output_of([] { rms_curves(1, PKT); });
  const auto l = lines();
  ASSERT_EQ(l.size(), 2u);
  ASSERT_EQ(l[0]->x.size(), 80u);
  ASSERT_EQ(l[1]->x.size(), 80u);
  for (std::size_t i = 0; i < 80; ++i) {
    EXPECT_NEAR(l[0]->y[i], 1.0 + 0.01 * i, 1e-4);
    EXPECT_NEAR(l[1]->y[i], 2.0 - 0.01 * i, 1e-4);
  }
  EXPECT_EQ(l[0]->ci, 1);
  EXPECT_EQ(l[1]->ci, 2);
  const auto f = frame();
  EXPECT_FLOAT_EQ(f[0], 0.0f);
  EXPECT_NEAR(f[1], 0.79, 1e-6);
  EXPECT_FLOAT_EQ(f[2], 0.0f);
  EXPECT_NEAR(f[3], 2.4, 1e-5);  // the larger maximum and a fifth
  const PlotCall* lab = rec().last("lab");
  EXPECT_EQ(lab->s, (std::vector<std::string>{"\\fiz m", "\\ge \\gp \\fimrad mm ", "Transverse Emittance"}));
  EXPECT_NE(out.find("1: black (horizontal):"), std::string::npos) << out;
  EXPECT_NE(out.find("2: red (vertical):"), std::string::npos) << out;
  EXPECT_EQ(report(out, "maximum:", 2), (std::vector<double>{2.0, 0.0}));  // of curve 2, at z = 0
  EXPECT_EQ(report(out, "end:", 1), (std::vector<double>{1.79}));
  EXPECT_TRUE(rec().drew_text("t 001  01.01  00:00"));  // the page title

  // On a black-and-white device the second curve is dashed in black.
  rec().clear();
  logo(logo_word::colour) = false;
  test::output_of([] { rms_curves(1, PKT); });
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[1]->ci, 1);
  EXPECT_EQ(lines()[1]->ls, 2);
}

TEST_F(Plots, TheZWindowKeepsThePointsInsideBothBoundsIncluded) {
  write_table(".Zemit", seven, emittance_rows(31, 0.0, 0.1, [](int k, double z) { return k == 3 ? 2.0 * z : 1.0; }));
  ASSERT_TRUE(open());
  zoom(0.5f, 1.5f);
  test::output_of([] { rms_curves(5, PKT); });  // bunch length
  ASSERT_EQ(lines().size(), 1u);
  const PlotCall* l = lines()[0];
  ASSERT_EQ(l->x.size(), 11u);
  EXPECT_FLOAT_EQ(l->x.front(), 0.5f);
  EXPECT_FLOAT_EQ(l->x.back(), 1.5f);
  const auto f = frame();
  EXPECT_FLOAT_EQ(f[0], 0.5f);  // the axis follows the points, not the typed bounds
  EXPECT_FLOAT_EQ(f[1], 1.5f);
  // A window beyond the run: an empty frame.
  rec().clear();
  zoom(5.0f, 6.0f);
  const std::string out = test::output_of([] { rms_curves(5, PKT); });
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(frame(), (std::array<float, 4>{-0.1f, 0.1f, -0.1f, 0.1f}));
  EXPECT_EQ(out.find("beginning:"), std::string::npos);
}

struct RangeCase {
  int row;
  std::vector<double> values;  // the plotted column, one line each
  float ymin, ymax;
};

TEST_F(Plots, OrdinateRangesFollowEachPlotsRule) {
  const std::vector<RangeCase> cases = {
      {10, {1.0, 2.0, 4.0}, 0.0f, 4.8f},       // momentum: from 0 while positive
      {10, {-1.0, 2.0, 4.0}, -1.2f, 4.8f},     // ... else from the minimum less a fifth
      {11, {-5.0, 1.0, 2.0}, -6.0f, 2.4f},     // momentum change
      {13, {-0.5, 0.0, 0.5}, -0.6f, 0.6f},     // Larmor angle
  };
  for (const RangeCase& c : cases) {
    std::string text;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      const double v = c.values[i], z = 0.1 * static_cast<double>(i);
      const double col[7] = {z, 0.0, c.row == 10 ? v : 1.0, c.row == 11 ? v : 0.0, c.row == 13 ? v : 0.0, 0.0, 0.0};
      text += core::list_line(col[0], col[1], col[2], col[3], col[4], col[5], col[6], 0.0, 0.0) + "\n";
    }
    write_text(".ref", text);
    ASSERT_TRUE(open());
    rec().clear();
    test::output_of([&] { rms_curves(c.row, counts.R_PKT); });
    const auto f = frame();
    EXPECT_NEAR(f[2], c.ymin, 1e-6) << c.row;
    EXPECT_NEAR(f[3], c.ymax, 1e-6) << c.row;
  }
}

TEST_F(Plots, ParticleVelocityFromTheMeanEnergyOfElectrons) {
  write_table(".Zemit", seven, {{2.0, 0.0, 0.511, 1.0, 1.0, 1.0, 1.0}, {3.0, 0.0, 4.599, 1.0, 1.0, 1.0, 1.0}});
  ASSERT_TRUE(open());
  test::output_of([] { rms_curves(9, PKT); });
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_NEAR(lines()[0]->y[0], std::sqrt(3.0) / 2.0, 1e-6);    // gamma 2
  EXPECT_NEAR(lines()[0]->y[1], std::sqrt(99.0) / 10.0, 1e-6);  // gamma 10
  EXPECT_NE(rec().last("lab")->s[1].find("electrons"), std::string::npos);

  // A table of one line: its point widens both ranges by a tenth (a single point draws no
  // line).
  write_table(".Zemit", seven, {{2.0, 0.0, 0.511, 1.0, 1.0, 1.0, 1.0}});
  ASSERT_TRUE(open());
  rec().clear();
  test::output_of([] { rms_curves(9, PKT); });
  const auto f = frame();
  EXPECT_FLOAT_EQ(f[0], 1.8f);
  EXPECT_FLOAT_EQ(f[1], 2.2f);
  EXPECT_NEAR(f[2], 0.866f * 0.8f, 1e-4);  // the ordinate from its own rule
  EXPECT_NEAR(f[3], 0.866f * 1.2f, 1e-4);
}

TEST_F(Plots, AnAbsentTableDrawsAnEmptyFrameAndNoReport) {
  ASSERT_FALSE(open());
  for (int row : {1, 4, 10, 12}) {
    rec().clear();
    const std::string out = test::output_of([&] { rms_curves(row, row >= 10 ? counts.R_PKT : PKT); });
    EXPECT_TRUE(lines().empty()) << row;
    EXPECT_EQ(frame(), (std::array<float, 4>{-0.1f, 0.1f, -0.1f, 0.1f})) << row;
    EXPECT_TRUE(out.empty()) << out;
  }
}

TEST_F(Plots, ReferenceTrajectoryInTwoPanels) {
  write_text(".ref",
             " 0.0 0 1 0 0 0.5 -1.0 0 0\n 0.1 0 1 0 0 1.5 -2.0 0 0\n 0.2 0 1 0 0 1.0 -3.0 0 0\n");
  ASSERT_TRUE(open());
  test::output_of([] { rms_curves(12, counts.R_PKT); });
  const auto envs = rec().all("env");
  ASSERT_EQ(envs.size(), 2u);
  EXPECT_NEAR(envs[0]->v[2], 0.4f, 1e-6);   // x: 0.5 less a fifth
  EXPECT_NEAR(envs[0]->v[3], 1.8f, 1e-6);   // 1.5 and a fifth
  EXPECT_NEAR(envs[1]->v[2], -3.6f, 1e-6);  // y
  EXPECT_NEAR(envs[1]->v[3], -0.8f, 1e-6);  // -1 and a fifth of its magnitude
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_EQ(lines()[1]->y, (std::vector<float>{-1.0f, -2.0f, -3.0f}));
}

TEST_F(Plots, TheApertureOutlineHasAWindowOfItsOwn) {
  write_table(".Zemit", seven, emittance_rows(3, 0.0, 0.25, [](int, double z) { return 10.0 + z; }));
  test::write_file("Geometry.dat", "0.0 0.002\n0.25 0.004\n0.5 0.004\n");
  ASSERT_TRUE(open());
  logo(logo_word::outline_shown) = true;
  test::output_of([] { rms_curves(4, PKT); });
  EXPECT_TRUE(logo(logo_word::outline_loaded));
  auto l = lines();
  ASSERT_EQ(l.size(), 2u);  // the curve, then the outline once
  EXPECT_EQ(l[1]->y, (std::vector<float>{0.002f, 0.004f, 0.004f}));
  EXPECT_EQ(l[1]->ls, 2);
  EXPECT_NEAR(l[1]->win[2], -1.05f * 0.004f, 1e-8);
  EXPECT_NEAR(l[1]->win[3], 1.05f * 0.004f, 1e-8);
  // The plot's window comes back after the outline.
  const auto& calls = rec().calls();
  std::size_t k = 0;
  while (k < calls.size() && &calls[k] != l[1]) ++k;
  while (k < calls.size() && calls[k].op != "swin") ++k;
  ASSERT_LT(k, calls.size());
  EXPECT_FLOAT_EQ(calls[k].v[3], l[0]->win[3]);
  // That window has its own scale: an axis on the right edge numbered in mm over the
  // outline's window (+-1.05 times 4 mm), ticks outside the frame, and its label.
  const PlotCall* axis = rec().last("axis");
  ASSERT_NE(axis, nullptr);
  EXPECT_FLOAT_EQ(axis->v[0], l[0]->win[1]);  // x: the right edge of the plot
  EXPECT_FLOAT_EQ(axis->v[2], l[0]->win[1]);
  EXPECT_NEAR(axis->v[1], l[1]->win[2], 1e-9);  // y: the outline's window, bottom to top
  EXPECT_NEAR(axis->v[3], l[1]->win[3], 1e-9);
  EXPECT_NEAR(axis->v[4], -4.2f, 1e-5);        // its values: radius in mm
  EXPECT_NEAR(axis->v[5], 4.2f, 1e-5);
  EXPECT_EQ(axis->v[8], 0.0f);  // no tick into the plot
  EXPECT_GT(axis->v[9], 0.0f);
  const PlotCall* label = rec().last("mtxt");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->s, (std::vector<std::string>{"R", "aperture radius  mm (dashed)"}));
  EXPECT_GT(label->v[0], axis->v[11]);  // beyond the numbers

  // Loaded once: the file is not read again; the correlated energy spread mirrors it.
  std::filesystem::remove("Geometry.dat");
  rec().clear();
  test::output_of([] { rms_curves(7, PKT); });
  l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[2]->y, (std::vector<float>{-0.002f, -0.004f, -0.004f}));
}

// ---------------------------------------------------------------------------------------
// Probe particles

// A .track line as the tracking program writes it.
std::vector<core::Item> probe(int number, double z, double x, double y, double f6 = 0, double f7 = 0, double f8 = 0) {
  return {number, 3, z, x, y, f6, f7, f8};
}

TEST_F(Plots, ProbeParticlesAreSegmentsBetweenTheirOwnPoints) {
  Rows rows;
  for (int step = 0; step < 3; ++step) {
    const double z = 0.1 * step;
    for (int p : {1, 2, 15, 30, 75})
      rows.push_back(probe(p, z, p * 0.1 + step, -step * 1.0, 1.0 + step, 2.0 * step, 0.0));
    rows.push_back(probe(0, z, 50.0, 50.0));     // numbers outside 1 .. 100 are no probes
    rows.push_back(probe(-1, z, 60.0, 60.0));
    rows.push_back(probe(101, z, 70.0, 70.0));
  }
  rows.push_back(probe(9, 0.05, 1.0, 1.0));      // a single point draws nothing
  write_table(".track", "(2I5,1P,6E12.4)", rows);
  ASSERT_TRUE(open());
  probe_tracks(14);

  // Five probes of three points: two segments each, in both panels.
  const auto moves = rec().all("move");
  const auto draws = rec().all("draw");
  ASSERT_EQ(moves.size(), 20u);
  ASSERT_EQ(draws.size(), 20u);
  for (const PlotCall* d : draws) EXPECT_LT(std::fabs(d->v[1]), 40.0f);  // nothing of the non-probes
  // Colours: probes 1 and 2 in colours 1 and 2; probe 15 in 15 with line style 2, probe 30
  // style 3, probe 75 style 1 (styles stay until the next fifteenth probe).
  auto style_of = [&](float x_end) {
    for (const PlotCall* d : draws)
      if (std::fabs(d->v[1] - x_end) < 1e-4f) return std::array<int, 2>{d->ci, d->ls};
    return std::array<int, 2>{-1, -1};
  };
  EXPECT_EQ(style_of(0.1f + 1.0f), (std::array<int, 2>{1, 1}));
  EXPECT_EQ(style_of(0.2f + 1.0f), (std::array<int, 2>{2, 1}));
  EXPECT_EQ(style_of(1.5f + 1.0f), (std::array<int, 2>{15, 2}));
  EXPECT_EQ(style_of(3.0f + 1.0f), (std::array<int, 2>{15, 3}));
  EXPECT_EQ(style_of(7.5f + 1.0f), (std::array<int, 2>{15, 1}));
  // The ranges: x from 0.1 to 9.5 mm widened by a fifth at each end; z as the lines give it.
  const auto envs = rec().all("env");
  ASSERT_EQ(envs.size(), 2u);
  EXPECT_NEAR(envs[0]->v[2], 0.08f, 1e-6);
  EXPECT_NEAR(envs[0]->v[3], 9.5f * 1.2f, 1e-5);
  EXPECT_NEAR(envs[0]->v[1], 0.2f, 1e-6);
  EXPECT_EQ(rec().last("lab")->s[1], "\\fiy mm");
}

TEST_F(Plots, SpaceChargeFieldsOfTheRingGridOrOfTheThreeDimensionalSolver) {
  for (bool three_d : {false, true}) {
    Rows rows;
    for (int step = 0; step < 4; ++step)
      rows.push_back(probe(1, 0.1 * step, 0, 0, 100.0 * step, -50.0 * step, three_d ? 10.0 * step : 0.0));
    write_table(".track", "(2I5,1P,6E12.4)", rows);
    ASSERT_TRUE(open());
    rec().clear();
    probe_tracks(16);
    const auto labs = rec().all("lab");
    ASSERT_EQ(labs.size(), 2u);
    EXPECT_EQ(labs[0]->s[1], three_d ? "\\fiEx V/m" : "\\fiEz V/m");
    EXPECT_EQ(labs[1]->s[1], three_d ? "\\fiEy V/m" : "\\fiEr V/m");
    const auto draws = rec().all("draw");
    ASSERT_EQ(draws.size(), 6u);
    EXPECT_FLOAT_EQ(draws[4]->v[1], three_d ? -150.0f : 300.0f);  // upper panel, last segment
    EXPECT_FLOAT_EQ(draws[5]->v[1], three_d ? 30.0f : -150.0f);   // lower panel
  }
  // No accepted line: nothing at all, not even a title.
  write_table(".track", "(2I5,1P,6E12.4)", {probe(200, 0.1, 1, 1)});
  ASSERT_TRUE(open());
  rec().clear();
  probe_tracks(14);
  EXPECT_TRUE(rec().calls().empty());
}

// ---------------------------------------------------------------------------------------
// Page 2

TEST_F(Plots, LossBarsAndTheirReport) {
  write_table(".LandF", "(1P,6E12.4)",
              {{0.0, 100.0, 1.0, 0.0, 0.0, 0.0}, {0.5, 95.0, 0.95, 5.0, 1e-3, -2e-3},
               {0.5, 88.0, 0.88, 7.0, 1e-3, -2e-3}, {1.5, 84.0, 0.84, 4.0, 2e-3, 4e-3}});
  ASSERT_TRUE(open());
  const std::string out = test::output_of([] { loss_bars(5, PKT); });
  // Two bars, each filled and then outlined.
  const auto rects = rec().all("rect");
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_EQ(rects[0]->v, (std::vector<float>{0.0f, 0.5f, 10.0f, 0.0f}));
  EXPECT_EQ(rects[1]->v, (std::vector<float>{0.5f, 1.5f, 4.0f, 0.0f}));
  EXPECT_EQ(rects[0]->ci, 2);
  EXPECT_EQ(rects[2]->fs, 2);
  EXPECT_EQ(report(out, "beginning:"), (std::vector<double>{0.0}));
  EXPECT_EQ(report(out, "end:"), (std::vector<double>{1.5}));
  EXPECT_EQ(report(out, "minimum:"), (std::vector<double>{4.0, 0.5}));
  EXPECT_EQ(report(out, "maximum:"), (std::vector<double>{10.0, 0.0}));
  EXPECT_EQ(report(out, "average:"), (std::vector<double>{6.0}));  // (10 + 4 + 4)/3: the last bar twice
  EXPECT_EQ(frame(), (std::array<float, 4>{0.0f, 1.5f, 0.0f, 12.0f}));

  // Beam loading may be negative: the ordinate reaches a fifth below the lowest bar.
  rec().clear();
  test::output_of([] { loss_bars(7, PKT); });
  EXPECT_FLOAT_EQ(rec().all("rect")[0]->v[2], -2e-3f / 0.5f);
  EXPECT_NEAR(frame()[2], -0.004f * 1.2f, 1e-8);
  // In black and white the bars are hatched.
  rec().clear();
  logo(logo_word::colour) = false;
  test::output_of([] { loss_bars(6, PKT); });
  EXPECT_EQ(rec().all("rect")[0]->fs, 3);
  EXPECT_EQ(rec().all("rect")[0]->ci, 1);
}

TEST_F(Plots, LossBarsInTheZWindow) {
  Rows rows;
  for (int i = 0; i <= 10; ++i) rows.push_back({0.1 * i, 10.0, 1.0, 1.0 * i, 0.0, 0.0});
  write_table(".LandF", "(1P,6E12.4)", rows);
  ASSERT_TRUE(open());
  zoom(0.3f, 0.6f);
  test::output_of([] { loss_bars(5, PKT); });
  const auto rects = rec().all("rect");
  ASSERT_EQ(rects.size(), 6u);  // 0.3-0.4, 0.4-0.5, 0.5-0.6
  EXPECT_NEAR(rects[0]->v[0], 0.3f, 1e-6);
  EXPECT_NEAR(rects[2]->v[1], 0.6f, 1e-6);
  EXPECT_NEAR(rects[0]->v[2], 40.0f, 1e-3);  // 4 lost over 0.1 m
}

TEST_F(Plots, ScalingRecordOfTheSpaceChargeField) {
  write_table(".tcheck", "(1P,7E14.6,I10)",
              {{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0},  // no scaling record
               {0.1, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0},
               {0.2, 4.0, 0.9, 0.8, 1.1, 0.95, 1.05, 2},
               {0.3, 10.0, 0.8, 0.7, 1.2, 0.9, 1.1, 5}});
  ASSERT_TRUE(open());
  test::output_of([] { scaling_plots(9, counts.T_PKT); });
  const auto l = lines();
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0]->x, (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_NEAR(l[3]->y[2], 0.9f, 1e-6);
  EXPECT_NEAR(frame()[2], 0.7f * 0.95f, 1e-6);
  EXPECT_NEAR(frame()[3], 1.2f * 1.05f, 1e-6);
  EXPECT_TRUE(rec().drew_text("(\\gg/\\gg\\d0\\u)\\unr(\\gg)"));

  rec().clear();
  scaling_plots(11, counts.T_PKT);
  const PlotCall* pt = rec().last("pt");
  ASSERT_NE(pt, nullptr);
  // The mean step since the line before: (4 - 1)/(2 + 1) and (10 - 4)/(5 + 1) ns.
  EXPECT_EQ(pt->x, (std::vector<float>{0.2f, 0.3f}));
  EXPECT_NEAR(pt->y[0], 1.0f, 1e-6);
  EXPECT_NEAR(pt->y[1], 1.0f, 1e-6);
  EXPECT_EQ(pt->v[0], 5.0f);
  EXPECT_EQ(pt->ci, 4);
}

TEST_F(Plots, OpticalFunctionsFromTheEmittanceTables) {
  // sigma_x = 1 mm, eps_x = 1, sigma_y = 2 mm, eps_y = 0.5 at gamma 10 (4.599 MeV):
  // beta_x = 9.95 m, beta_y = 8 beta*gamma; <x x'>/sigma_x = -0.1 mrad.
  auto plane = [](double sigma, double emit) {
    return emittance_rows(3, 0.0, 1.0, [=](int k, double) { return k == 3 ? sigma : k == 5 ? emit : k == 6 ? -0.1 : 0.0; });
  };
  write_table(".Xemit", seven, plane(1.0, 1.0));
  write_table(".Yemit", seven, plane(2.0, 0.5));
  write_table(".Zemit", seven, emittance_rows(3, 0.0, 1.0, [](int k, double) { return k == 2 ? 4.599 : 1.0; }));
  ASSERT_TRUE(open());
  const float bg = electron_beta_gamma(4.599f);
  test::output_of([] { optics_plots(12, PKT); });
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_NEAR(lines()[0]->y[1], bg, 1e-4);
  EXPECT_NEAR(lines()[1]->y[1], 8.0f * bg, 1e-3);
  EXPECT_TRUE(rec().drew_text("  \\gb\\dx"));

  rec().clear();
  test::output_of([] { optics_plots(14, PKT); });  // phase advance in degrees
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_NEAR(lines()[0]->y[2], 2.0 / bg * 180.0 / M_PI, 1e-3);
  EXPECT_FLOAT_EQ(frame()[2], 0.0f);

  rec().clear();
  test::output_of([] { optics_plots(13, PKT); });  // alpha = -beta <x x'>/sigma > 0
  EXPECT_NEAR(lines()[0]->y[0], 0.1f * bg, 1e-4);

  rec().clear();
  test::output_of([] { optics_plots(15, PKT); });  // coherence length
  EXPECT_NEAR(lines()[0]->y[0], 0.38f, 1e-6);
  EXPECT_NEAR(lines()[1]->y[0], 0.38f * 4.0f, 1e-5);

  // With fits requested the fit menu is shown, no report is printed and the straight lines
  // fitted to the two curves are drawn dashed, in black and red.
  logo(logo_word::fit_mode) = true;
  rec().clear();
  toolkit::ScriptedClicks straight_line({{toolkit::left_button_x, toolkit::fit_menu_row_y(3), 'A'}});
  const std::string out = test::output_of([] { optics_plots(12, PKT); });
  EXPECT_EQ(out.find("beginning:"), std::string::npos) << out;
  EXPECT_TRUE(rec().drew_text("\\fiFIT MENU"));
  ASSERT_EQ(lines().size(), 4u);
  EXPECT_EQ(lines()[2]->ls, 2);
  EXPECT_EQ(lines()[3]->ci, 2);
  EXPECT_NEAR(lines()[2]->y.front(), bg, 1e-3);  // constant beta: a flat line
  EXPECT_NEAR(lines()[2]->y.back(), bg, 1e-3);
}

// ---------------------------------------------------------------------------------------
// Page 4 and 5

TEST_F(Plots, EmittanceVariantsDrawTheirColumnsWithLegends) {
  write_table(".Xemit", seven, emittance_rows(2, 0.0, 1.0, [](int k, double) { return k == 5 ? 3.0 : 1.0; }));
  write_table(".Yemit", seven, emittance_rows(2, 0.0, 1.0, [](int k, double) { return k == 5 ? 4.0 : 1.0; }));
  write_table(".Zemit", seven, emittance_rows(2, 0.0, 1.0, [](int k, double) { return k == 5 ? 7.0 : 1.0; }));
  write_table(".Xemit2", seven, emittance_rows(2, 0.0, 1.0, [](int k, double) { return std::vector<double>{0, -1e-6, 2e-6, 2.5, 3e-6, -4e-6, 2.0}[k]; }));
  write_table(".Yemit2", seven, emittance_rows(2, 0.0, 1.0, [](int k, double) { return std::vector<double>{0, 1e-6, 1e-6, 3.5, 1e-6, 1e-6, 3.0}[k]; }));
  write_table(".C99emit", "(1P,13E12.4)",
              {{0.5, 1., 2., 3., 4., 5., 6., 7., 8., 9., 10., 11., 12.}, {0.6, 1., 2., 3., 4., 5., 6., 7., 8., 9., 10., 11., 12.}});
  ASSERT_TRUE(open());

  emittance_variants(3, PKT);  // emittance minus the reduced emittances
  auto l = lines();
  ASSERT_EQ(l.size(), 4u);
  EXPECT_NEAR(l[0]->y[0], 0.5f, 1e-5);
  EXPECT_NEAR(l[1]->y[0], 0.5f, 1e-5);
  EXPECT_NEAR(l[2]->y[0], 1.0f, 1e-5);
  EXPECT_NEAR(l[3]->y[0], 1.0f, 1e-5);

  rec().clear();
  emittance_variants(4, PKT);  // |contributions| x 1e6 and their sum
  l = lines();
  ASSERT_EQ(l.size(), 5u);
  EXPECT_NEAR(l[0]->y[1], 1.0f, 1e-5);
  EXPECT_NEAR(l[1]->y[1], 2.0f, 1e-5);
  EXPECT_NEAR(l[2]->y[1], 3.0f, 1e-5);
  EXPECT_NEAR(l[3]->y[1], 4.0f, 1e-5);
  EXPECT_NEAR(l[4]->y[1], 10.0f, 1e-5);
  EXPECT_NEAR(frame()[3], 12.0f, 1e-5);
  EXPECT_TRUE(rec().drew_text("|\\fiK\\ux\\d\\d2,Z\\u|"));

  rec().clear();
  emittance_variants(10, PKT);  // vertical core emittances of the 99 % table
  l = lines();
  ASSERT_EQ(l.size(), 4u);
  EXPECT_FLOAT_EQ(l[0]->y[0], 5.0f);
  EXPECT_FLOAT_EQ(l[3]->y[0], 8.0f);
  EXPECT_FLOAT_EQ(frame()[3], 6.0f);  // the 100 % curve sets the range
  EXPECT_TRUE(rec().drew_text(" \\fi 99.99%"));
}

TEST_F(Plots, PartOfTheBeamAndItsCharge) {
  write_table(".Xemit", seven, emittance_rows(3, 0.0, 1.0, [](int, double) { return 1.0; }));
  write_table(".Yemit", seven, emittance_rows(3, 0.0, 1.0, [](int, double) { return 1.0; }));
  write_table(".Cr_emit", "(1P,8E12.4)",
              {{0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 0.3, 0.1}, {1.0, 0.0, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0},
               {2.0, 0.0, 1.0, 1.0, 1.0, 1.0, 0.6, 0.2}});
  ASSERT_TRUE(open());
  part_of_beam(14, PKT);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0]->y, (std::vector<float>{25.0f, 25.0f}));  // the line without charge is left out
  EXPECT_EQ(lines()[0]->x, (std::vector<float>{0.0f, 2.0f}));
  EXPECT_EQ(rec().last("lab")->s[2], "Charge of cross over particles");
  std::filesystem::rename("t.Cr_emit.001", "t.Sub_emit.001");
  ASSERT_TRUE(open());
  rec().clear();
  part_of_beam(14, PKT);
  EXPECT_EQ(lines()[0]->y, (std::vector<float>{75.0f, 75.0f}));
  EXPECT_EQ(rec().last("lab")->s[2], "Charge of sub-ensemble");
}

TEST_F(Plots, EmissionAgainstTime) {
  Rows rows;
  for (int i = 0; i < 5; ++i) {
    const double t = 0.01 * i;
    rows.push_back({0.001 * i, t, 1e6 * i, -2e6, 0.1 * i, -0.002, 0.003, true});
  }
  write_table(".Cathode", "(1P,7E12.4,L3)", rows);
  ASSERT_TRUE(open());
  test::output_of([] { cathode_plots(15, counts.C_PKT); });
  auto l = lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_FLOAT_EQ(l[1]->y[0], 2e6f);  // the second field with its sign turned
  EXPECT_EQ(l[1]->ci, 2);
  EXPECT_NEAR(frame()[3], 4e6f * 1.2f, 1.0f);  // the first curve alone sets the range
  EXPECT_EQ(rec().last("lab")->s[0], "\\fit ns");

  // The time window (lower bound in word 8, upper in word 7); the z window does not apply.
  toolkit::graph(8) = 0.01f;
  toolkit::graph(7) = 0.03f;
  logo(8) = true;
  zoom(5.0f, 6.0f);
  rec().clear();
  test::output_of([] { cathode_plots(17, counts.C_PKT); });
  l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0]->x.size(), 3u);
  EXPECT_NEAR(l[1]->y[0], 0.001f - 0.002f, 1e-7);  // tail
  EXPECT_NEAR(l[2]->y[0], 0.001f + 0.003f, 1e-7);  // head
  EXPECT_TRUE(rec().drew_text(" head"));
}

TEST_F(Plots, CouplingOfThePlanesFromTheSecondMoments) {
  // Two lines: an uncoupled block (S11 = S33 = 4e-6, S22 = S44 = 1e-6) and a coupled one.
  auto line = [](double z, double s13, double s24) {
    std::vector<double> v(23, 0.0);
    v[0] = z;
    v[1] = 5.0;
    v[2] = 4e-6;    // S11
    v[4] = s13;     // S13
    v[8] = 1e-6;    // S22
    v[10] = s24;    // S24
    v[13] = 4e-6;   // S33
    v[17] = 1e-6;   // S44
    v[22] = 1.0;    // S66
    std::string s;
    for (double x : v) s += " " + core::fmt_e(x, 17, 9, 1);
    return s + "\n";
  };
  write_text(".Sigma", line(0.0, 0.0, 0.0) + line(1.0, 1e-6, 0.5e-6));
  open();  // the sigma table alone is no run to show, but it is open
  ASSERT_TRUE(toolkit::fexist(has::sigma));
  test::output_of([] { coupling_plots(1, PKT); });
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_NEAR(lines()[0]->y[0], 4.0f, 1e-4);
  EXPECT_FLOAT_EQ(frame()[2], 0.0f);
  rec().clear();
  test::output_of([] { coupling_plots(2, PKT); });
  EXPECT_NEAR(lines()[0]->y[1], std::sqrt(0.5e-12) * 1e6, 1e-4);
  rec().clear();
  const std::string out = test::output_of([] { coupling_plots(3, PKT); });
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_NEAR(lines()[1]->y[1], 0.5f * (1e-6f - 0.5e-6f), 1e-12);  // K = (S13 - S24)/2
  EXPECT_NE(out.find("2: red (vertical):"), std::string::npos);
  rec().clear();
  test::output_of([] { coupling_plots(4, PKT); });
  EXPECT_NEAR(lines()[0]->y[0], 1e-5f, 1e-11);
}

// ---------------------------------------------------------------------------------------
// Scans

Rows phase_scan_block(int points, double energy_gain) {
  Rows rows;
  for (int k = 0; k < points; ++k) {
    const double phase = -180.0 + k;
    rows.push_back({phase, 5.0 + energy_gain * std::cos(phase * M_PI / 180.0), 1.0, 1.0});
  }
  return rows;
}

TEST_F(Plots, PhaseScansOneCurvePerCavity) {
  Rows rows;
  for (int c = 1; c <= 3; ++c) {
    Rows b = phase_scan_block(c == 3 ? 100 : 360, c);  // the last block ends early
    rows.insert(rows.end(), b.begin(), b.end());
  }
  write_table(".PScan", "(1P,4E12.4)", rows);
  ASSERT_TRUE(open());
  phase_scan(1, 500, 360);
  auto l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0]->x.size(), 360u);
  EXPECT_EQ(l[1]->x.size(), 360u);  // each curve keeps its own length
  EXPECT_EQ(l[2]->x.size(), 100u);
  EXPECT_EQ(l[1]->ci, 2);
  EXPECT_TRUE(rec().drew_text("Scan No.01"));
  EXPECT_TRUE(rec().drew_text("Scan No.03"));

  // dE/dphase within each block: the first line of a block has no previous energy and
  // gives 0, not a step from the last line of the cavity before.
  rec().clear();
  phase_scan(2, 500, 360);
  l = lines();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[1]->x.size(), 360u);
  EXPECT_EQ(l[2]->x.size(), 100u);
  EXPECT_FLOAT_EQ(l[1]->x[0], -180.0f);
  EXPECT_EQ(l[1]->y[0], 0.0f);
  EXPECT_EQ(l[2]->y[0], 0.0f);
  // d/dphi (2 cos phi) at phi = 90 deg is -2 pi/180 MeV/deg.
  EXPECT_NEAR(l[1]->y[270], -2.0 * M_PI / 180.0, 2e-4);

  // One cavity: no legend.
  write_table(".PScan", "(1P,4E12.4)", phase_scan_block(360, 1.0));
  ASSERT_TRUE(open());
  rec().clear();
  phase_scan(3, 500, 360);
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_FALSE(rec().drew_text("Scan No.01"));
}

// Trials in which the reference particle did not get through hold the energy 0: the line
// after one gives 0 instead of a step from nothing; a repeated phase gives no point.
TEST_F(Plots, EnergyChangePerDegreeAroundFailedTrialsAndRepeatedPhases) {
  write_table(".PScan", "(1P,4E12.4)",
              {{10.0, 4.0, 1.0, 1.0}, {11.0, 6.0, 1.0, 1.0}, {12.0, 0.0, 1.0, 1.0}, {13.0, 7.0, 1.0, 1.0},
               {14.0, 8.0, 1.0, 1.0}, {14.0, 9.0, 1.0, 1.0}, {16.0, 13.0, 1.0, 1.0}});
  ASSERT_TRUE(open());
  phase_scan(2, 500, 360);
  const auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  const std::vector<float> phase = {10, 11, 12, 13, 14, 16}, change = {0, 2, -6, 0, 1, 2};
  EXPECT_EQ(l[0]->x, phase);
  ASSERT_EQ(l[0]->y.size(), change.size());
  for (std::size_t k = 0; k < change.size(); ++k) EXPECT_FLOAT_EQ(l[0]->y[k], change[k]) << "point " << k;
}

TEST_F(Plots, ParameterScanSortedByTheScannedValueWithItsLabels) {
  Rows rows;
  for (int i = 4; i >= 0; --i) {  // written in decreasing order
    std::vector<core::Item> r = {0.1 * i, 1.2};
    for (int k = 1; k <= 10; ++k) r.emplace_back(k * 1.0 + i * i);
    rows.push_back(r);
  }
  write_table(".Scan", "(1P,12E17.8)", rows);
  std::string labels;
  for (int k = 1; k <= 11; ++k)
    labels += std::string("\\fiMAXB(1)\n") + "\\fiFOM " + std::to_string(k) + "\n" +
              "\\fiFOM " + std::to_string(k) + " vs. MAXB(1)\n";
  write_text(".lab", labels);
  ASSERT_TRUE(open());
  const std::string out = test::output_of([] { scan_curve(3, counts.S_PKT); });
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0]->x, (std::vector<float>{0.0f, 0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(lines()[0]->y, (std::vector<float>{3.0f, 4.0f, 7.0f, 12.0f, 19.0f}));
  EXPECT_EQ(rec().last("pt")->v[0], 5.0f);
  EXPECT_EQ(rec().last("lab")->s, (std::vector<std::string>{"\\fiMAXB(1)", "\\fiFOM 3", "\\fiFOM 3 vs. MAXB(1)"}));
  EXPECT_FALSE(toolkit::fexist(has::lab));  // the labels are read once
  EXPECT_NEAR(frame()[3], 19.0f + 1.6f, 1e-5);
  EXPECT_NEAR(frame()[2], 3.0f - 0.1f * 17.6f, 1e-5);
  EXPECT_EQ(report(out, "beginning:"), (std::vector<double>{3.0}));  // of the sorted curve
  EXPECT_EQ(report(out, "maximum:"), (std::vector<double>{19.0, 0.4}));

  // The scanned-value window (lower bound in word 6, upper in word 5).
  toolkit::graph(6) = 0.1f;
  toolkit::graph(5) = 0.3f;
  logo(7) = true;
  rec().clear();
  test::output_of([] { scan_curve(11, counts.S_PKT); });
  EXPECT_EQ(lines()[0]->x.size(), 3u);
  EXPECT_EQ(lines()[0]->y, (std::vector<float>{1.2f, 1.2f, 1.2f}));
}

struct BrokenLabels {
  int choice;  // a scan plot (1 to 11) or a histogram (31 to 41)
  int word;    // fexist word of its label file
  int entry;   // labels entry of its first label file entry
  std::string first_ordinate;
};

TEST_F(Plots, AnUnreadableLabelLineLeavesThePlotUndrawn) {
  Rows scan, errors;
  for (int i = 0; i < 4; ++i) {
    std::vector<core::Item> s = {0.1 * i, 1.2}, e = {i + 1.0, 1.2};
    for (int k = 1; k <= 10; ++k) {
      s.emplace_back(1.0 * k + i);
      e.emplace_back(1.0 * k + i);
    }
    scan.push_back(s);
    errors.push_back(e);
  }
  write_table(".Scan", "(1P,12E17.8)", scan);
  write_table(".Error", "(1P,12E14.6)", errors);
  // The first entry reads; the title of the second is longer than a line may be.
  const std::string broken = "\\fiA\n\\fiB\n\\fiB vs. A\n\\fiA\n\\fiC\n" + std::string(5000, 'x') + "\n\\fiA\n";
  write_text(".lab", broken);
  write_text(".lab-E", broken);
  ASSERT_TRUE(open());
  const std::vector<BrokenLabels> cases = {{1, has::lab, 1, "\\fiB"}, {31, has::lab_e, 41, "\\fioccurence"}};
  for (const BrokenLabels& c : cases) {
    const auto draw = [&c] {
      if (c.choice < 31) scan_curve(c.choice, counts.S_PKT);
      else error_histogram(c.choice, counts.E_PKT, 4);
    };
    rec().clear();
    const std::string out = test::output_of(draw);
    EXPECT_NE(out.find("\n          Error reading labels\n"), std::string::npos) << out;
    EXPECT_EQ(rec().count("env"), 0) << c.choice;  // nothing drawn
    EXPECT_EQ(toolkit::labels(c.entry).ordinate, c.first_ordinate);  // the entry read before stays
    EXPECT_FALSE(toolkit::fexist(c.word));
    // The next drawing reads its table from the first line again: all four lines.
    rec().clear();
    test::output_of(draw);
    if (c.choice < 31) {
      ASSERT_EQ(lines().size(), 1u);
      EXPECT_EQ(lines()[0]->x.size(), 4u);
    } else {
      const auto rects = rec().all("rect");
      float runs = 0.0f;
      for (std::size_t i = 0; i < rects.size() / 2; ++i) runs += rects[i]->v[3];
      EXPECT_FLOAT_EQ(runs, 4.0f);
    }
  }
}

TEST_F(Plots, ErrorStudyHistograms) {
  Rows rows;
  for (int i = 0; i < 100; ++i) {
    std::vector<core::Item> r = {i + 1.0, 1.2};
    r.emplace_back(0.05 + 0.1 * (i % 10));  // FOM 1: ten values, ten runs each
    r.emplace_back(2.5);                     // FOM 2: the same in every run
    for (int k = 3; k <= 10; ++k) r.emplace_back(0.0);
    rows.push_back(r);
  }
  write_table(".Error", "(1P,12E14.6)", rows);
  write_text(".lab-E", "\\fiMAXB(1)\n\\fispot size mm\n\\fispot size vs. MAXB(1)\n");
  ASSERT_TRUE(open());
  std::string out = test::output_of([] { error_histogram(31, counts.E_PKT, 10); });
  auto rects = rec().all("rect");
  ASSERT_EQ(rects.size(), 20u);  // ten bins, outlined and hatched
  for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(rects[static_cast<std::size_t>(i)]->v[3], 10.0f) << i;
  EXPECT_NEAR(frame()[3], 11.0f, 1e-5);
  EXPECT_NE(out.find("number of runs:    100"), std::string::npos) << out;
  EXPECT_NE(out.find("average value:    5.0000E-01"), std::string::npos) << out;
  EXPECT_EQ(rec().last("lab")->s, (std::vector<std::string>{"\\fispot size mm", "\\fioccurence", "\\fispot size "}));

  // All runs alike: one bin, ten bin widths of room on each side, rms 0.
  rec().clear();
  out = test::output_of([] { error_histogram(32, counts.E_PKT, 10); });
  rects = rec().all("rect");
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_FLOAT_EQ(rects[0]->v[3], 100.0f);
  const float width = rects[0]->v[1] - rects[0]->v[0];
  EXPECT_NEAR(frame()[0], rects[0]->v[0] - 10.0f * width, 1e-5);
  EXPECT_NE(out.find("rms value:        0.0000E+00"), std::string::npos) << out;

  // The largest value falls into the last bin; a bin count beyond the room is held to it.
  rec().clear();
  test::output_of([] { error_histogram(31, counts.E_PKT, 100000); });
  rects = rec().all("rect");
  ASSERT_EQ(rects.size(), 2u * max_bins);
  float total = 0.0f;
  for (int i = 0; i < max_bins; ++i) total += rects[static_cast<std::size_t>(i)]->v[3];
  EXPECT_FLOAT_EQ(total, 100.0f);
  EXPECT_FLOAT_EQ(rects[static_cast<std::size_t>(max_bins - 1)]->v[3], 10.0f);
}

// Figures of merit near the largest single-precision number: average and rms are summed in
// double precision, the printout holds the runs' own values and no infinity.
TEST_F(Plots, ErrorStudyStatisticsOfValuesNearTheLargestFloat) {
  Rows rows;
  for (int i = 0; i < 4; ++i) {
    std::vector<core::Item> r = {i + 1.0, 1.2, i < 2 ? 3.0e38 : 1.0e38};
    for (int k = 2; k <= 10; ++k) r.emplace_back(0.0);
    rows.push_back(r);
  }
  write_table(".Error", "(1P,12E14.6)", rows);
  write_text(".lab-E", "\\fiMAXB(1)\n\\fispot size mm\n\\fispot size vs. MAXB(1)\n");
  ASSERT_TRUE(open());
  const std::string out = test::output_of([] { error_histogram(31, counts.E_PKT, 10); });
  EXPECT_NE(out.find("average value:    2.0000E+38"), std::string::npos) << out;
  EXPECT_NE(out.find("rms value:        1.0000E+38"), std::string::npos) << out;
  EXPECT_EQ(out.find("Inf"), std::string::npos) << out;
}

// Figures of merit spanning the single-precision range, each finite (-3e38 to 3e38, and
// the largest and lowest single-precision numbers themselves, written with the digits
// that name them): the grid is 6e38 or more across, beyond single precision, and is taken
// in double precision; the top of the grid lies just above the largest value, beyond the
// largest float when that value is it.  For 10, 2 and 1 bins no mismatch of the grid is
// reported, every bar and the frame are finite, the bars tile the range of the runs, and
// each bar counts the runs between its own edges.
TEST_F(Plots, ErrorStudyHistogramOfValuesSpanningTheSinglePrecisionRange) {
  const double largest = std::numeric_limits<float>::max();
  const struct {
    const char* what;
    const char* layout;
    std::vector<double> values;
  } sets[] = {
      {"-3e38 to 3e38", "(1P,12E14.6)", {-3.0e38, -2.9e38, -0.9e38, 0.3e38, 0.5e38, 2.0e38, 3.0e38, 3.0e38}},
      {"the largest floats", "(1P,12E17.9)", {-largest, -2.9e38, 0.3e38, 2.0e38, largest, largest}},
  };
  for (const auto& set : sets) {
    SCOPED_TRACE(set.what);
    const std::vector<double>& values = set.values;
    Rows rows;
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::vector<core::Item> r = {i + 1.0, 1.2, values[i]};
      for (int k = 2; k <= 10; ++k) r.emplace_back(0.0);
      rows.push_back(r);
    }
    write_table(".Error", set.layout, rows);
    ASSERT_TRUE(open());
    for (const int nbins : {10, 2, 1}) {
      SCOPED_TRACE(std::to_string(nbins) + " bins");
      rec().clear();
      const std::string out = test::output_of([&] { error_histogram(31, counts.E_PKT, nbins); });
      EXPECT_EQ(out.find("Mismatch"), std::string::npos) << out;
      EXPECT_EQ(out.find("Inf"), std::string::npos) << out;
      EXPECT_EQ(out.find("NaN"), std::string::npos) << out;
      const auto rects = rec().all("rect");
      ASSERT_EQ(rects.size(), 2u * nbins);  // outlined and hatched
      const std::array<float, 4> f = frame();
      for (const float v : f) EXPECT_TRUE(std::isfinite(v)) << v;
      EXPECT_FLOAT_EQ(rects[0]->v[0], static_cast<float>(values.front()));
      EXPECT_FLOAT_EQ(rects[static_cast<std::size_t>(nbins - 1)]->v[1], static_cast<float>(values.back()));
      EXPECT_LE(f[0], rects[0]->v[0]);
      EXPECT_GE(f[1], rects[static_cast<std::size_t>(nbins - 1)]->v[1]);
      int runs = 0;
      for (int i = 0; i < nbins; ++i) {
        const PlotCall& b = *rects[static_cast<std::size_t>(i)];
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(b.v[k])) << "bin " << i + 1;
        EXPECT_LT(b.v[0], b.v[1]) << "bin " << i + 1;
        if (i > 0) EXPECT_EQ(b.v[0], rects[static_cast<std::size_t>(i - 1)]->v[1]) << "bin " << i + 1;
        const bool last = i == nbins - 1;
        int between = 0;
        for (const double v : values) {
          const float x = static_cast<float>(v);
          between += x >= b.v[0] && (x < b.v[1] || (last && x <= b.v[1])) ? 1 : 0;
        }
        EXPECT_EQ(b.v[3], static_cast<float>(between)) << "bin " << i + 1;
        runs += between;
      }
      EXPECT_EQ(runs, static_cast<int>(values.size()));
    }
  }
}

TEST_F(Plots, TheBinCountIsAskedAgainUntilItFits) {
  toolkit::TerminalAnswers answers("0\n4000\nmany\n20\n");
  const std::string out = test::output_of([] { ask_bin_count(); });
  EXPECT_EQ(toolkit::graph.nbin, 20);
  EXPECT_NE(out.find("     Current number of bins:   10"), std::string::npos) << out;
  EXPECT_EQ(answers.lines_left(), 0u);
  toolkit::TerminalAnswers none("");
  EXPECT_TRUE(test::run([] { ask_bin_count(); }).stopped);  // the end of the input ends the program
}

}  // namespace
}  // namespace kvora::curveview
