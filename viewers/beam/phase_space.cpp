#include "viewers/beam/phase_space.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "tracking/core/species.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/plot_particles.hpp"
#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/curves.hpp"

namespace kvora::beamview {

namespace {

using diagnostics::emitt;

constexpr double tiny = 1.0e-17;  // a mean momentum not above this: the bunch is at rest

// The windows (mean -+ 2.5 rms) and the plotted coordinates (positions in mm, angles in
// mrad, positions about the mean) are computed in double precision and held to the
// single-precision range (toolkit::within_single): the spread of coordinates that are each
// finite in single precision may lie far beyond it, and so may a coordinate taken about the
// mean or turned into other units.

// Windows kept from the last drawing, for particles without charge.
struct KeptWindows {
  float emax_z = 0;  // longitudinal page against z: momentum window
  float tmax = 0;    // against time: time window
  float emax_t = 0;  // against time: momentum window
};
KeptWindows kept;

void no_particles() { std::cout << core::list_line({"No particles on stack !!"}) << '\n'; }

// |q|-weighted mean and mean square of a coordinate.
struct Sums {
  double w = 0, s = 0, s2 = 0;
  void add(double q, double v) {
    const double a = std::fabs(q);
    w += a;
    s += a * v;
    s2 += a * v * v;
  }
};

// The projection normalised to its peak (when it has one).
Histogram normalised(Histogram h) {
  if (h.nb > 0 && h.peak != 0.0f) {
    for (float& v : h.height) v /= h.peak;
  }
  return h;
}

// The checked windows and the two distributions of a longitudinal page: the momentum
// spread, and the charge per mm or per ps times 1000 (nC/m or A).
void finish(LongitudinalPhaseSpace& s) {
  toolkit::check(s.lmax, s.lmin);
  toolkit::check(s.emax, s.emin);
  s.he = normalised(projection(s.e, s.q, s.emax, s.emin));
  s.hl = projection(s.l, s.q, s.lmax, s.lmin);
  for (float& v : s.hl.height) v *= 1000.0f;
  s.hl.peak *= 1000.0f;
}

// The momentum coordinate of the longitudinal pages.
float momentum(const Particle& p, bool at_rest) {
  if (at_rest) return toolkit::within_single(p.pz * core::konstanten(p.species, core::kRestEnergyEv));
  return toolkit::within_single((p.pz - emitt.pz_mean) / emitt.pz_mean);
}

}  // namespace

Histogram projection(std::span<const float> values, std::span<const float> q, float hi, float lo) {
  Histogram h;
  const int n = static_cast<int>(values.size());
  int nb = nbin(n);
  h.centre.assign(std::max(nb, 3), 0.0f);
  h.height.assign(std::max(nb, 3), 0.0f);
  toolkit::dyn_bin(values, q, hi, lo, nb, h.centre, h.height);
  h.nb = nb;
  h.centre.resize(std::max(nb, 0));
  h.height.resize(std::max(nb, 0));
  for (float v : h.height) h.peak = std::max(h.peak, v);
  return h;
}

Histogram normalised_projection(std::span<const float> values, std::span<const float> q, float hi, float lo) {
  return normalised(projection(values, q, hi, lo));
}

std::optional<TransversePhaseSpace> transverse_phase_space() {
  TransversePhaseSpace t;
  t.at_rest = emitt.pz_mean <= tiny;
  Sums sx, sy;
  for_each_shown([&](const Particle& p, int, int cls) {
    float xp = 0, yp = 0;
    if (!t.at_rest) {
      if (p.pz == 0.0) {
        ++t.ignored;
        return;
      }
      xp = toolkit::within_single(1000.0 * p.px / p.pz);
      yp = toolkit::within_single(1000.0 * p.py / p.pz);
    } else {
      const double e0 = core::konstanten(p.species, core::kRestEnergyEv);
      xp = toolkit::within_single(p.px * e0);
      yp = toolkit::within_single(p.py * e0);
    }
    t.x.push_back(toolkit::within_single(1000.0 * p.x));
    t.y.push_back(toolkit::within_single(1000.0 * p.y));
    t.xp.push_back(xp);
    t.yp.push_back(yp);
    t.q.push_back(static_cast<float>(p.q));
    t.cls.push_back(cls);
    sx.add(p.q, xp);
    sy.add(p.q, yp);
  });
  if (t.x.empty()) {
    no_particles();
    return std::nullopt;
  }
  report_ignored(t.ignored, ignored_divergence);
  auto window = [](const Sums& s, std::string_view tag, float& lo, float& hi) {
    if (s.w == 0.0) return;
    const double m = s.s / s.w;
    const double rms = toolkit::ssrt(s.s2 / s.w - m * m, tag);
    hi = toolkit::within_single(m + 2.5 * rms);
    lo = toolkit::within_single(m - 2.5 * rms);
  };
  window(sx, "phase X", t.xpmin, t.xpmax);
  window(sy, "phase Y", t.ypmin, t.ypmax);
  t.xmax = toolkit::within_single((emitt.cen_x(1) + 2.5 * emitt.rms_x(1)) * 1000.0);
  t.xmin = toolkit::within_single((emitt.cen_x(1) - 2.5 * emitt.rms_x(1)) * 1000.0);
  t.ymax = toolkit::within_single((emitt.cen_y(1) + 2.5 * emitt.rms_y(1)) * 1000.0);
  t.ymin = toolkit::within_single((emitt.cen_y(1) - 2.5 * emitt.rms_y(1)) * 1000.0);
  toolkit::check(t.xmax, t.xmin);
  toolkit::check(t.xpmax, t.xpmin);
  toolkit::check(t.ymax, t.ymin);
  toolkit::check(t.ypmax, t.ypmin);
  t.hx = normalised(projection(t.x, t.q, t.xmax, t.xmin));
  t.hy = normalised(projection(t.y, t.q, t.ymax, t.ymin));
  return t;
}

std::optional<LongitudinalPhaseSpace> longitudinal_phase_space_z() {
  LongitudinalPhaseSpace s;
  s.at_rest = emitt.pz_mean <= tiny;
  Sums se;
  for_each_shown([&](const Particle& p, int, int cls) {
    s.l.push_back(toolkit::within_single(1000.0 * (p.z - emitt.cen_z)));
    s.e.push_back(momentum(p, s.at_rest));
    s.q.push_back(static_cast<float>(p.q));
    s.cls.push_back(cls);
    se.add(p.q, s.e.back());
  });
  if (s.l.empty()) return std::nullopt;
  s.lmax = toolkit::within_single(2500.0 * emitt.rms_z(1));
  s.lmin = -s.lmax;
  // The momentum window: 2.5 times the rms about zero (kept without charge).
  if (se.w != 0.0) kept.emax_z = toolkit::within_single(2.5 * std::sqrt(se.s2 / se.w));
  s.emax = kept.emax_z;
  s.emin = -s.emax;
  finish(s);
  return s;
}

std::optional<LongitudinalPhaseSpace> longitudinal_phase_space_t() {
  static bool time_mode = false;  // kept from one drawing to the next
  LongitudinalPhaseSpace s;
  s.at_rest = emitt.pz_mean <= tiny;
  begin_time_plot();
  Sums st, se;
  for_each_shown([&](const Particle& p, int idx, int cls) {
    const std::optional<float> t = mytime(p, idx, time_mode);
    if (!t) {
      ++s.ignored;
      return;
    }
    s.l.push_back(*t);
    s.e.push_back(momentum(p, s.at_rest));
    s.q.push_back(static_cast<float>(p.q));
    s.cls.push_back(cls);
    st.add(p.q, *t);
    se.add(p.q, s.e.back());
  });
  s.time_mode = time_mode;
  report_ignored(s.ignored, ignored_time);
  if (s.l.empty()) {
    no_particles();
    return std::nullopt;
  }
  double sigma_t = 0.0;  // ps
  if (st.w != 0.0) {
    const double m = st.s / st.w, v = st.s2 / st.w - m * m;
    sigma_t = v > 0.0 ? std::sqrt(v) : 0.0;
    kept.tmax = toolkit::within_single(2.5 * sigma_t);
    kept.emax_t = toolkit::within_single(2.5 * std::sqrt(se.s2 / se.w));
  }
  deck::bunch.t_rms = sigma_t * 1.0e-3;  // ns
  s.lmax = kept.tmax;
  s.lmin = -s.lmax;
  s.emax = kept.emax_t;
  s.emin = -s.emax;
  finish(s);
  return s;
}

}  // namespace kvora::beamview
