// Distributions written by the beam viewer's tests in the tracking program's file form:
// a seeded Gaussian bunch with chosen sizes, momentum spreads and x-px correlation, and
// hand-made particle lists.  The viewer reads them back through the tracking program's
// reader, as it reads every distribution.
#pragma once

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tracking/core/dumps.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::beamview::testing {

namespace core = ::kvora::core;


// A Gaussian bunch about a reference particle at z0 with mean momentum p0.  Positions in
// m, momenta in eV/c, times in ns, charges in nC.
struct GaussianBunch {
  int n = 2000;               // particles, the reference included
  double z0 = 1.0;            // m, reference position
  double p0 = 5.0e6;          // eV/c, mean longitudinal momentum
  double sx = 1.0e-3, sy = 0.5e-3, sz = 0.3e-3;  // m, rms sizes
  double spx = 2.0e3, spy = 1.0e3;               // eV/c, rms of the uncorrelated transverse momenta
  double kx = 0.0;            // eV/c per m: px = kx x + uncorrelated part
  double spz = 1.0e4;         // eV/c, rms longitudinal momentum spread
  double q = 1.0e-3;          // nC, charge of every particle (stored positive; the species signs it)
  int status = 5;
  int species = core::kElectron;
  unsigned seed = 7;
};

// The bunch as file records: the reference particle first (on the axis, at z0 with p0),
// then the others stored relative to it in z, pz and clock.
inline std::vector<core::ParticleFileRecord> records(const GaussianBunch& b) {
  std::mt19937 gen(b.seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<core::ParticleFileRecord> r;
  core::ParticleFileRecord ref;
  ref.z = b.z0;
  ref.pz = b.p0;
  ref.charge = b.q;
  ref.species = b.species;
  ref.status = b.status;
  r.push_back(ref);
  for (int i = 1; i < b.n; ++i) {
    core::ParticleFileRecord p;
    p.x = b.sx * g(gen);
    p.y = b.sy * g(gen);
    p.z = b.sz * g(gen);
    p.px = b.kx * p.x + b.spx * g(gen);
    p.py = b.spy * g(gen);
    p.pz = b.spz * g(gen);
    p.charge = b.q;
    p.species = b.species;
    p.status = b.status;
    r.push_back(p);
  }
  return r;
}

// Writes records as a text distribution file with twelve decimals.
inline void write_distribution(const std::string& path, const std::vector<core::ParticleFileRecord>& recs) {
  const std::string kept = deck::fnames.fmt_dump;
  deck::fnames.fmt_dump = "(1P,8E20.12,2I4)";
  std::ofstream out(path);
  const core::ParticleFileWriter writer(false);
  for (const auto& r : recs) writer.write(out, r);
  deck::fnames.fmt_dump = kept;
}

// One particle record (file units: m, eV/c, ns, nC); z, pz and clock relative to the
// reference unless it is the first record.
inline core::ParticleFileRecord record(double x, double y, double z, double px, double py, double pz,
                                       double clock, double q, int status = 5, int species = core::kElectron) {
  core::ParticleFileRecord r;
  r.x = x, r.y = y, r.z = z, r.px = px, r.py = py, r.pz = pz, r.clock = clock, r.charge = q;
  r.species = species, r.status = status;
  return r;
}

// Ten electrons of charge q (nC) about the axis at z = 0 with pz = p0 (eV/c): two at each
// corner of the rectangles (-+a, -+px) in x-px and (-+c, -+py) in y-py (the signs of x and
// y, and of px and py, taken alike), two at the centre.  Means 0, no x-px or y-py
// correlation: the rms sizes are sqrt(0.8) a and sqrt(0.8) c, the normalised rms
// emittances 0.8 a px/E0 and 0.8 c py/E0 (m rad), E0 the electron's rest energy.
inline std::vector<core::ParticleFileRecord> corner_bunch(double a, double px, double c, double py, double q,
                                                          double p0 = 5.0e6) {
  std::vector<core::ParticleFileRecord> r;
  for (int k = 0; k < 10; ++k) {
    const double su = k >= 8 ? 0.0 : (k & 1) ? -1.0 : 1.0, sp = k >= 8 ? 0.0 : (k & 2) ? -1.0 : 1.0;
    r.push_back(record(su * a, su * c, 0.0, sp * px, sp * py, k == 0 ? p0 : 0.0, 0.0, q));
  }
  return r;
}

}  // namespace kvora::beamview::testing
