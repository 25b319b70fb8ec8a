#include "viewers/beam/views.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/plot_particles.hpp"
#include "viewers/toolkit/binning.hpp"

namespace kvora::beamview {

namespace {

using diagnostics::emitt;

constexpr double relative_z_beyond = 100.0;  // m: the z-plot shows z - <z> beyond this mean

// The time window of the last drawing, kept when the particles carry no charge.
float t_window = 0.0f;
// The emission-time mode of the views against time, kept from one drawing to the next.
bool time_mode_kept = false;

// Adds the selected particles with their classes; `l` gives the longitudinal coordinate
// (std::nullopt: the particle has none and is counted as dropped).
template <class L>
ViewPoints collect(L l) {
  ViewPoints v;
  for_each_shown([&](const Particle& p, int idx, int cls) {
    const std::optional<float> lv = l(p, idx);
    if (!lv) {
      ++v.dropped;
      return;
    }
    v.x.push_back(toolkit::within_single(p.x * 1000.0));
    v.y.push_back(toolkit::within_single(p.y * 1000.0));
    v.l.push_back(*lv);
    v.q.push_back(static_cast<float>(p.q));
    v.cls.push_back(cls);
  });
  const auto& e = emitt;
  // In double precision, held to the single-precision range (within_single): the spread of
  // positions that are each finite in single precision may lie beyond it.  So are the
  // plotted positions (in mm, or about the mean).
  v.xmin = toolkit::within_single((e.cen_x(1) - 2.5 * e.rms_x(1)) * 1000.0);
  v.xmax = toolkit::within_single((e.cen_x(1) + 2.5 * e.rms_x(1)) * 1000.0);
  v.ymin = toolkit::within_single((e.cen_y(1) - 2.5 * e.rms_y(1)) * 1000.0);
  v.ymax = toolkit::within_single((e.cen_y(1) + 2.5 * e.rms_y(1)) * 1000.0);
  return v;
}

// Nothing to draw: says so.
bool empty(const ViewPoints& v) {
  if (!v.x.empty()) return false;
  std::cout << core::list_line({"No particles on stack !!"}) << '\n';
  return true;
}

}  // namespace

std::optional<ViewPoints> views_z() {
  const double cz = emitt.cen_z;
  std::optional<ViewPoints> v =
      collect([&](const Particle& p, int) { return std::optional<float>(toolkit::within_single((p.z - cz) * 1000.0)); });
  if (empty(*v)) return std::nullopt;
  v->lmax = toolkit::within_single(2500.0 * emitt.rms_z(1));
  v->lmin = -v->lmax;
  return v;
}

std::optional<ViewPoints> views_t() {
  begin_time_plot();
  bool mode = time_mode_kept;
  std::optional<ViewPoints> v = collect([&](const Particle& p, int idx) { return mytime(p, idx, mode); });
  time_mode_kept = mode;
  report_ignored(v->dropped, ignored_time);
  if (empty(*v)) return std::nullopt;
  v->time_mode = mode;
  double w = 0, s = 0, s2 = 0;
  for (std::size_t i = 0; i < v->l.size(); ++i) {
    const double a = std::fabs(v->q[i]);
    w += a;
    s += a * v->l[i];
    s2 += a * double(v->l[i]) * v->l[i];
  }
  if (w != 0.0) {
    const double mean = s / w, var = s2 / w - mean * mean;
    const double sigma_t = var > 0.0 ? std::sqrt(var) : 0.0;  // ps
    t_window = toolkit::within_single(2.5 * sigma_t);
    deck::bunch.t_rms = sigma_t * 1.0e-3;  // ns
  }
  v->lmax = t_window;
  v->lmin = -t_window;
  return v;
}

ZPlotPoints z_plot() {
  ZPlotPoints r;
  const double cz = emitt.cen_z;
  r.relative = cz > relative_z_beyond;
  for (int idx = 0; idx < deck::input.n_particles; ++idx) {
    const Particle p = particle(idx);
    r.z.push_back(toolkit::within_single(r.relative ? p.z - cz : p.z));
    r.x.push_back(toolkit::within_single(p.x * 1000.0));
    r.y.push_back(toolkit::within_single(p.y * 1000.0));
    r.cls.push_back(any_class(p));
  }
  if (r.z.empty()) return r;
  const auto [z0, z1] = std::minmax_element(r.z.begin(), r.z.end());
  const auto [x0, x1] = std::minmax_element(r.x.begin(), r.x.end());
  const auto [y0, y1] = std::minmax_element(r.y.begin(), r.y.end());
  // The extents widened in double precision and held to the single-precision range.
  const double xl = *x0, xh = *x1, yl = *y0, yh = *y1, zl = *z0, zh = *z1;
  r.xmin = toolkit::within_single(xl - std::fabs(0.2 * xl));
  r.xmax = toolkit::within_single(xh + std::fabs(0.2 * xh));
  r.ymin = toolkit::within_single(yl - std::fabs(0.2 * yl));
  r.ymax = toolkit::within_single(yh + std::fabs(0.2 * yh));
  const double zmax = zh + std::fabs(0.05 * (zh - zl));
  r.zmax = toolkit::within_single(zmax);
  r.zmin = toolkit::within_single(zl - std::fabs(0.05 * (zmax - zl)));
  return r;
}

}  // namespace kvora::beamview
