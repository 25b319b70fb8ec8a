#include "viewers/beam/free_axes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>

#include "tracking/core/species.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/plot_particles.hpp"
#include "viewers/toolkit/binning.hpp"

namespace kvora::beamview {

namespace {

using diagnostics::emitt;

constexpr double tiny = 1.0e-17;  // means not above this count as zero
constexpr double deg_per_rad = 57.29577951308232;

// The emission-time mode of the time axis, kept from one drawing to the next.
bool time_mode_kept = false;

const std::array<std::string, 41>& labels() {
  static const std::array<std::string, 41> l = [] {
    std::array<std::string, 41> a{};
    a[1] = "\\fix mm";
    a[2] = "\\fipx eV/c";
    a[3] = "\\fipx/pz mrad";
    a[4] = "\\fiy mm";
    a[5] = "\\fipy eV/c";
    a[6] = "\\fipy/pz mrad";
    a[7] = "\\gD\\fiz mm";
    a[8] = "\\fit ps";
    a[9] = "\\gD\\fipz eV/c";
    a[10] = "\\gD\\gb/\\gb";
    a[11] = "\\fiemission time ps";
    a[31] = "\\fir mm";
    a[32] = "\\fipr eV/c";
    a[33] = "\\fipr/pz mrad";
    a[34] = "\\gf Deg";
    a[35] = "\\fip\\gf eV/c";
    a[36] = "\\fip\\gf/pz mrad";
    a[37] = "\\gD\\fipz/pz";
    a[38] = "\\gD\\fiE\\dkin\\u/E\\dkin\\u";
    a[39] = "\\fipz eV/c";
    return a;
  }();
  return l;
}

// Azimuth terms of one particle: radius, cos phi and sin phi (both 0 on the axis).
struct Polar {
  double r = 0, c = 0, s = 0;
};

// The value of code `code` for particle p (table index `index`); std::nullopt when the
// particle has none (dropped).
std::optional<float> value(int code, const Particle& p, int index, const Polar& a, bool& time_mode) {
  const double e0 = core::konstanten(p.species, core::kRestEnergyEv);
  const auto& e = emitt;
  switch (code) {
    case 1: return toolkit::within_single(1000.0 * p.x);
    case 2: return toolkit::within_single(p.px * e0);
    case 3:
      if (p.pz == 0.0) return std::nullopt;
      return toolkit::within_single(1000.0 * p.px / p.pz);
    case 4: return toolkit::within_single(1000.0 * p.y);
    case 5: return toolkit::within_single(p.py * e0);
    case 6:
      if (p.pz == 0.0) return std::nullopt;
      return toolkit::within_single(1000.0 * p.py / p.pz);
    case 7: return toolkit::within_single(1000.0 * (p.z - e.cen_z));
    case 8: return mytime(p, index, time_mode);
    case 9: return toolkit::within_single(p.pz * e0 - e.pz_mean * e.e0_mom);
    case 10: {
      // A bunch at rest has no mean velocity to compare with.
      if (e.bg_mean <= tiny) return std::nullopt;
      const double beta = std::sqrt(p.px * p.px + p.py * p.py + p.pz * p.pz) / p.gamma;
      const double beta_bar = e.bg_mean / std::sqrt(e.bg_mean * e.bg_mean + 1.0);
      return toolkit::within_single(beta / beta_bar - 1.0);
    }
    case 31: return toolkit::within_single(1000.0 * a.r);
    case 32: return toolkit::within_single((p.px * a.c + p.py * a.s) * e0);
    case 33:
      if (p.pz == 0.0) return std::nullopt;
      return toolkit::within_single(1000.0 * (p.px * a.c + p.py * a.s) / p.pz);
    case 34: return p.y == 0.0 ? 0.0f : toolkit::within_single(std::atan2(p.y, p.x) * deg_per_rad);
    case 35: return toolkit::within_single((p.py * a.c - p.px * a.s) * e0);
    case 36:
      if (p.pz == 0.0) return std::nullopt;
      return toolkit::within_single(1000.0 * (p.py * a.c - p.px * a.s) / p.pz);
    case 37:
      if (e.pz_mean <= tiny) return std::nullopt;
      return toolkit::within_single((p.pz * e0 / e.e0_mom - e.pz_mean) / e.pz_mean);
    case 38:
      if (e.g_mean <= tiny) return std::nullopt;
      return toolkit::within_single(((p.gamma - 1.0) * e0 / e.e0_mean - e.g_mean) / e.g_mean);
    case 39: return toolkit::within_single(p.pz * e0);
    default: return std::nullopt;
  }
}

// The window of one axis: the extent of the values and 10 % on each side, except that an
// extreme exactly at 0 stays there.  In double precision, held to the single-precision
// range: the extent of values near -+3.4e38 lies beyond it.
void widen(float lo, float hi, float& out_lo, float& out_hi) {
  const double d = std::fabs(0.1 * (static_cast<double>(hi) - lo));
  out_hi = hi == 0.0f ? 0.0f : toolkit::within_single(hi + d);
  out_lo = lo == 0.0f ? 0.0f : toolkit::within_single(lo - d);
}

}  // namespace

const std::string& axis_label(int code) {
  static const std::string none;
  if (code < 1 || code > 40) return none;
  return labels()[code];
}

std::optional<FreeAxesPoints> free_axes_points(int j, int k, bool subtract) {
  FreeAxesPoints r;
  begin_time_plot();
  bool time_mode = time_mode_kept;
  const bool polar = j > 30 || k > 30;
  for_each_shown([&](const Particle& p, int idx, int cls) {
    Polar a;
    if (polar) {
      a.r = std::sqrt(p.x * p.x + p.y * p.y);
      if (a.r > 0.0) {
        a.c = p.x / a.r;
        a.s = p.y / a.r;
      }
    }
    const std::optional<float> x = value(j, p, idx, a, time_mode);
    const std::optional<float> z = x ? value(k, p, idx, a, time_mode) : std::nullopt;
    if (!x || !z) {
      ++r.dropped;
      return;
    }
    r.xs.push_back(*x);
    r.zs.push_back(*z);
    r.qs.push_back(static_cast<float>(p.q));
    r.is.push_back(cls);
  });
  time_mode_kept = time_mode;
  r.time_mode = time_mode;
  report_ignored(r.dropped, ignored_divergence);
  const std::size_t n = r.xs.size();
  if (n == 0) {
    std::cout << core::list_line({"No particles on stack !!"}) << '\n';
    return std::nullopt;
  }

  if (subtract) {
    double sx = 0, sxx = 0, sz = 0, sxz = 0;
    for (std::size_t i = 0; i < n; ++i) {
      sx += r.xs[i];
      sxx += double(r.xs[i]) * r.xs[i];
      sz += r.zs[i];
      sxz += double(r.xs[i]) * r.zs[i];
    }
    const double dn = static_cast<double>(n);
    const double denom = sxx - sx * sx / dn;
    // Every abscissa the same: there is no slope to remove.
    if (denom > 0.0) {
      const double b = (sxz - sx * sz / dn) / denom;
      const double a = (sz - b * sx) / dn;
      for (std::size_t i = 0; i < n; ++i) r.zs[i] = static_cast<float>(r.zs[i] - a - b * r.xs[i]);
      r.corrected = true;
      r.slope = static_cast<float>(b);
      r.intercept = static_cast<float>(a);
    }
  }
  const auto [x_lo, x_hi] = std::minmax_element(r.xs.begin(), r.xs.end());
  const auto [z_lo, z_hi] = std::minmax_element(r.zs.begin(), r.zs.end());
  widen(*x_lo, *x_hi, r.xmin, r.xmax);
  widen(*z_lo, *z_hi, r.zmin, r.zmax);
  return r;
}

}  // namespace kvora::beamview
