// The wake kick at a wake point: which elements act, the element frame, who is kicked and
// how, and the refusals and skips of unusable settings and bunches.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tracking/wakes/tests/wake_test_support.hpp"

namespace kvora::wakes {
namespace {

using test::Particle;

constexpr double sigma = 1e-3;

// A resistive monopole wake: the kick is -c R lambda(s), local and linear in R.
std::string resistive_file(const test::ScratchDir& dir, double R = 100.0) {
  return dir.write("resistive.dat", test::method_f_text(R, 0, 0));
}

std::vector<Particle> bunch_at(double z, double pz = 50.0) { return test::gaussian_bunch(10000, z, sigma, -0.5, pz); }

std::vector<std::array<double, 3>> momenta() {
  std::vector<std::array<double, 3>> p;
  for (int j = 0; j < deck::input.n_particles; ++j)
    p.push_back({test::particle(j, core::kPx), test::particle(j, core::kPy), test::particle(j, core::kPz)});
  return p;
}

// Momentum changes of every particle by the wake kick at the present wake point.
std::vector<std::array<double, 3>> kick_changes(int* index = nullptr) {
  const auto before = momenta();
  int i = -1;
  wake_kick(i);
  if (index) *index = i;
  auto after = momenta();
  for (std::size_t j = 0; j < after.size(); ++j)
    for (int c = 0; c < 3; ++c) after[j][c] -= before[j][c];
  return after;
}

double largest(const std::vector<std::array<double, 3>>& d, int c) {
  double m = 0.0;
  for (const auto& v : d) m = std::max(m, std::fabs(v[c]));
  return m;
}

TEST(WakeKick, ResistiveKickOnTheAxisRemovesEnergyWhereTheBunchIsDense) {
  test::ScratchDir dir;
  test::load_particles(bunch_at(1.0));
  test::set_element(1, "monopole_method_f", resistive_file(dir), 1.0);  // any case
  wakefield.WK_N_BIN(1) = 80;
  test::at_wake_point(1.0);
  int index = -1;
  const auto d = kick_changes(&index);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(largest(d, 0), 0.0);
  EXPECT_EQ(largest(d, 1), 0.0);
  // Electrons lose c R lambda(s) eV each (lambda of the smoothed bunch, about the Gaussian).
  const double q = 0.5e-9;
  for (int j = 0; j < 10000; j += 500) {
    const double s = test::particle(j, core::kZ) - 1.0;
    const double expected = -test::c_si * 100.0 * test::gaussian(s, q, sigma) / 511003.0;
    EXPECT_NEAR(d[j][2], expected, 0.02 * test::c_si * 100.0 * test::gaussian(0, q, sigma) / 511003.0) << s;
  }
}

// Loss factor of a Gaussian bunch in a resonant mode of wake 2 k0 cos(kappa u):
// k = k0 exp(-(kappa sigma)^2); the bunch loses k Q^2 in all.  Through the whole kick:
// projection, binning, smoothing, convolution and the change of the particles' momenta.
TEST(WakeKick, LossFactorOfAGaussianBunch) {
  test::ScratchDir dir;
  const double k0 = 1.0e13, kappa = 1.0 / sigma;  // V/C, 1/m
  const test::Table mode = test::sampled([&](double u) { return 2.0 * k0 * std::cos(kappa * u); }, 0.0, 20 * sigma, 4001);
  const std::string file = dir.write("mode.dat", test::method_f_text(0, 0, 0, mode));
  for (int method : {kUniform, kTriangle, kGauss}) {
    test::load_particles(test::gaussian_bunch(2001, 1.0, sigma, -1.0, 2000.0));
    test::set_element(1, "MONOPOLE_METHOD_F", file, 1.0);
    wakefield.WK_N_BIN(1) = 120;
    wakefield.WK_IP_METHOD(1) = method;
    test::at_wake_point(1.0);
    int index = -1;
    wake_kick(index);
    EXPECT_EQ(index, 1);
    double loss = 0.0, q_total = 0.0;  // J, C
    for (int j = 0; j < 2001; ++j) {
      const double q = std::fabs(test::particle(j, core::kCharge)) * 1e-9;
      loss += q * 511003.0 * (test::particle(j, core::kPz) - 2000.0);
      q_total += q;
    }
    const double expected = -k0 * std::exp(-kappa * kappa * sigma * sigma) * q_total * q_total;
    EXPECT_NEAR(loss, expected, 0.01 * std::fabs(expected)) << "smoothing " << method;
  }
}

TEST(WakeKick, ElementsMergedIntoTheWakePointAllActOnce) {
  test::ScratchDir dir;
  const std::string file = resistive_file(dir);
  test::load_particles(bunch_at(1.0));
  test::set_element(1, "MONOPOLE_METHOD_F", file, 1.0);
  test::at_wake_point(1.0);
  const auto single = kick_changes();

  // Element 2's wake point at 1.00005 lay within the tolerance of element 1's and was merged
  // into it (kind 1 now); element 3 sits exactly at element 1's position.  All three act.
  test::load_particles(bunch_at(1.0));
  test::set_element(1, "MONOPOLE_METHOD_F", file, 1.0);
  test::set_element(2, "MONOPOLE_METHOD_F", file, 1.00005);
  test::set_element(3, "MONOPOLE_METHOD_F", file, 1.0);
  wakefield.WK_SCREEN(2) = true;
  auto& zd = deck::zdump;
  zd.ZSTOP = 10.0;
  zd.tol = 1e-4;
  zd.ZEMIT = 5;
  const double pos[] = {0.5, 1.0, 1.0, 1.00005, 10.0}, kind[] = {1, 3, 1, 1, 2};
  for (int j = 1; j <= 5; ++j) {
    zd.zpos(j) = pos[j - 1];
    zd.kind(j) = kind[j - 1];
  }
  zd.z_target = 1.0;
  int index = -1;
  const auto triple = kick_changes(&index);
  EXPECT_EQ(index, 2);  // the element that asks for a particle dump
  ASSERT_GT(largest(single, 2), 0.0);
  // Up to rounding, which may move a grid point across the five-width cut of a Gaussian.
  for (std::size_t j = 0; j < triple.size(); ++j) EXPECT_NEAR(triple[j][2], 3.0 * single[j][2], 1e-5 * largest(single, 2));
}

TEST(WakeKick, NoElementAtThePointIsReportedAndKicksNothing) {
  test::ScratchDir dir;
  test::load_particles(bunch_at(2.0));
  test::set_element(1, "MONOPOLE_METHOD_F", resistive_file(dir), 1.0);
  test::set_element(2, "MONOPOLE_METHOD_F", resistive_file(dir), 10.0);  // at ZSTOP: no wake point
  for (double z : {2.0, 10.0}) {
    test::at_wake_point(z);
    test::CaptureStdout out;
    int index = -1;
    const auto d = kick_changes(&index);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(out.str().rfind(" Error: No wake found\n ", 0), 0u) << out.str();
    EXPECT_EQ(largest(d, 0) + largest(d, 1) + largest(d, 2), 0.0);
  }
}

// The same bunch and element turned as a whole give the same kicks turned alike: an
// element whose axis is the laboratory x axis kicks a bunch travelling along x along x.
TEST(WakeKick, KicksFollowTheElementFrame) {
  test::ScratchDir dir;
  const std::string file = dir.write("dipole.dat", test::method_p_text({{0.0, 1e15}, {1.0, 1e15}}));
  auto along_z = bunch_at(1.0);
  for (auto& p : along_z) {
    p.x = 0.4e-3;
    p.y = -0.2e-3;
  }
  auto along_x = along_z;  // (x, y, z) -> (z', -y'... ) a turn about the y axis: z -> x, x -> -z
  for (auto& p : along_x) {
    const double x = p.x, z = p.z;
    p.x = z - 1.0 + 3.0;
    p.z = -x;
    p.px = p.pz;
    p.pz = 0.0;
  }
  test::load_particles(along_z);
  test::set_element(1, "DIPOLE_METHOD_P", file, 1.0);
  test::at_wake_point(1.0);
  const auto dz = kick_changes();

  test::load_particles(along_x);
  test::set_element(1, "DIPOLE_METHOD_P", file, 1.0);
  Wakefield& w = wakefield;
  w.WK_X(1) = 3.0;
  w.WK_Z(1) = 0.0;
  w.WK_EX(1) = 2.0;  // any length
  w.WK_EZ(1) = 0.0;
  w.WK_HX(1) = 5.0;  // not orthogonal to the axis: only its part across it counts
  w.WK_HZ(1) = -1.0;
  test::at_wake_point(0.0);
  const auto dx = kick_changes();
  const double scale = largest(dz, 0) + largest(dz, 1);
  ASSERT_GT(largest(dz, 0), 0.0);
  for (std::size_t j = 0; j < dz.size(); ++j) {
    EXPECT_NEAR(dx[j][0], dz[j][2], 1e-5 * scale);
    EXPECT_NEAR(dx[j][1], dz[j][1], 1e-5 * scale);
    EXPECT_NEAR(dx[j][2], -dz[j][0], 1e-5 * scale);
  }
}

TEST(WakeKick, InactiveParticlesAreNeitherBinnedNorKicked) {
  test::ScratchDir dir;
  const std::string file = resistive_file(dir);
  test::load_particles(bunch_at(1.0));
  test::set_element(1, "MONOPOLE_METHOD_F", file, 1.0);
  test::at_wake_point(1.0);
  const auto plain = kick_changes();

  auto with_lost = bunch_at(1.0);
  for (int status : {-1, -3, -15}) with_lost.push_back({.z = 1.0, .pz = 7.0, .q = -5.0, .status = status});
  test::load_particles(with_lost);
  test::set_element(1, "MONOPOLE_METHOD_F", file, 1.0);
  test::at_wake_point(1.0);
  const auto d = kick_changes();
  for (std::size_t j = 0; j < plain.size(); ++j) EXPECT_EQ(d[j][2], plain[j][2]);
  for (std::size_t j = plain.size(); j < d.size(); ++j) EXPECT_EQ(largest({d[j]}, 2), 0.0);
}

TEST(WakeKick, CsrKickKeepsItsSizeAlongEachMomentumAndScales) {
  test::ScratchDir dir;
  const std::string file = resistive_file(dir);
  auto tilted = bunch_at(1.0);
  for (std::size_t j = 0; j < tilted.size(); ++j) tilted[j].px = 10.0 + 0.1 * j;  // directions differ
  std::vector<std::array<double, 3>> kick[2];
  for (int csr = 0; csr < 2; ++csr) {
    test::load_particles(tilted);
    test::set_element(1, csr ? "MONOPOLE_METHOD_CSR" : "MONOPOLE_METHOD_F", file, 1.0);
    wakefield.WK_SCALING(1) = 2.5;
    test::at_wake_point(1.0);
    kick[csr] = kick_changes();
  }
  for (std::size_t j = 0; j < tilted.size(); ++j) {
    const auto& f = kick[0][j];
    const auto& c = kick[1][j];
    EXPECT_EQ(f[0], 0.0);
    const double px = tilted[j].px, pz = tilted[j].pz, p = std::hypot(px, pz);
    EXPECT_NEAR(std::hypot(c[0], c[2]), std::fabs(f[2]), 1e-12);
    EXPECT_NEAR(c[0] * pz - c[2] * px, 0.0, 1e-12 * p);  // parallel to the momentum
    EXPECT_LE(c[0] * px + c[2] * pz, 0.0);               // energy loss stays a loss
  }
  // The scaling: 2.5 times the kick of the plain element.
  test::load_particles(tilted);
  test::set_element(1, "MONOPOLE_METHOD_F", file, 1.0);
  test::at_wake_point(1.0);
  const auto unit = kick_changes();
  for (std::size_t j = 0; j < tilted.size(); ++j) EXPECT_NEAR(kick[0][j][2], 2.5 * unit[j][2], 1e-12);
}

TEST(WakeKick, UnusableSettingsStopWithAMessage) {
  test::ScratchDir dir;
  const std::string file = resistive_file(dir);
  const struct {
    const char* name;
    std::function<void(Wakefield&)> set;
    const char* message;
  } cases[] = {
      {"unknown kind", [](Wakefield& w) { w.WK_TYPE(1) = "MONOPOLE_METHOD_X"; }, " This wake type does not exist!\n"},
      {"kind with a leading blank", [](Wakefield& w) { w.WK_TYPE(1) = " MONOPOLE_METHOD_F"; }, " This wake type does not exist!\n"},
      {"kind not given", [](Wakefield& w) { w.WK_TYPE(1) = ""; }, " This wake type does not exist!\n"},
      {"smoothing kind 3", [](Wakefield& w) { w.WK_IP_METHOD(1) = 3; }, " Binning-parameter must be 0,1 or 2!\n"},
      {"smoothing before kind", [](Wakefield& w) { w.WK_IP_METHOD(1) = -1; w.WK_TYPE(1) = "X"; },
       " Binning-parameter must be 0,1 or 2!\n"},
      {"no bins", [](Wakefield& w) { w.WK_N_BIN(1) = 0; }, " Wake element   1: WK_N_BIN =0 and WK_SUB =1\n"},
      {"no sub-bins", [](Wakefield& w) { w.WK_SUB(1) = -2; }, "WK_SUB =-2\n must be at least 1"},
      {"no Gauss width", [](Wakefield& w) { w.WK_SMOOTH(1) = 0.0; }, "leave the Gaussian smoothing no width"},
      {"axis of no length", [](Wakefield& w) { w.WK_EZ(1) = 0.0; }, " Wake element   1: the axis WK_EX, WK_EY, WK_EZ has no direction"},
      {"x direction along the axis", [](Wakefield& w) { w.WK_HX(1) = 0.0; w.WK_HZ(1) = -3.0; },
       " Wake element   1: WK_HX, WK_HY, WK_HZ has no part across the axis"},
  };
  for (const auto& c : cases) {
    test::load_particles(bunch_at(1.0));
    test::set_element(1, "MONOPOLE_METHOD_F", file, 1.0);
    c.set(wakefield);
    test::at_wake_point(1.0);
    const auto before = momenta();
    const std::string out = test::stop_output([] {
      int index = 0;
      wake_kick(index);
    });
    EXPECT_NE(out.find(c.message), std::string::npos) << c.name << ":\n" << out;
    EXPECT_EQ(momenta(), before) << c.name;
  }
}

TEST(WakeKick, DegenerateBunchesAreSkippedWithAWarning) {
  test::ScratchDir dir;
  const std::string file = resistive_file(dir);
  const struct {
    const char* name;
    std::vector<Particle> bunch;
    int equal_charge;  // WK_EQUI_GRID 0
    const char* reason;
  } cases[] = {
      {"one active particle", {{.z = 1.0, .pz = 5, .q = -1}, {.z = 1.001, .pz = 5, .q = -1, .status = -1}}, 0,
       "fewer than two active particles"},
      {"no particle", {{.z = 1.0, .pz = 5, .q = -1, .status = -1}}, 0, "fewer than two active particles"},
      {"all at one position", {{.z = 1.0, .pz = 5, .q = -1}, {.z = 1.0, .pz = 6, .q = -1}}, 0,
       "do not spread along the axis"},
      {"neutral bunch in equal-charge bins", {{.z = 1.0, .pz = 5, .q = -1}, {.z = 1.001, .pz = 6, .q = 1}}, 1,
       "carry no charge to bin"},
      {"coincident particles", {{.z = 1.0, .q = -1}, {.z = 1.0, .q = -1}, {.z = 1.0, .q = -1}, {.z = 1.001, .q = -1}}, 1,
       "no usable grid"},
  };
  for (const auto& c : cases) {
    test::load_particles(c.bunch);
    test::set_element(1, "MONOPOLE_METHOD_F", file, 1.0);
    wakefield.WK_N_BIN(1) = 4;
    if (c.equal_charge) wakefield.WK_EQUI_GRID(1) = 0.0;
    test::at_wake_point(1.0);
    test::CaptureStdout out;
    int index = -1;
    const auto d = kick_changes(&index);
    EXPECT_EQ(index, 1) << c.name;
    EXPECT_EQ(out.str().rfind("WARNING: No kick by wake element   1 at z =  1.0000E+00 m:\n         ", 0), 0u)
        << c.name << ":\n" << out.str();
    EXPECT_NE(out.str().find(c.reason), std::string::npos) << c.name << ":\n" << out.str();
    EXPECT_EQ(deck::input.n_warnings, 1) << c.name;
    EXPECT_EQ(largest(d, 0) + largest(d, 1) + largest(d, 2), 0.0) << c.name;
  }
}

// Bins of equal length put the first and the last particle on points of the wake grid, up
// to rounding: with the Gaussian smoothing (width half a bin, grid step a quarter of the
// narrowest bin) the grid begins two bins below the first particle, with the triangular one
// half a bin below it, with the uniform one at it.  Positions that differ only in their
// last bits (runs whose sums were added in another order, as in kvora and kvora_mpi) must
// give the wake routine the same grid points: its test file lists the same rows.
TEST(WakeKick, TheEndsOfTheBunchOnGridPointsGiveTheSameRowsWhateverTheLastBits) {
  test::ScratchDir dir;
  const std::string file = resistive_file(dir);
  const std::string dump = dir.file("wake.test");
  struct Span {
    int rows = 0;
    double first = 0, last = 0;  // m, positions of the first and the last row
  };
  for (int method : {kUniform, kTriangle, kGauss}) {
    SCOPED_TRACE(testing::Message() << "WK_IP_METHOD " << method);
    std::vector<Span> spans;
    for (int ulps = -6; ulps <= 6; ++ulps) {
      std::vector<Particle> bunch = test::gaussian_bunch(400, 1.0, sigma, -0.5, 50.0);
      for (auto& p : bunch)
        for (int k = 0; k < std::abs(ulps); ++k) p.z = std::nextafter(p.z, ulps > 0 ? 2.0 : 0.0);
      test::load_particles(bunch);
      test::set_element(1, "MONOPOLE_METHOD_CSR", file, 1.0);
      wakefield.WK_N_BIN(1) = 50;
      wakefield.WK_SUB(1) = 3;
      wakefield.WK_IP_METHOD(1) = method;
      wakefield.WK_TESTFILE(1) = dump;
      test::at_wake_point(1.0);
      int index = 0;
      wake_kick(index);
      const auto rows = test::read_rows(dump);
      ASSERT_FALSE(rows.empty());
      const Span span{static_cast<int>(rows.size()), rows.front().at(0), rows.back().at(0)};
      spans.push_back(span);
    }
    for (const Span& s : spans) {
      EXPECT_EQ(s.rows, spans[0].rows);
      EXPECT_NEAR(s.first, spans[0].first, 1e-12);
      EXPECT_NEAR(s.last, spans[0].last, 1e-12);
    }
  }
}

// A narrow Gaussian smoothing (each bin 0.05 of its width, cut at 5 of these widths) starts
// the wake grid a quarter bin above the first particle and ends it as far below the last:
// the test file still lists every grid point from the one at or below the first particle to
// the one beyond the last, with no line density outside the grid.
TEST(WakeKick, TestFileOfAGridNarrowerThanTheBunch) {
  test::ScratchDir dir;
  const std::string dump = dir.file("wake.test");
  const std::vector<Particle> bunch = test::gaussian_bunch(400, 1.0, sigma, -0.5, 50.0);
  test::load_particles(bunch);
  test::set_element(1, "MONOPOLE_METHOD_F", resistive_file(dir), 1.0);
  wakefield.WK_N_BIN(1) = 10;
  wakefield.WK_SMOOTH(1) = 0.05;
  wakefield.WK_TESTFILE(1) = dump;
  test::at_wake_point(1.0);
  int index = 0;
  const test::Outcome kick = test::run([&] { wake_kick(index); });
  ASSERT_FALSE(kick.stopped) << kick.text;
  const auto rows = test::read_rows(dump);
  ASSERT_GE(rows.size(), 3u);
  const double step = rows[1][0] - rows[0][0];
  const double first = bunch.front().z - 1.0, last = bunch.back().z - 1.0;  // m, s of the ends
  EXPECT_LE(rows.front()[0], first + 1e-9 * step);
  EXPECT_GT(rows.front()[0], first - step);
  EXPECT_LE(rows[rows.size() - 2][0], last + 1e-9 * step);
  EXPECT_GT(rows.back()[0], last);
  // Grid steps of a fortieth of a bin: the ten rows below the grid, and its first point at
  // the cut of the first bin's profile, carry no density.
  int below = 0;
  while (below < static_cast<int>(rows.size()) && rows[below][1] == 0.0) ++below;
  EXPECT_GE(below, 10);
  EXPECT_LE(below, 11);
}

}  // namespace
}  // namespace kvora::wakes
