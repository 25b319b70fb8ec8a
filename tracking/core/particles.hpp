// The particle tables.  Every particle of a run occupies one slot (slot 0 is the
// reference particle): a column of reals and a column of integer flags.  The pusher and
// the element routines never work on the tables directly: get_data copies a slot into the
// current-particle records, put_data copies it back and keeps the step sums.
//
// Real components of a slot (1..n_comp):
//   1 x (m)   2 y (m)   3 z (m)   4 px  5 py  6 pz (beta*gamma)   7 clock (ns)
//   8 macro charge, signed with the species' charge (nC)   9 gamma
//   10 Larmor angle accumulated by the pusher (rad), only when it is tracked
// Integer flags of a slot (1..n_icomp):
//   1 particle number (its slot; -1 marks the bunch-centre pseudo-particle)
//   2 species 1..14   3 status code
//   4, 5 radial and longitudinal cell of the ring space-charge grid where the particle
//        was last found (start of the next cell search)
//   6 only with LOCAL_EMIT: 1 once the particle's crossing of the output plane is stored
#pragma once

#include <cmath>

#include "tracking/core/farray.hpp"

namespace kvora::core {

// Indices of the real components and integer flags.
enum ParticleComponent : int { kX = 1, kY, kZ, kPx, kPy, kPz, kClock, kCharge, kGamma, kLarmor };
enum ParticleFlag : int { kNumber = 1, kSpecies, kStatus, kRadialCell, kLongCell, kCrossed };

// Record `vector`.
struct Vector {
  DArray2<double> particles;    // (1..n_comp, 0..slots-1) real components of every slot
  DArray2<double> cparticles;   // (1..8, 0..slots-1) values at the output-plane crossing
                                // (x, y, z, px, py, pz, clock, gamma); only with LOCAL_EMIT
  FArray<double, 1, 10> act_part;  // real record of the current particle (always 10)
  FArray<double, 1, 10> ref_part;  // real record of the reference particle (1..n_comp used)
  double t = 0.0;               // ns, clock of the present step (or birth clock inside it)
  double t_start = 0.0;         // ns, clock at the start of the tracking
  double larmor_single = 0.0;   // rad, Larmor angle after the last single-particle step
  DArray2<int> iparticles;      // (1..n_icomp, 0..slots-1) integer flags of every slot
  FArray<int, 1, 6> iact_part;  // integer record of the current particle
  FArray<int, 1, 6> iref_part;  // integer record of the reference particle
};
extern Vector vector;

// Module `crossover`: one entry per slot (0..slots-1), kept while the bunch passes the
// cross-over window.
struct Crossover {
  DArray<bool> lcross;   // the particle has been marked as crossing over
  DArray<int> quadrant;  // 1..4, quadrant about the bunch centre before the window
  DArray<int> quadrant2; // 1..4, the same in a frame turned by 45 degrees
};
extern Crossover crossover;

// Record `summing`: running sums of the particles written back with status >= 2 since
// the per-step monitor last reset them; positions relative to the reference point.  The
// rms sizes are formed as <d^2> - <d>^2 of the deviations d from the reference point, which
// loses the digits of (<d> / rms)^2: the reference point is therefore kept where the bunch
// centre is at the end of the step (restart_step_sums, aim_step_sums), equal on every
// process.
struct Summing {
  double sx = 0, sxx = 0;   // sum (x - x_ref)|q|, sum (x - x_ref)^2 |q|   (m nC, m^2 nC)
  double sy = 0, syy = 0;   // the same for y
  double sz = 0, szz = 0;   // the same for z
  double sq_abs = 0;        // nC, sum |q|
  double sq = 0;            // nC, sum q (signed)
  double spx = 0, spy = 0, spz = 0;  // nC, sums of p|q| (beta*gamma nC)
  double z_min = 0, z_max = 0;       // m, smallest and largest z
  double x_ref = 0, y_ref = 0, z_ref = 0;  // m, reference point of the sums
  double vx = 0, vy = 0, vz = 0;  // m/ns, mean velocity of the bunch at the last moments
  int count = 0;            // number of summed particles
};
extern Summing summing;

// Copies slot `ipart` into a current-particle record: with lfull the stored state
// (components 1..n_comp), otherwise the values captured at the output plane (LOCAL_EMIT),
// which marks the capture as read.  irec(1) is the slot number, irec(2..n_icomp) the flags.
void get_data(int ipart, FArray<double, 1, 10>& rec, FArray<int, 1, 6>& irec, bool lfull);

// LOCAL_EMIT: slot `ipart` holds a state at the present output plane in `cparticles`:
// its crossing, or for a lost particle its state where it was lost.  An empty slot (a
// particle that has not crossed the plane) holds gamma 0 and is never read as a state: no
// record of a dump and no moment of a table is made of it.
inline bool holds_capture(int ipart) { return vector.cparticles(8, ipart) >= 1.0; }

// LOCAL_EMIT: before the bunch is tracked towards a new output plane, the captures of the
// particles that are not lost are emptied (and may be taken again), so that the plane's
// record holds crossings of this plane only, never those of an earlier one.  A lost
// particle keeps the state where it was lost.
void open_output_plane();

// LOCAL_EMIT: empties the capture of slot `ipart` (a new or a reloaded particle).
void empty_capture(int ipart);

// LOCAL_EMIT: the capture of slot `ipart` becomes its state in the tables (a particle lost
// there: it is recorded at the later planes where it was lost).
void capture_present_state(int ipart);

// Writes a current-particle record back into slot `ipart` (components 1..n_comp, flags
// 3..n_icomp; flags 1 and 2 belong to whoever fills a new slot) after `h` ns of step:
//  - while the cross-over window is open (l_cross), records the particle's quadrant about
//    the bunch centre before CROSS_START and marks it (status 4) when it has crossed to
//    the opposite quadrant after it;
//  - with LOCAL_EMIT, captures into `cparticles` the state, interpolated linearly within
//    the step, where the particle passes the present output plane (tilted for a screen;
//    from above with REVERSE_OUTPUT, whose output points descend);
//  - adds an active particle (status >= 2) to the step sums `summing`;
//  - with LCLEAN_STACK, raises l_clean when the particle is lost (status <= -12).
// The slot must lie inside the tables; the callers that fill new slots check that.
void put_data(int ipart, const FArray<double, 1, 10>& rec, FArray<int, 1, 6>& irec, double h);

// Adds an active particle at (x, y, z) (m) with momentum (px, py, pz) (beta*gamma) and
// macro charge q (nC) to the step sums `summing` (weight |q|).
inline void add_to_step_sums(double x, double y, double z, double px, double py, double pz, double q) {
  auto& s = summing;
  const double w = std::abs(q);
  const double dx = x - s.x_ref, dy = y - s.y_ref, dz = z - s.z_ref;
  s.sx += dx * w;
  s.sxx += dx * dx * w;
  s.sy += dy * w;
  s.syy += dy * dy * w;
  s.sz += dz * w;
  s.szz += dz * dz * w;
  s.sq_abs += w;
  s.sq += q;
  s.spx += px * w;
  s.spy += py * w;
  s.spz += pz * w;
  if (s.count == 0) {
    s.z_min = s.z_max = z;
  } else {
    s.z_min = z < s.z_min ? z : s.z_min;
    s.z_max = z > s.z_max ? z : s.z_max;
  }
  ++s.count;
}

// The step sums start again with the active particles of this process's block, in
// particle order, about the charge-weighted centre of the active particles of all
// processes (collective: that centre is summed over the processes first).
void restart_step_sums();

// Moves the reference point of the (empty) step sums to where the bunch centre arrives
// after a step of h (ns) at the mean velocity of the last moments, so that the sums of
// the step are deviations from the centre also when the bunch moves many rms lengths in
// one step.  The same on every process.
void aim_step_sums(double h);

// Removes every lost particle (status <= -12, the reference slot included) from the
// tables, writing it to the lost-particle table (unit 32), and moves the others down so
// that the slots in use stay 0..n_particles-1.  Everything kept per slot moves with its
// particle: the real and integer components, the output-plane capture, the cross-over
// marks and the start status of a delayed secondary.  With secondary emission, a stack
// still at its capacity MAX_SECONDARY afterwards raises the stop flag and ends all
// secondary emission.
void clean_stack();

void reset_particle_records();

}  // namespace kvora::core
