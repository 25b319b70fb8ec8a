#include "viewers/field/deflector_profiles.hpp"

#include <cmath>
#include <iostream>

#include "tracking/cavities/field_table.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::fieldview {

namespace {

using cavities::cavity;

constexpr double pi = 3.141592653589793;
constexpr double pi_deg = 3.141592654;    // pi of the degree conversion of the phase report
constexpr double ns_per_m = 1e9 / c_si;   // flight time per metre at the speed of light
constexpr int search_points = 500;        // points of the integrated kick
constexpr int search_phases = 360;        // whole degrees tried

// What the dipole-mode profile keeps between calls.
struct DipoleModeState {
  double phix = 0.0, phiy = 0.0;  // rad, phases of the largest horizontal and vertical kick
} dipole_state;

double degrees(double rad) { return rad / pi_deg * 180.0; }

// Flight time (ns) from ZSTART to z at the speed of light, through a cavity starting at zs.
double flight_time(double z, double zs) {
  return ((z - zs) + std::fabs(deck::zdump.ZSTART - zs)) * ns_per_m;
}

// Phases cavity 1 for the largest integrated transverse kick of a particle at the speed of
// light (cavity 2 a quarter period later) and reports the search.
void phase_deflectors() {
  cavities::Cavity& c = cavity;
  const double zs = cavities::cavity_zfirst(1), ze = cavities::cavity_zlast(1);
  const double dz = (ze - zs) / (search_points - 1);
  double best_x = 0.0, best_y = 0.0;
  for (int k = 1; k <= search_phases; ++k) {
    c.PHI(1) = static_cast<double>(static_cast<float>(k) / 180.0f) * pi;
    c.PHI(2) = c.PHI(1) + 0.5 * pi;
    double kick_x = 0.0, kick_y = 0.0;  // MV
    for (int m = 0; m < search_points; ++m) {
      const double z = zs + m * dz;
      const CavityField f = cavity_field(0.0, 0.0, z, flight_time(z, zs));
      kick_x += (f.ex - f.by) * per_mega * dz;
      kick_y += (f.ey + f.bx) * per_mega * dz;
    }
    if (std::fabs(kick_x) > best_x) {
      best_x = std::fabs(kick_x);
      dipole_state.phix = c.PHI(1);
    }
    if (std::fabs(kick_y) > best_y) {
      best_y = std::fabs(kick_y);
      dipole_state.phiy = c.PHI(1);
    }
  }
  std::cout << core::fline("(' Cavity no.: ',I4)", 1) << '\n'
            << core::fline("(5X,'integrated field strength in x    ',1P,G12.4,' MV at ',1P,G12.4,'degree',/,"
                           "5X,'integrated field strength in y    ',1P,G12.4,' MV at ',1P,G12.4,'degree')",
                           best_x, degrees(dipole_state.phix), best_y, degrees(dipole_state.phiy))
            << '\n';
  if (best_y > best_x) dipole_state.phix = dipole_state.phiy;
  std::cout << core::fline("(5X,'set phase of cavity no.: ',I4,'  to:',1P,G12.4,'degree',/,"
                           "5X,'set phase of cavity no.: ',I4,'  to:',1P,G12.4,'degree')",
                           1, degrees(dipole_state.phix), 2, degrees(dipole_state.phix + 0.5 * pi))
            << '\n';
  c.PHI(1) = dipole_state.phix;
  c.PHI(2) = dipole_state.phix + 0.5 * pi;
}

// Radial and azimuthal components of a transverse vector (vx, vy) at the point (x, y) of
// radius rho.
void polar(double x, double y, double rho, double vx, double vy, double& vr, double& vphi) {
  vr = (x * vx + y * vy) / rho;
  vphi = (x * vy - y * vx) / rho;
}

// What the waveguide profile keeps between calls.
struct DlwState {
  double rad = 0.0;  // m, radius of the last profile along z
} dlw_state;

}  // namespace

ProfilePage dipole_mode_profile(int n, int& subpage, ZRange& z) {
  cavities::Cavity& c = cavity;
  if (subpage > 4) subpage = 1;
  const int page = subpage;
  SilencedCavities silenced;
  for (int i = 1; i <= c.n_cavity; ++i) {
    if (c.c_omega(i) == 0.0) c.c_static(i) = true;
    if (!c.c_dx(i) && !c.c_dy(i)) silenced.silence(i);
  }
  if (page == 1 && c.n_cavity > 0) phase_deflectors();

  ProfilePage p;
  p.x.resize(static_cast<std::size_t>(n));
  const float dz = (z.zmax - z.zmin) / static_cast<float>(n - 1);
  for (int i = 0; i < n; ++i) p.x[static_cast<std::size_t>(i)] = z.zmin + static_cast<float>(i) * dz;
  p.y.assign(2, std::vector<float>(p.x.size(), 0.0f));
  double x = 0.0, y = 0.0;
  Extremes ext;
  const auto any = [](int) { return true; };
  for (std::size_t s = 0; s < p.x.size(); ++s) {
    const double zs = p.x[s];
    const int j = holding_cavity(x, y, zs, any);
    float v[2] = {0.0f, 0.0f};
    if (j != 0) {
      // The longitudinal fields grow linearly off the axis: their gradients are taken at
      // a small transverse offset, on page 3 only.
      if (page == 3) x = -1e-4, y = 1e-4;
      const CavityField f = cavity_field(x, y, zs, flight_time(zs, cavities::cavity_zfirst(j)));
      switch (page) {
        case 1: v[0] = tesla(f.bx), v[1] = tesla(f.by); break;
        case 2: v[0] = mv_per_m(f.ex), v[1] = mv_per_m(f.ey); break;
        case 3: v[0] = static_cast<float>(f.ez * per_mega / x), v[1] = static_cast<float>(f.bz * per_mega / y); break;
        default: v[0] = mv_per_m(f.ex - f.by), v[1] = mv_per_m(f.ey + f.bx); break;
      }
    }
    for (int k = 0; k < 2; ++k) {
      p.y[static_cast<std::size_t>(k)][s] = v[k];
      ext.add(v[k]);
    }
  }
  ext.widen();
  check(z.zmax, z.zmin);
  check(ext.max, ext.min);
  p.xmin = z.zmin, p.xmax = z.zmax, p.ymin = ext.min, p.ymax = ext.max;
  p.xlabel = "\\fiz m";
  static const char* const labels[4][2] = {
      {"\\fiBx \\fiBy T", "transversal magnetic field"},
      {"\\fiEx \\fiEy MV/m", "transversal electric field"},
      {"\\gd\\fiEz/\\gdx, \\gd\\fiBz/\\gdy   MV/m\\u2\\d", "longitudinal electric and magnetic field gradient"},
      {"\\fiEx\\deff\\u  \\fiEy\\deff\\u   MV/m", "effective electric field E+\\gbxc*B"}};
  p.ylabel = labels[page - 1][0];
  p.title = labels[page - 1][1];
  p.fit_curves = page <= 3 ? 2 : 0;
  return p;
}

PlanePoint dlw_angle_point(double rho, int n) {
  if (n == 0) return {0.0, rho};
  const double theta = 0.5 * pi / n;
  return {rho * std::cos(theta), rho * std::sin(theta)};
}

ProfilePage dlw_profile(int n, int& subpage, ZRange& z) {
  cavities::Cavity& c = cavity;
  if (subpage > 7) subpage = 1;
  const int page = subpage;
  zero_cavity_phases();

  // A range that is still the deck's is narrowed to the waveguides, with a margin.
  const deck::Zdump& zd = deck::zdump;
  if (z.zmin == static_cast<float>(zd.ZSTART) && z.zmax == static_cast<float>(zd.ZSTOP)) {
    double lo = zd.ZSTOP, hi = zd.ZSTART;
    for (int i = 1; i <= c.n_cavity; ++i) {
      if (!c.c_dlw(i)) continue;
      lo = std::min(lo, cavities::cavity_zfirst(i));
      hi = std::max(hi, cavities::cavity_zlast(i));
    }
    z.zmin = static_cast<float>(lo - 0.1 * (hi - lo));
    z.zmax = static_cast<float>(hi + 0.1 * (hi - z.zmin));
  }

  ProfilePage p;
  p.y.assign(2, {});
  Extremes ext;
  if (page <= 3) {
    p.x = profile_samples(z, n);
    for (auto& curve : p.y) curve.assign(p.x.size(), 0.0f);
    const auto holds = [&](int j, double zs) {
      const double r = off_axis_point(c.NUE(j));
      return cavities::cavity_holds(j, cavities::cavity_frame_point(j, r, r, zs).z);
    };
    if (c.n_cavity > 0) dlw_state.rad = std::sqrt(2.0) * off_axis_point(c.NUE(c.n_cavity));
    const double rho = dlw_state.rad;
    for (std::size_t s = 0; s < p.x.size(); ++s) {
      const double zs = p.x[s];
      int j = 0;
      for (int i = 1; i <= c.n_cavity; ++i)
        if (holds(i, zs)) j = i;
      float v[2] = {0.0f, 0.0f};
      if (j != 0) {
        const int order = c.MODE(j);
        // n!/rho^n turns the longitudinal fields, which grow as rho^n, into their
        // derivatives on the axis.
        const double factor = std::pow(rho, -order) * std::tgamma(static_cast<float>(order + 1));
        const PlanePoint a = dlw_angle_point(rho, order);
        const CavityField f1 = cavity_field(rho, 0.0, zs, 0.0);
        const CavityField f2 = cavity_field(a.x, a.y, zs, 0.0);
        double r1, p1, r2, p2;
        switch (page) {
          case 1: v[0] = mv_per_m(f1.ez * factor), v[1] = mv_per_m(f2.bz * factor); break;
          case 2:
            polar(rho, 0.0, rho, f1.ex, f1.ey, r1, p1);
            polar(a.x, a.y, rho, f2.ex, f2.ey, r2, p2);
            v[0] = mv_per_m(r1 / rho), v[1] = mv_per_m(p2 / rho);
            break;
          default:
            polar(rho, 0.0, rho, f1.bx, f1.by, r1, p1);
            polar(a.x, a.y, rho, f2.bx, f2.by, r2, p2);
            v[0] = mv_per_m(r2 / rho), v[1] = mv_per_m(p1 / rho);
            break;
        }
      }
      for (int k = 0; k < 2; ++k) {
        p.y[static_cast<std::size_t>(k)][s] = v[k];
        ext.add(v[k]);
      }
    }
    check(z.zmax, z.zmin);
    p.xmin = z.zmin, p.xmax = z.zmax;
    p.xlabel = "\\fiz m";
  } else {
    // The first waveguide at the middle of its table, at the crest of the wave there (and
    // a quarter period earlier for the transverse fields).
    int j = 0;
    for (int i = c.n_cavity; i >= 1; --i)
      if (c.c_dlw(i)) j = i;
    if (j == 0) return p;  // the menu offers these pages only with a waveguide
    const double zm = 0.5 * (cavities::cavity_zfirst(j) + cavities::cavity_zlast(j));
    const core::DArray3<double>& t = c.c_table;
    const int k = cavities::find_row(t, j, c.c_npts(j), zm, 1);
    const float psi = static_cast<float>(cavities::row_value(t, j, k, cavities::row_weight(t, j, k, zm), 5));
    const double omega = c.c_omega(j);
    const double t1 = (psi + 0.5 * pi - c.PHI(j)) / omega;
    const double t2 = (psi - c.PHI(j)) / omega;
    const double r100 = 0.00299792458 / c.NUE(j);  // m, a hundredth of the RF wavelength
    p.x.resize(static_cast<std::size_t>(n));
    for (auto& curve : p.y) curve.assign(p.x.size(), 0.0f);
    for (int i = 0; i < n; ++i) {
      const std::size_t s = static_cast<std::size_t>(i);
      float v[2];
      if (page <= 6) {
        const double theta = i * (2.0 * pi / n);
        p.x[s] = static_cast<float>(theta);
        const double x = r100 * std::cos(theta), y = r100 * std::sin(theta);
        const CavityField f = cavity_field(x, y, zm, page == 4 ? t1 : t2);
        double vr, vphi;
        if (page == 4) {
          v[0] = mv_per_m(f.ez), v[1] = mv_per_m(f.bz);
        } else if (page == 5) {
          polar(x, y, r100, f.ex, f.ey, vr, vphi);
          v[0] = mv_per_m(vr), v[1] = mv_per_m(vphi);
        } else {
          polar(x, y, r100, f.bx, f.by, vr, vphi);
          v[0] = mv_per_m(vr), v[1] = mv_per_m(vphi);
        }
      } else {
        const double rho = n > 1 ? r100 * i / (n - 1) : 0.0;
        p.x[s] = static_cast<float>(rho);
        const PlanePoint a = dlw_angle_point(rho, c.MODE(j));
        v[0] = mv_per_m(cavity_field(rho, 0.0, zm, t1).ez);
        v[1] = mv_per_m(cavity_field(a.x, a.y, zm, t1).bz);
      }
      for (int m = 0; m < 2; ++m) {
        p.y[static_cast<std::size_t>(m)][s] = v[m];
        ext.add(v[m]);
      }
    }
    p.xmin = 0.0f;
    p.xmax = page <= 6 ? 6.2831855f : static_cast<float>(r100);
    p.xlabel = page <= 6 ? "\\gh rad" : "\\fir m";
  }
  ext.widen();
  check(ext.max, ext.min);
  check(p.xmax, p.xmin);
  p.ymin = ext.min, p.ymax = ext.max;
  static const char* const labels[7][2] = {
      {"(\\fiEz, \\ficBz MV/m\\un\\d)n!/r\\un\\d", "longitudinal electric and magnetic field"},
      {"\\fiEr/r \\fiE\\gh/r MV/m\\u2\\d", "transversal electric field/radius"},
      {"\\ficBr/r \\ficB\\gh/r   MV/m\\u2\\d", "azimuthal magnetic field/radius"},
      {"\\fiEz, \\ficBz MV/m", "longitudinal electric and magnetic field at r=1/100 \\gl"},
      {"\\fiEr \\fiE\\gh MV/m", "transversal electric field at r=1/100 \\gl"},
      {"\\ficBr \\ficB\\gh   MV/m", "azimuthal magnetic field at r=1/100 \\gl"},
      {"\\fiEz, \\fiBz MV/m", "max. longitudinal electric and magnetic field"}};
  p.ylabel = labels[page - 1][0];
  p.title = labels[page - 1][1];
  p.fit_curves = (page <= 3 || page == 7) ? 2 : 0;
  return p;
}

}  // namespace kvora::fieldview
