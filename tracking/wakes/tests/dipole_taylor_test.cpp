// Dipole and Taylor wakes: the Panofsky-Wenzel relation between the transverse kick and
// the longitudinal kick's gradient in the witness offset, the longitudinal dipole kick as
// the monopole wake of the dipole moment, and the Taylor terms against the monopole and
// dipole wakes they generalise.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tracking/wakes/tests/wake_test_support.hpp"

namespace kvora::wakes {
namespace {

using test::c_si;

constexpr double sigma = 1e-3;   // m
constexpr double charge = 1e-9;  // C
constexpr double x0 = 1e-3, y0 = -0.5e-3;  // m, offsets of the source bunch

double line(double s) { return test::gaussian(s, charge, sigma); }
double line_x(double s) { return x0 * line(s); }
double line_y(double s) { return y0 * line(s); }

test::Grid bunch_grid() { return test::grid_of(-6 * sigma, 6 * sigma, 601, {line, line_x, line_y}); }

// A damped oscillating wake per metre of source and witness offset, and a second table.
test::Table first_table() {
  return test::sampled([](double u) { return 1e15 * std::exp(-u / (2 * sigma)) * std::cos(u / sigma); }, 0.0, 15 * sigma, 1501);
}
test::Table second_table() {
  return test::sampled([](double u) { return 1e3 * std::exp(-u / (3 * sigma)); }, 0.0, 15 * sigma, 1501);
}
constexpr double R = 2e4, L = 1e-8, C = 2e-15;  // per metre^2 of offsets

struct Kicks {
  std::vector<double> kx, ky, ks;
};

Kicks kicks_of(test::Rows& rows) {
  Kicks k;
  for (int i = 1; i <= rows.n; ++i) {
    k.kx.push_back(rows.kick(i, 1));
    k.ky.push_back(rows.kick(i, 2));
    k.ks.push_back(rows.kick(i, 3));
  }
  return k;
}

Kicks dipole(const test::Grid& g, const std::string& file, bool method_f, double x, double y) {
  test::Rows rows = test::rows_on_grid(g, 1, g.NEQUI, x, y);
  dipole_wake_z(g.A, g.B, g.NEQUI, g.LAMBDA, file, rows.YPW, rows.n, rows.n, "undefined", method_f);
  return kicks_of(rows);
}

Kicks taylor(const test::Grid& g, const std::string& file, double x, double y, const std::string& dump = "undefined") {
  test::Rows rows = test::rows_on_grid(g, 1, g.NEQUI, x, y);
  taylor_wake_f(g.A, g.B, g.NEQUI, g.LAMBDA, file, rows.YPW, rows.n, rows.n, dump);
  return kicks_of(rows);
}

double max_abs(const std::vector<double>& v) {
  double m = 0.0;
  for (double a : v) m = std::max(m, std::fabs(a));
  return m;
}

// d(kick along x)/ds = d(kick along s)/dx: the transverse kick at unit witness offset
// differentiated along the bunch equals the longitudinal kick per unit witness offset.
void expect_panofsky_wenzel(const test::Grid& g, const std::vector<double>& kx, const std::vector<double>& ks_per_x,
                            const char* what) {
  const double scale = max_abs(ks_per_x);
  ASSERT_GT(scale, 0.0);
  for (int k = 2; k < g.NEQUI; ++k) {
    const double dkx_ds = (kx[k] - kx[k - 2]) / (2.0 * g.delta());
    ASSERT_NEAR(dkx_ds, ks_per_x[k - 1], 2e-3 * scale) << what << " at s = " << g.s(k);
  }
}

// A Taylor file of the given terms (each a code with its method F wake function).
struct Term {
  int code;
  double R = 0, L = 0, C = 0;
  test::Table t0 = {}, t1 = {};
};
std::string taylor_text(const std::vector<Term>& terms) {
  std::string s = std::to_string(terms.size()) + " 0.0\n";
  for (const Term& t : terms) {
    s += std::to_string(t.t0.size()) + " " + std::to_string(t.t1.size()) + "\n" + test::number(t.R) + " " +
         test::number(t.L) + "\n" + test::number(t.C) + " " + std::to_string(t.code) + "\n" +
         test::rows(t.t0) + test::rows(t.t1);
  }
  return s;
}

TEST(DipoleWake, ObeysPanofskyWenzelAndItsLongitudinalKickIsTheMonopoleWakeOfTheDipoleMoment) {
  test::ScratchDir dir;
  const test::Grid g = bunch_grid();
  const std::string file = dir.write("dipole.dat", test::method_f_text(R, L, C, first_table(), second_table()));
  const Kicks unit_x = dipole(g, file, true, 1.0, 0.0);
  const Kicks unit_y = dipole(g, file, true, 0.0, 1.0);
  expect_panofsky_wenzel(g, unit_x.kx, unit_x.ks, "x");
  expect_panofsky_wenzel(g, unit_y.ky, unit_y.ks, "y");
  // The same file as a monopole wake of the line density q x.
  test::Grid gx = test::grid_of(g.A, g.B, g.NEQUI, {line_x});
  test::Rows rows = test::rows_on_grid(gx, 1, gx.NEQUI);
  monopole_wake_z(gx.A, gx.B, gx.NEQUI, gx.LAMBDA, file, rows.YPW, rows.n, rows.n, "undefined", true);
  const double scale = max_abs(unit_x.ks);
  for (int k = 1; k <= g.NEQUI; ++k) {
    EXPECT_NEAR(unit_x.ks[k - 1], rows.kick(k, 3), 1e-12 * scale) << k;
    EXPECT_NEAR(unit_y.ks[k - 1] * x0, unit_x.ks[k - 1] * y0, 1e-12 * scale) << k;
  }
}

TEST(DipoleWake, MethodPKicksWithTheConvolutionOfTheDipoleMomentAndObeysPanofskyWenzel) {
  test::ScratchDir dir;
  const test::Grid g = bunch_grid();
  const double w = 3e14;  // V/(C m)
  const Kicks k = dipole(g, dir.write("p.dat", test::method_p_text({{0.0, w}, {1.0, w}})), false, 0.7, 0.2);
  const Kicks none = dipole(g, dir.write("none.dat", "0 0.0\n"), false, 0.7, 0.2);
  // Its longitudinal part follows from the transverse potential by Panofsky-Wenzel.
  const Kicks unit_x = dipole(g, dir.write("p1.dat", test::method_p_text({{0.0, w}, {1.0, w}})), false, 1.0, 0.0);
  expect_panofsky_wenzel(g, unit_x.kx, unit_x.ks, "method P");
  for (int i = 1; i <= g.NEQUI; ++i) {
    const double ahead = 0.5 * charge * std::erfc(g.s(i) / (sigma * std::sqrt(2.0)));
    EXPECT_NEAR(k.kx[i - 1], w * x0 * ahead, 1e-4 * w * x0 * charge);
    EXPECT_NEAR(k.ky[i - 1], w * y0 * ahead, 1e-4 * w * std::fabs(y0) * charge);
    EXPECT_EQ(none.kx[i - 1], 0.0);
    EXPECT_EQ(none.ky[i - 1], 0.0);
  }
}

TEST(TaylorWake, MonopoleAndDipoleTermsMatchTheMonopoleAndDipoleWakes) {
  test::ScratchDir dir;
  const test::Grid g = bunch_grid();
  const std::string f = test::method_f_text(R, L, C, first_table(), second_table());
  // Code 0 is the monopole wake; code 13 (2 x_source x_witness) twice the dipole wake in x;
  // a term of code 7 lies outside the expansion and is read and dropped.
  const std::string file = dir.write(
      "taylor.dat", taylor_text({{0, R, L, C, first_table(), second_table()},
                                 {7, 1e9, 1e9, 1e-20, first_table()},
                                 {13, R, L, C, first_table(), second_table()}}));
  const Kicks t = taylor(g, file, 1.0, 0.0);
  const Kicks d = dipole(g, dir.write("dipole.dat", f), true, 1.0, 0.0);
  test::Rows mono = test::rows_on_grid(g, 1, g.NEQUI, 1.0, 0.0);
  monopole_wake_z(g.A, g.B, g.NEQUI, g.LAMBDA, dir.write("mono.dat", f), mono.YPW, mono.n, mono.n, "undefined", true);
  const double scale_s = max_abs(d.ks) + max_abs(t.ks), scale_x = max_abs(d.kx);
  for (int k = 1; k <= g.NEQUI; ++k) {
    EXPECT_NEAR(t.ks[k - 1], mono.kick(k, 3) + 2.0 * d.ks[k - 1], 1e-12 * scale_s) << k;
    EXPECT_NEAR(t.kx[k - 1], 2.0 * d.kx[k - 1], 1e-12 * scale_x) << k;
    EXPECT_EQ(t.ky[k - 1], 0.0);
  }
  // A witness term (code 3) obeys Panofsky-Wenzel on its own.
  const Kicks w = taylor(g, dir.write("code3.dat", taylor_text({{3, R, L, C, first_table(), second_table()}})), 1.0, 0.0);
  expect_panofsky_wenzel(g, w.kx, w.ks, "code 3");
}

TEST(TaylorWake, QuadrupoleTermsAreSetNotAddedAndFocusOppositely) {
  test::ScratchDir dir;
  const test::Grid g = bunch_grid();
  const test::Table positive = test::sampled([](double u) { return 1e16 * std::exp(-u / sigma); }, 0.0, 10 * sigma, 1001);
  const test::Table doubled = test::sampled([](double u) { return 2e16 * std::exp(-u / sigma); }, 0.0, 10 * sigma, 1001);
  const Kicks once = taylor(g, dir.write("once.dat", taylor_text({{33, 0, 0, 0, positive}})), 0.5e-3, 0.5e-3);
  // Of two code 33 terms only the last counts.
  const Kicks twice = taylor(g, dir.write("twice.dat", taylor_text({{33, 0, 0, 0, doubled}, {33, 0, 0, 0, positive}})), 0.5e-3, 0.5e-3);
  bool some = false;
  for (int k = 1; k <= g.NEQUI; ++k) {
    // A positive wake from s = 0: the transverse wake is minus its integral, never positive,
    // so the kick along x is never negative for a positive offset; along y it is opposite.
    EXPECT_GE(once.kx[k - 1], 0.0);
    EXPECT_DOUBLE_EQ(once.ky[k - 1], -once.kx[k - 1]);
    EXPECT_EQ(twice.kx[k - 1], once.kx[k - 1]);
    EXPECT_EQ(twice.ks[k - 1], once.ks[k - 1]);
    some = some || once.kx[k - 1] > 0.0;
  }
  EXPECT_TRUE(some);
  const Kicks none = taylor(g, dir.write("none.dat", "0 0.0\n"), 1.0, 1.0);
  EXPECT_EQ(max_abs(none.kx) + max_abs(none.ky) + max_abs(none.ks), 0.0);
}

TEST(TaylorWake, TestFileOfTheMonopoleTerm) {
  test::ScratchDir dir;
  const test::Grid g = test::grid_of(-6 * sigma, 6 * sigma, 61, {line});
  const std::string dump = dir.file("taylor.dump");
  const Kicks k = taylor(g, dir.write("t.dat", taylor_text({{0, 50.0}})), 0.0, 0.0, dump);
  std::ifstream in(dump);
  std::string text;
  int lines = 0;
  for (std::string l; std::getline(in, l); ++lines) {
    ASSERT_EQ(l.size(), 47u) << l;
    double s = 0, lam = 0, kick = 0;
    std::istringstream(l) >> s >> lam >> kick;
    if (lines < g.NEQUI) {
      EXPECT_NEAR(kick, k.ks[lines], 1e-7 * max_abs(k.ks));
    }
  }
  EXPECT_EQ(lines, g.NEQUI + 1);  // output points 1 .. NEQUI + 1
}

}  // namespace
}  // namespace kvora::wakes
