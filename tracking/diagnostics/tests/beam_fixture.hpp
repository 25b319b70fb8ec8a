// Test beams for the diagnostics: particles put straight into the particle tables, an
// independent computation of the moments (plain two-pass loops over the same particles,
// with the corrections written out once more) to compare the diagnostics with, and the
// lines of the tables written.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/core_emit.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::diagnostics::testing {

namespace core = ::kvora::core;

// The shared test helpers (scratch directories, captured output, file helpers) are
// reachable here as well.
using namespace kvora::test;

constexpr int selected_status = 5;   // a status the steering table selects
constexpr int ignored_status = -3;   // a status it does not

struct P {
  double x = 0, y = 0, z = 0;     // m
  double px = 0, py = 0, pz = 1;  // beta*gamma
  double q = -0.001;              // nC
  int species = core::kElectron;
  int status = selected_status;
  double larmor = 0;              // rad
  double gamma() const { return std::sqrt(1.0 + px * px + py * py + pz * pz); }
};

// A clean run state with the electron constants and the selection of row 2 (and 1).
inline void fresh_run_state() {
  deck::reset_run_state();
  core::reset_particle_records();
  reset_emitt();
  deallocate_coreemit();
  core::close_all_units();
  core::reset_constants();
  core::set_constants();
  deck::steer.STAT(1, selected_status) = true;
  deck::steer.STAT(2, selected_status) = true;
  deck::steer.STAT(2, 4) = true;
  deck::input.S_RAD = 1000.0;
}

// Puts the particles into the tables (with the Larmor angle when n_comp is 10); with
// LOCAL_EMIT the output-plane capture gets the same values.
inline void load(const std::vector<P>& beam, int n_comp = 10) {
  const int n = static_cast<int>(beam.size());
  deck::input.n_particles = n;
  deck::input.n_comp = n_comp;
  deck::input.n_icomp = 6;
  auto& v = core::vector;
  v.particles.allocate(1, n_comp, 0, std::max(n, 1) - 1);
  v.cparticles.allocate(1, 8, 0, std::max(n, 1) - 1);
  v.iparticles.allocate(1, 6, 0, std::max(n, 1) - 1);
  for (int i = 0; i < n; ++i) {
    const P& p = beam[i];
    const double rec[10] = {p.x, p.y, p.z, p.px, p.py, p.pz, 0.0, p.q, p.gamma(), p.larmor};
    for (int k = 1; k <= n_comp; ++k) v.particles(k, i) = rec[k - 1];
    const double cap[8] = {p.x, p.y, p.z, p.px, p.py, p.pz, 0.0, p.gamma()};
    for (int k = 1; k <= 8; ++k) v.cparticles(k, i) = cap[k - 1];
    v.iparticles(core::kNumber, i) = i;
    v.iparticles(core::kSpecies, i) = p.species;
    v.iparticles(core::kStatus, i) = p.status;
  }
}

// A random bunch: Gaussian in every coordinate, with x-px, y-py and z-energy
// correlations, an x-y tilt and charges of both signs and several sizes.
inline std::vector<P> random_bunch(int n, unsigned seed, double x_off = 0.0, double z_off = 0.0) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.5, 1.5);
  std::vector<P> beam(n);
  for (auto& p : beam) {
    const double a = g(rng), b = g(rng);
    p.x = x_off + 1.0e-3 * a + 0.3e-3 * b;
    p.y = -0.5 * x_off + 0.6e-3 * b + 0.1e-3 * g(rng);
    p.z = z_off + 2.0e-3 * g(rng);
    p.px = 2.0e-3 * g(rng) + 1.5 * (p.x - x_off) + 0.3 * (p.y + 0.5 * x_off);
    p.py = 1.0e-3 * g(rng) - 0.8 * (p.y + 0.5 * x_off) + 0.2 * (p.x - x_off);
    p.pz = 10.0 + 0.05 * g(rng) + 30.0 * (p.z - z_off);
    p.q = -1.0e-3 * u(rng);
    p.larmor = 0.2 + 0.01 * g(rng);
  }
  beam[3].status = ignored_status;  // not selected: must not count anywhere
  beam[3].x += 1.0;
  return beam;
}

// Reference moments of the selected particles of row 2.
struct RefOptions {
  bool canonical = false;  // canonical momenta with bz
  double bz = 0.0;         // V/m
  bool sub_rot = false;
  bool project = false;
  enum Coupling { none, fixed, found, larmor } coupling = none;
  double fixed_angle = 0.0;  // rad
};

struct RefMoments {
  int n = 0;
  double q = 0;
  double cen_x = 0, cen_y = 0, cen_z = 0, cen_px = 0, cen_py = 0, g_mean = 0, pz_mean = 0;
  double var_x = 0, var_y = 0, var_px = 0, var_py = 0, cov_xpx = 0, cov_ypy = 0;
  double dd = 0, ee = 0, ed = 0;
  double emit_x = 0, emit_y = 0, emit_z = 0;
  double rot_rate = 0, angle = 0;
  double cov_xy = 0;  // after the decoupling rotation
};

inline RefMoments reference(const std::vector<P>& all, const RefOptions& o) {
  std::vector<P> b;
  for (const P& p : all)
    if (p.status == selected_status || p.status == 4) b.push_back(p);
  RefMoments r;
  r.n = static_cast<int>(b.size());
  for (const P& p : b) r.q += std::fabs(p.q);
  auto mean = [&](auto f) {
    double s = 0;
    for (const P& p : b) s += std::fabs(p.q) * f(p);
    return s / r.q;
  };
  r.cen_z = mean([](const P& p) { return p.z; });
  r.g_mean = mean([](const P& p) { return p.gamma() - 1.0; });
  r.pz_mean = mean([](const P& p) { return p.pz; });
  const double e0 = 511003.0;
  const double k = -0.5 / e0;  // electrons
  auto projected = [&](P p) {
    if (o.project && p.pz > 0) {
      p.x += p.px / p.pz * (r.cen_z - p.z);
      p.y += p.py / p.pz * (r.cen_z - p.z);
    }
    return p;
  };
  // Rotation rate and decoupling angle from the projected positions.
  if (o.sub_rot || o.coupling == RefOptions::found) {
    std::vector<P> c;
    for (const P& p : b) c.push_back(projected(p));
    auto m = [&](auto f) {
      double s = 0;
      for (const P& p : c) s += std::fabs(p.q) * f(p);
      return s / r.q;
    };
    const double mx = m([](const P& p) { return p.x; }), my = m([](const P& p) { return p.y; });
    const double mpx = m([](const P& p) { return p.px; }), mpy = m([](const P& p) { return p.py; });
    const double vx = m([&](const P& p) { return (p.x - mx) * (p.x - mx); });
    const double vy = m([&](const P& p) { return (p.y - my) * (p.y - my); });
    const double cxy = m([&](const P& p) { return (p.x - mx) * (p.y - my); });
    const double cxpy = m([&](const P& p) { return (p.x - mx) * (p.py - mpy); });
    const double cypx = m([&](const P& p) { return (p.y - my) * (p.px - mpx); });
    if (o.sub_rot) r.rot_rate = 0.5 * (cxpy / vx - cypx / vy);
    if (o.coupling == RefOptions::found) r.angle = 0.5 * std::atan(-2.0 * cxy / (vy - vx));
  }
  if (o.coupling == RefOptions::fixed) r.angle = o.fixed_angle;
  if (o.coupling == RefOptions::larmor) r.angle = -mean([](const P& p) { return p.larmor; });
  const double c = std::cos(r.angle), s = std::sin(r.angle);
  std::vector<P> m;
  std::vector<double> gm1;  // gamma - 1 of the particle as tracked (the corrections leave it)
  for (P p : b) {
    gm1.push_back(p.gamma() - 1.0);
    if (o.canonical) {
      p.px -= k * o.bz * p.y;
      p.py += k * o.bz * p.x;
    }
    if (o.sub_rot) {
      p.px += r.rot_rate * p.y;
      p.py -= r.rot_rate * p.x;
    }
    p = projected(p);
    if (o.coupling != RefOptions::none) {
      const P u = p;
      p.x = c * u.x + s * u.y;
      p.y = c * u.y - s * u.x;
      p.px = c * u.px + s * u.py;
      p.py = c * u.py - s * u.px;
    }
    m.push_back(p);
  }
  auto mm = [&](auto f) {
    double sum = 0;
    for (const P& p : m) sum += std::fabs(p.q) * f(p);
    return sum / r.q;
  };
  r.cen_x = mm([](const P& p) { return p.x; });
  r.cen_y = mm([](const P& p) { return p.y; });
  r.cen_px = mm([](const P& p) { return p.px; });
  r.cen_py = mm([](const P& p) { return p.py; });
  r.var_x = mm([&](const P& p) { return (p.x - r.cen_x) * (p.x - r.cen_x); });
  r.var_y = mm([&](const P& p) { return (p.y - r.cen_y) * (p.y - r.cen_y); });
  r.var_px = mm([&](const P& p) { return (p.px - r.cen_px) * (p.px - r.cen_px); });
  r.var_py = mm([&](const P& p) { return (p.py - r.cen_py) * (p.py - r.cen_py); });
  r.cov_xpx = mm([&](const P& p) { return (p.x - r.cen_x) * (p.px - r.cen_px); });
  r.cov_ypy = mm([&](const P& p) { return (p.y - r.cen_y) * (p.py - r.cen_py); });
  r.cov_xy = mm([&](const P& p) { return (p.x - r.cen_x) * (p.y - r.cen_y); });
  r.dd = mm([&](const P& p) { return (p.z - r.cen_z) * (p.z - r.cen_z); });
  for (std::size_t i = 0; i < m.size(); ++i) {
    const double w = std::fabs(m[i].q) / r.q;
    const double eps = gm1[i] - r.g_mean, d = m[i].z - r.cen_z;
    r.ee += w * eps * eps;
    r.ed += w * eps * d;
  }
  r.emit_x = 1e6 * std::sqrt(r.var_x * r.var_px - r.cov_xpx * r.cov_xpx);
  r.emit_y = 1e6 * std::sqrt(r.var_y * r.var_py - r.cov_ypy * r.cov_ypy);
  r.emit_z = std::sqrt(r.dd * r.ee - r.ed * r.ed) * e0;
  return r;
}

// The lines of a table file once every unit is closed (their text written out).
inline std::vector<std::string> table_lines(const std::string& path) {
  core::close_all_units();
  return kvora::test::read_lines(path);
}

// The numbers of a fixed-width line of fields of `width` characters.
inline std::vector<double> fields(const std::string& line, int width) {
  std::vector<double> v;
  for (std::size_t i = 0; i + width <= line.size(); i += width) v.push_back(std::stod(line.substr(i, width)));
  return v;
}

}  // namespace kvora::diagnostics::testing
