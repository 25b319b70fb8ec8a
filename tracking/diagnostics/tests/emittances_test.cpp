// Core, trace-space and sub-ensemble emittances and the beam-density table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tracking/core/stop.hpp"
#include "tracking/diagnostics/core_emit.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/diagnostics/tests/beam_fixture.hpp"

namespace kvora::diagnostics::testing {
namespace {

using deck::contrl;

// ---------------------------------------------------------------------------------------
// Core emittance

// For a Gaussian beam the single-particle amplitude is exponentially distributed with the
// rms emittance as its mean, so the share f of the particles with the smallest amplitudes
// carries eps (1 - (1 - f)(1 + ln(1 / (1 - f)))).
double gaussian_core(double f) { return 1.0 - (1.0 - f) * (1.0 + std::log(1.0 / (1.0 - f))); }

TEST(CoreEmittance, GaussianBeamMatchesTheAnalyticCore) {
  fresh_run_state();
  std::mt19937_64 rng(2024);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<P> beam(40000);
  for (P& p : beam) {
    p.x = 0.02 + 1e-3 * g(rng);
    p.px = 1e-3 * g(rng) + 2.0 * (p.x - 0.02);  // correlated: the core removes it
    p.y = 2e-3 * g(rng);
    p.py = 5e-4 * g(rng);
    p.z = 3.0 + 1e-3 * g(rng);
    p.pz = 10.0 + 0.02 * g(rng) - 5.0 * (p.z - 3.0);
    p.q = -1e-4;
  }
  load(beam);
  contrl.C_EMITS = contrl.l_core_emit = true;
  emittance_monitor(false, 2);
  const double f[3] = {0.95, 0.90, 0.80};
  const double ex = emitt.emit_x(1), ey = emitt.emit_y(1), ez = emitt.emit_z(1);
  const int n = emitt.n_emit;
  EXPECT_NEAR(coreemit.cemitx(n), ex, 1e-10 * ex);  // 100 %: the rms emittance
  EXPECT_NEAR(coreemit.cemity(n), ey, 1e-10 * ey);
  EXPECT_NEAR(coreemit.cemitz(n), ez, 1e-8 * ez);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(emitt.core_x(k + 1) / ex, gaussian_core(f[k]), 0.015) << f[k];
    EXPECT_NEAR(emitt.core_y(k + 1) / ey, gaussian_core(f[k]), 0.015) << f[k];
    EXPECT_NEAR(emitt.core_z(k + 1) / ez, gaussian_core(f[k]), 0.015) << f[k];
  }
  EXPECT_LE(emitt.core_x(3), emitt.core_x(2));
  EXPECT_LE(emitt.core_x(2), emitt.core_x(1));
}

// Six particles with amplitudes 1..6 (times a common factor): at 80 % the core lies four
// fifths of the way from rank 4 to rank 5 of the accumulated sums.
TEST(CoreEmittance, InterpolationBetweenRanks) {
  fresh_run_state();
  std::vector<P> beam(6);
  const double xs[6] = {1, -1, 2, -2, 3, -3};
  for (int i = 0; i < 6; ++i) {
    beam[i].x = 1e-3 * xs[i];
    beam[i].px = 1e-3 * ((i % 3) - 1.0);
    beam[i].pz = 2.0;
    beam[i].z = 0.001 * i;
  }
  load(beam);
  contrl.C_EMITS = contrl.l_core_emit = true;
  emittance_monitor(false, 2);
  // The sums over sorted amplitudes, computed here from the same definition.
  std::vector<double> amp;
  const double ex = emitt.emit_x(1), rx = emitt.rms_x(1);
  const double kx = emitt.cov_xpx / (rx * rx);
  double q = 0;
  for (const P& p : beam) {
    const double u = (p.x - emitt.cen_x(1)) / rx;
    const double v = (p.px - emitt.cen_px(1) - kx * (p.x - emitt.cen_x(1))) * 1e6 * rx;
    amp.push_back(std::fabs(p.q) * 0.5 * (ex * u * u + v * v / ex));
    q += std::fabs(p.q);
  }
  std::sort(amp.begin(), amp.end());
  std::vector<double> c(7, 0.0);
  for (int i = 1; i <= 6; ++i) c[i] = c[i - 1] + amp[i - 1] / q;
  EXPECT_NEAR(emitt.core_x(3), c[4] + 0.8 * (c[5] - c[4]), 1e-12 * ex);  // 80 %
  EXPECT_NEAR(emitt.core_x(1), c[5] + 0.7 * (c[6] - c[5]), 1e-12 * ex);  // 95 %: k = 5, t = 0.7
  EXPECT_NEAR(coreemit.cemitx(6), ex, 1e-12 * ex);
}

TEST(CoreEmittance, TableLineAndNinetyNinePercentShares) {
  for (const bool c99 : {false, true}) {
    fresh_run_state();
    ScratchDir dir;
    ASSERT_TRUE(core::open_unit(23, dir.file("t.Cemit.001"), core::OpenMode::replace));
    load(random_bunch(300, 4));
    contrl.EMITS = contrl.C_EMITS = contrl.l_core_emit = true;
    contrl.C99_EMITS = c99;
    contrl.LOCAL_EMIT = true;  // the first column stays the mean z
    deck::zdump.z_target = 9.0;
    emittance_monitor(true, 2);
    const auto lines = table_lines(dir.file("t.Cemit.001"));
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 13u * 12u);
    const auto f = fields(lines[0], 12);
    EXPECT_NEAR(f[0], emitt.cen_z, 1e-4 * std::fabs(emitt.cen_z) + 1e-8);
    EXPECT_NEAR(f[1], emitt.emit_x(1), 1e-4 * emitt.emit_x(1));
    EXPECT_NEAR(f[4], emitt.core_x(3), 1e-4 * emitt.core_x(3));
    EXPECT_NEAR(f[9], emitt.emit_z(1), 1e-4 * emitt.emit_z(1));
    // 99.99 % of 299 particles lies between the two largest amplitudes.
    if (c99) {
      EXPECT_GT(emitt.core_x(1), emitt.core_x(3));
      EXPECT_GT(emitt.core_x(3), 0.9 * emitt.emit_x(1));
    }
  }
}

// A beam without emittance: the line holds the mean z and zeros; the particle count of
// the moments is kept.
TEST(CoreEmittance, ColdBeam) {
  fresh_run_state();
  ScratchDir dir;
  ASSERT_TRUE(core::open_unit(23, dir.file("t.Cemit.001"), core::OpenMode::replace));
  std::vector<P> beam(8);
  for (int i = 0; i < 8; ++i) beam[i].z = 0.5;
  load(beam);
  contrl.EMITS = contrl.C_EMITS = contrl.l_core_emit = true;
  emittance_monitor(true, 2);
  EXPECT_EQ(emitt.n_emit, 8);
  const auto lines = table_lines(dir.file("t.Cemit.001"));
  ASSERT_EQ(lines.size(), 1u);
  const auto f = fields(lines[0], 12);
  EXPECT_DOUBLE_EQ(f[0], 0.5);
  for (int i = 1; i < 13; ++i) EXPECT_EQ(f[i], 0.0);
}

// ---------------------------------------------------------------------------------------
// Trace-space emittance

// One pz for all particles: x' = px / pz, so the trace-space emittance is the normalised
// one over beta gamma; the stored value (times the mean pz) equals the normalised one.
// All particles at one beta_z: no longitudinal trace-space emittance.
TEST(TraceSpace, MonoEnergeticBeam) {
  fresh_run_state();
  ScratchDir dir;
  ASSERT_TRUE(core::open_unit(28, dir.file("t.TRemit.001"), core::OpenMode::replace));
  auto beam = random_bunch(1000, 12);
  for (P& p : beam) p.pz = 7.0;
  load(beam);
  core::vector.t = 1.25;
  contrl.EMITS = contrl.TR_EMITS = contrl.l_trace_emit = true;
  emittance_monitor(true, 2);
  EXPECT_NEAR(emitt.tr_emit_x, emitt.emit_x(1), 1e-10 * emitt.emit_x(1));
  EXPECT_NEAR(emitt.tr_emit_y, emitt.emit_y(1), 1e-10 * emitt.emit_y(1));
  // The geometric emittance from slopes, computed here directly.
  double q = 0, mx = 0, mxp = 0;
  for (const P& p : beam)
    if (p.status == selected_status) {
      q += std::fabs(p.q);
      mx += std::fabs(p.q) * p.x;
      mxp += std::fabs(p.q) * p.px / p.pz;
    }
  mx /= q;
  mxp /= q;
  double vx = 0, vxp = 0, c = 0;
  for (const P& p : beam)
    if (p.status == selected_status) {
      const double w = std::fabs(p.q) / q;
      vx += w * (p.x - mx) * (p.x - mx);
      vxp += w * (p.px / p.pz - mxp) * (p.px / p.pz - mxp);
      c += w * (p.x - mx) * (p.px / p.pz - mxp);
    }
  const double geometric = 1e6 * std::sqrt(vx * vxp - c * c);
  EXPECT_NEAR(geometric, emitt.emit_x(1) / 7.0, 1e-9 * geometric);
  // Transverse momenta differ, so beta_z is not quite one value; make it one.
  fresh_run_state();
  for (P& p : beam) {
    p.px = p.py = 0.0;
    p.pz = 7.0;
  }
  load(beam);
  contrl.TR_EMITS = contrl.l_trace_emit = true;
  emittance_monitor(false, 2);
  EXPECT_LT(emitt.tr_emit_z, 1e-9);
}

// A beam with an energy spread, computed here from the definition: the rms emittances of
// (x, x' = px/pz) and (y, y') times the mean pz, and of (d = z - <z>, v = beta_z - 1) turned
// into energy units by beta gamma^3 E0 (the mean pz times the mean gamma squared times the
// rest energy: d(beta_z) = d(gamma) / (beta gamma^3)).
TEST(TraceSpace, EmittancesFromSlopesAndVelocityAgainstTheirDefinition) {
  fresh_run_state();
  ScratchDir dir;
  ASSERT_TRUE(core::open_unit(28, dir.file("t.TRemit.001"), core::OpenMode::replace));
  auto beam = random_bunch(800, 31);
  for (P& p : beam) p.pz = 3.0 + 0.4 * (p.pz - 10.0) + 0.02 * p.x / 1e-3;  // gamma about 3, spread 20 %
  load(beam);
  core::vector.t = 0.75;
  contrl.TR_EMITS = contrl.l_trace_emit = true;
  emittance_monitor(true, 2);

  double q = 0, pz_mean = 0, g_mean = 0;
  for (const P& p : beam)
    if (p.status == selected_status) {
      q += std::fabs(p.q);
      pz_mean += std::fabs(p.q) * p.pz;
      g_mean += std::fabs(p.q) * p.gamma();
    }
  pz_mean /= q;
  g_mean /= q;
  // rms emittance of the pair (a, b) of every selected particle.
  auto rms_emittance = [&](auto a, auto b) {
    double ma = 0, mb = 0;
    for (const P& p : beam)
      if (p.status == selected_status) ma += std::fabs(p.q) * a(p) / q, mb += std::fabs(p.q) * b(p) / q;
    double aa = 0, bb = 0, ab = 0;
    for (const P& p : beam)
      if (p.status == selected_status) {
        const double w = std::fabs(p.q) / q;
        aa += w * (a(p) - ma) * (a(p) - ma);
        bb += w * (b(p) - mb) * (b(p) - mb);
        ab += w * (a(p) - ma) * (b(p) - mb);
      }
    return std::sqrt(aa * bb - ab * ab);
  };
  const double ex = 1e6 * pz_mean * rms_emittance([](const P& p) { return p.x; }, [](const P& p) { return p.px / p.pz; });
  const double ey = 1e6 * pz_mean * rms_emittance([](const P& p) { return p.y; }, [](const P& p) { return p.py / p.pz; });
  const double ez = 511003.0 * pz_mean * g_mean * g_mean *
                    rms_emittance([](const P& p) { return p.z; }, [](const P& p) { return p.pz / p.gamma() - 1.0; });
  EXPECT_NEAR(emitt.tr_emit_x, ex, 1e-9 * ex);
  EXPECT_NEAR(emitt.tr_emit_y, ey, 1e-9 * ey);
  EXPECT_NEAR(emitt.tr_emit_z, ez, 1e-9 * ez);
  ASSERT_GT(g_mean, 2.5);  // far from 1: every power of gamma shows

  const auto lines = table_lines(dir.file("t.TRemit.001"));
  ASSERT_EQ(lines.size(), 1u);
  const auto f = fields(lines[0], 12);
  ASSERT_EQ(f.size(), 5u);
  EXPECT_NEAR(f[0], emitt.cen_z, 6e-5 * std::fabs(emitt.cen_z) + 1e-12);
  EXPECT_NEAR(f[1], 0.75, 1e-12);
  EXPECT_NEAR(f[2], ex, 6e-5 * ex);
  EXPECT_NEAR(f[3], ey, 6e-5 * ey);
  EXPECT_NEAR(f[4], ez, 6e-5 * ez);
}

// Six selected particles of which two move backwards: four are left, no emittances.
TEST(TraceSpace, TooFewForwardParticles) {
  fresh_run_state();
  auto beam = random_bunch(6, 2);
  beam[3].status = selected_status;
  beam[0].pz = -1.0;
  beam[1].pz = 0.0;
  load(beam);
  emitt.tr_emit_z = 5.0;
  contrl.TR_EMITS = contrl.l_trace_emit = true;
  emittance_monitor(false, 2);
  EXPECT_EQ(emitt.n_emit, 6);
  EXPECT_EQ(emitt.tr_emit_x, 0.0);
  EXPECT_EQ(emitt.tr_emit_y, 0.0);
  EXPECT_EQ(emitt.tr_emit_z, 0.0);
}

// ---------------------------------------------------------------------------------------
// Sub-ensemble emittance

struct SubCase {
  const char* what;
  int n_set_apart;       // particles given status 4 (selected)
  bool stat4_selected;   // row 2 selects status 4
};

TEST(SubEnsemble, RestGroupAndSetApartCharge) {
  const SubCase cases[] = {{"no status 4", 0, true}, {"all but four", 96, true}, {"status 4 not selected", 30, false}};
  for (const SubCase& c : cases) {
    fresh_run_state();
    ScratchDir dir;
    ASSERT_TRUE(core::open_unit(34, dir.file("t.Sub_emit.001"), core::OpenMode::replace));
    auto beam = random_bunch(101, 6);  // 100 selected, one ignored
    double q4 = 0, q_all = 0;
    int marked = 0;
    for (P& p : beam) {
      if (p.status != selected_status) continue;
      q_all += std::fabs(p.q);
      if (marked < c.n_set_apart) {
        p.status = 4;
        q4 += std::fabs(p.q);
        ++marked;
      }
    }
    load(beam);
    deck::steer.STAT(2, 4) = c.stat4_selected;
    contrl.EMITS = contrl.SUB_EMITS = contrl.l_sub_emit = true;
    core::vector.t = 0.5;
    emittance_monitor(true, 2);
    const auto lines = table_lines(dir.file("t.Sub_emit.001"));
    SCOPED_TRACE(c.what);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 8u * 12u);
    const auto f = fields(lines[0], 12);
    auto near4 = [](double got, double want) { EXPECT_NEAR(got, want, 6e-5 * std::fabs(want)); };
    if (c.n_set_apart == 0 || !c.stat4_selected) {
      // The rest group is the whole selection.
      near4(f[2], emitt.out_x_rms);
      near4(f[3], emitt.out_y_rms);
      near4(f[4], emitt.emit_x(1));
      near4(f[5], emitt.emit_y(1));
      near4(f[6], c.stat4_selected ? q_all : q_all - q4);
      EXPECT_EQ(f[7], 0.0);
    } else {
      EXPECT_EQ(f[4], 0.0);
      EXPECT_EQ(f[5], 0.0);
      EXPECT_EQ(f[6], 0.0);
      near4(f[7], q4);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Beam density

TEST(Density, DefaultRadiusCountsEverySelectedParticle) {
  fresh_run_state();
  ScratchDir dir;
  ASSERT_TRUE(core::open_unit(27, dir.file("t.Density.001"), core::OpenMode::replace));
  deck::contrl.DENSITYS = true;
  load(random_bunch(50, 7));  // 49 selected
  emitt.cen_z0 = 2.5;
  core::vector.t = 0.75;
  density_monitor();
  const auto lines = table_lines(dir.file("t.Density.001"));
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 12u * 12u);
  const auto f = fields(lines[0], 12);
  EXPECT_EQ(f[0], 2.5);
  EXPECT_EQ(f[1], 0.75);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(f[2 + 2 * k], 49.0);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(emitt.dens(k + 1) / emitt.dens(k), 8.0, 1e-12);
}

// Radii 1, 1/2, ... 1/16 m about the centre (0.5, -0.25): a particle exactly on a circle
// counts for it; the selection is a cylinder (z plays no part); densities are the charge
// over the sphere volume.
TEST(Density, CirclesAboutTheBeamCentre) {
  fresh_run_state();
  deck::input.S_RAD = 1.0;
  emitt.cen_x(0) = 0.5;
  emitt.cen_y(0) = -0.25;
  std::vector<P> beam;
  const double dist[] = {1.0, 0.5, 0.25, 0.125, 0.0625, 2.0};
  for (int i = 0; i < 6; ++i) {
    P p;
    p.x = 0.5 + dist[i];
    p.y = -0.25;
    p.z = 100.0 * i;
    p.q = -0.5;
    beam.push_back(p);
  }
  beam.push_back(beam[5]);
  beam.back().status = ignored_status;
  beam.back().x = 0.5;
  load(beam);
  density_monitor();
  // Inside r_0 .. r_4: 5, 4, 3, 2, 1 particles.  (The volume factor is 4 pi / 3 to
  // about 3e-8.)
  for (int k = 0; k < 5; ++k) {
    const double r = std::ldexp(1.0, -k);
    const double q = 0.5 * (5 - k);
    EXPECT_NEAR(emitt.dens(k), q * 1e-9 / (4.0 / 3.0 * M_PI * r * r * r), 1e-7 * emitt.dens(k)) << k;
  }
}

TEST(Density, NonPositiveRadiusStopsWithAMessage) {
  fresh_run_state();
  deck::input.S_RAD = 0.0;
  load(random_bunch(10, 1));
  CaptureStdout out;
  EXPECT_THROW(density_monitor(), core::ProgramStop);
  EXPECT_NE(out.str().find("S_RAD must be positive"), std::string::npos);
}

}  // namespace
}  // namespace kvora::diagnostics::testing
