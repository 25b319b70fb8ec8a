#include "viewers/field/cavity_profiles.hpp"

#include <array>
#include <cmath>
#include <iostream>
#include <optional>

#include "tracking/cavities/field_table.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::fieldview {

namespace {

using cavities::cavity;

constexpr double crest_phase = 1.5707962513;  // rad, just below pi/2
constexpr double ns_per_m = 1e9 / c_si;       // flight time per metre at the speed of light
constexpr double pi = 3.141592653589793;

// What one family keeps from one call to the next.
struct FamilyState {
  double t = 0.0;  // ns, time of the last sample (kept for a static cavity)
  std::array<int, cavities::max_cavities + 1> i_old;  // table interval of the last radius search
  FamilyState() { i_old.fill(1); }
};
FamilyState tm_state, te_state;

// Why cavity j has no radius of the third-order term, as the page reports it; an empty
// text for a cavity that is skipped silently, nothing when the radius can be computed.
std::optional<std::string> no_radius_reason(ModeFamily f, int j) {
  const cavities::Cavity& c = cavity;
  const bool tm = f == ModeFamily::tm;
  const char* lead = tm ? " : " : ": ";
  if (c.c_tw(j)) return std::string(lead) + "Traveling wave structure";
  if (c.c_3d(j) || c.c_e3d(j)) return std::string(lead) + "Field map input";
  if (tm && c.c_dlw(j)) return std::string(lead) + "Analytical tapered structure";
  if (c.c_fem(j)) return std::string(lead) + "Field map input";
  if (tm && c.c_plasma(j)) return std::string();
  if (!c.C_HIGHER_ORDER(j)) return std::string(lead) + "Higher order calculation not activated";
  return std::nullopt;
}

// Radius at which a term of relative weight `share` reaches the first-order term between
// the table rows k and k+1: the roots of |share a/b| at both rows, weighted linearly.
// b must not vanish at either row.
float share_radius(const core::DArray3<double>& t, int j, int k, double w, int col_a, int col_b, float share) {
  const float rk = static_cast<float>(std::sqrt(std::fabs(share * t(k, col_a, j) / t(k, col_b, j))));
  const float rk1 = static_cast<float>(std::sqrt(std::fabs(share * t(k + 1, col_a, j) / t(k + 1, col_b, j))));
  return static_cast<float>((1.0 - w) * rk + w * rk1);
}

// Time (ns) at which a particle moving at the speed of light must enter travelling-wave
// cavity j (phase 0) to ride on the crest of the wave: the entry time of the largest
// energy gain.  The field it meets is linear in the sine and cosine of omega t0,
//   Ez(z, t0 + tau(z)) = sin(omega t0) F(z) + cos(omega t0) G(z),
// with F and G the fields met entering at the quarter period and at 0 (tau the flight time
// from the cavity's start); the integral along the cavity is largest where
// tan(omega t0) = int F / int G.
double travelling_wave_crest_time(int j) {
  const cavities::Cavity& c = cavity;
  const double omega = c.c_omega(j);
  const double z0 = cavities::cavity_zfirst(j), z1 = cavities::cavity_zlast(j);
  constexpr int steps = 2000;
  const double dz = (z1 - z0) / steps;
  double sum_f = 0.0, sum_g = 0.0;
  for (int m = 0; m <= steps; ++m) {
    const double z = z0 + m * dz;
    const double tau = (z - z0) * ns_per_m;
    sum_f += cavity_field(0.0, 0.0, z, 0.5 * pi / omega + tau).ez;
    sum_g += cavity_field(0.0, 0.0, z, tau).ez;
  }
  double a = std::atan2(sum_f, sum_g);
  if (a < 0.0) a += 2.0 * pi;
  return a / omega;
}

}  // namespace

double crest_time(double omega) { return crest_phase / omega; }

ProfilePage cavity_mode_profile(ModeFamily family, int n, int& subpage, ZRange& z) {
  cavities::Cavity& c = cavity;
  const bool tm = family == ModeFamily::tm;
  FamilyState& state = tm ? tm_state : te_state;
  if (subpage > 4) subpage = 1;
  const int page = subpage;

  zero_cavity_phases();
  state.t = 0.0;
  SilencedCavities silenced;
  for (int i = 1; i <= c.n_cavity; ++i) {
    if (tm) {
      if (c.c_te(i) || c.c_dx(i) || c.c_dy(i)) silenced.silence(i);
    } else {
      if (c.c_omega(i) == 0.0) c.c_static(i) = true;
      if (!c.c_te(i)) silenced.silence(i);
    }
  }

  ProfilePage p;
  p.x = profile_samples(z, n);
  p.y.assign(page == 1 ? 1 : 2, std::vector<float>(p.x.size(), 0.0f));
  p.xlabel = "\\fiz m";
  const double r0 = c.n_cavity > 0 ? off_axis_point(c.NUE(c.n_cavity)) : 0.001;
  const auto in_family = [&](int i) { return c.c_amp(i) != 0.0; };

  Extremes ext;
  std::vector<bool> may_report(static_cast<std::size_t>(c.n_cavity) + 1, true);
  // A travelling wave is followed by a particle at the speed of light entering on its crest
  // (worked out once per drawing; negative until then).
  std::vector<double> tw_entry(static_cast<std::size_t>(c.n_cavity) + 1, -1.0);
  float sum[2] = {0, 0};
  int count[2] = {0, 0};

  for (std::size_t s = 0; s < p.x.size(); ++s) {
    const double zs = p.x[s];
    int j = holding_cavity(r0, r0, zs, in_family);
    if (tm && j != 0 && c.c_plasma(j)) j = 0;

    if (page <= 3) {
      float v[2] = {0.0f, 0.0f};
      if (j != 0) {
        if (page == 3) state.t = 0.0;
        else if (c.c_omega(j) != 0.0) state.t = crest_time(c.c_omega(j));
        double t = state.t;
        if (tm && c.c_tw(j)) {
          double& entry = tw_entry[static_cast<std::size_t>(j)];
          if (entry < 0.0) entry = travelling_wave_crest_time(j);
          // The magnetic page a quarter period earlier, as for the standing waves.
          t = entry + (page == 3 ? -crest_time(c.c_omega(j)) : 0.0) + (zs - cavities::cavity_zfirst(j)) * ns_per_m;
        }
        const CavityField f = cavity_field(r0, r0, zs, t);
        const double x = r0, y = r0;
        if (tm) {
          if (page == 1) v[0] = mv_per_m(f.ez);
          if (page == 2) v[0] = mv_per_m(f.ex / x), v[1] = mv_per_m(f.ey / y);
          if (page == 3) v[0] = mv_per_m(f.bx / y), v[1] = mv_per_m(f.by / x);
        } else {
          if (page == 1) v[0] = tesla(f.bz);
          if (page == 2) v[0] = tesla(f.bx / x), v[1] = tesla(f.by / y);
          if (page == 3) v[0] = mv_per_m(f.ex / y), v[1] = mv_per_m(f.ey / x);
        }
      }
      for (std::size_t k = 0; k < p.y.size(); ++k) {
        p.y[k][s] = v[k];
        ext.add(v[k]);
      }
      continue;
    }

    // Page 4: radii from the cavity's on-axis expansion coefficients.
    float r[2] = {1.0f, 1.0f};
    if (j != 0) {
      const std::optional<std::string> reason = no_radius_reason(family, j);
      if (reason) {
        if (may_report[static_cast<std::size_t>(j)] && !reason->empty())
          std::cout << core::fline("(A27,I6,A)", " No calculation for cavity ", j, *reason) << '\n';
        may_report[static_cast<std::size_t>(j)] = false;
      } else {
        const core::DArray3<double>& t = c.c_table;
        const double zl = cavities::cavity_frame_point(j, r0, r0, zs).z;
        const int k = cavities::find_row(t, j, c.c_npts(j), zl, state.i_old[static_cast<std::size_t>(j)]);
        state.i_old[static_cast<std::size_t>(j)] = k;
        const double w = cavities::row_weight(t, j, k, zl);
        // Transverse field (coefficients of r and r^3) and azimuthal field (of 1 and r^2).
        const int cols[2][2] = {{3, 5}, {2, 4}};
        const float shares[2] = {0.01f, 0.02f};
        for (int m = 0; m < 2; ++m) {
          if (t(k, cols[m][1], j) == 0.0 || t(k + 1, cols[m][1], j) == 0.0) continue;
          r[m] = share_radius(t, j, k, w, cols[m][0], cols[m][1], shares[m]);
          sum[m] += r[m];
          ++count[m];
          ext.add(r[m]);
        }
      }
    }
    p.y[0][s] = r[0];
    p.y[1][s] = r[1];
  }

  if (page == 4) {
    const char* labels[2][2] = {{"Average radius for Er : ", "Average radius for Bfi: "},
                                {"Average radius for Br : ", "Average radius for Efi: "}};
    const int f = tm ? 0 : 1;
    const float avg0 = count[0] > 0 ? sum[0] / static_cast<float>(count[0]) : sum[0];
    const float avg1 = count[1] > 0 ? sum[1] / static_cast<float>(count[1]) : sum[1];
    std::cout << core::fline("(/,5X,A,1P,G12.4,' m',/,5X,A,1P,G12.4,' m')", labels[f][0], avg0, labels[f][1], avg1)
              << '\n';
    // Without a single radius the page shows the 1 m that stands for "no limit found".
    if (count[0] + count[1] == 0) ext.max = 1.0f;
  }

  ext.widen();
  check(z.zmax, z.zmin);
  check(ext.max, ext.min);
  p.xmin = z.zmin;
  p.xmax = z.zmax;
  p.ymin = ext.min;
  p.ymax = ext.max;
  p.fit_curves = static_cast<int>(p.y.size());

  static const char* const titles[2][3] = {
      {"longitudinal electric field", "transversal electric field/radius", "azimuthal magnetic field/radius"},
      {"longitudinal magnetic field", "transversal magnetic field/radius", "azimuthal electric field/radius"}};
  static const char* const ordinates[2][3] = {
      {"\\fiEz MV/m", "\\fiEx/x \\fiEy/y MV/m\\u2\\d", "\\ficBx/y \\ficBy/x   MV/m\\u2\\d"},
      {"\\fiBz T", "\\fiBx/x \\fiBy/y T/m", "\\fiEx/y \\fiEy/x   MV/m\\u2\\d"}};
  const int f = tm ? 0 : 1;
  if (page <= 3) {
    p.ylabel = ordinates[f][page - 1];
    p.title = titles[f][page - 1];
  } else {
    p.ymin = 0.0f;
    p.ylabel = "\\fir m  ";
    p.title = "radius of 1% 3\\urd\\d order contribution";
    p.legend = tm ? std::vector<std::string>{" \\fiE\\dr\\u", " \\fiB\\d\\gf\\u"}
                  : std::vector<std::string>{" \\fiB\\dr\\u", " \\fiE\\d\\gf\\u"};
  }
  return p;
}

}  // namespace kvora::fieldview
