// The bunch time-step loop in whole runs of the program (in this process): a Gaussian
// bunch in a field-free line and a bunch emitted from a cathode, checked against the
// straight-line motion of every particle computed here from the start distribution.
#include "tracking/core/trackall.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tracking/core/constants.hpp"
#include "tracking/core/driver.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/tests/particle_tables.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/tests/tracking_fixture.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/distribution.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {
namespace {

constexpr double e0_electron = 511003.0;  // eV, the electron rest energy of the species table

// Normalised rms emittance in x (pi mrad mm) of particles given by x (m) and px (beta*gamma).
double emittance(const std::vector<double>& x, const std::vector<double>& px) {
  const double n = static_cast<double>(x.size());
  double mx = 0, mp = 0;
  for (std::size_t i = 0; i < x.size(); ++i) mx += x[i] / n, mp += px[i] / n;
  double xx = 0, pp = 0, xp = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    xx += (x[i] - mx) * (x[i] - mx) / n;
    pp += (px[i] - mp) * (px[i] - mp) / n;
    xp += (x[i] - mx) * (px[i] - mp) / n;
  }
  return 1e6 * std::sqrt(xx * pp - xp * xp);
}

double rms(const std::vector<double>& v) {
  const double n = static_cast<double>(v.size());
  double m = 0, s = 0;
  for (double a : v) m += a / n;
  for (double a : v) s += (a - m) * (a - m) / n;
  return std::sqrt(s);
}

TEST(Trackall, GaussianBunchDriftsOnStraightLines) {
  test::WorkDir dir;
  test::BunchShape shape;
  shape.n = 120;
  const auto start = test::gaussian_bunch(shape);
  test::write_distribution("gauss.ini", start);
  test::write_file("gauss.in",
                   "&NEWRUN Distribution='gauss.ini' Auto_Phase=F H_max=0.003\n"
                   "  ZSTART=0.0 ZSTOP=0.5 Zemit=10 Zphase=2 High_res=T\n"
                   "  EmitS=T PhaseS=T RefS=T LandFS=T /\n");
  const test::InProcessRun run = test::run_in_process("gauss");
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string& out = run.out;

  // Dumps at the dump points 0.25 and ZSTOP, tagged with the position in cm.
  for (const char* name : {"gauss.0025.001", "gauss.0050.001"})
    EXPECT_TRUE(std::filesystem::exists(name)) << name << "\n" << out;
  EXPECT_FALSE(std::filesystem::exists("gauss.0000.001"));  // ZSTART is no dump point

  // The reference particle arrives at ZSTOP after ZSTOP / (beta c).
  const auto ref = test::read_rows("gauss.ref.001");
  ASSERT_FALSE(ref.empty());
  const double bg = shape.p_ref / e0_electron, beta = bg / std::sqrt(1 + bg * bg);
  EXPECT_NEAR(ref.back()[0], 0.5, 1e-12);
  EXPECT_NEAR(ref.back()[1], 0.5 / (beta * clight), 1e-11);

  // The emittance tables: one line per output point, the emittance unchanged.
  const auto xemit = test::read_rows("gauss.Xemit.001");
  ASSERT_EQ(xemit.size(), 10u);
  for (const auto& row : xemit) EXPECT_NEAR(row[5], xemit.front()[5], 2e-4 * xemit.front()[5]);
  EXPECT_NEAR(xemit.back()[0], 0.5, 1e-4);

  // Each line against the drift law of the start particles at the line's time t: the
  // mean z (m) and the rms x (mm) of x0 + c t px / gamma.
  for (const auto& row : xemit) {
    const double t = row[1];
    std::vector<double> x_t;
    double z_mean = 0;
    for (const test::FileParticle& s : start) {
      const test::Velocity v = test::velocity(s);
      x_t.push_back(s.x + v.x * t);
      z_mean += (s.z + v.z * t) / shape.n;
    }
    SCOPED_TRACE(t);
    EXPECT_NEAR(row[0], z_mean, 1e-4 * std::abs(z_mean) + 1e-9);
    EXPECT_NEAR(row[3], 1e3 * rms(x_t), 2e-4 * 1e3 * rms(x_t));
  }
  EXPECT_GT(xemit.back()[3], 1.05 * xemit.front()[3]);  // the bunch grows in the drift

  // The first dump stands where it is named: the bunch centre at its output point.
  {
    test::CaptureStdout quiet;
    deck::read_phase_space("gauss.0025.001");
  }
  double z_dump = 0;
  for (int i = 0; i < deck::input.n_particles; ++i) z_dump += vector.particles(kZ, i);
  EXPECT_NEAR(z_dump / deck::input.n_particles, 0.25, 1e-9);

  // Every particle of the last dump, read back by the distribution reader, stands where
  // its straight line from the start takes it at its clock.
  {
    test::CaptureStdout quiet;
    deck::read_phase_space("gauss.0050.001");
  }
  ASSERT_EQ(deck::input.n_particles, shape.n);
  std::vector<double> x0, px0, x1, px1;
  for (int i = 0; i < shape.n; ++i) {
    const test::FileParticle& s = start[i];
    const test::Velocity v = test::velocity(s);
    const double bx = s.px / e0_electron;
    const double t = vector.particles(kClock, i);
    EXPECT_NEAR(vector.particles(kX, i), s.x + v.x * t, 1e-13) << i;
    EXPECT_NEAR(vector.particles(kY, i), s.y + v.y * t, 1e-13) << i;
    EXPECT_NEAR(vector.particles(kZ, i), s.z + v.z * t, 1e-11) << i;
    EXPECT_NEAR(vector.particles(kPx, i), bx, 1e-12 * std::abs(bx) + 1e-15) << i;
    x0.push_back(s.x);
    px0.push_back(bx);
    x1.push_back(vector.particles(kX, i));
    px1.push_back(vector.particles(kPx, i));
  }
  // All particles share the clock of the last step.
  for (int i = 1; i < shape.n; ++i)
    EXPECT_NEAR(vector.particles(kClock, i), vector.particles(kClock, 0), 1e-12);

  // Moments of the read-back bunch: rms size by the drift, emittance as at the start.
  const auto& em = diagnostics::emitt;
  EXPECT_NEAR(em.rms_x(1), rms(x1), 1e-9 * rms(x1));
  EXPECT_GT(rms(x1), 1.05 * rms(x0));  // the bunch grew in the drift
  EXPECT_NEAR(em.emit_x(1), emittance(x0, px0), 1e-6 * emittance(x0, px0));
  // At one time the transverse velocity px / gamma is not quite linear in px: the
  // emittance holds to about (p_perp / p)^2.
  EXPECT_NEAR(emittance(x1, px1), emittance(x0, px0), 1e-6 * emittance(x0, px0));
}

TEST(Trackall, ParticlesWaitingAtTheCathodeAreBornAtTheirClocks) {
  // Every particle starts at the cathode z = 0 and waits until its clock reaches the
  // emission clock; it then drifts.  The clocks of the particles therefore advance with
  // the common time before and after their birth, and each particle's z follows from
  // the time since its birth, the part of its clock beyond the emission clock.
  test::WorkDir dir;
  const int n = 40;
  std::vector<test::FileParticle> ps(n);
  for (int i = 0; i < n; ++i) {
    ps[i].status = -1;
    ps[i].pz = 1.0e6 * (1.0 + 0.01 * i);
    ps[i].px = 1e3 * std::sin(i);
    ps[i].x = 1e-4 * std::cos(3.0 * i);
    ps[i].t = -0.002 * i - 0.0005 * (i % 3);  // ns: particle 0 is born first
    ps[i].q = -1e-3;
  }
  test::write_distribution("cath.ini", ps);
  test::write_file("cath.in",
                   "&NEWRUN Distribution='cath.ini' Auto_Phase=F H_max=0.0007 H_min=0.0007\n"
                   "  ZSTART=0.0 ZSTOP=0.05 Zemit=1 Zphase=1 High_res=T PhaseS=T /\n");
  const test::InProcessRun run = test::run_in_process("cath");
  ASSERT_EQ(run.status, 0) << run.out;
  const double t_emit = deck::bunch.t_emit;

  {
    test::CaptureStdout quiet;
    deck::read_phase_space("cath.0005.001");
  }
  ASSERT_EQ(deck::input.n_particles, n);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(vector.iparticles(kStatus, i), 5);  // born: -1 becomes 5
    const double clock = vector.particles(kClock, i);
    // Time since the start: the same for every particle.
    EXPECT_NEAR(clock - ps[i].t, vector.particles(kClock, 0) - ps[0].t, 1e-12);
    const test::Velocity v = test::velocity(ps[i]);
    const double since_birth = clock - t_emit;
    EXPECT_GT(since_birth, 0.0);
    EXPECT_NEAR(vector.particles(kZ, i), v.z * since_birth, 1e-11);
    EXPECT_NEAR(vector.particles(kX, i), ps[i].x + v.x * since_birth, 1e-13);
  }
}

TEST(Trackall, LocalEmitDumpsTheCrossingsBroughtToOneTime) {
  // With LOCAL_EMIT the dump at an output point holds each particle as it crosses the
  // plane (x, y and its clock at the crossing), its z moved to the position it has at the
  // common time, the beta_z-weighted mean of the crossing times (equal charges).  In a
  // drift all of this follows from the start particles alone.
  test::WorkDir dir;
  test::BunchShape shape;
  shape.n = 60;
  shape.sig_pz = 2e5;  // eV/c: the particles cross at clearly different times
  const auto start = test::gaussian_bunch(shape);
  test::write_distribution("loc.ini", start);
  test::write_file("loc.in",
                   "&NEWRUN Distribution='loc.ini' Auto_Phase=F H_max=0.003\n"
                   "  ZSTART=0.0 ZSTOP=0.3 Zemit=3 Zphase=1 High_res=T PhaseS=T Local_emit=T /\n");
  const test::InProcessRun run = test::run_in_process("loc");
  ASSERT_EQ(run.status, 0) << run.out;

  const double zt = 0.3;
  std::vector<double> t_cross(shape.n);
  double w_sum = 0, wt_sum = 0;
  for (int i = 0; i < shape.n; ++i) {
    const double vz = test::velocity(start[i]).z;
    t_cross[i] = (zt - start[i].z) / vz;
    w_sum += vz;
    wt_sum += vz * t_cross[i];
  }
  const double t_common = wt_sum / w_sum;

  {
    test::CaptureStdout quiet;
    deck::read_phase_space("loc.0030.001");
  }
  ASSERT_EQ(deck::input.n_particles, shape.n);
  for (int i = 0; i < shape.n; ++i) {
    SCOPED_TRACE(i);
    const test::Velocity v = test::velocity(start[i]);
    EXPECT_NEAR(vector.particles(kClock, i), t_cross[i], 1e-12);
    EXPECT_NEAR(vector.particles(kX, i), start[i].x + v.x * t_cross[i], 1e-12);
    EXPECT_NEAR(vector.particles(kZ, i), zt + (t_common - t_cross[i]) * v.z, 1e-11);
  }
}

// Kinetic energy (MeV) of a particle of the distribution file (momenta in eV/c).
double kinetic_mev(const test::FileParticle& p) {
  return (std::sqrt(p.px * p.px + p.py * p.py + p.pz * p.pz + e0_electron * e0_electron) - e0_electron) * 1e-6;
}

// Whether the text holds `what`.
bool holds(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// MAX_STEP ends tracking while the bunch straddles its second output plane (LOCAL_EMIT).
// The plane's dump holds the particles that crossed it, each as it crossed (x, y, momenta
// and clock on its straight line from the start, z moved to the common time of those
// particles), and none of the others, neither at rest nor where they crossed the first
// plane: every particle left out crosses later than every one recorded.  The energy row of
// each plane is that of the particles that crossed it.
TEST(Trackall, AStopInsideTheOutputPlaneRecordsTheParticlesThatCrossedIt) {
  test::WorkDir dir;
  test::BunchShape shape;
  shape.n = 60;
  shape.sig_pz = 1e5;  // eV/c
  const auto start = test::gaussian_bunch(shape);
  test::write_distribution("stop.ini", start);
  test::write_file("stop.in",
                   "&NEWRUN Distribution='stop.ini' Auto_Phase=F H_max=0.002 MAX_STEP=36 High_res=T\n"
                   "  ZSTART=0.0 ZSTOP=0.02 Zemit=2 Zphase=1 EmitS=T PhaseS=T Local_emit=T /\n");
  const test::ProgramRun run = test::run_program(KVORA_PROGRAM, "stop");
  ASSERT_EQ(run.status, exit_status::ended_early) << run.out;
  const auto counted = run.out.find(" of 60 particles have crossed the output plane at z =   2.0000E-02 m:");
  ASSERT_NE(counted, std::string::npos) << run.out;
  const int n_crossed = std::stoi(run.out.substr(run.out.rfind("WARNING: ", counted) + 9));

  const double zt = 0.02;
  const std::vector<test::FileParticle> dump = test::read_distribution("stop.0002.001");
  ASSERT_EQ(static_cast<int>(dump.size()), n_crossed);
  ASSERT_GT(n_crossed, 1);
  ASSERT_LT(n_crossed, shape.n);
  EXPECT_TRUE(holds(test::read_file("stop.Log.001"), "stop.0002.001"));

  // Each record is a particle of the bunch, found by its transverse momenta.
  std::vector<bool> recorded(start.size(), false);
  std::vector<int> which;
  double t_last = 0, w_sum = 0, wt_sum = 0, e_sum = 0, ee_sum = 0;
  for (const test::FileParticle& r : dump) {
    int k = -1;
    for (std::size_t i = 0; i < start.size(); ++i)
      if (std::abs(r.px - start[i].px) < 1e-3 && std::abs(r.py - start[i].py) < 1e-3 &&
          std::abs(r.pz - start[i].pz) < 1e-3)
        k = static_cast<int>(i);
    ASSERT_GE(k, 0) << "a record of no particle of the bunch: pz = " << r.pz;
    ASSERT_FALSE(recorded[k]) << k;
    recorded[k] = true;
    which.push_back(k);
    const test::Velocity v = test::velocity(start[k]);
    const double t_cross = (zt - start[k].z) / v.z;
    EXPECT_NEAR(r.t, t_cross, 1e-12) << k;
    EXPECT_NEAR(r.x, start[k].x + v.x * t_cross, 1e-12) << k;
    EXPECT_NEAR(r.y, start[k].y + v.y * t_cross, 1e-12) << k;
    t_last = std::max(t_last, t_cross);
    w_sum += v.z;
    wt_sum += v.z * t_cross;
    const double e = kinetic_mev(start[k]);
    e_sum += e;
    ee_sum += e * e;
  }
  ASSERT_TRUE(recorded[0]) << "the reference crossed the plane first of all";
  const double t_common = wt_sum / w_sum;
  for (std::size_t n = 0; n < dump.size(); ++n) {
    const int k = which[n];
    const test::Velocity v = test::velocity(start[k]);
    EXPECT_NEAR(dump[n].z, zt + (t_common - (zt - start[k].z) / v.z) * v.z, 1e-11) << k;
  }
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (!recorded[i]) EXPECT_GT((zt - start[i].z) / test::velocity(start[i]).z, t_last) << i;
  }

  // The rows of the planes: z, clock, mean kinetic energy (MeV), rms z, rms energy spread
  // (keV).  The whole bunch crossed the first plane, which lies just ahead of the head at
  // the start.
  const auto rows = test::read_rows("stop.Zemit.001");
  ASSERT_EQ(rows.size(), 2u);
  double e_all = 0;
  for (const test::FileParticle& p : start) e_all += kinetic_mev(p) / shape.n;
  double z_head = 0;
  for (const test::FileParticle& p : start) z_head = std::max(z_head, p.z);
  EXPECT_NEAR(rows[0][0], z_head, 1e-7);
  EXPECT_NEAR(rows[0][2], e_all, 1e-4);
  const double mean_e = e_sum / n_crossed, rms_e = std::sqrt(ee_sum / n_crossed - mean_e * mean_e);
  EXPECT_DOUBLE_EQ(rows[1][0], zt);
  EXPECT_NEAR(rows[1][2], mean_e, 1e-4);
  EXPECT_NEAR(rows[1][4], 1e3 * rms_e, 1e-3 * 1e3 * rms_e);
}

// A plane that no particle crossed has no record: the step limit before the head of the
// bunch reaches it, or an output point behind a bunch running away from the points of a
// reversed order (which then stops the run).  No dump, no row, no line in the run log.
TEST(Trackall, APlaneThatNoParticleCrossedIsNotWritten) {
  struct Case {
    const char* name;
    const char* deck;
    int status;
    const char* dump;  // the dump a record of the plane would have
  };
  const Case cases[] = {
      {"step limit", "  ZSTART=0.0 ZSTOP=0.01 MAX_STEP=2 Check_Ref_Part=F Zemit=1 Zphase=1 /\n", exit_status::ended_early,
       "none.0010.001"},
      {"reversed order", "  ZSTART=0.0 ZSTOP=0.01 Zemit=2 Zphase=1 /\n&OUTPUT REVERSE_OUTPUT=T /\n",
       exit_status::fatal, "none.0000.001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WorkDir dir;
    test::BunchShape shape;
    shape.n = 40;
    test::write_distribution("none.ini", test::gaussian_bunch(shape));
    test::write_file("none.in", std::string("&NEWRUN Distribution='none.ini' Auto_Phase=F H_max=0.002\n"
                                            "  EmitS=T PhaseS=T Local_emit=T\n") +
                                    c.deck);
    const test::ProgramRun run = test::run_program(KVORA_PROGRAM, "none");
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_TRUE(holds(run.out, "WARNING: No particle has crossed the output plane at z =")) << run.out;
    EXPECT_FALSE(std::filesystem::exists(c.dump));
    EXPECT_TRUE(test::read_rows("none.Zemit.001").empty());
    EXPECT_FALSE(holds(test::read_file("none.Log.001"), "none.0")) << test::read_file("none.Log.001");
  }
}

TEST(Trackall, DumpTagsKeepToFourDigits) {
  EXPECT_EQ(dump_tag(0).value(), "0000");
  EXPECT_EQ(dump_tag(25).value(), "0025");
  EXPECT_EQ(dump_tag(9999).value(), "9999");
  EXPECT_FALSE(dump_tag(10000).has_value());
  EXPECT_FALSE(dump_tag(-1).has_value());
  deck::zdump.tag_scale = 100.0;
  deck::zdump.tag_offset = 0.0;
  EXPECT_EQ(position_tag(0.125), 13);    // half away from zero
  EXPECT_EQ(position_tag(-0.125), -13);  // before the offset: no name fits
  deck::zdump.tag_offset = -0.5;
  EXPECT_EQ(position_tag(1.0), 150);
}

}  // namespace
}  // namespace kvora::core
