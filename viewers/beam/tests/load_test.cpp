#include "viewers/beam/load.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/plot_steering.hpp"
#include "viewers/beam/tests/terminal_lines.hpp"
#include "viewers/beam/tests/viewer_fixture.hpp"

namespace kvora::beamview::testing {
namespace {

using diagnostics::emitt;

class Load : public ViewerTest {};

TEST_F(Load, ReadsTheBunchAsStoredAndComputesItsMoments) {
  GaussianBunch b;
  b.n = 500;
  ASSERT_TRUE(load(records(b)));
  EXPECT_EQ(deck::input.n_particles, 500);
  EXPECT_NE(printed.find("Particle Statistics"), std::string::npos) << printed;
  // Moments of row 2, charge-weighted: the sizes of the generated bunch within the
  // statistical error of 500 particles.
  EXPECT_NEAR(emitt.rms_x(1), b.sx, 0.1 * b.sx);
  EXPECT_NEAR(emitt.rms_y(1), b.sy, 0.1 * b.sy);
  EXPECT_NEAR(emitt.cen_z, b.z0, 3 * b.sz / std::sqrt(500.0));
  EXPECT_NEAR(emitt.q_total(1), -500 * b.q, 1e-12);
  // No rescaling, no thinning: the particles are the file's.
  EXPECT_DOUBLE_EQ(core::vector.particles(core::kZ, 0), b.z0);
}

TEST_F(Load, CutArraysStartFromTheStatusesRead) {
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3, 5), record(1e-3, 0, 0, 0, 0, 0, 0, 1e-3, 3),
                    record(0, 1e-3, 0, 0, 0, 0, 0, 1e-3, -15)}));
  const long m = core::vector.iparticles.hi2();
  ASSERT_GE(m, 2);
  EXPECT_EQ(cut_arrays.ORIG.lo(), 0);
  EXPECT_EQ(cut_arrays.ORIG.hi(), m);
  const int expect[] = {5, 3, -15};
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(cut_arrays.ORIG(p), expect[p]);
    EXPECT_EQ(cut_arrays.ACC(p), expect[p]);
    for (int k = 1; k <= n_cut_kinds; ++k) EXPECT_FALSE(cut_arrays.CUT(k, p));
  }
}

TEST_F(Load, MissingFileKeepsThePreviousDistribution) {
  GaussianBunch b;
  b.n = 200;
  ASSERT_TRUE(load(records(b)));
  const double rms = emitt.rms_x(1);
  EXPECT_FALSE(load_file("nothing.0100.001"));
  EXPECT_EQ(printed, "\n      FILE NOT FOUND! PROBABLY OLD DATA ON STACK!\n\n");
  EXPECT_EQ(deck::input.n_particles, 200);
  EXPECT_EQ(emitt.rms_x(1), rms);
  EXPECT_EQ(cut_arrays.ORIG.hi(), core::vector.iparticles.hi2());
}

TEST_F(Load, TooFewParticlesForMomentsLeaveNoneOfTheEarlierOnes) {
  GaussianBunch b;
  b.n = 200;
  ASSERT_TRUE(load(records(b)));
  ASSERT_GT(emitt.emit_x(1), 0.0);
  ASSERT_TRUE(load({record(0, 0, 2.0, 0, 0, 5e6, 0, 1e-3), record(1e-3, 0, 0, 10, 0, 0, 0, 1e-3)}, "two.ini"));
  EXPECT_EQ(emitt.emit_x(1), 0.0);
  EXPECT_EQ(emitt.rms_x(1), 0.0);
}

// The run log's field enters the moments as a uniform axial field: a round bunch without
// transverse momenta has the canonical-momentum emittance |q/2m| Bz sigma_x sigma_y.
TEST_F(Load, RunLogFieldGivesTheCanonicalMomentumEmittance) {
  GaussianBunch b;
  b.n = 1000;
  b.spx = b.spy = 0.0;
  b.sy = b.sx;
  const float bz = 0.1f;  // T
  ASSERT_TRUE(load(records(b), "bunch.ini", bz));
  EXPECT_TRUE(deck::contrl.LBFIELD);
  EXPECT_FALSE(deck::contrl.LMAGNETIZED);
  const double k = 0.5 / core::konstanten(core::kElectron, core::kRestEnergyEv);
  const double expect = k * axial_field_c_b(bz) * emitt.rms_x(1) * emitt.rms_y(1) * 1e6;
  EXPECT_NEAR(emitt.emit_x(1), expect, 0.05 * expect);
  EXPECT_NEAR(emitt.emit_y(1), expect, 0.05 * expect);

  ASSERT_TRUE(load(records(b), "bunch.ini", 0.0f));
  EXPECT_FALSE(deck::contrl.LBFIELD);
  EXPECT_TRUE(deck::contrl.LMAGNETIZED);
  EXPECT_NEAR(emitt.emit_x(1), 0.0, 1e-9);
}

// The number printed after `label` in the beam summary of `text`.
double summary_value(const std::string& text, const std::string& label) {
  const std::string line = line_beginning(text, "     " + label);
  EXPECT_FALSE(line.empty()) << label << " not in\n" << text;
  return line.empty() ? 0.0 : std::stod(line.substr(5 + 40));
}

// A bunch inside a solenoid that it entered from a field-free cathode: Busch's theorem
// leaves it without canonical angular momentum, so its mechanical transverse momenta are
// the rotation -q A, A = B/2 (-y, x), besides a small thermal spread.  The canonical
// momenta P = p + q A strip the rotation off: the emittance that the tracking
// program writes in its tables is that of (x, Px), the thermal one, far below the
// mechanical.  The summary printed at the reading, the stored moments and the field the
// library's routines are given all take the run log's field.
TEST_F(Load, BeamSummaryAndMomentsTakeTheRunLogField) {
  const double bz = 1.0;                        // T
  const double e0 = 510998.95;                  // eV, electron rest energy
  const double k = 299792458.0 * bz / (2 * e0); // 1/m: e B / (2 m c), momenta in m c
  const double sx = 1.0e-3, sy = 0.6e-3, thermal = 2.0e-4;  // m, m, m c
  std::mt19937 gen(5);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<core::ParticleFileRecord> recs{record(0, 0, 1.5, 0, 0, 5e6, 0, 1e-3)};
  for (int i = 1; i < 3000; ++i) {
    const double x = sx * g(gen), y = sy * g(gen);
    // Electron (q = -e): Px = px + k y, Py = py - k x vanish up to the thermal spread.
    recs.push_back(record(x, y, 1e-4 * g(gen), e0 * (-k * y + thermal * g(gen)), e0 * (k * x + thermal * g(gen)),
                          1e3 * g(gen), 0, 1e-3));
  }
  // Emittances (pi mrad mm) of (u, p) over every particle, equal weights.
  auto emittance = [&](auto u, auto p) {
    double su = 0, sp = 0, suu = 0, spp = 0, sup = 0;
    for (const auto& r : recs) {
      su += u(r), sp += p(r), suu += u(r) * u(r), spp += p(r) * p(r), sup += u(r) * p(r);
    }
    const double n = static_cast<double>(recs.size());
    const double vu = suu / n - su * su / n / n, vp = spp / n - sp * sp / n / n, c = sup / n - su * sp / n / n;
    return std::sqrt(vu * vp - c * c) * 1e6;
  };
  using R = core::ParticleFileRecord;
  const double canonical_x = emittance([](const R& r) { return r.x; }, [&](const R& r) { return r.px / e0 + k * r.y; });
  const double canonical_y = emittance([](const R& r) { return r.y; }, [&](const R& r) { return r.py / e0 - k * r.x; });
  const double mechanical_x = emittance([](const R& r) { return r.x; }, [&](const R& r) { return r.px / e0; });
  ASSERT_GT(mechanical_x, 5 * canonical_x);

  ASSERT_TRUE(load(recs, "bunch.ini", static_cast<float>(bz)));
  const struct {
    const char* label;
    double stored, expected;
  } cases[] = {{"transverse beam emittance     eps x =", emitt.emit_x(1), canonical_x},
               {"transverse beam emittance     eps y =", emitt.emit_y(1), canonical_y}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_NEAR(summary_value(printed, c.label), c.expected, 1e-3 * c.expected);
    // The program keeps the electron's rest energy of old, 0.511003 MeV (8e-6 apart).
    EXPECT_NEAR(c.stored, c.expected, 1e-4 * c.expected);
  }

  // The library's field routine answers the uniform field of the log everywhere.
  for (const double z : {-3.0, 0.0, 1.5, 1.0e6}) {
    double bx = 1, by = 1, b = 0;
    int j = 0;
    elements::getb(0.02, -0.01, z, bx, by, b, j);
    EXPECT_GT(j, 0) << z;
    EXPECT_EQ(bx, 0.0);
    EXPECT_EQ(by, 0.0);
    EXPECT_EQ(b, axial_field_c_b(static_cast<float>(bz))) << z;
  }

  // A distribution without a field in its log: mechanical momenta, and no field left over.
  ASSERT_TRUE(load(recs, "bunch.ini", 0.0f));
  EXPECT_NEAR(summary_value(printed, "transverse beam emittance     eps x ="), mechanical_x, 1e-3 * mechanical_x);
  double bx = 0, by = 0, b = 0;
  int j = 0;
  elements::getb(0.0, 0.0, 1.5, bx, by, b, j);
  EXPECT_EQ(j, 0);
}

TEST(AxialField, OneTeslaIsTheSinglePrecisionSpeedOfLight) {
  EXPECT_EQ(axial_field_c_b(1.0f), 299792448.0);
  EXPECT_EQ(axial_field_c_b(0.0f), 0.0);
}

TEST(EffectivePlotMode, ScatterBelowTenThousandDensityMapFromThere) {
  const struct {
    int mode, n, effective;
  } cases[] = {{0, 9999, 1}, {0, 10000, 2}, {1, 50000, 1}, {2, 10, 2}, {3, 10, 0}, {-1, 50000, 0}};
  for (const auto& c : cases) EXPECT_EQ(effective_plot_mode(c.mode, c.n), c.effective) << c.mode << " " << c.n;
}

// ---------------------------------------------------------------------------------------
// The plot steering file

TEST_F(Load, SteeringFileSelectsStatusesAndSetsIonMasses) {
  test::write_file("Plot_steering.par",
                   "&STEERING_PARAMETERS\n STAT(2,-30) = T, STAT(1,3) = F\n Ion_Mass(1) = 1.8e9\n/\n");
  // An ion of type 1 (species 5) reads only with its rest energy given.
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3, 5, 5), record(1e-3, 0, 0, 0, 0, 0, 0, 1e-3, 3, 5)}));
  EXPECT_TRUE(deck::steer.STAT(2, -30));
  EXPECT_FALSE(deck::steer.STAT(1, 3));
  EXPECT_DOUBLE_EQ(core::konstanten(5, core::kRestEnergyEv), 1.8e9);

  // Removed between readings: the presets hold again.
  std::remove("Plot_steering.par");
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3)}));
  EXPECT_FALSE(deck::steer.STAT(2, -30));
  EXPECT_TRUE(deck::steer.STAT(1, 3));
}

TEST_F(Load, IonWithoutMassStopsInTheReader) {
  const test::Outcome o = test::run([&] {
    write_distribution("ion.ini", {record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3, 5, 7)});
    load_distribution("ion.ini", 0.0f);
  });
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(o.prints("No ion mass specified for ion type")) << o.text;
}

TEST_F(Load, SpeciesColoursFollowTheirIntensities) {
  test::write_file("Plot_steering.par",
                   "&STEERING_PARAMETERS CP_IND_3 = 0.0, 0.0, 1.0, CP_IND_2 = 0.5, -0.5, 0.0 /\n");
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3)}));
  EXPECT_TRUE(species_colours.custom);
  EXPECT_TRUE(species_colours.own(3));
  EXPECT_FALSE(species_colours.own(2));
  EXPECT_FALSE(species_colours.own(1));
  EXPECT_EQ(species_colours.CP_IND(3, 3), 1.0);

  // A later file that takes the colour away again keeps custom colours on.
  test::write_file("Plot_steering.par", "&STEERING_PARAMETERS CP_IND_3 = 0, 0, 0, CP_IND_1 = 1, 0, 0 /\n");
  ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3)}));
  EXPECT_TRUE(species_colours.custom);
  EXPECT_FALSE(species_colours.own(3));
  EXPECT_TRUE(species_colours.own(1));
}

TEST_F(Load, SteeringFileWithoutAssignmentsOrGroupChangesNothing) {
  for (const char* text : {"&STEERING_PARAMETERS\n/\n", "no group here\n"}) {
    SCOPED_TRACE(text);
    test::write_file("Plot_steering.par", text);
    ASSERT_TRUE(load({record(0, 0, 1.0, 0, 0, 5e6, 0, 1e-3)}));
    EXPECT_FALSE(species_colours.custom);
    EXPECT_TRUE(deck::steer.STAT(1, -6));
    EXPECT_FALSE(deck::steer.STAT(2, 1));
  }
}

TEST_F(Load, BadSteeringGroupStopsAndShowsTheGroup) {
  test::write_file("Plot_steering.par", "&STEERING_PARAMETERS\n CP_IND_1 = 0.5, 0.5\n STAT(3,1) = T\n/\n");
  const test::Outcome o = test::run([&] { load_distribution("any.ini", 0.0f); });
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.status, 0);
  EXPECT_TRUE(o.prints("\n          Error reading Steering_parameters\n          Program stops\n")) << o.text;
  EXPECT_TRUE(o.prints("&STEERING_PARAMETERS")) << o.text;
  EXPECT_TRUE(o.prints("CP_IND_14")) << o.text;
  EXPECT_TRUE(o.prints("Plot_steering.par, line 3")) << o.text;
}

TEST_F(Load, UnreadableSteeringFileStops) {
  std::filesystem::create_directory("Plot_steering.par");
  const test::Outcome o = test::run([&] { load_distribution("any.ini", 0.0f); });
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(o.prints("          Unable to open input file Plot_steering.par   \n          Program stops\n"))
      << o.text;
}

}  // namespace
}  // namespace kvora::beamview::testing
