// The particle pusher: the equations of motion of the current particle (vector.act_part,
// vector.iact_part) under the fields of every element family and the bunch's own
// space-charge field, integrated with the classic fourth-order Runge-Kutta method.
//
// Units of the integration: x, y, z in m, time in ns, momenta px, py, pz as beta*gamma,
// gamma = sqrt(1 + px^2 + py^2 + pz^2).  The field routines return E in V/m and the
// magnetic field as c*B in V/m, so that E + beta x (c*B) is a force per unit charge in V/m:
//   dx/dt = c px / gamma   (m/ns, c = 0.299792458 m/ns)
//   dp/dt = k5 (E + beta x cB)   (1/ns),  k5 = q c / E0  (column 5 of `konstanten`)
//
//   sum_force    the right-hand side; asks every enabled family for its field
//   runge4       one Runge-Kutta step of the six phase-space coordinates
//   push         one time step of the current particle: clock, gamma, Larmor angle
//   push_lanes   one time step of up to lane_width particles in lock step, for the
//                time-step loop
//   push_single  one particle alone to a given z in steps of its own choosing, with the
//                loss tests and the lines of the reference table
//
// These are the innermost routines of the program: they do arithmetic and call the
// field routines of the families that are switched on, nothing else.  All of them run
// one piece of code, the lock-step push of pusher_impl.hpp (one lane for one particle),
// whose field source is a compile-time policy; the functions below use the element
// families.
#pragma once

#include "tracking/core/farray.hpp"
#include "tracking/spacecharge/grid3d_lookup.hpp"

namespace kvora::core {

// Module `rel_dist`: the bunch centre during the present time step.
struct RelDist {
  // m, x, y, z of the bunch centre at the four Runge-Kutta stages of the present step,
  // stored by the force sum while the centre pseudo-particle (number -1) is pushed.
  FArray2<double, 1, 3, 1, 4> step_dist;
  // The centre positions the force sum uses for the particle being pushed: step_dist,
  // or the time-step loop's copy shortened to the part of the step after a birth.
  FArray2<double, 1, 3, 1, 4>* dist = &step_dist;

  RelDist() = default;
  RelDist(const RelDist&) = delete;  // `dist` may point into the record itself
  RelDist& operator=(const RelDist&) = delete;
};
extern RelDist rel_dist;

// Unit of the probe-particle track table and of the reference table.
constexpr int track_unit = 15;
constexpr int ref_unit = 13;

// The longitudinal velocity (beta_z) above which a step is cut to land on its target z:
// 0.02 in single precision, as the tracking has always compared it.
constexpr double landing_beta_min = 0.019999999552965164;

// Particles pushed together, in lock step through the stages of one Runge-Kutta step:
// the time-step loop gathers up to lane_width particles straight from the particle
// tables, so that the arithmetic of the force sum runs over all of them at once and the
// field look-ups of independent particles overlap.  Lanes from n to W-1 are unused (the
// loader fills them with a copy of lane 0, so that every lane holds a valid state).
constexpr int lane_width = 8;

// The loader sets every member of the lanes in use (nothing is preset: a push of one
// particle would pay for clearing the rest).
template <int W>
struct Lanes {
  int n = 0;                   // lanes in use
  double y[6][W];              // x, y, z (m), px, py, pz (beta*gamma)
  double gamma[W];             // gamma at the start of the step; the new gamma after the push
  double k5[W];                // 1/ns per V/m, column 5 of `konstanten` for the species
  double larmor[W];            // rad, Larmor angle (grows with l_larmor and LBFIELD)
  int number[W];               // particle number (-1: the bunch-centre pseudo-particle)
  int species[W];              // species index 1..14
  int status[W];               // status code
  int radial_cell[W];          // ring space-charge grid: cells where the particle was last
  int long_cell[W];            // found (start of the next search)

  // Lanes n..W-1 become copies of lane 0.
  void pad() {
    for (int i = n; i < W; ++i) {
      for (int c = 0; c < 6; ++c) y[c][i] = y[c][0];
      gamma[i] = gamma[0], k5[i] = k5[0], larmor[i] = larmor[0];
      number[i] = number[0], species[i] = species[0], status[i] = status[0];
      radial_cell[i] = radial_cell[0], long_cell[i] = long_cell[0];
    }
  }
};

// What the force sum asks for in one push: the families switched on (and, for a block of
// the time-step loop, able to reach the particles' z range in the step), the space-charge
// field and the prepared 3D look-up.  Built from the run state as it stands.
struct PushPlan {
  bool efield = false, laser = false, bfield = false, quad = false, dipole = false;
  bool larmor = false;       // keep the Larmor angle (l_larmor and LBFIELD)
  bool tracks = false;       // probe lines of the track table (TRACKS)
  enum class SpaceCharge { none, ring, grid3d, by_z_trans } space_charge = SpaceCharge::none;
  double z_trans = 0.0;      // m, Z_TRANS: 3D field ahead of it, ring field behind (by_z_trans)
  const FArray2<double, 1, 3, 1, 4>* dist = nullptr;  // m, bunch centre at the four stages
  spacecharge::GridLookup grid;

  // The plan for the switches, the centre table `rel_dist.dist` and the 3D grid as they
  // stand now.
  static PushPlan current();
  // The families switched on whose elements may act on some z in [z_lo, z_hi] (m); the
  // others are dropped from the plan.
  void keep_families_reaching(double z_lo, double z_hi);
};

// Whether the fields of the families switched on read the record of the particle being
// pushed (vector.act_part): then the time-step loop pushes its particles one at a time
// through that record.
bool fields_read_current_particle();

// Advances the lanes by h (ns) from clock t (ns): the six coordinates, gamma and, with
// plan.larmor, the Larmor angle.  Clocks and tables are left to the caller.
void push_lanes(Lanes<lane_width>& lanes, const PushPlan& plan, double t, double h);

// Right-hand side of the equations of motion at clock t (ns) for the state y: x, y, z,
// px, py, pz, and at stage 1 the components up to gamma (y[8]) of act_part; dydt gets
// the six derivatives.  stage: Runge-Kutta stage 1..4.  At stage 1 also writes the
// probe-particle line of the track table (TRACKS).
void sum_force(double t, const double* y, double* dydt, int stage);

// One classic fourth-order Runge-Kutta step of length h (ns) from clock t (ns) for the
// state y (act_part layout; only components 1..6 change).
void runge4(double t, double* y, double h);

// Advances the current particle by h (ns) from the step clock vector.t: the six
// coordinates, the clock (component 7), gamma (9) and, with l_larmor and LBFIELD, the
// Larmor angle (10).  The step clock itself is left to the caller.
void push(double h);

// Tracks the current particle alone until z >= zend, a loss or a stop, advancing the
// step clock vector.t.  istat := 1 end reached, 2 aperture hit, 3 below Z_MIN,
// 4 moving backwards with L_RM_BACK or started at or behind zend (no step taken),
// 5 more than MAX_STEP steps, 6 stop flag; each later test of a step overrides an
// earlier one.  With lwrite every step writes one line of the reference table.
void push_single(bool lwrite, int& istat, double zend);

void reset_rel_dist();

}  // namespace kvora::core
