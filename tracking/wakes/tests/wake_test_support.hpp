// Helpers of the wake tests: the shared test helpers, wake-file texts, analytic line
// densities on the wake grid, and small particle tables.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tracking/core/farray.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/wakes/wake_routines.hpp"
#include "tracking/wakes/wakefield.hpp"

namespace kvora::wakes::test {

// The shared test helpers (scratch directories, captured output, outcomes of calls that may
// stop the program) are reachable here as well.
using namespace kvora::test;

constexpr double c_si = 299792458.0;  // m/s
constexpr double pi = 3.14159265358979323846;

// ---------------------------------------------------------------------------------------
// Wake files

using Table = std::vector<std::pair<double, double>>;

inline std::string number(double v) {
  std::ostringstream os;
  os.precision(17);
  os << v;
  return os.str();
}

inline std::string rows(const Table& t) {
  std::string s;
  for (const auto& [x, w] : t) s += number(x) + " " + number(w) + "\n";
  return s;
}

// Method F file: counts, R L, C and an unused value, then both tables.
inline std::string method_f_text(double R, double L, double C, const Table& t0 = {}, const Table& t1 = {}) {
  return std::to_string(t0.size()) + " " + std::to_string(t1.size()) + "\n" + number(R) + " " +
         number(L) + "\n" + number(C) + " 0.0\n" + rows(t0) + rows(t1);
}

// Method P file: the count and an unused value, then the table.
inline std::string method_p_text(const Table& t) {
  return std::to_string(t.size()) + " 0.0\n" + rows(t);
}

// Rows of f(u) for u = u0 .. u1 in n - 1 equal steps.
inline Table sampled(const std::function<double(double)>& f, double u0, double u1, int n) {
  Table t;
  for (int i = 0; i < n; ++i) {
    const double u = u0 + (u1 - u0) * i / (n - 1);
    t.emplace_back(u, f(u));
  }
  return t;
}

// ---------------------------------------------------------------------------------------
// Analytic line moments on the grid, and witness rows

struct Grid {
  double A = 0, B = 0;
  int NEQUI = 0;
  core::DArray2<double> LAMBDA;
  double delta() const { return (B - A) / (NEQUI - 1); }
  double s(int k) const { return A + (k - 1) * delta(); }
};

using Density = std::function<double(double)>;

// LAMBDA columns from the given densities (C/m, C, C, ...); missing ones are zero.
inline Grid grid_of(double A, double B, int NEQUI, std::vector<Density> columns) {
  Grid g;
  g.A = A;
  g.B = B;
  g.NEQUI = NEQUI;
  g.LAMBDA.allocate(1, NEQUI, 1, 6);
  for (int m = 1; m <= static_cast<int>(columns.size()); ++m)
    for (int k = 1; k <= NEQUI; ++k) g.LAMBDA(k, m) = columns[m - 1] ? columns[m - 1](g.s(k)) : 0.0;
  return g;
}

// Witness rows (x, y, s) in increasing s, all active.
struct Rows {
  core::DArray2<double> YPW;
  int n = 0;
  explicit Rows(const std::vector<std::array<double, 3>>& r) : n(static_cast<int>(r.size())) {
    YPW.allocate(1, n, 1, 3);
    for (int i = 1; i <= n; ++i)
      for (int c = 1; c <= 3; ++c) YPW(i, c) = r[i - 1][c - 1];
  }
  double kick(int i, int c) const { return YPW(i, c); }
};

// One witness at every grid point k = k0 .. k1 with offsets x, y.
inline Rows rows_on_grid(const Grid& g, int k0, int k1, double x = 0.0, double y = 0.0) {
  std::vector<std::array<double, 3>> r;
  for (int k = k0; k <= k1; ++k) r.push_back({x, y, g.s(k)});
  return Rows(r);
}

inline double gaussian(double s, double q, double sigma) {
  return q / (sigma * std::sqrt(2.0 * pi)) * std::exp(-0.5 * s * s / (sigma * sigma));
}

// ---------------------------------------------------------------------------------------
// Particle tables

struct Particle {
  double x = 0, y = 0, z = 0;     // m
  double px = 0, py = 0, pz = 0;  // beta gamma
  double q = 0;                   // nC
  int species = core::kElectron;
  int status = 5;
};

// Program-start records, species constants, and the particles in slots 0..n-1.
inline void load_particles(const std::vector<Particle>& ps) {
  deck::reset_run_state();
  core::reset_particle_records();
  reset_wakes();
  core::set_constants();
  deck::input.n_comp = 9;
  deck::input.n_icomp = 5;
  const int n = static_cast<int>(ps.size());
  deck::input.n_particles = n;
  auto& v = core::vector;
  v.particles.allocate(1, 10, 0, n - 1);
  v.iparticles.allocate(1, 6, 0, n - 1);
  for (int j = 0; j < n; ++j) {
    const Particle& p = ps[j];
    const double vals[] = {p.x, p.y, p.z, p.px, p.py, p.pz, 0.0, p.q,
                           std::sqrt(1.0 + p.px * p.px + p.py * p.py + p.pz * p.pz)};
    for (int c = 1; c <= 9; ++c) v.particles(c, j) = vals[c - 1];
    v.iparticles(core::kNumber, j) = j;
    v.iparticles(core::kSpecies, j) = p.species;
    v.iparticles(core::kStatus, j) = p.status;
  }
}

inline double particle(int slot, int component) { return core::vector.particles(component, slot); }

// A quiet Gaussian bunch: n particles evenly spaced over +-5 sigma about z0, charges
// following the Gaussian, total charge q_total (nC); momentum pz.
inline std::vector<Particle> gaussian_bunch(int n, double z0, double sigma, double q_total, double pz,
                                            int species = core::kElectron) {
  std::vector<Particle> ps(n);
  double sum = 0.0;
  for (int j = 0; j < n; ++j) {
    const double u = -5.0 * sigma + 10.0 * sigma * j / (n - 1);
    ps[j].z = z0 + u;
    ps[j].q = std::exp(-0.5 * u * u / (sigma * sigma));
    ps[j].pz = pz;
    ps[j].species = species;
    sum += ps[j].q;
  }
  for (auto& p : ps) p.q *= q_total / sum;
  return ps;
}

// Wake element i with the given kind and file, placed on the z axis at z with defaults for
// the rest; the deck list counts i elements.
inline void set_element(int i, const std::string& type, const std::string& file, double z) {
  Wakefield& w = wakefield;
  w.WK_TYPE(i) = type;
  w.WK_FILENAME(i) = file;
  w.WK_TESTFILE(i) = "undefined";
  w.WK_SCALING(i) = 1.0;
  w.WK_X(i) = 0.0;
  w.WK_Y(i) = 0.0;
  w.WK_Z(i) = z;
  w.WK_EX(i) = 0.0;
  w.WK_EY(i) = 0.0;
  w.WK_EZ(i) = 1.0;
  w.WK_HX(i) = 1.0;
  w.WK_HY(i) = 0.0;
  w.WK_HZ(i) = 0.0;
  w.WK_EQUI_GRID(i) = 1.0;
  w.WK_N_BIN(i) = 10;
  w.WK_IP_METHOD(i) = kGauss;
  w.WK_SMOOTH(i) = 0.5;
  w.WK_SIGMA_MIN(i) = 0.0;
  w.WK_SUB(i) = 1;
  w.n_wake = std::max(w.n_wake, i);
}

// The tracking loop at the wake point z: a table of output points with the wake point and
// ZSTOP beyond it.
inline void at_wake_point(double z, double zstop = 10.0) {
  auto& zd = deck::zdump;
  zd.ZSTOP = zstop;
  zd.tol = 1e-4;
  zd.ZEMIT = 2;
  zd.zpos(1) = z;
  zd.kind(1) = 3.0;
  zd.zpos(2) = zstop;
  zd.kind(2) = 2.0;
  zd.z_target = z;
}

}  // namespace kvora::wakes::test
