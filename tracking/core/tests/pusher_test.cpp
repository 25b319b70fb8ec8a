// The pusher against exact motion: a field-free drift, a uniform axial electric field
// (relativistic hyperbolic motion, fourth-order convergence) and a uniform axial
// magnetic field (gyration, Larmor angle), and a field cubic in time whose momentum gain
// the stages reproduce exactly only at their own times.  The uniform fields are injected as a field
// source of the pusher templates; the single-particle tracker runs on the real families
// (all switched off: a drift).
#include "tracking/core/pusher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tracking/core/constants.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/pusher_impl.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/tests/particle_tables.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/units.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {
namespace {

constexpr double c_si = 299792458.0;  // m/s

// No field anywhere; the uniform fields below replace one routine each.
struct NoFields {
  static void getem(double, double, double, double&, double&, double&, double&, double&,
                    double&, double, int& j, int) { j = 0; }
  static void getl(double, double, double, double&, double&, double&, double&, double&,
                   double&, double, int& j) { j = 0; }
  static void getb(double, double, double, double&, double&, double&, int& j) { j = 0; }
  static void getq(double, double, double, double&, double&, double&, int& j) { j = 0; }
  static void getd(double, double, double, double&, double&, double&, int& j) { j = 0; }
  static void ring_field(double, double, int&, int&, int, double& er, double& ez, double& cbphi) {
    er = ez = cbphi = 0.0;
  }
  template <int W>
  static void grid_fields(const spacecharge::GridLookup&, int, const bool (&)[W], const double (&)[W],
                          const double (&)[W], const double (&)[W], const int (&)[W],
                          spacecharge::GridLanes<W>&, double (&out)[6][W]) {
    for (int r = 0; r < 6; ++r)
      for (int i = 0; i < W; ++i) out[r][i] = 0.0;
  }
};

// A uniform longitudinal electric field (V/m), as from a cavity.
struct UniformEz : NoFields {
  static inline double ez_field = 0.0;
  static void getem(double, double, double, double&, double&, double& ez, double&, double&,
                    double&, double, int& j, int) {
    ez = ez_field;
    j = 1;
  }
};

// A uniform longitudinal electric field (V/m) that changes with time as a cubic in t (ns).
struct CubicInTimeEz : NoFields {
  static inline double coef[4] = {0.0, 0.0, 0.0, 0.0};  // V/m per ns^k
  static double at(double t) { return coef[0] + t * (coef[1] + t * (coef[2] + t * coef[3])); }
  // V ns/m, the time integral of the field from 0 to t.
  static double integral(double t) {
    return t * (coef[0] + t * (coef[1] / 2 + t * (coef[2] / 3 + t * coef[3] / 4)));
  }
  static void getem(double, double, double, double&, double&, double& ez, double&, double&,
                    double&, double t, int& j, int) {
    ez = at(t);
    j = 1;
  }
};

// A uniform axial magnetic field, c*Bz in V/m, as from a solenoid.
struct UniformBz : NoFields {
  static inline double cbz = 0.0;
  static void getb(double, double, double, double&, double&, double& bz, int& j) {
    bz = cbz;
    j = 1;
  }
};

class Pusher : public ::testing::Test {
 protected:
  void SetUp() override {
    deck::reset_run_state();
    reset_particle_records();
    reset_rel_dist();
    reset_constants();
    set_constants();
    deck::input.MAX_STEP = 100000;
    deck::input.Z_MIN = -1e15;
    deck::input.n_comp = 10;
    deck::input.n_icomp = 5;
  }

  // The current particle: an electron at (x, y, z) with momentum p (beta*gamma).
  static void load(double x, double y, double z, double px, double py, double pz,
                   int species = kElectron) {
    auto& p = vector.act_part;
    p.fill(0.0);
    p(kX) = x;
    p(kY) = y;
    p(kZ) = z;
    p(kPx) = px;
    p(kPy) = py;
    p(kPz) = pz;
    p(kCharge) = -1e-3;
    p(kGamma) = std::sqrt(1.0 + px * px + py * py + pz * pz);
    vector.iact_part.fill(0);
    vector.iact_part(kNumber) = 1;
    vector.iact_part(kSpecies) = species;
    vector.iact_part(kStatus) = 5;
    vector.t = 0.0;
  }

  template <class F>
  static void run(double h, int steps) {
    for (int i = 0; i < steps; ++i) {
      push_with<F>(h);
      vector.t += h;
    }
  }
};

TEST_F(Pusher, FieldFreeDriftMovesAtConstantVelocity) {
  load(1e-3, -2e-3, 0.5, 0.3, -0.1, 2.0);
  const double gamma = vector.act_part(kGamma);
  const double h = 2.5e-3;
  push(h);  // the program's field source with every family switched off
  const auto& p = vector.act_part;
  EXPECT_NEAR(p(kZ), 0.5 + h * clight * 2.0 / gamma, 1e-15);
  EXPECT_NEAR(p(kX), 1e-3 + h * clight * 0.3 / gamma, 1e-15);
  EXPECT_NEAR(p(kY), -2e-3 - h * clight * 0.1 / gamma, 1e-15);
  EXPECT_EQ(p(kPx), 0.3);
  EXPECT_EQ(p(kPz), 2.0);
  EXPECT_DOUBLE_EQ(p(kClock), h);
  EXPECT_DOUBLE_EQ(p(kGamma), gamma);

  double dydt[6];
  sum_force(0.0, p.data(), dydt, 1);
  EXPECT_EQ(dydt[3], 0.0);
  EXPECT_EQ(dydt[4], 0.0);
  EXPECT_EQ(dydt[5], 0.0);
}

TEST_F(Pusher, UniformAxialElectricFieldGivesHyperbolicMotion) {
  // An electron at rest in Ez = 1 MV/m: pz = a t with a = k5 E, and
  // z = z0 + (c/a)(gamma - 1).  Electrons are pushed against the field.
  deck::contrl.LEFIELD = true;
  UniformEz::ez_field = 1e6;
  const double a = konstanten(kElectron, kCChargeOverE0) * 1e6;  // 1/ns
  EXPECT_NEAR(a, -0.5866745557266787, 1e-15);

  auto z_error = [&](int steps) {
    load(0.0, 0.0, 0.1, 0.0, 0.0, 0.0);
    const double t_end = 2.0;  // ns
    run<UniformEz>(t_end / steps, steps);
    const double pz = a * t_end;
    EXPECT_NEAR(vector.act_part(kPz), pz, 1e-13) << steps << " steps";
    const double z = 0.1 + (clight / a) * (std::sqrt(1.0 + pz * pz) - 1.0);
    return std::abs(vector.act_part(kZ) - z);
  };
  const double e1 = z_error(8), e2 = z_error(16), e3 = z_error(32);
  EXPECT_LT(e3, 1e-7);
  // Fourth order: halving the step divides the error by about 16.
  EXPECT_NEAR(e1 / e2, 16.0, 2.0);
  EXPECT_NEAR(e2 / e3, 16.0, 1.0);

  // A short step from rest: pz = k5 E h, negative for an electron.
  load(0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  push_with<UniformEz>(1e-4);
  EXPECT_NEAR(vector.act_part(kPz), a * 1e-4, 1e-18);
  EXPECT_LT(vector.act_part(kZ), 0.0);
}

TEST_F(Pusher, StagesTakeTheFieldAtTheirOwnTimes) {
  // In a field that depends on time alone, dpz/dt = k5 Ez(t) whatever the particle does,
  // and the Runge-Kutta step is Simpson's rule over the step: exact for a field cubic in
  // t when the stages take it at t, t + h/2, t + h/2 and t + h.  A stage at another time
  // is off by a fraction of h^2 dEz/dt.
  deck::contrl.LEFIELD = true;
  const double k5 = konstanten(kElectron, kCChargeOverE0);  // 1/ns per V/m
  struct Case {
    double coef[4];  // V/m per ns^k
    double t0, h;    // ns, start clock and step
    int steps;
  };
  const Case cases[] = {
      {{0.0, 3e6, 0.0, 0.0}, 0.0, 0.05, 1},              // linear from zero
      {{1e6, -2e6, 5e6, -4e6}, 0.3, 0.05, 12},          // full cubic from a later clock
      {{2e5, 0.0, 0.0, 8e7}, -0.2, 0.013, 31},          // cubic about t = 0
  };
  for (const Case& c : cases) {
    std::copy(std::begin(c.coef), std::end(c.coef), CubicInTimeEz::coef);
    load(0.0, 0.0, 0.0, 0.01, 0.0, 1.5);
    vector.t = c.t0;
    run<CubicInTimeEz>(c.h, c.steps);
    const double t1 = c.t0 + c.h * c.steps;
    const double gain = k5 * (CubicInTimeEz::integral(t1) - CubicInTimeEz::integral(c.t0));
    EXPECT_NEAR(vector.act_part(kPz) - 1.5, gain, 1e-12 * (1.0 + std::abs(gain))) << "from t = " << c.t0;
    EXPECT_DOUBLE_EQ(vector.act_part(kPx), 0.01);
  }
}

TEST_F(Pusher, UniformAxialMagneticFieldGyratesAndTurnsTheLarmorAngle) {
  deck::contrl.LBFIELD = true;
  deck::contrl.l_larmor = true;
  const double b_tesla = 0.1;
  UniformBz::cbz = b_tesla * c_si;
  const double px0 = 0.5, pz = 1.0;
  load(0.0, 0.0, 0.0, px0, 0.0, pz);
  const double gamma = vector.act_part(kGamma);
  const double h = 1e-3, t_end = 0.6;
  const int steps = 600;
  run<UniformBz>(h, steps);
  const auto& p = vector.act_part;

  // |p| and gamma are conserved, pz untouched, z grows with beta_z c.
  EXPECT_NEAR(std::hypot(p(kPx), p(kPy)), px0, 1e-10);
  EXPECT_NEAR(p(kGamma), gamma, 1e-10);
  EXPECT_DOUBLE_EQ(p(kPz), pz);
  const double dz = clight * pz / gamma * t_end;
  EXPECT_NEAR(p(kZ), dz, 1e-10);

  // Gyration: the transverse momentum turns at omega = k5 c B / gamma (rad/ns).
  const double omega = konstanten(kElectron, kCChargeOverE0) * UniformBz::cbz / gamma;
  EXPECT_NEAR(std::atan2(p(kPy), p(kPx)), std::remainder(-omega * t_end, 2 * pi), 1e-9);
  // A circle of radius R = p_perp E0 / (c B) through the start: the chord after turning
  // by omega t is 2 R |sin(omega t / 2)|.
  const double radius = px0 * konstanten(kElectron, kRestEnergyEv) / (b_tesla * c_si);
  EXPECT_NEAR(std::hypot(p(kX), p(kY)), 2 * radius * std::abs(std::sin(0.5 * omega * t_end)),
              1e-10);

  // Larmor angle q B L / (2 p), with p = pz E0 / c for the longitudinal motion.
  const double larmor = -b_tesla * dz * c_si / (2.0 * pz * konstanten(kElectron, kRestEnergyEv));
  // (the species table keeps its literal charge factors, about 1e-11 off 0.5/E0)
  EXPECT_NEAR(p(kLarmor), larmor, 1e-9);
  EXPECT_NEAR(p(kLarmor), 0.5 * omega * t_end, 1e-9);  // half the cyclotron phase
  EXPECT_DOUBLE_EQ(p(kClock), t_end);

  // Without the Larmor bookkeeping the angle stays.
  deck::contrl.l_larmor = false;
  const double before = p(kLarmor);
  run<UniformBz>(h, 10);
  EXPECT_EQ(p(kLarmor), before);
}

// An axial field growing linearly along z (c*Bz in V/m), for the Larmor bookkeeping: a
// particle on the axis moving along z feels no force from it.
struct RampBz : NoFields {
  static inline double cbz0 = 0.0, slope = 0.0;  // V/m, V/m per m
  static void getb(double, double, double z, double&, double&, double& bz, int& j) {
    bz = cbz0 + slope * z;
    j = 1;
  }
};

TEST_F(Pusher, LarmorAngleTakesTheFieldAtBothEndsOfTheStep) {
  // On the axis the particle drifts; the angle grows by the integral of q Bz dz / (2 p),
  // which the mean of the end fields gives exactly for a field linear in z.  Particles
  // pushed one after the other each use the field at their own start.
  deck::contrl.LBFIELD = true;
  deck::contrl.l_larmor = true;
  RampBz::cbz0 = 0.05 * c_si;
  RampBz::slope = 0.2 * c_si;
  const double k4 = konstanten(kElectron, kHalfChargeOverE0);
  for (double z_start : {0.0, 1.0, 0.25}) {
    SCOPED_TRACE(z_start);
    load(0.0, 0.0, z_start, 0.0, 0.0, 2.0);
    push_with<RampBz>(2e-3);
    const double z_end = vector.act_part(kZ);
    const double integral =
        RampBz::cbz0 * (z_end - z_start) + 0.5 * RampBz::slope * (z_end * z_end - z_start * z_start);
    EXPECT_NEAR(vector.act_part(kLarmor), integral * k4 / 2.0, 1e-15);
    EXPECT_EQ(vector.act_part(kPz), 2.0);
  }
}

TEST_F(Pusher, ForceFlipsWithTheChargeSign) {
  deck::contrl.LEFIELD = true;
  UniformEz::ez_field = 1e6;
  double de[6], dp[6];
  load(0, 0, 0, 0, 0, 0.1, kElectron);
  sum_force_with<UniformEz>(0.0, vector.act_part.data(), de, 1);
  load(0, 0, 0, 0, 0, 0.1, kPositron);
  sum_force_with<UniformEz>(0.0, vector.act_part.data(), dp, 1);
  EXPECT_LT(de[5], 0.0);
  EXPECT_DOUBLE_EQ(dp[5], -de[5]);
}

// A ring-grid field that is the same everywhere; remembers where it was asked.
struct ConstantRingField : NoFields {
  static inline double er = 0, ez = 0, cbphi = 0;  // V/m
  static inline double asked_z = 0, asked_r = 0;   // m
  static void ring_field(double z, double r, int&, int&, int, double& e_r, double& e_z, double& b) {
    asked_z = z;
    asked_r = r;
    e_r = er;
    e_z = ez;
    b = cbphi;
  }
};

TEST_F(Pusher, SpaceChargeActsAboutTheBunchCentre) {
  // The particle sits 0.5 mm off the bunch centre at (3, 4)/5 of the radius and 1 mm
  // ahead of it; the ring field is evaluated there and turned into x, y, z forces.
  test::WorkDir dir;
  deck::contrl.l_space_charge = true;
  deck::contrl.TRACKS = true;
  ASSERT_TRUE(open_unit(track_unit, "t.track.001", OpenMode::replace));
  deck::input.probe_left = 7;
  ConstantRingField::er = 1e5;
  ConstantRingField::ez = 2e4;
  ConstantRingField::cbphi = 3e4;
  auto& centre = rel_dist.step_dist;
  centre(1, 1) = 0.01;
  centre(2, 1) = -0.02;
  centre(3, 1) = 0.5;
  load(0.01 + 3e-4, -0.02 + 4e-4, 0.501, 0.2, 0.1, 2.0);
  vector.iact_part(kStatus) = 3;  // an active probe particle
  const auto& p = vector.act_part;
  double dydt[6];
  sum_force_with<ConstantRingField>(0.25, p.data(), dydt, 1);
  close_unit(track_unit);

  EXPECT_NEAR(ConstantRingField::asked_r, 5e-4, 1e-15);
  EXPECT_NEAR(ConstantRingField::asked_z, 1e-3, 1e-15);
  const double g = p(kGamma), bx = 0.2 / g, by = 0.1 / g, bz = 2.0 / g;
  const double k5 = konstanten(kElectron, kCChargeOverE0);
  const double radial = 1e5 - bz * 3e4;     // Er - beta_z c*Bphi
  const double beta_r = 0.6 * bx + 0.8 * by;
  EXPECT_NEAR(dydt[3], k5 * 0.6 * radial, 1e-12);
  EXPECT_NEAR(dydt[4], k5 * 0.8 * radial, 1e-12);
  EXPECT_NEAR(dydt[5], k5 * (2e4 + beta_r * 3e4), 1e-12);

  // The probe line: count, status, z (m), x and y (mm), Ez, Er, 0.
  EXPECT_EQ(deck::input.probe_left, 6);
  std::ifstream in("t.track.001");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "    7    3  5.0100E-01  1.0300E+01 -1.9600E+01  2.0000E+04  1.0000E+05  0.0000E+00");
  EXPECT_FALSE(std::getline(in, line));  // one line per push, at stage 1 only
}

TEST_F(Pusher, TheBunchCentreRecordsItsStagePositions) {
  // The centre pseudo-particle (number -1) leaves its position at each Runge-Kutta
  // stage for the particles of the step: in a drift, start, two half steps, a full step.
  load(0.001, 0.002, 0.3, 0.0, 0.0, 1.0);
  vector.iact_part(kNumber) = -1;
  const double h = 1e-3, v = clight / std::sqrt(2.0);
  push_with<NoFields>(h);
  const auto& sd = rel_dist.step_dist;
  const double z_stage[4] = {0.3, 0.3 + 0.5 * h * v, 0.3 + 0.5 * h * v, 0.3 + h * v};
  for (int stage = 1; stage <= 4; ++stage) {
    EXPECT_EQ(sd(1, stage), 0.001);
    EXPECT_EQ(sd(2, stage), 0.002);
    EXPECT_NEAR(sd(3, stage), z_stage[stage - 1], 1e-15) << stage;
  }
}

// Fields in every family that change with the position and the time, some only in part of
// the space, and a ring space-charge field whose cell search leaves a count in the cells.
struct EveryField : NoFields {
  static void getem(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
                    double& by, double& bz, double t, int& j, int) {
    ex = 1e5 * std::sin(10.0 * z + 3.0 * t) + 2e7 * x;
    ey = -3e7 * y;
    ez = 1e6 * std::cos(5.0 * z - 2.0 * t);
    bx = 1e4 * y, by = -2e4 * x, bz = 0.0;
    j = 1;
  }
  static void getl(double x, double y, double z, double& ex, double&, double&, double&, double& by,
                   double&, double t, int& j) {
    j = z < 0.5002 ? 1 : 0;  // only part of the bunch meets it
    ex = 3e5 * std::cos(1e3 * z - 2e3 * t) + x;
    by = ex;
  }
  static void getb(double x, double y, double z, double& bx, double& by, double& bz, int& j) {
    bz = 3e7 * (1.0 + 2.0 * z);
    bx = -0.5 * x * 6e7, by = -0.5 * y * 6e7;
    j = 1;
  }
  static void getq(double x, double y, double, double& bx, double& by, double&, int& j) {
    j = x * x + y * y < 4e-6 ? 1 : 0;
    bx = 2e8 * y, by = 2e8 * x;
  }
  static void getd(double, double, double z, double&, double& by, double&, int& j) {
    j = z > 0.5001 ? 1 : 0;
    by = 5e6;
  }
  static void ring_field(double z, double r, int& radial_cell, int& long_cell, int status, double& er,
                         double& ez, double& cbphi) {
    er = 1e8 * r, ez = -2e8 * z, cbphi = 0.3 * er;
    ++radial_cell;        // one search per stage
    long_cell += status;  // the particle's own status
  }
};

TEST_F(Pusher, ParticlesPushedTogetherMoveAsEachAlone) {
  // Lanes pushed in lock step through the stages give every particle exactly what it gets
  // when it is pushed alone, in a full set of lanes and in a part-filled one.
  deck::contrl.LEFIELD = deck::contrl.LLASER = deck::contrl.LBFIELD = true;
  deck::contrl.LQUAD = deck::contrl.LDIPOLE = true;
  deck::contrl.l_larmor = true;
  deck::contrl.l_space_charge = true;
  auto& centre = rel_dist.step_dist;
  for (int stage = 1; stage <= 4; ++stage) {
    centre(1, stage) = 1e-4, centre(2, stage) = -2e-4, centre(3, stage) = 0.5 + 1e-4 * stage;
  }
  struct Start {
    double x, y, z, px, py, pz;
    int species, status;
  };
  std::vector<Start> starts;
  for (int i = 0; i < 8; ++i)
    starts.push_back({1e-3 * std::sin(i + 1.0), 1e-3 * std::cos(3.0 * i), 0.5 + 1e-4 * (i - 4), 1e-3 * i,
                      -2e-3 * i, 2.0 + 0.1 * i, i % 3 == 0 ? kPositron : kElectron, 2 + i % 4});
  const double h = 2e-3, t = 0.1;
  for (int n : {8, 5}) {
    SCOPED_TRACE(n);
    Lanes<8> lanes;
    lanes.n = n;
    for (int i = 0; i < n; ++i) {
      const Start& s = starts[i];
      const double y[6] = {s.x, s.y, s.z, s.px, s.py, s.pz};
      for (int c = 0; c < 6; ++c) lanes.y[c][i] = y[c];
      lanes.gamma[i] = std::sqrt(1.0 + s.px * s.px + s.py * s.py + s.pz * s.pz);
      lanes.species[i] = s.species;
      lanes.k5[i] = konstanten(s.species, kCChargeOverE0);
      lanes.larmor[i] = 0.01 * i;
      lanes.number[i] = i + 1;
      lanes.status[i] = s.status;
      lanes.radial_cell[i] = 10 * i, lanes.long_cell[i] = 0;
    }
    lanes.pad();
    push_lanes_with<EveryField, 8>(lanes, PushPlan::current(), t, h);
    for (int i = 0; i < n; ++i) {
      const Start& s = starts[i];
      load(s.x, s.y, s.z, s.px, s.py, s.pz, s.species);
      vector.act_part(kLarmor) = 0.01 * i;
      vector.iact_part(kNumber) = i + 1;
      vector.iact_part(kStatus) = s.status;
      vector.iact_part(kRadialCell) = 10 * i;
      vector.iact_part(kLongCell) = 0;
      vector.t = t;
      push_with<EveryField>(h);
      const auto& p = vector.act_part;
      for (int c = 0; c < 6; ++c) EXPECT_EQ(lanes.y[c][i], p(kX + c)) << "lane " << i << " component " << c;
      EXPECT_EQ(lanes.gamma[i], p(kGamma)) << i;
      EXPECT_EQ(lanes.larmor[i], p(kLarmor)) << i;
      EXPECT_NE(lanes.larmor[i], 0.01 * i) << i;  // the solenoid turned it
      EXPECT_EQ(lanes.radial_cell[i], vector.iact_part(kRadialCell)) << i;
      EXPECT_EQ(lanes.radial_cell[i], 10 * i + 4) << i;  // four stages
      EXPECT_EQ(lanes.long_cell[i], 4 * s.status) << i;
      EXPECT_EQ(p(kClock), h);
    }
  }
}

// push_single in a drift: the return codes and the step lengths.
struct SingleCase {
  const char* what;
  double zend;    // m
  int max_step;
  int istat;      // expected return code
};

TEST_F(Pusher, SingleParticleTrackerReturnCodes) {
  // A slow particle (beta_z about 0.01, below 0.02) takes full steps of H_MAX = 1 ps.
  const double pz = 0.01, beta = pz / std::sqrt(1 + pz * pz);
  const double step = 1e-3 * clight * beta;
  const SingleCase cases[] = {
      {"end reached in the second step", 1.5 * step, 3, 1},
      {"end reached in the third step: the step limit wins", 2.5 * step, 3, 5},
      {"still short after three steps", 3.5 * step, 3, 5},
      {"end behind the start: no step", -1e-3, 3, 4},
      {"end at the start: no step", 0.0, 3, 4},
  };
  for (const SingleCase& c : cases) {
    SCOPED_TRACE(c.what);
    deck::input.H_MAX = 1e-3;
    deck::input.MAX_STEP = c.max_step;
    load(0.0, 0.0, 0.0, 0.0, 0.0, pz);
    int istat = -1;
    push_single(false, istat, c.zend);
    EXPECT_EQ(istat, c.istat);
    if (c.istat == 4) {
      EXPECT_EQ(vector.act_part(kZ), 0.0);
      EXPECT_EQ(vector.t, 0.0);
    }
  }
}

TEST_F(Pusher, FastParticlesLandOnTheEnd) {
  // beta_z = 0.6: the last step is cut so that the particle arrives at zend.
  deck::input.H_MAX = 1e-3;
  const double beta = 0.6, pz = beta / std::sqrt(1 - beta * beta);
  const double zend = 1.5e-3 * clight * beta;
  load(0.0, 0.0, 0.0, 0.0, 0.0, pz);
  int istat = 0;
  push_single(false, istat, zend);
  EXPECT_EQ(istat, 1);
  EXPECT_NEAR(vector.act_part(kZ), zend, 1e-15);
  EXPECT_NEAR(vector.t, 1.5e-3, 1e-15);
}

TEST_F(Pusher, SlowParticlesTakeFullStepsAndOvershoot) {
  deck::input.H_MAX = 1e-3;
  const double pz = 0.01;  // beta_z about 0.01, below 0.02
  load(0.0, 0.0, 0.0, 0.0, 0.0, pz);
  int istat = 0;
  const double zend = 1e-5;
  push_single(false, istat, zend);
  EXPECT_EQ(istat, 1);
  const double steps = vector.t / 1e-3;
  EXPECT_NEAR(steps, std::round(steps), 1e-9);
  EXPECT_GT(vector.act_part(kZ), zend);
  // The bunch head and tail the step zones looked at are restored.
  deck::bunch.z_tail = -1.0;
  deck::bunch.z_head = 2.0;
  load(0.0, 0.0, 0.0, 0.0, 0.0, 10.0);
  push_single(false, istat, 0.01);
  EXPECT_EQ(deck::bunch.z_tail, -1.0);
  EXPECT_EQ(deck::bunch.z_head, 2.0);
}

TEST_F(Pusher, SingleParticleTrackerStopsOnLossesAndTheStopFlag) {
  deck::input.H_MAX = 1e-3;
  load(0.0, 0.0, 0.0, 0.0, 0.0, 1.0);
  deck::input.Z_MIN = 0.05;  // the particle starts below it: lost after its first step
  int istat = 0;
  push_single(false, istat, 1.0);
  EXPECT_EQ(istat, 3);
  EXPECT_NEAR(vector.t, 1e-3, 1e-18);

  deck::input.Z_MIN = -1e15;
  deck::contrl.L_RM_BACK = true;
  load(0.0, 0.0, 0.0, 0.0, 0.0, -1.0);  // moving backwards
  push_single(false, istat, 1.0);
  EXPECT_EQ(istat, 4);

  deck::contrl.L_RM_BACK = false;
  deck::contrl.l_stop = true;
  load(0.0, 0.0, 0.0, 0.0, 0.0, 1.0);
  push_single(false, istat, 1.0);
  EXPECT_EQ(istat, 6);
}

TEST_F(Pusher, ReferenceTableLinesFollowTheTrack) {
  test::WorkDir dir;
  ASSERT_TRUE(open_unit(ref_unit, "t.ref.001", OpenMode::replace));
  deck::input.H_MAX = 1e-2;
  const double pz = 3.0;
  load(1e-3, 2e-3, 0.0, 1e-3, 0.0, pz);
  int istat = 0;
  push_single(true, istat, 0.01);
  close_unit(ref_unit);
  ASSERT_EQ(istat, 1);
  std::ifstream in("t.ref.001");
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    ASSERT_EQ(line.size(), 9u * 12u) << line;
    std::vector<double> row;
    for (int k = 0; k < 9; ++k) row.push_back(std::stod(line.substr(12 * k, 12)));
    rows.push_back(row);
  }
  ASSERT_GE(rows.size(), 1u);
  const double e0_mev = konstanten(kElectron, kRestEnergyMev);
  const auto& last = rows.back();
  EXPECT_NEAR(last[0], 0.01, 1e-6);                   // z (m)
  EXPECT_NEAR(last[1], vector.t, 1e-4 * vector.t);    // clock (ns)
  EXPECT_NEAR(last[2], pz * e0_mev, 1e-4);            // pz (MeV/c)
  EXPECT_EQ(last[3], 0.0);                            // no energy change in a drift
  EXPECT_NEAR(last[5], vector.act_part(kX) * 1000, 1e-4);  // x (mm)
  EXPECT_NEAR(last[7], 1e-3 * 511003.0, 1e-1);        // px (eV/c)
}

}  // namespace
}  // namespace kvora::core
