#include "viewers/field/plasma_profiles.hpp"

#include <cmath>
#include <iostream>

#include "tracking/cavities/field_table.hpp"
#include "tracking/cavities/plasma.hpp"
#include "tracking/cavities/plasma_lens.hpp"
#include "tracking/core/textio.hpp"
#include "viewers/toolkit/binning.hpp"

namespace kvora::fieldview {

namespace {

using cavities::cavity;
using cavities::plasmacavity;

constexpr double c_ns = 0.299792458;                  // m/ns
constexpr double wp_per_sqrt_n = 5.641017150878906e-5;  // plasma frequency / sqrt(n in cm^-3), rad/ns
constexpr double pi_p = 3.14159265359;                // pi of the plasma phase
constexpr double quarter_turn = 1.570796326795;       // rad
constexpr double r_diag = 3.5355339664408244e-6;      // m, 5 um from the axis on the diagonal

// The driver-particle distance bookkeeping of the plasma profile, kept between calls; it
// starts again at the first sample inside a plasma cavity while the restart flag of the
// plasma field is raised, and lowers the flag itself.
struct ZetaState {
  double time_0 = 0.0;  // ns, time of the last group-delay update
  double dt = 0.0;      // ns, group delay of the driver accumulated since the plasma start
} zeta_state;

// The normalised density of plasma cavity a at z (m) of its own frame.
double plasma_density(int a, double z) {
  const cavities::Cavity& c = cavity;
  if (!c.c_has_table(a)) return cavities::plasma_ramp(a, z);
  const core::DArray3<double>& t = c.c_table;
  const int k = cavities::find_row(t, a, c.c_npts(a), z, 1);
  return cavities::row_value(t, a, k, cavities::row_weight(t, a, k, z), 2);
}

// A profile range that holds no element of the plot's kind gives the empty frame; the
// terminal says why, and that ZOOM sets the range (the waveguide plot narrows it).
void say_empty_range(const char* what, const ZRange& z) {
  std::cout << core::fline("(5X,A,' between z =',1P,G12.4,' m and',1P,G12.4,' m (ZOOM sets the range)')", what,
                           z.zmin, z.zmax)
            << '\n';
}

}  // namespace

ProfilePage plasma_profile(int n, int& subpage, ZRange& z) {
  const cavities::Cavity& c = cavity;
  const cavities::PlasmaCavity& pc = plasmacavity;
  if (subpage > 5) subpage = 1;
  const int page = subpage;
  cavities::set_t.restart = true;
  ProfilePage p;
  p.x = profile_samples(z, n);
  const std::size_t m = p.x.size();
  std::vector<float> ex(m, 0.0f), ey(m, 0.0f), ez(m, 0.0f), n0(m, 0.0f), zeta(m, 0.0f), phase(m, 0.0f);
  Extremes xe, ze;  // Ex/x and Ey/y (or the phase); Ez
  Extremes ye;      // zeta: the range always takes in 0
  ye.max = ye.min = 0.0f;
  const auto plasma = [&](int i) { return c.c_plasma(i); };
  std::size_t held = 0;  // samples inside a plasma cavity
  for (std::size_t s = 0; s < m; ++s) {
    const double zs = p.x[s];
    const int a = holding_cavity(r_diag, r_diag, zs, plasma);
    if (a == 0) {
      // No plasma here: every quantity is 0, and so it counts in the ranges (the fields and
      // the distance and phase of the driver).
      if (page <= 2) {
        xe.add(0.0f);
        ze.add(0.0f);
      } else if (page >= 4) {
        xe.add(0.0f);
        ye.add(0.0f);
      }
      continue;
    }
    ++held;
    const double zl = cavities::cavity_frame_point(a, r_diag, r_diag, zs).z;
    double t = zl / c_ns;
    if (page <= 2) {
      if (page == 2) t -= quarter_turn / c.c_omega(a);
      const CavityField f = cavity_field(r_diag, r_diag, zs, t);
      ex[s] = mv_per_m(f.ex / r_diag);
      ey[s] = mv_per_m(f.ey / r_diag);
      ez[s] = mv_per_m(f.ez);
      xe.add(ex[s]);
      xe.add(ey[s]);
      ze.add(ez[s]);
      continue;
    }
    n0[s] = static_cast<float>(plasma_density(a, zl));
    const double wp = wp_per_sqrt_n * std::sqrt(static_cast<double>(n0[s]) * pc.P_N);
    if (page == 3) continue;
    const double zs_a = cavities::cavity_zfirst(a);
    if (cavities::set_t.restart) {
      zeta_state.time_0 = zs_a / c_ns;
      zeta_state.dt = 0.0;
      cavities::set_t.restart = false;
    }
    // Where the driver stands relative to the particle at the start of the plasma.
    const float tau = pc.ZETA > 0.0 ? static_cast<float>(-0.5 * pc.lam_p * (1.0 - c.PHI(a) / pi_p) / c_ns)
                                    : static_cast<float>((pc.ZETA - zs_a) / c_ns);
    double zeta_m;
    if (pc.e_omeg != 0.0) {
      // The driver falls behind at its group velocity in the plasma.
      if (t > zeta_state.time_0) {
        const double ratio = wp / pc.e_omeg;
        zeta_state.dt += (t - zeta_state.time_0) * std::sqrt(1.0 - ratio * ratio);
        zeta_state.time_0 = t;
      }
      zeta_m = (t + tau - zeta_state.dt) * c_ns;
    } else {
      zeta_m = (tau + zeta_state.time_0) * c_ns;
    }
    zeta[s] = static_cast<float>(zeta_m);
    phase[s] = static_cast<float>(zeta[s] * wp * 180.0 / pi_p);
    ye.add(zeta[s]);
    xe.add(phase[s]);
  }
  if (held == 0) say_empty_range("No plasma cavity", z);
  for (Extremes* e : {&xe, &ze, &ye}) e->widen();
  // The distance is drawn in micrometres: its range is spread in the units of the page.
  if (page == 4) ye.max *= 1e6f, ye.min *= 1e6f;
  check(z.zmax, z.zmin);
  for (Extremes* e : {&xe, &ze, &ye}) check(e->max, e->min);
  p.xmin = z.zmin, p.xmax = z.zmax;
  p.xlabel = "\\fiz m";
  static constexpr PageText texts[5] = {
      {"\\fiEz MV/m", "longitudinal electric field", 1},
      {"\\fiEx/x \\fiEy/y MV/m\\u2\\d", "transversal electric field/radius", 2},
      {"\\fin\\d0   ", "normalized plasma density", 1},
      {"\\gz \\gmm   ", "distance laser-electron beam \\gz", 1},
      {"\\fiphase deg   ", "phase", 0}};
  texts[page - 1].apply(p);
  switch (page) {
    case 1:
      p.y.push_back(std::move(ez));
      p.ymin = ze.min, p.ymax = ze.max;
      break;
    case 2:
      p.y.push_back(std::move(ex));
      p.y.push_back(std::move(ey));
      p.ymin = xe.min, p.ymax = xe.max;
      break;
    case 3:
      p.y.push_back(std::move(n0));
      p.ymin = 0.0f, p.ymax = 1.1f;
      break;
    case 4:
      for (float& v : zeta) v *= 1e6f;
      p.y.push_back(std::move(zeta));
      p.ymin = ye.min, p.ymax = ye.max;
      break;
    default:
      p.y.push_back(std::move(phase));
      p.ymin = xe.min, p.ymax = xe.max;
      break;
  }
  return p;
}

ProfilePage plasma_zeta_profile(int n, int& subpage, ZRange& z) {
  const cavities::Cavity& c = cavity;
  subpage = 1;
  ProfilePage p;
  int j = 0;
  for (int i = 1; i <= c.n_cavity; ++i)
    if (c.c_plasma(i)) j = i;
  if (j == 0 || n < 1) return p;  // the menu offers the plot only with a plasma cavity

  // The driver is placed at each distance by anchoring the wake anew; what the plasma
  // model held before is put back at the end.
  const cavities::PlasmaPhase saved_phase = cavities::plasma_phase;
  const bool saved_restart = cavities::set_t.restart;
  const double lam_p = plasmacavity.lam_p;
  const double zm = 0.5 * (cavities::cavity_zfirst(j) + cavities::cavity_zlast(j));
  std::vector<float> ez, ex, ey;
  Extremes xe, ze;
  for (int o = 0; o < n; ++o) {
    const double zeta = -3.0 * lam_p / n * o;
    cavities::plasma_phase.zeta = zeta;
    cavities::set_t.restart = true;
    const double t = (zeta - c.C_POS(j)) / c_ns + zm / c_ns;
    const CavityField f = cavity_field(r_diag, r_diag, zm, t);
    p.x.push_back(static_cast<float>(zeta));
    ez.push_back(mv_per_m(f.ez));
    ex.push_back(mv_per_m(f.ex / r_diag));
    ey.push_back(mv_per_m(f.ey / r_diag));
    xe.add(ex.back());
    xe.add(ey.back());
    ze.add(ez.back());
  }
  cavities::plasma_phase = saved_phase;
  cavities::set_t.restart = saved_restart;

  // Each curve divided by its largest value (a curve without a positive value is left as
  // it is rather than divided by 0).
  if (xe.max != 0.0f)
    for (std::size_t s = 0; s < ex.size(); ++s) ex[s] /= xe.max, ey[s] /= xe.max;
  if (ze.max != 0.0f)
    for (float& v : ez) v /= ze.max;
  const float zeta_n = p.x.back();
  p.xmin = toolkit::within_single(-0.1f * static_cast<double>(zeta_n));
  p.xmax = toolkit::within_single(1.1f * static_cast<double>(zeta_n));
  check(z.zmax, z.zmin);
  check(p.xmin, p.xmax);
  p.ymin = -1.2f, p.ymax = 1.2f;
  p.y = {ez, ex, ey};
  p.xlabel = "\\gz m";
  p.ylabel = "\\fiEz MV/m \\fiEx/x \\fiEy/y MV/m\\u2\\d";
  p.title = "Field vs \\gz";
  p.legend = {" \\fiEz", " \\fiEx/x", " \\fiEy/y"};
  p.legend_x = 0.855f;
  p.fit_curves = 1;
  return p;
}

ProfilePage plasma_lens_profile(int n, int& subpage, ZRange& z) {
  const cavities::Cavity& c = cavity;
  subpage = 1;
  ProfilePage p;
  p.x = profile_samples(z, n);
  std::vector<float> g(p.x.size(), 0.0f);
  double x = 0.003535533966440824, y = 0.003535533966440824;  // 5 mm on the diagonal until a lens holds a sample
  Extremes e;
  const auto lens = [&](int i) { return c.c_lens(i); };
  std::size_t held = 0;  // samples inside a plasma lens
  for (std::size_t s = 0; s < p.x.size(); ++s) {
    if (holding_cavity(x, y, p.x[s], lens) != 0) {
      ++held;
      x = 0.0, y = 5e-5;
      g[s] = static_cast<float>(cavity_field(x, y, p.x[s], 0.0).bx / (c_si * y));
    }
    e.add(g[s]);
  }
  if (held == 0) say_empty_range("No plasma lens", z);
  e.widen();
  check(e.max, e.min);
  p.y = {g};
  p.xmin = z.zmin, p.xmax = z.zmax;
  p.ymin = e.min, p.ymax = e.max;
  p.xlabel = "\\fiz m";
  p.ylabel = "\\fiB\\gf/r T/m";
  p.title = "azimuthal field gradient";
  p.fit_curves = 1;
  return p;
}

}  // namespace kvora::fieldview
