// Secondary-electron emission at aperture walls: the yield curve, the Poisson count, the
// energies and directions of the emitted electrons, their status and the full stack.
#include "tracking/core/secondary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tracking/cavities/tests/cavity_test_support.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/random.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/input/alloc.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {
namespace {

using elements::c_aperture;
using test::CaptureStdout;

// One emitted electron.
struct Emitted {
  double x, y, z, px, py, pz, clock, charge, gamma;
  int number, species, status;
};

class Secondaries : public ::testing::Test {
 protected:
  void SetUp() override {
    deck::reset_run_state();
    reset_particle_records();
    reset_random();
    elements::reset_apertures();
    elements::preset_aperture_work();
    set_constants();
    int seed = 4711;
    r_unif_in(seed);
    deck::contrl.l_seeded = true;
    slots(1000);
    // Aperture 1: peak yield 2 at 300 eV, shape 1.6, electrons of 3 eV.
    c_aperture.SE_D0(1) = 2.0;
    c_aperture.SE_EPM(1) = 0.3;
    c_aperture.SE_FS(1) = 1.6;
    c_aperture.SE_ESC(1) = 3.0;
  }

  void slots(int n) {
    deck::input.n_comp = 9;
    deck::input.n_icomp = 5;
    vector.particles.allocate(1, 9, 0, n - 1);
    vector.iparticles.allocate(1, 5, 0, n - 1);
    c_aperture.MAX_SECONDARY = n;
    c_aperture.sec_status.allocate(0, n - 1);
  }

  void ini(int i = 1) {
    CaptureStdout quiet;
    ini_secondary(i);
  }

  // The impinging electron of kinetic energy e (units of its rest energy), status s,
  // macro charge q, sitting on the wall at (x, y, z) in slot 0.
  void impact(double e, int s = 5, double q = -1e-3) {
    deck::input.n_particles = 1;
    auto& a = vector.act_part;
    a(kX) = 0.01, a(kY) = -0.02, a(kZ) = 1.5;
    a(kGamma) = 1.0 + e;
    a(kPz) = std::sqrt(a(kGamma) * a(kGamma) - 1.0);
    a(kPx) = a(kPy) = 0.0;
    a(kCharge) = q;
    vector.iact_part(kNumber) = 0;
    vector.iact_part(kSpecies) = kElectron;
    vector.iact_part(kStatus) = s;
    vector.iact_part(kRadialCell) = 7;
    vector.iact_part(kLongCell) = 3;
  }

  // Electrons emitted by one impact on a wall of normal n.
  std::vector<Emitted> emit(double nx, double ny, double nz, int i = 1) {
    const int before = deck::input.n_particles;
    secondary(nx, ny, nz, i);
    std::vector<Emitted> out;
    for (int k = before; k < deck::input.n_particles; ++k) {
      const auto& p = vector.particles;
      out.push_back({p(kX, k), p(kY, k), p(kZ, k), p(kPx, k), p(kPy, k), p(kPz, k), p(kClock, k), p(kCharge, k),
                     p(kGamma, k), vector.iparticles(kNumber, k), vector.iparticles(kSpecies, k),
                     vector.iparticles(kStatus, k)});
    }
    deck::input.n_particles = before;
    return out;
  }

  double peak_energy() const { return 0.3 / 511.0; }  // units of 511 keV
};

TEST_F(Secondaries, YieldPeaksAtSE_D0AtThePeakEnergy) {
  for (double s : {1.0, 1.35, 1.6, 3.0}) {
    c_aperture.SE_FS(1) = s;
    ini();
    const double peak = secondary_yield(1, c_aperture.se_epm(1));
    EXPECT_NEAR(peak, 2.0, 1e-12) << "s = " << s;
    for (double x : {0.1, 0.5, 0.9, 1.1, 2.0, 10.0})
      EXPECT_LE(secondary_yield(1, x * c_aperture.se_epm(1)), peak + 1e-12) << "s = " << s << ", x = " << x;
  }
  EXPECT_NEAR(c_aperture.se_epm(1), 0.3 / 511.0, 1e-18);
  EXPECT_NEAR(c_aperture.se_esc(1), 3.0 / 511000.0, 1e-20);
}

TEST_F(Secondaries, PoissonCountHasTheYieldAsMean) {
  ini();
  struct Case {
    double e;  // impact energy, units of 511 keV
  };
  for (double e : {peak_energy(), 0.02 * peak_energy(), 20.0 * peak_energy()}) {
    const double yield = secondary_yield(1, e);
    const int n = 20000;
    double sum = 0.0, sum2 = 0.0;
    int none = 0;
    for (int k = 0; k < n; ++k) {
      impact(e);
      const double c = static_cast<double>(emit(0, 0, -1).size());
      sum += c;
      sum2 += c * c;
      none += c == 0;
    }
    const double mean = sum / n, var = sum2 / n - mean * mean;
    const double sigma = std::sqrt(yield / n);
    EXPECT_NEAR(mean, yield, 4 * sigma) << "yield " << yield;
    EXPECT_NEAR(var, yield, 0.05 * yield + 4 * sigma) << "yield " << yield;
    EXPECT_NEAR(static_cast<double>(none) / n, std::exp(-yield), 4 * std::sqrt(std::exp(-yield) / n));
  }
}

TEST_F(Secondaries, EmittedEnergiesNeverExceedTheImpactEnergy) {
  struct Case {
    const char* what;
    double esc_ev, impact_ev, d0;
    double expected_ev;  // kinetic energy of each secondary
  };
  const Case cases[] = {
      {"plenty of energy", 3.0, 300.0, 2.0, 3.0},
      {"shared by the yield", 200.0, 300.0, 2.0, 150.0},
      {"yield below one", 40.0, 10.0, 0.5, 10.0},
      {"negative deck value", -3.0, 300.0, 2.0, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c_aperture.SE_ESC(1) = c.esc_ev;
    c_aperture.SE_D0(1) = c.d0;
    c_aperture.SE_EPM(1) = c.impact_ev * 1e-3;  // the impact at the peak: yield = SE_D0
    c_aperture.SE_FS(1) = 1.4;
    ini();
    const double e = c.impact_ev / 511003.0;  // units of the electron rest energy
    int seen = 0;
    for (int k = 0; k < 200; ++k) {
      impact(e);
      for (const Emitted& s : emit(0, 1, 0)) {
        const double kinetic = s.gamma - 1.0;
        EXPECT_LE(kinetic, e * (1 + 1e-9));  // gamma - 1 of a slow electron is known to ~1e-11
        // (the emission takes the electron as 511 keV, the particle record as 511.003 keV)
        EXPECT_NEAR(kinetic * 511000.0, c.expected_ev, 1e-5 * c.expected_ev);
        ++seen;
      }
    }
    EXPECT_GT(seen, 0);
  }
}

TEST_F(Secondaries, CosineToTheNormalIsUniformInZeroToOne) {
  ini();
  const double n_ini[][3] = {{0, 0, -1}, {-1, 0, 0}, {1, 0, 0}, {0.6, 0, -0.8}, {0.36, 0.48, 0.8}};
  for (const auto& n : n_ini) {
    SCOPED_TRACE(std::to_string(n[0]) + " " + std::to_string(n[1]) + " " + std::to_string(n[2]));
    double sum = 0.0, sum2 = 0.0, t1 = 0.0;
    int count = 0;
    const double p_expected = std::sqrt((2.0 + 3.0 / 511000) * 3.0 / 511000);
    for (int k = 0; k < 8000; ++k) {
      impact(peak_energy());
      for (const Emitted& s : emit(n[0], n[1], n[2])) {
        const double p = std::hypot(s.px, s.py, s.pz);
        EXPECT_NEAR(p, p_expected, 1e-12 * p_expected);
        const double c = (s.px * n[0] + s.py * n[1] + s.pz * n[2]) / p;
        ASSERT_GE(c, 0.0);  // into the free space
        ASSERT_LE(c, 1.0 + 1e-12);
        sum += c;
        sum2 += c * c;
        // A tangential direction: across the normal, in the plane with x (or y).
        t1 += (n[1] == 0 && n[2] == 0 ? s.py : s.px - c * p * n[0]) / p;
        ++count;
      }
    }
    ASSERT_GT(count, 10000);
    const double mean = sum / count;
    EXPECT_NEAR(mean, 0.5, 4 * std::sqrt(1.0 / 12 / count));
    EXPECT_NEAR(sum2 / count, 1.0 / 3.0, 0.01);  // uniform: <cos^2> = 1/3
    EXPECT_NEAR(t1 / count, 0.0, 0.02);           // no preferred azimuth
  }
}

TEST_F(Secondaries, NewElectronsAreTheNextGenerationOnTheWall) {
  ini();
  struct Case {
    int parent, child;
    bool probe;
  };
  const Case cases[] = {{5, 8, false}, {3, 6, true}, {4, 7, false}, {35, 35, false}, {33, 36, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("parent " + std::to_string(c.parent));
    deck::input.n_probe = 0;
    std::vector<Emitted> got;
    while (got.empty()) {
      impact(peak_energy(), c.parent, 2e-3);
      got = emit(0, 0, -1);
    }
    for (std::size_t k = 0; k < got.size(); ++k) {
      const Emitted& s = got[k];
      EXPECT_EQ(s.status, c.child);
      EXPECT_EQ(s.species, kElectron);
      EXPECT_EQ(s.number, static_cast<int>(k) + 1);
      EXPECT_DOUBLE_EQ(s.x, 0.01);
      EXPECT_DOUBLE_EQ(s.y, -0.02);
      EXPECT_DOUBLE_EQ(s.z, 1.5);
      EXPECT_DOUBLE_EQ(s.charge, -2e-3);  // an electron of the parent's macro charge
      EXPECT_DOUBLE_EQ(s.clock, deck::bunch.t_emit);
      EXPECT_EQ(vector.iparticles(kRadialCell, s.number), 7);
    }
    EXPECT_EQ(deck::input.n_probe, c.probe ? static_cast<int>(got.size()) : 0);
  }
  // The impinging particle's own records are left alone.
  EXPECT_EQ(vector.iact_part(kNumber), 0);
  EXPECT_DOUBLE_EQ(vector.act_part(kGamma), 1.0 + peak_energy());
}

// A static cavity field at the wall raises the yield where it pulls the new electrons off
// the wall, its force -e E pointing into the free space (along the normal), by the factor
// exp(SE_FF1 exp(-F/E) (1 + F/(2E))), F = SE_FF2; where it pushes them back into the wall
// the yield stays as it is.
TEST_F(Secondaries, CavityFieldRaisesTheYieldWhereItPullsTheElectronsOffTheWall) {
  test::WorkDir dir;
  cavities::test::start_run(1, 6);
  cavities::cavity.FILE_EFIELD(1) = dir.write("flat.dat", "1.4 1\n1.45 1\n1.5 1\n1.55 1\n1.6 1\n");
  cavities::cavity.NUE(1) = 0.0;
  cavities::cavity.c_static(1) = true;
  cavities::cavity.MAXE(1) = 20.0;  // MV/m
  cavities::test::setup(1);
  deck::contrl.LEFIELD = true;
  deck::contrl.l_seeded = true;
  const cavities::test::Field e = cavities::test::field_at(0.01, -0.02, 1.5, 0.0);
  ASSERT_GT(e.j, 0);
  const double field = std::sqrt(e.ex * e.ex + e.ey * e.ey + e.ez * e.ez);
  ASSERT_GT(field, 1e7);

  c_aperture.SE_FF1(1) = 1.0;
  c_aperture.SE_FF2(1) = 10.0;  // MV/m
  ini();
  const double ff2 = 10.0e6;
  const double factor = std::exp(std::exp(-ff2 / field) * (1.0 + ff2 / (2.0 * field)));
  const double yield = secondary_yield(1, peak_energy());
  // Normals along the field (it pushes electrons into the wall) and against it.
  const double ux = e.ex / field, uy = e.ey / field, uz = e.ez / field;
  for (const double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign > 0 ? "field along the normal" : "field against the normal");
    const double expected = sign > 0 ? yield : yield * factor;
    const int n = 6000;
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
      impact(peak_energy());
      sum += static_cast<double>(emit(sign * ux, sign * uy, sign * uz).size());
    }
    EXPECT_NEAR(sum / n, expected, 4.0 * std::sqrt(expected / n));
  }
  EXPECT_GT(factor, 1.5);  // the two directions differ by far more than the tolerance
}

TEST_F(Secondaries, DelayedElectronsWaitWithTheirLaterStatus) {
  c_aperture.SE_TAU(1) = 0.2;
  ini();
  deck::bunch.t_emit = 3.0;
  double delay = 0.0;
  int count = 0;
  for (int k = 0; k < 3000; ++k) {
    impact(peak_energy());
    const int before = deck::input.n_particles;
    for (const Emitted& s : emit(0, 0, -1)) {
      EXPECT_EQ(s.status, -4);
      EXPECT_EQ(c_aperture.sec_status(s.number), 8);
      EXPECT_LT(s.clock, 3.0);
      delay += 3.0 - s.clock;
      ++count;
    }
    (void)before;
  }
  EXPECT_TRUE(deck::contrl.l_sec_waiting);
  ASSERT_GT(count, 1000);
  EXPECT_NEAR(delay / count, 0.2, 0.02);  // exponential delays of mean SE_TAU
}

TEST_F(Secondaries, FullStackEndsAllEmission) {
  slots(3);
  c_aperture.SE_D0(1) = 40.0;
  ini();
  c_aperture.ap_secondary(0) = true;
  impact(peak_energy());
  CaptureStdout out;
  secondary(0, 0, -1, 1);
  EXPECT_EQ(deck::input.n_particles, 3);
  EXPECT_TRUE(deck::contrl.l_stop);
  for (int j = 0; j <= elements::max_apertures; ++j) EXPECT_FALSE(c_aperture.ap_secondary(j));
  EXPECT_NE(out.str().find("  Too many particles on stack\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find(" Maximum number of particles is:           3\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("  Program stops\n"), std::string::npos) << out.str();
}

TEST_F(Secondaries, ImpactWithoutFiniteYieldEmitsNothing) {
  c_aperture.SE_FS(1) = 1.0;  // x / (x^1 + 0): 0/0 at zero impact energy
  ini();
  impact(0.0);
  EXPECT_TRUE(emit(0, 0, -1).empty());
  EXPECT_FALSE(deck::contrl.l_stop);
}

TEST_F(Secondaries, SetUpRefusesCurvesWithoutValueAndConvertsOnce) {
  struct Case {
    double fs, epm;
    const char* message;
  };
  const Case cases[] = {
      {0.0, 10.0, "          Error: Parameter SE_fs of aperture   1 must not be 0\n          Program stops\n"},
      {1.5, 0.0, "          Error: Parameter SE_epm of aperture   1 must be positive\n          Program stops\n"},
  };
  for (const Case& c : cases) {
    c_aperture.SE_FS(1) = c.fs;
    c_aperture.SE_EPM(1) = c.epm;
    CaptureStdout out;
    EXPECT_THROW(ini_secondary(1), ProgramStop);
    EXPECT_NE(out.str().find(c.message), std::string::npos) << out.str();
  }
  // A second set-up of the same values (a scan point) gives the same working values.
  c_aperture.SE_FS(1) = 0.8;
  c_aperture.SE_EPM(1) = 0.4;
  c_aperture.SE_FF1(1) = 1.0;
  c_aperture.SE_FF2(1) = 20.0;
  CaptureStdout out;
  ini_secondary(1);
  ini_secondary(1);
  EXPECT_NE(out.str().find("\n     WARNING: Parameter SE_fs is smaller than 1\n"), std::string::npos);
  EXPECT_DOUBLE_EQ(c_aperture.se_epm(1), 0.4 * 0.0019569471624266144);
  EXPECT_DOUBLE_EQ(c_aperture.se_ff2(1), 20e6);
  EXPECT_EQ(c_aperture.SE_EPM(1), 0.4);
  EXPECT_TRUE(c_aperture.ap_secondary(1));
  EXPECT_TRUE(c_aperture.ap_se_field(1));
  EXPECT_TRUE(deck::contrl.l_secondary);
}

// The loss test hands a caught particle to the emission on the wall it crossed; with
// emission switched off (start-inside test of the initial distribution) nothing is made.
TEST_F(Secondaries, CaughtParticleEmitsFromTheWall) {
  auto& a = c_aperture;
  a.n_aperture = 1;
  a.FILE_APERTURE(1) = "RAD";
  a.AP_Z1(1) = 1.0, a.AP_Z2(1) = 2.0, a.AP_R(1) = 5.0;
  deck::alloc_values.n_points = 2;
  deck::alloc(2);
  {
    CaptureStdout quiet;
    elements::ini_aperture(1);
  }
  ASSERT_TRUE(a.ap_secondary(1));
  auto& act = vector.act_part;
  auto step = [&] {
    impact(peak_energy());
    vector.particles(kX, 0) = 4e-3, vector.particles(kY, 0) = 0.0, vector.particles(kZ, 0) = 1.5;
    act(kX) = 6e-3, act(kY) = 0.0, act(kZ) = 1.51;
    int code = 0;
    elements::aperture(act(kX), act(kY), act(kZ), code);
    return code;
  };
  int made = 0;
  for (int k = 0; k < 50; ++k) {
    EXPECT_EQ(step(), 2);
    EXPECT_NEAR(act(kX), 5e-3, 1e-15);  // moved onto the wall
    for (int s = 1; s < deck::input.n_particles; ++s) {
      EXPECT_LT(vector.particles(kPx, s), 0.0 + 1e-300);  // off the wall, towards the axis
      EXPECT_DOUBLE_EQ(vector.particles(kX, s), 5e-3);
      ++made;
    }
  }
  EXPECT_GT(made, 0);
  {
    elements::SecondaryEmissionOff off;
    for (int k = 0; k < 50; ++k) {
      EXPECT_EQ(step(), 2);
      EXPECT_EQ(deck::input.n_particles, 1);
    }
  }
  EXPECT_TRUE(a.ap_secondary(1));
}

}  // namespace
}  // namespace kvora::core
