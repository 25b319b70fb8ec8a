// Monopole wake: convolutions of resistive, capacitive, inductive and tabulated wakes with
// Gaussian and flat-top line densities against their closed forms, and the test file.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tracking/wakes/tests/wake_test_support.hpp"
#include "tracking/wakes/wake_file.hpp"

namespace kvora::wakes {
namespace {

using test::c_si;

constexpr double sigma = 1e-3;  // m
constexpr double charge = 1e-9; // C

double gauss_line(double s) { return test::gaussian(s, charge, sigma); }
double gauss_slope(double s) { return -s / (sigma * sigma) * gauss_line(s); }
double gauss_ahead(double s) { return 0.5 * charge * std::erfc(s / (sigma * std::sqrt(2.0))); }

// Flat-top bunch of length 4.005 mm about s = 0 (its edges fall between grid points).
constexpr double flat_length = 4.005e-3;
double flat_line(double s) { return std::fabs(s) < 0.5 * flat_length ? charge / flat_length : 0.0; }
double flat_ahead(double s) {
  return charge * std::clamp((0.5 * flat_length - s) / flat_length, 0.0, 1.0);
}

// Longitudinal kicks (V) of the witnesses at every grid point.
// A field of the layout E15.8: blanks, an optional minus, "0.", eight digits, "E", a
// signed two-digit exponent.
bool is_e15_8(const std::string& f) {
  if (f.size() != 15) return false;
  const std::size_t e = f.size() - 4;
  if (f[e] != 'E' || (f[e + 1] != '+' && f[e + 1] != '-') || !std::isdigit(f[e + 2]) || !std::isdigit(f[e + 3])) return false;
  for (std::size_t i = e - 8; i < e; ++i)
    if (!std::isdigit(static_cast<unsigned char>(f[i]))) return false;
  std::size_t i = e - 10;
  if (f.compare(i, 2, "0.") != 0) return false;
  if (i > 0 && f[i - 1] == '-') --i;
  return f.find_first_not_of(' ') == i;
}

std::vector<double> monopole_kicks(const test::Grid& g, const std::string& file, bool method_f,
                                   const std::string& test_file = "undefined") {
  test::Rows rows = test::rows_on_grid(g, 1, g.NEQUI, 0.3, -0.2);
  monopole_wake_z(g.A, g.B, g.NEQUI, g.LAMBDA, file, rows.YPW, rows.n, rows.n, test_file, method_f);
  std::vector<double> ks;
  for (int i = 1; i <= rows.n; ++i) {
    EXPECT_EQ(rows.kick(i, 1), 0.0);
    EXPECT_EQ(rows.kick(i, 2), 0.0);
    ks.push_back(rows.kick(i, 3));
  }
  return ks;
}

struct ClosedForm {
  const char* name;
  double R, L, C;                          // Ohm, H, F
  bool flat_top;
  std::function<double(double)> kick;      // V at s
  double tol;                              // V
};

TEST(MonopoleWake, ResistiveCapacitiveAndInductiveWakesMatchTheirClosedForms) {
  const double R = 50.0, L = 2e-9, C = 1e-12;
  const double peak = gauss_line(0.0);
  const double flat_step = 6e-3 / 600 * charge / flat_length;  // charge of one grid cell
  const ClosedForm cases[] = {
      {"resistive, Gaussian", R, 0, 0, false, [&](double s) { return -c_si * R * gauss_line(s); }, 1e-9 * c_si * R * peak},
      {"capacitive, Gaussian", 0, 0, C, false, [&](double s) { return -gauss_ahead(s) / C; }, 1e-4 * charge / C},
      {"inductive, Gaussian", 0, L, 0, false, [&](double s) { return -c_si * c_si * L * gauss_slope(s); },
       1e-3 * c_si * c_si * L * peak / sigma},
      {"resistive, flat top", R, 0, 0, true, [&](double s) { return -c_si * R * flat_line(s); }, 1e-9 * c_si * R * peak},
      {"capacitive, flat top", 0, 0, C, true, [&](double s) { return -flat_ahead(s) / C; }, 1.01 * flat_step / C},
  };
  test::ScratchDir dir;
  for (const ClosedForm& c : cases) {
    const test::Grid g = c.flat_top ? test::grid_of(-3e-3, 3e-3, 601, {flat_line})
                                    : test::grid_of(-6 * sigma, 6 * sigma, 601, {gauss_line});
    const std::string file = dir.write("wake.dat", test::method_f_text(c.R, c.L, c.C));
    const auto ks = monopole_kicks(g, file, true);
    for (int k = 1; k <= g.NEQUI; ++k) ASSERT_NEAR(ks[k - 1], c.kick(g.s(k)), c.tol) << c.name << " at s = " << g.s(k);
  }
}

TEST(MonopoleWake, TabulatedWakeAndWakePotential) {
  test::ScratchDir dir;
  const test::Grid g = test::grid_of(-6 * sigma, 6 * sigma, 601, {gauss_line});
  const double w = 2.0e12;  // V/C
  // A constant wake from s = 0: method F takes energy from every witness in proportion
  // to the charge ahead of it; as method P the same table gives it.
  const test::Table constant{{0.0, w}, {1.0, w}};
  const auto f = monopole_kicks(g, dir.write("f.dat", test::method_f_text(0, 0, 0, constant)), true);
  const auto p = monopole_kicks(g, dir.write("p.dat", test::method_p_text(constant)), false);
  // A wake potential reaching 10 sigma behind the witness collects the whole bunch.
  const test::Table everywhere{{-10 * sigma, w}, {1.0, w}};
  const auto all = monopole_kicks(g, dir.write("all.dat", test::method_p_text(everywhere)), false);
  for (int k = 1; k <= g.NEQUI; ++k) {
    const double ahead = w * gauss_ahead(g.s(k));
    EXPECT_NEAR(f[k - 1], -ahead, 1e-4 * w * charge);
    EXPECT_NEAR(p[k - 1], ahead, 1e-4 * w * charge);
    if (k > 1 && k < g.NEQUI) {
      EXPECT_NEAR(all[k - 1], w * charge, 1e-4 * w * charge);
    }
  }
}

TEST(MonopoleWake, TableStartingAboveZeroIsTakenAsZeroDownToTheWitness) {
  test::ScratchDir dir;
  const test::Grid g = test::grid_of(-6 * sigma, 6 * sigma, 601, {gauss_line});
  const double R = 10.0;
  const std::string file = dir.write("late.dat", test::method_f_text(R, 0, 0, {{1e-3, 0.0}, {2e-3, 0.0}}));
  test::CaptureStdout out;
  const auto ks = monopole_kicks(g, file, true);
  EXPECT_NE(out.str().find("WARNING: The wake tables of " + file + " start above s = 0;"), std::string::npos) << out.str();
  EXPECT_EQ(deck::input.n_warnings, 1);
  for (int k = 1; k <= g.NEQUI; ++k) EXPECT_NEAR(ks[k - 1], -c_si * R * gauss_line(g.s(k)), 1e-9 * c_si * R * gauss_line(0.0));
}

TEST(MonopoleWake, TestFileHoldsPositionDensityAndPotential) {
  test::ScratchDir dir;
  const test::Grid g = test::grid_of(-6 * sigma, 6 * sigma, 121, {gauss_line});
  const std::string dump = dir.file("monopole.dump");
  // Witnesses from grid point 3 to the far end of the grid: output points 3 .. NEQUI + 1.
  test::Rows rows = test::rows_on_grid(g, 3, g.NEQUI);
  const std::string file = dir.write("wake.dat", test::method_f_text(50.0, 0, 0));
  monopole_wake_z(g.A, g.B, g.NEQUI, g.LAMBDA, file, rows.YPW, rows.n, rows.n, dump, true);
  std::ifstream in(dump);
  std::string line;
  int I = 0;
  for (; std::getline(in, line); ++I) {
    ASSERT_EQ(line.size(), 47u) << line;
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(is_e15_8(line.substr(16 * c, 15))) << line;
    double s = 0, lam = 0, wake = 0;
    std::istringstream(line) >> s >> lam >> wake;
    // The first line is the grid point at or below the first witness: its own, which it
    // stands on up to rounding.
    if (I == 0) {
      I = static_cast<int>(std::lround((s - g.A) / g.delta())) + 1;
      EXPECT_EQ(I, 3);
    }
    EXPECT_NEAR(s, g.A + (I - 1) * g.delta(), 1e-11);
    EXPECT_NEAR(lam, I <= g.NEQUI ? g.LAMBDA(I, 1) : 0.0, 1e-7 * gauss_line(0));  // eight digits
    EXPECT_NEAR(wake, I <= g.NEQUI ? -c_si * 50.0 * g.LAMBDA(I, 1) : 0.0, 1e-7 * c_si * 50.0 * gauss_line(0));
  }
  EXPECT_EQ(I, g.NEQUI + 2);
  EXPECT_TRUE(test_file_wanted("UNDEFINED"));
  EXPECT_FALSE(test_file_wanted("undefined   "));
}

}  // namespace
}  // namespace kvora::wakes
