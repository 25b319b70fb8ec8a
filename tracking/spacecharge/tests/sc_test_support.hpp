// Helpers of the space-charge tests: a fresh run state with a ring grid of a chosen size,
// bunches generated on regular lattices (no random noise), the per-step moments the
// tracking loop would compute and analytic fields.  Scratch folders, captured output and
// file reading come from the shared test support.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tracking/core/particles.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/alloc.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/curved_cathode.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/spacecharge/ring_kernels.hpp"
#include "tracking/spacecharge/scaling.hpp"

namespace kvora::spacecharge::test {

constexpr double k_coulomb = coulomb_v_m_per_nc;  // V m / nC
constexpr double pi = 3.14159265358979323846;

struct Particle {
  double x = 0, y = 0, z = 0;     // m
  double px = 0, py = 0, pz = 0;  // beta*gamma
  double q = 0;                   // nC
  int status = 5;
};

// Fresh records and the ring-grid settings of deck group CHARGE (defaults of the deck
// unless given), the ring grid allocated.
struct RingSetup {
  int nrad = 10;
  int nlong = 10;
  double cell_var = 2.0;
  bool mirror = false;
  bool velocity_groups = false;
};

inline void reset_all() {
  deck::reset_run_state();
  deck::reset_alloc();
  reset_ring_grid();
  reset_scalefac();
  reset_curved_cathode();
  diagnostics::reset_emitt();
  core::reset_particle_records();
}

inline void make_ring_grid(const RingSetup& rs) {
  reset_all();
  Grid& g = grid;
  g.NRAD = rs.nrad;
  g.NLONG_IN = rs.nlong;
  g.CELL_VAR = rs.cell_var;
  g.MAX_SCALE = 0.05;
  g.MAX_COUNT = 40;
  g.EXP_CONTROL = 0.1;
  g.L_QSCALE = true;
  g.D_BETA = 2.0;
  g.N_MIN = 30.0;
  deck::contrl.LMIRROR = rs.mirror;
  deck::contrl.l_velocity_groups = rs.velocity_groups;
  deck::contrl.LSPCH = true;
  deck::contrl.l_space_charge = true;
  deck::zdump.Z_CATHODE = 1.0e15;
  deck::input.H_MIN = 1.0e-4;
  deck::input.H_MAX = 1.0e-2;
  deck::alloc(9);
  deck::alloc(10);
  deck::alloc(11);
}

// The per-step moments the tracking loop keeps in `emitt` (particles of status 2 and up,
// weighted with |q|).
inline void update_moments() {
  const auto& p = core::vector.particles;
  const auto& ip = core::vector.iparticles;
  const int n = deck::input.n_particles;
  double w = 0, sx = 0, sy = 0, sz = 0, q = 0, sg = 0, sb = 0;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (ip(core::kStatus, i) < 2) continue;
    const double a = std::abs(p(core::kCharge, i));
    w += a;
    sx += a * p(core::kX, i);
    sy += a * p(core::kY, i);
    sz += a * p(core::kZ, i);
    q += p(core::kCharge, i);
    sg += p(core::kGamma, i);
    sb += p(core::kPz, i) / p(core::kGamma, i);
    ++count;
  }
  auto& e = diagnostics::emitt;
  if (count < min_field_particles || w == 0) {
    deck::contrl.l_no_field = true;
    e.rms_x(0) = e.rms_y(0) = e.rms_z(0) = e.rms_r_sc = e.q_total(0) = 0;
    e.gamma_sc = 1;
    e.beta_sc = 0;
    return;
  }
  deck::contrl.l_no_field = false;
  const double mx = sx / w, my = sy / w, mz = sz / w;
  double vx = 0, vy = 0, vz = 0;
  for (int i = 0; i < n; ++i) {
    if (ip(core::kStatus, i) < 2) continue;
    const double a = std::abs(p(core::kCharge, i));
    vx += a * (p(core::kX, i) - mx) * (p(core::kX, i) - mx);
    vy += a * (p(core::kY, i) - my) * (p(core::kY, i) - my);
    vz += a * (p(core::kZ, i) - mz) * (p(core::kZ, i) - mz);
  }
  e.cen_x(0) = mx;
  e.cen_y(0) = my;
  e.cen_z0 = mz;
  e.rms_x(0) = std::sqrt(vx / w);
  e.rms_y(0) = std::sqrt(vy / w);
  e.rms_z(0) = std::sqrt(vz / w);
  e.rms_r_sc = 0.5 * (e.rms_x(0) + e.rms_y(0));
  e.q_total(0) = q;
  e.gamma_sc = sg / count;
  e.beta_sc = sb / count;
}

// Puts the particles into the particle tables (slot i = particle i) and updates the moments.
inline void load_particles(const std::vector<Particle>& ps) {
  const int n = static_cast<int>(ps.size());
  auto& v = core::vector;
  v.particles.allocate(1, 10, 0, n - 1);
  v.iparticles.allocate(1, 6, 0, n - 1);
  for (int i = 0; i < n; ++i) {
    const Particle& p = ps[i];
    v.particles(core::kX, i) = p.x;
    v.particles(core::kY, i) = p.y;
    v.particles(core::kZ, i) = p.z;
    v.particles(core::kPx, i) = p.px;
    v.particles(core::kPy, i) = p.py;
    v.particles(core::kPz, i) = p.pz;
    v.particles(core::kCharge, i) = p.q;
    v.particles(core::kGamma, i) = std::sqrt(1.0 + p.px * p.px + p.py * p.py + p.pz * p.pz);
    v.iparticles(core::kNumber, i) = i;
    v.iparticles(core::kSpecies, i) = 1;
    v.iparticles(core::kStatus, i) = p.status;
  }
  deck::input.n_particles = n;
  update_moments();
}

// A uniformly charged body of revolution with the radius a(z) over z_lo..z_hi and the
// total charge q: nz slices, each split into nr rings of equal width carrying the charge
// of their annulus, n_phi particles per ring.  The charge of every slice and of every
// annulus is exact to rounding (midpoint rules of linear functions), so the sampling error
// is set by how finely the rings resolve the cells of the grid.
inline std::vector<Particle> uniform_body(double q, double z_lo, double z_hi, const std::function<double(double)>& a,
                                          int nz, int nr, int n_phi, double pz = 0.0) {
  std::vector<Particle> ps;
  const double dz = (z_hi - z_lo) / nz;
  double total = 0;
  for (int j = 0; j < nz; ++j) {
    const double z = z_lo + (j + 0.5) * dz, radius = a(z);
    const double dr = radius / nr;
    for (int i = 0; i < nr; ++i) {
      const double r = (i + 0.5) * dr;
      const double w = 2.0 * r * dr * dz / n_phi;
      for (int k = 0; k < n_phi; ++k) {
        const double phi = 2.0 * pi * (k + 0.5 * ((i + j) % 2)) / n_phi;
        Particle p;
        p.x = r * std::cos(phi);
        p.y = r * std::sin(phi);
        p.z = z;
        p.pz = pz;
        p.q = w;
        ps.push_back(p);
        total += w;
      }
    }
  }
  for (auto& p : ps) p.q *= q / total;
  return ps;
}

// Uniformly charged sphere of radius R about z = zc; n slices.
inline std::vector<Particle> uniform_sphere(double q, double R, double zc, int n, double pz = 0.0) {
  return uniform_body(q, zc - R, zc + R, [&](double z) { return std::sqrt(std::max(0.0, R * R - (z - zc) * (z - zc))); },
                      n, n / 2, 4, pz);
}

// Field of a uniformly charged sphere (charge q in nC, radius R) at distance d from its
// centre, radial component in V/m.
inline double sphere_field(double q, double R, double d) {
  return d < R ? k_coulomb * q * d / (R * R * R) : k_coulomb * q / (d * d);
}

// Lookup of the stored ring-grid field with a private cell cache.
struct Field {
  double er = 0, ez = 0, bphi = 0;
};
inline Field lookup(double z_rel, double r, int status = 0) {
  Field f;
  int cr = 0, cz = 0;
  ring_field_at(z_rel, r, cr, cz, status, f.er, f.ez, f.bphi);
  return f;
}

// The shared test support under the names these tests use.
using kvora::test::CaptureStdout;
using kvora::test::read_lines;
using kvora::test::read_rows;
using kvora::test::ScratchDir;

}  // namespace kvora::spacecharge::test
