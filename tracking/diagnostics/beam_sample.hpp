// Per-particle helpers shared by the moment loops of the diagnostics: loading one
// particle into a working sample with the steering-table selection, and the corrections
// applied to its transverse coordinates before moments are formed (canonical momenta in
// the solenoid field at the beam centre, removal of a rigid rotation, drift to the mean
// z, rotation into the decoupled frame).  The working sample is a copy; the particle
// table is never changed.
#pragma once

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "tracking/core/farray.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/species.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::diagnostics::detail {

namespace core = ::kvora::core;

// The particles this process sums over: its block of the particle table (all of it when
// the program runs as one process).  Every moment loop runs over its own block and
// combines its sums over all processes before it uses them.
inline core::Block own_block() { return core::procs().block(deck::input.n_particles); }

// The first particle of the bunch (the lowest index over all processes) for which
// take(i, v) holds, as `take` leaves it in `v`.  The moment loops sum about it, so that
// their sums over blocks add up.  Collective; false on all processes when none holds.
template <class V, class Take>
bool first_of_bunch(const core::Block& b, V& v, Take take) {
  bool found = false;
  for (int i = b.lo; i <= b.hi && !found; ++i) found = take(i, v);
  return core::procs().first_found(found, v);
}

// Each value becomes its sum over all processes (one message for all of them).
inline void sum_over_processes(const std::vector<double*>& values) {
  auto& procs = core::procs();
  if (procs.size() == 1) return;
  std::vector<double> buffer;
  buffer.reserve(values.size());
  for (const double* v : values) buffer.push_back(*v);
  procs.sum(buffer);
  for (std::size_t k = 0; k < values.size(); ++k) *values[k] = buffer[k];
}

// One particle as the moment loops see it.  Momenta are beta*gamma of the species.
struct Sample {
  double x, y, z;     // m
  double px, py, pz;  // beta*gamma
  double q;           // nC, macro charge (signed)
  double gamma;       // Lorentz factor
  double larmor;      // rad, accumulated Larmor angle (0 when it is not tracked)
  int species;        // 1..14
  int status;         // status code
};

// Copies particle i (0-based) into `s`, from the output-plane capture with LOCAL_EMIT,
// else from the particle table, and tells whether row `row` of the steering table
// selects its status.  A status outside the table's range -100..100 is never selected;
// with LOCAL_EMIT a particle that has not crossed the plane is never selected either.
inline bool take_sample(int i, int row, Sample& s) {
  static core::FArray<double, 1, 10> rec;
  static core::FArray<int, 1, 6> irec;
  const bool from_table = !deck::contrl.LOCAL_EMIT;
  if (!from_table && !core::holds_capture(i)) return false;
  core::get_data(i, rec, irec, from_table);
  s.status = irec(core::kStatus);
  if (s.status < -100 || s.status > 100 || !deck::steer.STAT(row, s.status)) return false;
  s.x = rec(core::kX);
  s.y = rec(core::kY);
  s.z = rec(core::kZ);
  s.px = rec(core::kPx);
  s.py = rec(core::kPy);
  s.pz = rec(core::kPz);
  s.q = rec(core::kCharge);
  s.gamma = rec(core::kGamma);
  // The Larmor angle is not part of the output-plane capture: take the particle's own
  // present value, never a value left in the record by another particle.
  s.larmor = deck::input.n_comp >= core::kLarmor ? core::vector.particles(core::kLarmor, i) : 0.0;
  s.species = irec(core::kSpecies);
  return true;
}

// The transverse corrections of one moment loop, fixed before the loop.
struct Corrections {
  bool canonical = false;  // canonical momenta (LMAGNETIZED not set)
  double bz = 0.0;         // V/m, c*Bz on the axis at the beam centre
  bool sub_rot = false;    // remove the rigid rotation (LSUB_ROT)
  double rot_rate = 0.0;   // 1/m
  bool project = false;    // drift to the mean z (LPROJECT_EMIT)
  double cen_z = 0.0;      // m
  bool decouple = false;   // rotate into the decoupled frame (LSUB_COUP)
  double c = 1.0, s = 0.0; // cosine and sine of the decoupling angle
};

// Canonical transverse momenta p + qA/(mc) in a uniform axial field, A = B x r / 2:
// px -= k bz y, py += k bz x with k = 0.5 sign(q) / E0 (1/eV) and bz = c*Bz (V/m).
inline void canonical_momenta(int species, double bz, double x, double y, double& px, double& py) {
  const double k = core::konstanten(species, core::kHalfChargeOverE0);
  px -= k * bz * y;
  py += k * bz * x;
}

// Applies the corrections to x, y, px, py of `s` in the fixed order: canonical momenta,
// rotation removal, drift projection (only for particles moving forward), decoupling.
inline void correct(const Corrections& k, Sample& s) {
  if (k.canonical) canonical_momenta(s.species, k.bz, s.x, s.y, s.px, s.py);
  if (k.sub_rot) {
    s.px += k.rot_rate * s.y;
    s.py -= k.rot_rate * s.x;
  }
  if (k.project && s.pz > 0.0) {
    const double dz = k.cen_z - s.z;
    s.x += s.px / s.pz * dz;
    s.y += s.py / s.pz * dz;
  }
  if (k.decouple) {
    const double x = s.x, y = s.y, px = s.px, py = s.py;
    s.x = k.c * x + k.s * y;
    s.y = k.c * y - k.s * x;
    s.px = k.c * px + k.s * py;
    s.py = k.c * py - k.s * px;
  }
}

// |q|-weighted sums of a pair of coordinates (u, v) of the selected particles, taken about
// the first pair added: the same means, variances and covariance as plain sums, without
// their loss of precision for a beam far from the origin.
struct PairSums {
  double u0 = 0, v0 = 0;                         // the first pair added
  double su = 0, suu = 0, sv = 0, svv = 0, suv = 0;
  bool started = false;

  // Sums about (u, v), the first pair of the whole bunch.
  void start_at(double u, double v) {
    u0 = u;
    v0 = v;
    started = true;
  }
  // The sums, for their combination over the processes.
  void add_sums_to(std::vector<double*>& list) {
    list.insert(list.end(), {&su, &suu, &sv, &svv, &suv});
  }

  void add(double w, double u, double v) {
    if (!started) {
      u0 = u;
      v0 = v;
      started = true;
    }
    const double du = u - u0, dv = v - v0;
    su += w * du;
    suu += w * du * du;
    sv += w * dv;
    svv += w * dv * dv;
    suv += w * du * dv;
  }

  // Moments over the total weight q > 0.
  struct Moments {
    double mean_u, mean_v;  // means
    double var_u, var_v;    // variances
    double cov;             // covariance
    double det() const { return var_u * var_v - cov * cov; }  // squared rms emittance
  };
  Moments moments(double q) const {
    const double au = su / q, av = sv / q;
    return {u0 + au, v0 + av, suu / q - au * au, svv / q - av * av, suv / q - au * av};
  }
};

// The corrections of the trace-space, core and sub-ensemble emittances: those of the
// first moment pass, with the decoupling angle ROT_ANG the moments left in `emitt`.
Corrections pass_one_corrections(double bz);

// One line of a diagnostic table on `unit_no`; a failed write (disk full, file gone)
// ends the run with a message naming the file.  For the tables whose write errors are
// not reported in their own words.
void write_table_line(int unit_no, const std::string& line);

}  // namespace kvora::diagnostics::detail
