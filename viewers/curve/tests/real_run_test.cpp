// The plots of the tables that kvora writes today: for runs of the photo-injector example
// (with probes, losses and every emittance table), a phase scan, a parameter scan and an
// error study, every menu item draws its table's columns in the units of its axes.  The
// expected curves come from the table files read on their own (blank-separated numbers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "viewers/curve/pages.hpp"
#include "viewers/curve/plots.hpp"
#include "viewers/curve/tables.hpp"
#include "viewers/curve/tests/curve_test_support.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::curveview {
namespace {

namespace pg = toolkit::pg;
using Table = std::vector<std::vector<double>>;
using Column = std::vector<float>;

// One expected polyline. Both columns need the same length, because expect_curves walks y with the
// indices of x.
struct Curve {
  Column x, y;
};

// Narrows to float because the recorded plot calls are compared in single precision. A row that is
// too short makes at() throw, so the test fails instead of reading past the row.
Column column(const Table& t, std::size_t c) {
  Column v;
  for (const auto& r : t) v.push_back(static_cast<float>(r.at(c)));
  return v;
}

// Fixture for one run at a time: use() selects and opens the run, table() reads its files on their
// own, draw() records a menu item's plot, and expect_curves() compares the two.
class RealRun : public test::CurveTest {
 protected:
  // Has to come before table() and draw(), which depend on the project and run set here. The
  // argument has the form name,number. The number is padded to three digits, so "name,1" gives two
  // zeros and the run ".001"; it may not have more than three digits.
  void use(test::RealRun run) {
    const std::string argument = test::copy_real_run(run);
    toolkit::chara.project = argument.substr(0, argument.find(','));
    toolkit::chara.run = "." + std::string(3 - (argument.size() - argument.find(',') - 1), '0') +
                         argument.substr(argument.find(',') + 1);
    open();
    project_ = toolkit::chara.project;
  }
  // The run extension comes from the shared toolkit state, so after a second use() the same call
  // reads the new run's table.
  Table table(const std::string& extension) const {
    return test::table_rows(project_ + extension + toolkit::chara.run);
  }
  // Draws item `row` of `page` into the recording device.
  std::string draw(int page, int row) {
    // Without this the calls of earlier items would still be counted, and the curve and rectangle
    // totals checked by the tests would be too high.
    rec().clear();
    open_device();
    toolkit::window.page = page;
    std::string out = test::output_of([&] { draw_row(page, row); });
    return out;
  }
  // Curves are matched by position, so the expected list has to follow the drawing order. A failed
  // ASSERT leaves only this helper; the calling test goes on with its next item.
  void expect_curves(const std::vector<Curve>& expected, const std::string& what) {
    const auto lines = rec().all("line");
    ASSERT_EQ(lines.size(), expected.size()) << what;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      // The lengths have to agree before the loop below indexes both sides.
      ASSERT_EQ(lines[k]->x.size(), expected[k].x.size()) << what << " curve " << k + 1;
      for (std::size_t i = 0; i < expected[k].x.size(); ++i) {
        // The tolerance is relative: an expected 2 may differ by 2e-5 in x and 4e-5 in y. The
        // 1e-30 only keeps it above zero, so an expected zero has to be met practically exactly.
        EXPECT_NEAR(lines[k]->x[i], expected[k].x[i], 1e-5 * std::fabs(expected[k].x[i]) + 1e-30) << what << " " << i;
        EXPECT_NEAR(lines[k]->y[i], expected[k].y[i], 2e-5 * std::fabs(expected[k].y[i]) + 1e-30)
            << what << " curve " << k + 1 << " point " << i;
      }
    }
  }

  std::string project_;
};

float beta_gamma(float e) { return electron_beta_gamma(e); }

TEST_F(RealRun, PhotoInjectorPageOneDrawsTheTablesColumns) {
  use(test::RealRun::photoinjector);
  const Table x = table(".Xemit"), y = table(".Yemit"), z = table(".Zemit"), ref = table(".ref");
  ASSERT_GT(x.size(), 20u);
  const Column zy = column(y, 0), zz = column(z, 0), zr = column(ref, 0);
  // Pairs of menu row and table column, counted from 0: row 1 draws column 5 of both tables. The x
  // curve is expected over the positions of .Yemit, so both tables need the same number of rows.
  for (auto [row, c] : std::vector<std::pair<int, int>>{{1, 5}, {2, 3}, {3, 4}}) {
    draw(1, row);
    expect_curves({{zy, column(x, c)}, {zy, column(y, c)}}, "page 1 row " + std::to_string(row));
  }
  for (auto [row, c] : std::vector<std::pair<int, int>>{{4, 5}, {5, 3}, {6, 4}, {7, 6}, {8, 2}}) {
    draw(1, row);
    expect_curves({{zz, column(z, c)}}, "page 1 row " + std::to_string(row));
  }
  Column beta;
  // Divides beta times gamma by gamma to leave the velocity. Gamma is 1 + e/0.511, so an energy of
  // 0.511 gives gamma 2.
  for (float e : column(z, 2)) beta.push_back(beta_gamma(e) / (1.0f + e / 0.511f));
  draw(1, 9);
  expect_curves({{zz, beta}}, "velocity");
  for (auto [row, c] : std::vector<std::pair<int, int>>{{10, 2}, {11, 3}, {13, 4}}) {
    draw(1, row);
    expect_curves({{zr, column(ref, c)}}, "page 1 row " + std::to_string(row));
  }
  draw(1, 12);
  expect_curves({{zr, column(ref, 5)}, {zr, column(ref, 6)}}, "reference trajectory");
  const auto* panels = rec().first("subp");  // one column of two panels first
  ASSERT_NE(panels, nullptr);
  EXPECT_EQ(panels->v, (std::vector<float>{1.0f, 2.0f}));
}

TEST_F(RealRun, PhotoInjectorProbeParticles) {
  use(test::RealRun::photoinjector);
  const Table track = table(".track");
  // The points of each probe in file order.
  std::map<int, std::vector<const std::vector<double>*>> probes;
  // Groups the rows by probe number. The pointers refer into track, which stays unchanged for the
  // whole test.
  for (const auto& r : track) probes[static_cast<int>(r[0])].push_back(&r);
  ASSERT_GE(probes.size(), 2u);
  std::size_t segments = 0;
  // A probe with n points has n - 1 segments: probes of 3 and 4 points give 5. A probe enters the
  // map with its first point, so the subtraction can't go below zero.
  for (const auto& [n, points] : probes) segments += points.size() - 1;

  for (int row : {14, 15, 16}) {
    draw(1, row);
    const auto draws = rec().all("draw");
    // Each segment is drawn once per panel, upper then lower, so segment k is found at 2k and 2k +
    // 1.
    ASSERT_EQ(draws.size(), 2 * segments) << row;
    // Each probe's segments in the upper panel run through its own points.
    std::size_t k = 0;
    std::map<int, std::size_t> next;
    // Segments are expected in file order, where the probes may alternate, so next counts the
    // points seen of each probe while k counts segments over all of them.
    for (const auto& r : track) {
      const int n = static_cast<int>(r[0]);
      if (next[n]++ == 0) continue;  // the first point only starts the probe
      const float upper = row == 14 ? static_cast<float>(r[3])
                          : row == 15 ? static_cast<float>(std::hypot(r[3], r[4]))
                                      : static_cast<float>(r[5]);  // Ez of the ring grid
      const float lower = row == 14 ? static_cast<float>(r[4]) : row == 15 ? static_cast<float>(r[4]) : static_cast<float>(r[6]);
      EXPECT_NEAR(draws[2 * k]->v[0], static_cast<float>(r[2]), 1e-6) << row;
      EXPECT_NEAR(draws[2 * k]->v[1], upper, 1e-5 * std::fabs(upper) + 1e-6) << row;
      EXPECT_NEAR(draws[2 * k + 1]->v[1], lower, 1e-5 * std::fabs(lower) + 1e-6) << row;
      ++k;
    }
  }
}

TEST_F(RealRun, PhotoInjectorLossesScalingAndOptics) {
  use(test::RealRun::photoinjector);
  const Table landf = table(".LandF");
  double lost = 0;
  for (const auto& r : landf) lost += r[3];
  ASSERT_GT(lost, 0.0);  // the pipe took particles
  for (auto [row, c] : std::vector<std::pair<int, int>>{{5, 3}, {6, 4}, {7, 5}}) {
    draw(2, row);
    const auto rects = rec().all("rect");
    std::vector<Bar> expected;
    // A bar spans two neighbouring positions, and its height is the later row's value per length:
    // 3 lost between 0.1 and 0.2 gives 30. Rows at an equal position are skipped, since their
    // width of zero would be a divisor.
    for (std::size_t i = 1; i < landf.size(); ++i)
      if (landf[i][0] != landf[i - 1][0])
        expected.push_back({static_cast<float>(landf[i - 1][0]), static_cast<float>(landf[i][0]),
                            static_cast<float>(landf[i][c] / (landf[i][0] - landf[i - 1][0]))});
    // Twice as many rectangles as bars are recorded; the loop compares the first half.
    ASSERT_EQ(rects.size(), 2 * expected.size()) << row;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(rects[i]->v[0], expected[i].z1, 1e-6);
      EXPECT_NEAR(rects[i]->v[1], expected[i].z2, 1e-6);
      EXPECT_NEAR(rects[i]->v[2], expected[i].height, 1e-4 * std::fabs(expected[i].height) + 1e-12) << row;
    }
  }

  Table tcheck;
  // Rows with a zero in column 2 are left out of the expected curves, and the counts below refer
  // to the filtered table.
  for (const auto& r : table(".tcheck"))
    if (r[2] != 0.0) tcheck.push_back(r);
  ASSERT_GT(tcheck.size(), 5u);
  draw(2, 9);
  const Column zt = column(tcheck, 0);
  expect_curves({{zt, column(tcheck, 2)}, {zt, column(tcheck, 3)}, {zt, column(tcheck, 4)}, {zt, column(tcheck, 5)},
                 {zt, column(tcheck, 6)}},
                "scaling factors");
  draw(2, 10);
  EXPECT_EQ(rec().last("pt")->y, column(tcheck, 7));
  draw(2, 11);
  const auto* pt = rec().last("pt");
  // Each value needs a preceding row, so there is one point fewer than rows.
  ASSERT_EQ(pt->y.size(), tcheck.size() - 1);
  for (std::size_t i = 1; i < tcheck.size(); ++i)
    EXPECT_NEAR(pt->y[i - 1], (tcheck[i][1] - tcheck[i - 1][1]) / (tcheck[i][7] + 1.0), 1e-6);

  const Table x = table(".Xemit"), y = table(".Yemit"), z = table(".Zemit");
  const Column zz = column(z, 0);
  Column bx, by, lx, ly;
  for (std::size_t i = 0; i < z.size(); ++i) {
    const float bg = beta_gamma(static_cast<float>(z[i][2]));
    // Beta gamma times size squared over emittance: 10, 2 and 4 give 10.
    bx.push_back(bg * static_cast<float>(x[i][3] * x[i][3] / x[i][5]));
    by.push_back(bg * static_cast<float>(y[i][3] * y[i][3] / y[i][5]));
    lx.push_back(static_cast<float>(0.38 * x[i][3] / x[i][5]));
    ly.push_back(static_cast<float>(0.38 * y[i][3] / y[i][5]));
  }
  draw(2, 12);
  expect_curves({{zz, bx}, {zz, by}}, "beta functions");
  draw(2, 15);
  expect_curves({{zz, lx}, {zz, ly}}, "coherence length");
  // The phase advance: the trapezoidal sum of dz/beta, in degrees.
  draw(2, 14);
  const auto lines = rec().all("line");
  ASSERT_EQ(lines.size(), 2u);
  double phi = 0.0;
  for (std::size_t i = 1; i < z.size(); ++i) {
    // Between betas of 2 and 4 a step of 0.1 adds 0.5 * 0.1 * (0.5 + 0.25) = 0.0375 rad, about
    // 2.15 degrees.
    phi += 0.5 * (z[i][0] - z[i - 1][0]) * (1.0 / bx[i - 1] + 1.0 / bx[i]);
    EXPECT_NEAR(lines[0]->y[i], phi * 180.0 / M_PI, 1e-4 * phi * 180.0 / M_PI);
  }
}

TEST_F(RealRun, PhotoInjectorEmittanceVariantsCathodeAndCoupling) {
  use(test::RealRun::photoinjector);
  const Table x = table(".Xemit"), y = table(".Yemit"), z = table(".Zemit"), x2 = table(".Xemit2"), y2 = table(".Yemit2"),
              z2 = table(".Zemit2"), tr = table(".TRemit"), core = table(".Cemit"), sub = table(".Sub_emit"),
              cathode = table(".Cathode"), sigma = table(".Sigma");
  const Column zz = column(z, 0);
  draw(4, 2);
  expect_curves({{zz, column(x, 5)}, {zz, column(y, 5)}, {zz, column(x2, 6)}, {zz, column(y2, 6)}}, "reduced z & E");
  draw(4, 5);
  {
    std::vector<Curve> c(5, Curve{zz, {}});
    for (const auto& r : y2) {
      float sum = 0.0f;
      int k = 0;
      // Column 3 is not a contribution. The fifth curve sums the four magnitudes after scaling and
      // narrowing: 1e-6, -2e-6, 3e-6 and 4e-6 give 1, 2, 3, 4 and the sum 10.
      for (int col : {1, 2, 4, 5}) {
        const float v = static_cast<float>(std::fabs(r[col]) * 1e6);
        c[k++].y.push_back(v);
        sum += v;
      }
      c[4].y.push_back(sum);
    }
    expect_curves(c, "correlated contributions y");
  }
  draw(4, 6);
  expect_curves({{zz, column(z, 5)}, {zz, column(z2, 4)}, {zz, column(z2, 6)}}, "reduced longitudinal");
  draw(4, 7);
  expect_curves({{zz, column(x, 5)}, {zz, column(y, 5)}, {zz, column(tr, 2)}, {zz, column(tr, 3)}}, "trace space");
  draw(4, 11);
  const Column zc = column(core, 0);
  expect_curves({{zc, column(core, 9)}, {zc, column(core, 10)}, {zc, column(core, 11)}, {zc, column(core, 12)}},
                "longitudinal core");
  draw(4, 13);
  expect_curves({{zz, column(sub, 2)}, {zz, column(sub, 3)}, {zz, column(x, 3)}, {zz, column(y, 3)}}, "sub-ensemble size");

  const Column t = column(cathode, 1);
  Column minus_eacc, tail, head;
  for (const auto& r : cathode) {
    minus_eacc.push_back(-static_cast<float>(r[3]));
    // Columns 5 and 6 are offsets from the position in column 0, so a position of 0.5 and an
    // offset of -0.1 give 0.4.
    tail.push_back(static_cast<float>(r[0]) + static_cast<float>(r[5]));
    head.push_back(static_cast<float>(r[0]) + static_cast<float>(r[6]));
  }
  draw(4, 15);
  expect_curves({{t, column(cathode, 2)}, {t, minus_eacc}}, "field at the cathode");
  draw(4, 16);
  expect_curves({{t, column(cathode, 4)}}, "emitted charge");
  draw(4, 17);
  expect_curves({{t, column(cathode, 0)}, {t, tail}, {t, head}}, "bunch position");

  const Column zs = column(sigma, 0);
  Column e4, trace;
  for (const auto& r : sigma) {
    // The matrix elements start at column 2, as the upper triangle row by row: six from S11, five
    // from S22, four from S33. That puts the diagonal at columns 2, 8, 13 and 17, which the trace
    // below uses.
    const Sigma6 s = sigma_matrix(std::span<const double>(r).subspan(2));
    // Rounding can turn a tiny determinant negative; without the clamp the root would be NaN and
    // no comparison would hold.
    e4.push_back(static_cast<float>(std::sqrt(std::max(0.0, det4(s))) * 1e12));
    trace.push_back(static_cast<float>(r[2] + r[8] + r[13] + r[17]));  // S11 + S22 + S33 + S44
  }
  draw(5, 1);
  expect_curves({{zs, e4}}, "4D emittance");
  draw(5, 4);
  expect_curves({{zs, trace}}, "trace");
}

TEST_F(RealRun, PhaseScanOfTheGun) {
  use(test::RealRun::phase_scan);
  const Table scan = table(".PScan");
  ASSERT_EQ(scan.size(), 360u);
  draw(2, 1);
  expect_curves({{column(scan, 0), column(scan, 1)}}, "energy against phase");
  draw(2, 3);
  expect_curves({{column(scan, 0), column(scan, 2)}}, "compression");
  Column product;
  for (const auto& r : scan) product.push_back(static_cast<float>(r[2]) * static_cast<float>(r[3]));
  draw(2, 4);
  expect_curves({{column(scan, 0), product}}, "compression in time");
  draw(2, 2);
  const auto lines = rec().all("line");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->x.size(), 360u);
  EXPECT_EQ(lines[0]->y[0], 0.0f);  // the first line has no previous energy
  // The slope is taken backwards, from row 99 to row 100.
  EXPECT_NEAR(lines[0]->y[100], (scan[100][1] - scan[99][1]) / (scan[100][0] - scan[99][0]), 1e-4);
}

TEST_F(RealRun, ParameterScanAndErrorStudy) {
  use(test::RealRun::parameter_scan);
  Table scan = table(".Scan");
  ASSERT_GE(scan.size(), 6u);
  // Orders the rows by the scanned value in column 0, because the curve is expected from left to
  // right whatever the order in the file.
  std::sort(scan.begin(), scan.end());
  for (int choice : {1, 2, 11}) {
    draw(3, choice);
    // Choices 1 and 2 use columns 2 and 3; choice 11 uses column 1.
    expect_curves({{column(scan, 0), column(scan, choice == 11 ? 1 : static_cast<std::size_t>(choice + 1))}},
                  "figure of merit " + std::to_string(choice));
  }
  EXPECT_NE(rec().last("lab")->s[2].find("vs."), std::string::npos);  // the scan's own title

  // Ends the first run's plotting before use() opens another run in the same test.
  close_all();
  use(test::RealRun::error_study);
  const Table errors = table(".Error");
  ASSERT_EQ(errors.size(), 4u);
  for (int choice : {31, 32, 41}) {
    draw(3, choice);
    const auto rects = rec().all("rect");
    ASSERT_FALSE(rects.empty());
    float runs = 0.0f;
    // Only the first half of the rectangles is summed, otherwise each run would count twice.
    // Element 3 is the top of the bar, its number of runs.
    for (std::size_t i = 0; i < rects.size() / 2; ++i) runs += rects[i]->v[3];
    EXPECT_FLOAT_EQ(runs, 4.0f) << choice;  // every run in one bin
    // The values lie inside the bins drawn.
    for (const auto& r : errors) {
      // Choice 31 reads column 2, 32 column 3 and 41 column 1.
      const float v = static_cast<float>(choice == 41 ? r[1] : r[static_cast<std::size_t>(choice - 29)]);
      EXPECT_GE(v, rects.front()->v[0]) << choice;
      EXPECT_LE(v, rects[rects.size() / 2 - 1]->v[1]) << choice;
    }
  }
  EXPECT_EQ(rec().last("lab")->s[1], "\\fioccurence");
}

}  // namespace
}  // namespace kvora::curveview
