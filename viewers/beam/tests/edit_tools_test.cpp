// Rotations, collimators and the removal of the x-px correlation.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <regex>

#include "tracking/core/particles.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/edit_collimators.hpp"
#include "viewers/beam/edit_correlation.hpp"
#include "viewers/beam/edit_emittance_cut.hpp"
#include "viewers/beam/edit_longitudinal.hpp"
#include "viewers/beam/edit_rotation.hpp"
#include "viewers/beam/edit_status.hpp"
#include "viewers/beam/load.hpp"
#include "viewers/beam/tests/clicks.hpp"
#include "viewers/beam/tests/edit_fixture.hpp"
#include "viewers/beam/tests/finite_pages.hpp"
#include "viewers/beam/tests/terminal_lines.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::beamview::testing {
namespace {

using diagnostics::emitt;

// The angles the rotation tool printed.
std::vector<double> printed_angles(const std::string& text) {
  std::vector<double> a;
  const std::regex re("Rotation angle is \\[deg\\]: +([-0-9.E+]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    a.push_back(std::stod((*it)[1]));
  return a;
}

// Determinant of the |q|-weighted covariance of (x, px, y, py) of the selected particles:
// the square of the four-dimensional emittance.
double four_d_emittance_squared() {
  std::array<double, 4> m{};
  std::array<std::array<double, 4>, 4> c{};
  double q = 0;
  const int cols[4] = {core::kX, core::kPx, core::kY, core::kPy};
  for (int i = 0; i < deck::input.n_particles; ++i) {
    if (!deck::steer.STAT(2, status_of_particle(i))) continue;
    const double w = std::fabs(table_value(core::kCharge, i));
    q += w;
    for (int a = 0; a < 4; ++a) m[a] += w * table_value(cols[a], i);
  }
  for (double& v : m) v /= q;
  for (int i = 0; i < deck::input.n_particles; ++i) {
    if (!deck::steer.STAT(2, status_of_particle(i))) continue;
    const double w = std::fabs(table_value(core::kCharge, i));
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) c[a][b] += w * (table_value(cols[a], i) - m[a]) * (table_value(cols[b], i) - m[b]) / q;
  }
  double det = 1.0;
  for (int k = 0; k < 4; ++k) {
    int piv = k;
    for (int r = k + 1; r < 4; ++r)
      if (std::fabs(c[r][k]) > std::fabs(c[piv][k])) piv = r;
    if (piv != k) {
      std::swap(c[piv], c[k]);
      det = -det;
    }
    det *= c[k][k];
    for (int r = k + 1; r < 4; ++r) {
      const double f = c[r][k] / c[k][k];
      for (int s = k; s < 4; ++s) c[r][s] -= f * c[k][s];
    }
  }
  return det;
}

// ---------------------------------------------------------------------------------------
// Rotations

TEST(PrincipalAxis, TurnThatLaysTheAxisDown) {
  const double to_rad = std::numbers::pi / 180.0;
  auto line = [&](double deg, double wide, double thin) {
    std::vector<float> h, v;
    for (int k = -5; k <= 5; ++k)
      for (int l = -1; l <= 1; l += 2) {
        const double a = wide * k, b = thin * l;
        h.push_back(static_cast<float>(a * std::cos(deg * to_rad) - b * std::sin(deg * to_rad)));
        v.push_back(static_cast<float>(a * std::sin(deg * to_rad) + b * std::cos(deg * to_rad)));
      }
    return std::pair(h, v);
  };
  const struct {
    double axis, turn;
  } cases[] = {{30, 150}, {-30, 30}, {0, 0}, {90, 90}, {60, 120}, {-75, 75}};
  for (const auto& c : cases) {
    const auto [h, v] = line(c.axis, 1.0, 0.1);
    const std::vector<double> w(h.size(), 1.0);
    const auto turn = principal_axis_turn(h, v, w);
    ASSERT_TRUE(turn) << c.axis;
    EXPECT_NEAR(*turn, c.turn, 1e-3) << c.axis;
  }
  // A round distribution and a single point have no principal axis.
  const auto [h, v] = line(0, 1.0, 1.0);
  const std::vector<float> round_h = {1, -1, 0, 0}, round_v = {0, 0, 1, -1};
  EXPECT_FALSE(principal_axis_turn(round_h, round_v, std::vector<double>(4, 1.0)));
  EXPECT_FALSE(principal_axis_turn(std::vector<float>{1.0f}, std::vector<float>{2.0f}, std::vector<double>{1.0}));
}

class Rotation : public ToolTest {};

TEST_F(Rotation, QuarterTurnInXYSwapsTheEmittancesAndKeepsTheFourDimensionalOne) {
  GaussianBunch b;
  b.n = 2000;
  b.kx = 5e5;
  ASSERT_TRUE(load_for_tool(records(b)));
  const double ex = emitt.emit_x(1), ey = emitt.emit_y(1), e4 = four_d_emittance_squared();
  interact([] { pgex_r1(rotation_plane::xy); }, "90\n");
  EXPECT_NEAR(emitt.emit_x(1), ey, 1e-9 * ey);
  EXPECT_NEAR(emitt.emit_y(1), ex, 1e-9 * ex);
  EXPECT_NEAR(four_d_emittance_squared(), e4, 1e-9 * e4);
  EXPECT_NE(printed.find("\n     Rotate by [deg]: "), std::string::npos) << printed;
  EXPECT_EQ(rec().count("env"), 2);
  EXPECT_TRUE(rec().drew_text("\\gD\\fi x mm "));
  EXPECT_TRUE(rec().drew_text("\\gD\\fi y mm "));
}

TEST_F(Rotation, TurnAndTurnBackRestoresEveryParticle) {
  GaussianBunch b;
  b.n = 300;
  auto r = records(b);
  r[5].status = cut_status::accepted;  // not selected, turned all the same
  ASSERT_TRUE(load_for_tool(r));
  std::vector<std::array<double, 9>> before(300);
  for (int i = 0; i < 300; ++i)
    for (int c = 1; c <= 9; ++c) before[i][c - 1] = table_value(c, i);
  for (const int plane : {rotation_plane::zx, rotation_plane::zy, rotation_plane::xy}) {
    interact([plane] { pgex_r1(plane); }, "37.5\n");
    EXPECT_NE(table_value(core::kX, 5), before[5][0]);
    interact([plane] { pgex_r1(plane); }, "-37.5\n");
  }
  for (int i = 0; i < 300; ++i)
    for (int c = 1; c <= 8; ++c)
      EXPECT_NEAR(table_value(c, i), before[i][c - 1], 1e-12 * std::max(1.0, std::fabs(before[i][c - 1]))) << i << " " << c;
}

// A bunch whose x-y distribution rises at 30 degrees: the tool proposes 150 degrees, and
// after that turn the axis lies horizontal.  Electrons (negative macro charges) and
// positive charges get the same proposal.
TEST_F(Rotation, TurningByTheProposedAngleLaysTheAxisDown) {
  for (const int species : {core::kElectron, core::kProton}) {
    GaussianBunch b;
    b.n = 3000;
    b.species = species;
    b.sx = 2e-3;
    b.sy = 0.2e-3;
    auto r = records(b);
    const double t = std::tan(30.0 * std::numbers::pi / 180.0);
    for (auto& p : r) p.y += t * p.x;
    ASSERT_TRUE(load_for_tool(r));
    interact([] { pgex_r1(rotation_plane::xy); }, "150\n");
    const std::vector<double> a = printed_angles(printed);
    ASSERT_EQ(a.size(), 2u) << printed;
    EXPECT_TRUE(fixed_width_line(printed, "     Rotation angle is [deg]: ", 1, 12, ""));
    EXPECT_NEAR(a[0], 150.0, 1.0) << species;
    EXPECT_TRUE(a[1] < 1.0 || a[1] > 179.0) << a[1];
  }
}

// A bunch at z = 1.5 m tilted in z-x by 1 degree about its own centre, momenta turned
// with it.  Turning it back by -1 degree in "rotate x-z" gives the untilted bunch where it
// was: the centre stays, and rms size and normalised emittance in x are those of the
// untilted bunch, computed here from the generated particles.
TEST_F(Rotation, TurnInZXKeepsTheBunchWhereItIs) {
  const double alpha = 1.0 * std::numbers::pi / 180.0, ca = std::cos(alpha), sa = std::sin(alpha);
  const double z0 = 1.5, xc = 2e-3;  // m: the bunch's centre
  const double e0 = 510998.95, p0 = 5e6;  // eV, eV/c
  std::mt19937 gen(9);
  std::normal_distribution<double> g(0.0, 1.0);
  struct P {
    double dz, dx, pz, px;
  };
  // Untilted offsets from the centre, equal weights; the sums fix the exact centre.
  std::vector<P> flat(3000);
  for (auto& p : flat) {
    const double dz = 10e-3 * g(gen), dx = 0.05e-3 * g(gen);
    p = {dz, dx, p0 + 2e4 * g(gen), 1e3 * g(gen) + 2e6 * dx};  // px correlated with x
  }
  flat[0] = {0, 0, p0, 0};  // the reference particle
  double mz = 0, mx = 0;
  for (const auto& p : flat) mz += p.dz / flat.size(), mx += p.dx / flat.size();
  // Untilted rms size (m) and normalised emittance (pi mrad mm) in x.
  double vx = 0, vp = 0, cxp = 0, mp = 0;
  for (const auto& p : flat) mp += p.px / e0 / flat.size();
  for (const auto& p : flat) {
    const double u = p.dx - mx, w = p.px / e0 - mp;
    vx += u * u / flat.size(), vp += w * w / flat.size(), cxp += u * w / flat.size();
  }
  const double rms_x = std::sqrt(vx), emit_x = std::sqrt(vx * vp - cxp * cxp) * 1e6;

  // Tilt about the centre (z0 + mz, xc + mx); the file holds z and pz of the others
  // relative to the reference (the first record).
  std::vector<core::ParticleFileRecord> recs;
  for (const auto& p : flat) {
    const double a = p.dz - mz, b = p.dx - mx;
    const double z = z0 + mz + a * ca - b * sa, x = xc + mx + a * sa + b * ca;
    const double pz = p.pz * ca - p.px * sa, px = p.pz * sa + p.px * ca;
    recs.push_back(recs.empty() ? record(x, 0, z, px, 0, pz, 0, 1e-3)
                                : record(x, 0, z - recs[0].z, px, 0, pz - recs[0].pz, 0, 1e-3));
  }
  ASSERT_TRUE(load_for_tool(recs));
  ASSERT_NEAR(emitt.cen_z, z0 + mz, 1e-12);
  ASSERT_NEAR(emitt.cen_x(1), xc + mx, 1e-12);
  ASSERT_GT(emitt.rms_x(1), 3 * rms_x);  // the tilt: x follows z

  interact([] { pgex_r1(rotation_plane::zx); }, "-1\n");
  EXPECT_NEAR(emitt.cen_z, z0 + mz, 1e-12);
  EXPECT_NEAR(emitt.cen_x(1), xc + mx, 1e-9);
  EXPECT_NEAR(emitt.rms_x(1), rms_x, 1e-9 * rms_x);
  // (The program's electron rest energy, 0.511003 MeV, lies 8e-6 from today's value.)
  EXPECT_NEAR(emitt.emit_x(1), emit_x, 2e-5 * emit_x);
  // The particles themselves: back on the untilted bunch.
  for (int i = 0; i < 3000; i += 97) {
    EXPECT_NEAR(table_value(core::kX, i), xc + flat[i].dx, 1e-12) << i;
    EXPECT_NEAR(table_value(core::kZ, i), z0 + flat[i].dz, 1e-12) << i;
    EXPECT_NEAR(table_value(core::kPx, i), flat[i].px / e0, 2e-5 * std::fabs(flat[i].px / e0) + 1e-12) << i;
  }
}

// An angle that is no finite number, or beyond a full turn, is asked again; the
// particles are turned only by the answer taken.
TEST_F(Rotation, AngleThatIsNoFiniteNumberIsAskedAgain) {
  GaussianBunch b;
  b.n = 200;
  ASSERT_TRUE(load_for_tool(records(b)));
  const double x5 = table_value(core::kX, 5), y5 = table_value(core::kY, 5);
  const double xc = emitt.cen_x(1), yc = emitt.cen_y(1);
  interact([] { pgex_r1(rotation_plane::xy); }, "nan\ninf\n-Infinity\n1e308\n400\n90\n");
  EXPECT_EQ(count_of(printed, "Rotate by [deg]: "), 6u) << printed;
  EXPECT_GE(count_of(printed, "Please give a number from"), 2u) << printed;
  // A quarter turn about the centre.
  EXPECT_NEAR(table_value(core::kX, 5), xc - (y5 - yc), 1e-12);
  EXPECT_NEAR(table_value(core::kY, 5), yc + (x5 - xc), 1e-12);
  for (int i = 0; i < 200; ++i)
    for (int c = 1; c <= 9; ++c) ASSERT_TRUE(std::isfinite(table_value(c, i))) << i << " " << c;
}

TEST_F(Rotation, NoSelectedParticleAsksNothing) {
  auto r = std::vector<core::ParticleFileRecord>{record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3, -15),
                                                 record(1e-3, 0, 0, 0, 0, 0, 0, 1e-3, -15)};
  ASSERT_TRUE(load_for_tool(r));
  loc_reduce.after_accept = true;
  interact([] { pgex_r1(rotation_plane::xy); });
  EXPECT_EQ(printed, "No particles on stack!\n");
  EXPECT_FALSE(loc_reduce.after_accept);
}

TEST_F(Rotation, RoundBeamHasNoProposal) {
  const std::vector<core::ParticleFileRecord> r = {
      record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3), record(1e-3, 0, 0, 0, 0, 0, 0, 1e-3), record(-1e-3, 0, 0, 0, 0, 0, 0, 1e-3),
      record(0, 1e-3, 0, 0, 0, 0, 0, 1e-3), record(0, -1e-3, 0, 0, 0, 0, 0, 1e-3)};
  ASSERT_TRUE(load_for_tool(r));
  interact([] { pgex_r1(rotation_plane::xy); }, "10\n");
  EXPECT_NE(printed.find("Rotation angle is [deg]: undefined"), std::string::npos) << printed;
}

// ---------------------------------------------------------------------------------------
// Collimators

class Collimator : public ToolTest {
 protected:
  bool cut(int i) { return cut_arrays.CUT(cut_row::emit_x, i); }
};

// Four particles exactly on a circle about the centre (the reference there): a circle of
// that radius marks them, one just wider marks none.
TEST_F(Collimator, ParticleOnTheCircleIsCut) {
  const double a = 1.0 / 1024.0;  // m, exact in binary
  ASSERT_TRUE(load_for_tool({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3), record(a, 0, 0, 0, 0, 0, 0, 1e-3),
                             record(-a, 0, 0, 0, 0, 0, 0, 1e-3), record(0, a, 0, 0, 0, 0, 0, 1e-3),
                             record(0, -a, 0, 0, 0, 0, 0, 1e-3)}));
  ASSERT_EQ(emitt.cen_x(1), 0.0);
  collimate(false, a * a);
  EXPECT_FALSE(cut(0));
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(cut(i)) << i;
  collimate(false, a * a * (1.0 + 1e-15));
  for (int i = 0; i <= 4; ++i) EXPECT_FALSE(cut(i)) << i;
  collimate(false, 0.0);
  for (int i = 0; i <= 4; ++i) EXPECT_TRUE(cut(i)) << i;
}

// The circular collimator marks exactly the selected particles outside the typed radius
// about the beam centre; a negative radius acts like its magnitude.
TEST_F(Collimator, CircularCollimatorMarksWhatLiesOutside) {
  GaussianBunch b;
  b.n = 1000;
  ASSERT_TRUE(load_for_tool(records(b)));
  const double xc = emitt.cen_x(1), yc = emitt.cen_y(1);
  interact(pgex_r5, "-0.8\n");
  EXPECT_NE(printed.find("\n     Specify collimator radius [mm]: "), std::string::npos);
  int marked = 0;
  for (int i = 0; i < 1000; ++i) {
    const double dx = table_value(core::kX, i) - xc, dy = table_value(core::kY, i) - yc;
    const bool outside = dx * dx + dy * dy >= 0.64e-6;
    EXPECT_EQ(cut(i), outside) << i;
    EXPECT_EQ(status_of_particle(i), outside ? cut_status::pending : 5) << i;
    marked += outside;
  }
  EXPECT_GT(marked, 100);
  EXPECT_NE(printed.find("particels discarded by user"), std::string::npos);
  // Before and after the cut: two plots, the second of the particles left about their
  // new centre.
  EXPECT_EQ(rec().count("env"), 2);
  EXPECT_EQ(rec().count("eras"), 1);
}

// A hard copy only draws: the stored radius is not applied again about the new centre.
TEST_F(Collimator, HardCopyDrawsWithoutCutting) {
  GaussianBunch b;
  b.n = 1000;
  ASSERT_TRUE(load_for_tool(records(b)));
  interact(pgex_r5, "0.8\n");
  std::vector<int> statuses;
  for (int i = 0; i < 1000; ++i) statuses.push_back(status_of_particle(i));
  rec().clear();
  loc_reduce.hardcopy = true;
  interact(pgex_r5);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(status_of_particle(i), statuses[i]) << i;
  EXPECT_EQ(rec().count("env"), 1);
  EXPECT_EQ(rec().count("eras"), 0);
  EXPECT_FALSE(loc_reduce.hardcopy);
}

// After an accept the last radius is applied again about the centre of what is left.
TEST_F(Collimator, AfterAcceptTheRadiusCutsAgainAboutTheNewCentre) {
  GaussianBunch b;
  b.n = 1000;
  ASSERT_TRUE(load_for_tool(records(b)));
  interact(pgex_r5, "0.8\n");
  test::output_of([] { accept_status(); });
  const double xc = emitt.cen_x(1), yc = emitt.cen_y(1);
  loc_reduce.after_accept = true;
  interact(pgex_r5);
  for (int i = 0; i < 1000; ++i) {
    if (status_of_particle(i) == cut_status::accepted) continue;
    const double dx = table_value(core::kX, i) - xc, dy = table_value(core::kY, i) - yc;
    EXPECT_EQ(cut(i), dx * dx + dy * dy >= 0.64e-6) << i;
  }
  EXPECT_FALSE(loc_reduce.after_accept);
}

// The divergence collimator replaces the verdict of the circular one in row 1; a particle
// at rest lies outside every circle of angles and is left out of the plot.
TEST_F(Collimator, DivergenceCollimatorReplacesTheRowOneVerdict) {
  GaussianBunch b;
  b.n = 500;
  auto r = records(b);
  r[7].pz = -b.p0;  // at rest
  ASSERT_TRUE(load_for_tool(r));
  interact(pgex_r5, "0.5\n");
  interact(pgex_r6, "0.4\n");
  EXPECT_NE(printed.find("\n     Specify collimator radius [mrad]: "), std::string::npos);
  EXPECT_NE(printed.find(" 1  particle(s) ignored due to infinite divergence (pz = 0.0)"), std::string::npos) << printed;
  for (int i = 0; i < 500; ++i) {
    const double px = table_value(core::kPx, i), py = table_value(core::kPy, i), pz = table_value(core::kPz, i);
    EXPECT_EQ(cut(i), i == 7 || (px * px + py * py) / (pz * pz) >= 0.16e-6) << i;
  }
  EXPECT_TRUE(rec().drew_text("\\fi px/pz mrad "));
}

// ---------------------------------------------------------------------------------------
// Correlation

TEST(OddPolynomialFit, RecoversTheCoefficients) {
  std::vector<double> x, px;
  for (int k = -50; k <= 50; ++k) {
    const double xx = 2e-5 * k;
    x.push_back(xx);
    px.push_back(0.01 + 3.0 * xx + 2.0e6 * xx * xx * xx);
  }
  const auto f = fit_odd_polynomial(x, px);
  ASSERT_TRUE(f);
  // Within what the engine's convergence test (chi-square settled to 0.001 in units of
  // the momentum spread) leaves.
  const double xmax = 1e-3;
  EXPECT_NEAR(f->d, 0.01, 1e-6);
  EXPECT_NEAR(f->c, 3.0, 3e-3);
  EXPECT_NEAR(f->b, 2.0e6, 2e3);
  EXPECT_LT(std::fabs(f->a) * std::pow(xmax, 5), 1e-3 * 3.0 * xmax);
}

class Correlation : public ToolTest {};

// px = k x + c x^3 + an uncorrelated part: the fit finds k and c, and after the removal
// the emittance is that of the uncorrelated part.
TEST_F(Correlation, FittedCorrelationIsRemoved) {
  GaussianBunch b;
  b.n = 4000;
  b.sx = 1e-3;
  b.spx = 500.0;  // eV/c
  const double k = 2e6, c = 1e12;  // eV/c per m and per m^3
  auto r = records(b);
  for (auto& p : r) p.px += k * p.x + c * p.x * p.x * p.x;
  ASSERT_TRUE(load_for_tool(r));
  // The emittance of the uncorrelated part.
  double q = 0, sx = 0, su = 0, sxx = 0, suu = 0, sxu = 0;
  for (int i = 0; i < b.n; ++i) {
    const double x = r[i].x, u = (r[i].px - k * x - c * x * x * x) / electron_e0();
    q += 1;
    sx += x;
    su += u;
    sxx += x * x;
    suu += u * u;
    sxu += x * u;
  }
  const double vx = sxx / q - sx * sx / q / q, vu = suu / q - su * su / q / q, cxu = sxu / q - sx * su / q / q;
  const double uncorrelated = 1e6 * std::sqrt(vx * vu - cxu * cxu);
  ASSERT_GT(emitt.emit_x(1), 2 * uncorrelated);

  interact(pgex_r12);
  const std::regex line("     c   =  +([-0-9.E+]+)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(printed, m, line)) << printed;
  EXPECT_NEAR(std::stod(m[1]), k / electron_e0(), 0.02 * k / electron_e0());
  ASSERT_TRUE(std::regex_search(printed, m, std::regex("     b   =  +([-0-9.E+]+)")));
  EXPECT_NEAR(std::stod(m[1]), c / electron_e0(), 0.1 * c / electron_e0());
  // Every coefficient and the chi-square in twelve places behind its name.
  for (const char* head : {"     a   =  ", "     b   =  ", "     c   =  ", "     d   =  ", "     chi squared =  "})
    EXPECT_TRUE(fixed_width_line(printed, head, 1, 12, ""));
  EXPECT_NEAR(emitt.emit_x(1), uncorrelated, 0.01 * uncorrelated);
  EXPECT_NEAR(emitt.cen_px(1), 0.0, 1e-3 * b.spx / electron_e0());
  EXPECT_TRUE(rec().drew_text("\\fi px eV/c "));

  // A hard copy draws the corrected phase space and fits nothing again.
  const double px = table_value(core::kPx, 3);
  loc_reduce.hardcopy = true;
  interact(pgex_r12);
  EXPECT_EQ(table_value(core::kPx, 3), px);
  EXPECT_EQ(printed.find("chi squared"), std::string::npos);
}

// A slow bunch, whose correlated transverse momentum is a good part of its energy: after
// the removal every particle's Lorentz factor is that of its corrected momentum, and the
// energy the slices see has dropped with it.
TEST_F(Correlation, LorentzFactorFollowsTheCorrectedMomentum) {
  GaussianBunch b;
  b.n = 500;
  b.p0 = 50e3;   // eV/c: about 2.4 keV kinetic
  b.spx = 50.0;  // eV/c
  b.spz = 100.0;
  b.kx = 2e7;    // eV/c per m: 20 keV/c at one sigma
  ASSERT_TRUE(load_for_tool(records(b)));
  double gamma_before = 0.0;
  for (int i = 0; i < deck::input.n_particles; ++i) gamma_before += table_value(core::kGamma, i);
  interact(pgex_r12);
  double gamma_after = 0.0;
  for (int i = 0; i < deck::input.n_particles; ++i) {
    const double px = table_value(core::kPx, i), py = table_value(core::kPy, i), pz = table_value(core::kPz, i);
    EXPECT_NEAR(table_value(core::kGamma, i), std::sqrt(1.0 + px * px + py * py + pz * pz), 1e-13) << i;
    gamma_after += table_value(core::kGamma, i);
  }
  EXPECT_LT(gamma_after, gamma_before);
}

// Particles that are not selected keep their momenta.
TEST_F(Correlation, UnselectedParticlesKeepTheirMomenta) {
  GaussianBunch b;
  b.n = 500;
  b.kx = 1e6;
  auto r = records(b);
  r[9].status = cut_status::accepted;
  ASSERT_TRUE(load_for_tool(r));
  const double px9 = table_value(core::kPx, 9), px10 = table_value(core::kPx, 10);
  interact(pgex_r12);
  EXPECT_EQ(table_value(core::kPx, 9), px9);
  EXPECT_NE(table_value(core::kPx, 10), px10);
}

// ---------------------------------------------------------------------------------------
// Plots near the single-precision limit

// Particles whose plotted values are finite in single precision but whose plots' windows,
// the extents with a tenth of their length on each side (the emittance cut's: 1.1 times
// the largest invariant), would not be: x and z -+3e38 mm, px -+3e38 eV/c and -+3e38 mrad
// against pz, single-particle emittances of 3.2e38 pi mrad mm.  Every tool draws its plot
// (as for a hard copy, with its cut markers; the rotation by 0 degrees) in finite,
// non-empty windows, every particle and marker at a finite place, with the page title.
class ToolPlots : public ToolTest {};

TEST_F(ToolPlots, WindowsNearTheSinglePrecisionLimitStayFinite) {
  toolkit::chara.title = "tools near the limit";
  std::vector<core::ParticleFileRecord> far, fast;
  for (int i = 0; i < 6; ++i) {
    const double s = i % 2 == 0 ? 1.0 : -1.0;
    // x -+3e35 m, z -+3e35 m (relative to the first particle) in another order; means 0.
    const double z = i == 0 ? 3e35 : i < 3 ? 0.0 : -6e35;
    far.push_back(record(s * 3e35, 1e-3 * i, z, 1e3 * i, 1e3, i == 0 ? 5e6 : 1e3 * i, 0, 1e-3));
    // px -+3e38 eV/c against pz of 1 keV/c: angles -+3e38 mrad.
    fast.push_back(record(1e-3 * i, 1e-3 * s, 1e-4 * i, s * 3e38, 1e3 * i, i == 0 ? 1e3 : 1e2 * i, 0, 1e-3));
  }
  // Invariant 2 a px/E0 (m rad) of a corner particle: 3.2e38 pi mrad mm.
  const double a = 1e26;
  const std::vector<core::ParticleFileRecord> wide =
      corner_bunch(a, 3.2e38 / 2e6 * electron_e0() / a, 1e-3, 1e3, 1e-3);
  const struct {
    const char* what;
    const std::vector<core::ParticleFileRecord>& recs;
    void (*tool)();
    const char* answers;
  } cases[] = {
      {"circular collimator, x -+3e38 mm", far, pgex_r5, ""},
      {"x-px correlation, x -+3e38 mm", far, pgex_r12, ""},
      {"longitudinal cuts, z -+3e38 mm", far, pgex_r8, "Y\n"},
      {"slice cut, z -+3e38 mm", far, pgex_r8c, "Y\n"},
      {"optimized bunch length, z -+3e38 mm", far, pgex_r8a, ""},
      {"rotation in z-x, -+3e38 mm", far, [] { pgex_r1(rotation_plane::zx); }, "0\n"},
      {"divergence collimator, -+3e38 mrad", fast, pgex_r6, ""},
      {"x-px correlation, px -+3e38 eV/c", fast, pgex_r12, ""},
      {"emittance cut, invariants 3.2e38", wide, pgex_r4, "Y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(load_for_tool(c.recs)) << printed;
    rec().clear();
    loc_reduce.hardcopy = true;
    interact(c.tool, c.answers);
    expect_drawn_in_finite_windows(rec(), toolkit::chara.title);
  }
}

}  // namespace
}  // namespace kvora::beamview::testing
