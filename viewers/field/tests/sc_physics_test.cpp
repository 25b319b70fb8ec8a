// The space-charge viewer's computed arrays against physics: a long uniformly charged
// cylinder on the ring grid (line charge density, cell density, radial field, the
// effective field of a moving bunch), the FFT and the box solver on one bunch, the energy
// scaling of a mono-energetic bunch, and the velocity maps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sc_test_support.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "viewers/field/sc_field3d.hpp"
#include "viewers/field/sc_maps.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::fieldview::test {
namespace {

namespace sc = ::kvora::spacecharge;

constexpr double pi = 3.14159265358979323846;
constexpr double eps0 = 8.8541878128e-12;  // F/m

// The cylinder of these tests: 1 nC of electrons, radius 1 mm, 20 mm long (L = 20 R),
// on 10 rings and 40 slices whose edges fall on the lattice of the particles.
constexpr double Q = 1.0, R = 1.0e-3, L = 20.0e-3;
const std::string cylinder_grid = "  Nrad=10, Nlong_in=40, Cell_var=1.0, Min_grid=0.0, LMirror=F";

void write_cylinder(double pz) { write_bunch("cylinder.ini", uniform_cylinder(Q, R, 0.5, L, 160, 20, 6, pz)); }

// Radial field (V/m) inside a long uniform cylinder of charge q (C): q r / (2 pi eps0 R^2 L).
double cylinder_er(double r) { return Q * 1e-9 * r / (2.0 * pi * eps0 * R * R * L); }

TEST_F(SpaceChargeTest, LongUniformCylinderOnTheRingGrid) {
  write_cylinder(0.0);
  RingField field;
  KVORA_LOAD("cylinder.ini", cylinder_grid, field);
  ASSERT_FALSE(field.no_field);
  ASSERT_EQ(sc::grid.nlong, 40);

  // Line charge density: flat at Q/L over the bunch (nC/m), zero one slice outside.
  const auto line = line_charge_density();
  ASSERT_TRUE(line.has_value());
  ASSERT_EQ(line->q.size(), 42u);
  EXPECT_EQ(line->q.front(), 0.0f);
  EXPECT_EQ(line->q.back(), 0.0f);
  for (std::size_t i = 1; i + 1 < line->q.size(); ++i) EXPECT_NEAR(line->q[i], Q / L, 1e-5 * Q / L) << i;
  EXPECT_NEAR(line->qmax, 1.2 * Q / L, 1e-4 * Q / L);

  // Cell density: every cell holds Q / (pi R^2 L), with pi taken as 3.141 by this map; the
  // charge of electrons is negative.
  const DensityMap d = charge_density_map(false);
  ASSERT_EQ(d.nrad, 10);
  const double rho = -Q * 1e-9 / (3.141 * R * R * L);
  for (int i = 1; i <= d.nlong; ++i)
    for (int j = 1; j <= d.nrad; ++j) ASSERT_NEAR(d.density(j, i), rho, 1e-6 * std::abs(rho)) << j << ' ' << i;
  // Electrons: the largest density reported is that of the empty space, 0; the image shows
  // the cylinder's density wherever it lies inside the grid.
  EXPECT_EQ(d.largest, 0.0f);
  EXPECT_NEAR(d.smallest, rho, 1e-6 * std::abs(rho));
  ASSERT_TRUE(d.image.has_value());
  int inside = 0;
  for (int j = 1; j <= ring_map_ir; ++j)
    for (int i = 1; i <= ring_map_iz; ++i) {
      const float v = d.image->at(i, j);
      if (v < d.image->cmin) continue;  // outside the grid: below the colour scale
      ASSERT_NEAR(v, rho, 1e-6 * std::abs(rho)) << i << ' ' << j;
      ++inside;
    }
  EXPECT_GT(inside, ring_map_iz * ring_map_ir / 2);

  // Radial field over the inner half radius, on the line through the middle of the bunch
  // (five lines from -2 sigma_z to +2 sigma_z: the third lies at z = 0) and on the single
  // line at +sigma_z.
  for (int lines : {5, 1}) {
    const LineFamily fam = sample_ring_lines(field, lines, true);
    const int k = lines == 5 ? 3 : 1;
    for (int i = 2; i <= LineFamily::points; ++i) {
      const double r = fam.abscissa[i - 1];
      if (r > 0.5 * R) break;
      const double expected = -cylinder_er(r) * 1e-3;  // kV/m, electrons pull inwards
      EXPECT_NEAR(fam.at(q_er, k, i), expected, 0.05 * std::abs(expected) + 1e-3 * cylinder_er(0.5 * R) * 1e-3)
          << "r = " << r << ", " << lines << " lines";
      // At rest the effective field is the field.
      EXPECT_EQ(fam.at(q_eeff, k, i), fam.at(q_er, k, i));
    }
  }
}

// Moving with gamma = 5 the bunch's lab-frame radial field is that of the bunch at rest
// (the longer rest-frame bunch has the same line density over gamma^2 ... times gamma), and
// the magnetic force cancels all but 1/gamma^2 of it.
TEST_F(SpaceChargeTest, MovingCylinderFeelsItsFieldOverGammaSquared) {
  const double gamma = 5.0, bg = std::sqrt(gamma * gamma - 1.0);
  write_cylinder(bg);
  RingField field;
  KVORA_LOAD("cylinder.ini", cylinder_grid, field);
  ASSERT_FALSE(field.no_field);
  EXPECT_NEAR(field.beta, bg / gamma, 1e-6);
  const LineFamily fam = sample_ring_lines(field, 5, true);
  int checked = 0;
  for (int i = 2; i <= LineFamily::points; ++i) {
    const double r = fam.abscissa[i - 1];
    if (r > 0.5 * R) break;
    const double er = fam.at(q_er, 3, i);
    EXPECT_NEAR(er, -cylinder_er(r) * 1e-3, 0.05 * cylinder_er(r) * 1e-3 + 1e-6 * cylinder_er(R) * 1e-3) << r;
    EXPECT_NEAR(fam.at(q_eeff, 3, i), er / (gamma * gamma), 1e-4 * std::abs(er)) << r;
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

// A uniform sphere of 1 nC, radius 1 mm, at rest, computed by the FFT solver and by the
// box solver with open faces: Ex along x through the centre agrees within a few per cent
// of its peak.
TEST_F(SpaceChargeTest, FftAndBoxSolverAgreeOnExAlongX) {
  write_bunch("sphere.ini", [] {
    auto ps = spacecharge::test::uniform_sphere(1.0, 1.0e-3, 0.5, 64);
    Particle ref;
    ref.z = 0.5;
    ps.insert(ps.begin(), ref);
    return ps;
  }());
  const std::string grid = "  LSPCH3D=T, NXF=32, NYF=32, NZF=32, NX0=6, NY0=6, NZ0=6";
  ASSERT_FALSE(read_deck("sphere.ini", grid).stopped);
  std::array<LineFamily3d, 2> lines;
  const Outcome o = run([&] {
    prepare_reading();
    prepare_solver();
    ASSERT_TRUE(load_distribution(distribution_file(false, false)));
    const Box3d fft = compute_3d_field();
    ASSERT_FALSE(fft.no_field);
    lines[0] = sample_3d_lines(fft, 5, LineAxis::x);
    switch_3d_solver();
    ASSERT_TRUE(deck::contrl.LSPCH3DMG);
    const Box3d box = compute_3d_field();
    ASSERT_FALSE(box.no_field);
    lines[1] = sample_3d_lines(box, 5, LineAxis::x);
  });
  ASSERT_FALSE(o.stopped) << o.text;
  float peak = 0.0f;
  for (int i = 1; i <= LineFamily3d::points; ++i) peak = std::max(peak, std::abs(lines[0].at(q3_ex, 3, i)));
  ASSERT_GT(peak, 0.0f);
  // Both boxes span the same particles.
  EXPECT_EQ(lines[0].abscissa, lines[1].abscissa);
  // Apart from the two cells about the sphere's surface, where each grid rounds the kink
  // of the field its own way.
  const double h = 2.0 * (lines[0].abscissa.back() - lines[0].abscissa.front()) / (32 - 1);
  for (int i = 1; i <= LineFamily3d::points; ++i) {
    if (std::abs(std::abs(lines[0].abscissa[i - 1]) - 1.0e-3) < h) continue;
    EXPECT_NEAR(lines[0].at(q3_ex, 3, i), lines[1].at(q3_ex, 3, i), 0.04 * peak) << "x = " << lines[0].abscissa[i - 1];
  }
  // Electrons pull inwards: Ex is negative on the positive x side.
  EXPECT_LT(lines[0].at(q3_ex, 3, LineFamily3d::points - 60), 0.0f);
  EXPECT_LT(lines[1].at(q3_ex, 3, LineFamily3d::points - 60), 0.0f);
}

// Scaling a mono-energetic bunch to a new energy makes that its mean kinetic energy.
TEST_F(SpaceChargeTest, ScaleEnergyOfAMonoEnergeticBunch) {
  core::set_constants();
  const double e0 = core::konstanten(core::kElectron, core::kRestEnergyMev);
  const double e1 = 1.0, bg1 = std::sqrt(std::pow(e1 / e0 + 1.0, 2) - 1.0);
  write_cylinder(bg1);
  RingField field;
  KVORA_LOAD("cylinder.ini", cylinder_grid, field);
  EXPECT_NEAR(diagnostics::emitt.out_e_kin, e1, 1e-6);
  toolkit::TerminalAnswers answers("-2\n5.0\n");
  const Outcome o = run([] { scale_energy_dialog(false); });
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_TRUE(o.prints("     average kinetic energy       E =    1.000     [ MeV ]\n")) << o.text;
  EXPECT_TRUE(o.prints("the kinetic energy cannot be negative")) << o.text;
  EXPECT_NEAR(diagnostics::emitt.out_e_kin, 5.0, 1e-6);
  const double g5 = 5.0 / e0 + 1.0;
  EXPECT_NEAR(diagnostics::emitt.gamma_sc, g5, 1e-6 * g5);
  // The beam summary reports the new energy.
  EXPECT_TRUE(o.prints("5.000")) << o.text;
}

// A bunch at rest has no velocity in any cell: the velocity maps have nothing to show.
TEST_F(SpaceChargeTest, BunchAtRestHasNoVelocityData) {
  write_cylinder(0.0);
  RingField field;
  KVORA_LOAD("cylinder.ini", cylinder_grid + ", MELANGE=2", field);
  ASSERT_TRUE(deck::contrl.l_velocity_groups);
  for (int page = 1; page <= 3; ++page) {
    const Outcome o = run([page] { EXPECT_FALSE(velocity_map(page).has_value()); });
    EXPECT_EQ(o.text, " No valid Data\n");
  }
}

// Merging without velocity groups: the velocity maps were never made; packing leaves them
// alone and the plot has nothing to show.
TEST_F(SpaceChargeTest, MergingWithoutVelocityGroupsHasNoVelocityMaps) {
  write_cylinder(0.5);
  RingField field;
  KVORA_LOAD("cylinder.ini", cylinder_grid + ", MERGE_1=1,9,3", field);
  ASSERT_TRUE(deck::contrl.l_merge);
  ASSERT_FALSE(sc::spch.beta_z.allocated());
  EXPECT_EQ(sc::grid.nlong, 40 - 6);
  const Outcome o = run([] { EXPECT_FALSE(velocity_map(1).has_value()); });
  EXPECT_EQ(o.text, " No valid Data\n");
}

// With velocity groups and merged slices, the maps are packed onto the kept slices: a bunch
// whose beta_z grows along z shows in column k the mean beta_z of the k-th kept slice.
TEST_F(SpaceChargeTest, VelocityMapsFollowTheKeptSlices) {
  auto ps = uniform_cylinder(Q, R, 0.5, L, 160, 20, 6, 0.0);
  for (auto& p : ps) p.pz = 1.0 + 10.0 * (p.z - 0.5) / L;  // beta gamma from 1 to 11 along the bunch
  write_bunch("chirp.ini", ps);
  RingField field;
  KVORA_LOAD("chirp.ini", cylinder_grid + ", MELANGE=2, MERGE_1=1,12,4", field);
  ASSERT_TRUE(deck::contrl.l_merge);
  ASSERT_EQ(sc::grid.nlong, 40 - 9);
  const auto& s = sc::spch;
  // Mean beta_z of the particles of ring 1 between two z (relative to the centre).
  auto mean_beta = [&](double z_lo, double z_hi) {
    double w = 0, b = 0;
    for (const auto& p : ps) {
      const double z = p.z - (0.5 + 0.5 * L);
      if (p.q == 0.0 || std::hypot(p.x, p.y) >= s.r_bin(2) || z < z_lo || z >= z_hi) continue;
      w += p.q;
      b += p.q * p.pz / std::sqrt(1.0 + p.pz * p.pz);
    }
    return b / w;
  };
  // Columns 1..3: the blocks of four slices; then one slice each.
  for (int k = 1; k <= sc::grid.nlong; ++k)
    EXPECT_NEAR(s.beta_z(1, k), mean_beta(s.z_bin(k), s.z_bin(k + 1)), 1e-9) << "column " << k;
}

}  // namespace
}  // namespace kvora::fieldview::test
