#include "viewers/beam/core_plots.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>
#include <span>

#include "tracking/core/numerics.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/beam_sample.hpp"
#include "tracking/diagnostics/core_emit.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/plot_particles.hpp"
#include "viewers/toolkit/binning.hpp"

namespace kvora::beamview {

namespace {

using diagnostics::emitt;

void say(std::string_view text) { std::cout << core::list_line({text}) << '\n'; }

// Sum of |q| over the selected particles, and their count.
std::pair<double, int> selected_charge() {
  double q = 0.0;
  int n = 0;
  for (int p = 0; p < deck::input.n_particles; ++p) {
    const Particle pt = particle(p);
    if (!selected(pt.status)) continue;
    ++n;
    q += std::fabs(pt.q);
  }
  return {q, n};
}

// The selected particles ranked by `key` (ascending): their table indices.
template <class Key>
std::vector<int> ranked(Key key) {
  std::vector<int> index;
  std::vector<double> amp;
  for (int p = 0; p < deck::input.n_particles; ++p) {
    const Particle pt = particle(p);
    if (!selected(pt.status)) continue;
    index.push_back(p);
    amp.push_back(key(pt));
  }
  const int n = static_cast<int>(index.size());
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 1);
  core::indexx(n, amp, order);
  std::vector<int> out(n);
  for (int k = 0; k < n; ++k) out[k] = index[order[k] - 1];
  return out;
}

}  // namespace

std::optional<CoreEmittance> core_emittance(double bz) {
  if (emitt.emit_x(1) == 0.0 && emitt.emit_y(1) == 0.0 && emitt.emit_z(1) == 0.0) {
    say("EMITTANCES NOT DEFINED !!");
    return std::nullopt;
  }
  const auto [q, n] = selected_charge();
  if (q == 0.0) {
    say("No active particles");
    return std::nullopt;
  }
  // The tracking program's core emittance of row 1, without its table line; it leaves
  // its results in `emitt`, which the plot must not change.
  const diagnostics::Emitt moments = emitt;
  diagnostics::core_emit(1, deck::contrl.LBFIELD ? bz : 0.0, false);
  const auto& c = diagnostics::coreemit;
  CoreEmittance r;
  r.n = n;
  r.x = {c.cemitx(n), emitt.core_x(1), emitt.core_x(2), emitt.core_x(3)};
  r.y = {c.cemity(n), emitt.core_y(1), emitt.core_y(2), emitt.core_y(3)};
  r.z = {c.cemitz(n), emitt.core_z(1), emitt.core_z(2), emitt.core_z(3)};
  emitt = moments;

  for (int k = 1; k <= n; ++k) {
    // A single particle has no share below its own: the routine gives it 0 everywhere.
    const bool one = n < 2;
    r.perc.push_back(one ? 100.0f : static_cast<float>(c.percx(k)));
    // The points in double precision, held to the single-precision range: the core
    // emittance of a bunch of far spread may lie beyond it (and the ratio of two such).
    r.cemitx.push_back(toolkit::within_single(c.cemitx(k)));
    r.cemity.push_back(toolkit::within_single(c.cemity(k)));
    r.cemitz.push_back(toolkit::within_single(c.cemitz(k)));
    const float cy = r.cemity.back();
    r.ratio.push_back(cy != 0.0f ? toolkit::within_single(c.cemitx(k) / c.cemity(k)) : 1.0f);
  }
  // The ratio of the innermost cores scatters: its maximum is taken from point 20 on,
  // or over all points of a smaller beam.
  const int first = n >= 20 ? 19 : 0;
  r.r_max = *std::max_element(r.ratio.begin() + first, r.ratio.end());

  static const core::Layout head("(17X,'    100%        95%         90%         80% ')");
  static const core::Layout hx("(5X,'horizontal: ',4(1PG12.4),' pi mrad mm')");
  static const core::Layout hy("(5X,'vertical:   ',4(1PG12.4),' pi mrad mm')");
  static const core::Layout hz("(5X,'long.:      ',4(1PG12.4),' pi keV mm')");
  std::cout << head() << '\n'
            << hx(r.x[0], r.x[1], r.x[2], r.x[3]) << '\n'
            << hy(r.y[0], r.y[1], r.y[2], r.y[3]) << '\n'
            << hz(r.z[0], r.z[1], r.z[2], r.z[3]) << '\n';
  return r;
}

std::optional<CoreCurve> core_brightness(double bz) {
  const auto& e = emitt;
  if (e.emit_x(1) == 0.0 && e.emit_y(1) == 0.0) {
    say("EMITTANCES NOT DEFINED !!");
    return std::nullopt;
  }
  const double cx = e.cen_x(1), cy = e.cen_y(1), cpx = e.cen_px(1), cpy = e.cen_py(1);
  const std::vector<int> rank = ranked([&](const Particle& p) {
    return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy);
  });
  double q_total = 0.0;
  for (int p : rank) q_total += std::fabs(particle(p).q);
  if (q_total == 0.0) {
    say("No active particles");
    return std::nullopt;
  }
  const double b = deck::contrl.LBFIELD ? bz : 0.0;
  const bool canonical = !deck::contrl.LMAGNETIZED;
  const double q_min = q_total / 50.0;
  double qc = 0, sxx = 0, spp = 0, sxp = 0, syy = 0, sqq = 0, syq = 0;
  CoreCurve r;
  const int n = static_cast<int>(rank.size());
  for (int first = 0; first < n; first += 10) {
    for (int k = first; k < std::min(first + 10, n); ++k) {
      const Particle p = particle(rank[k]);
      // Canonical momenta in the uniform axial field, as the moments take them (their
      // means are those of the canonical momenta), so that the whole beam has the rms
      // emittances of the moments.
      double px = p.px, py = p.py;
      if (canonical) diagnostics::detail::canonical_momenta(p.species, b, p.x, p.y, px, py);
      const double dx = p.x - cx, dy = p.y - cy, dpx = px - cpx, dpy = py - cpy;
      const double w = std::fabs(p.q);
      qc += w;
      sxx += w * dx * dx;
      spp += w * dpx * dpx;
      sxp += w * dx * dpx;
      syy += w * dy * dy;
      sqq += w * dpy * dpy;
      syq += w * dy * dpy;
    }
    const double ex = std::sqrt((sxx / qc) * (spp / qc) - (sxp / qc) * (sxp / qc)) * 1e6;
    const double ey = std::sqrt((syy / qc) * (sqq / qc) - (syq / qc) * (syq / qc)) * 1e6;
    const float e4 = static_cast<float>(ex * ey);
    const float bright = e4 > 0.0f ? toolkit::within_single(qc / e4) : 0.0f;
    r.charge.push_back(toolkit::within_single(qc));
    r.value.push_back(bright);
    if (qc >= q_min) r.maximum = std::max(r.maximum, bright);
  }
  return r;
}

std::optional<CoreCurve> core_bunch_length() {
  const double cz = emitt.cen_z;
  const std::vector<int> rank = ranked([&](const Particle& p) { return (p.z - cz) * (p.z - cz); });
  double q_total = 0.0;
  for (int p : rank) q_total += std::fabs(particle(p).q);
  if (q_total == 0.0) {
    say("No active particles");
    return std::nullopt;
  }
  const int n = static_cast<int>(rank.size());
  CoreCurve r;
  r.charge.assign(n, 0.0f);
  r.value.assign(n, 0.0f);
  double qc = 0, s1 = 0, s2 = 0;
  for (int k = 0; k < n; ++k) {
    const Particle p = particle(rank[k]);
    const double dz = p.z - cz, w = std::fabs(p.q);
    qc += w;
    s1 += w * dz;
    s2 += w * dz * dz;
    if (k < 9 || qc == 0.0) continue;
    const double mean = s1 / qc;
    // Rounding can leave the variance of equal positions slightly below zero.
    r.charge[k] = toolkit::within_single(qc);
    r.value[k] = toolkit::within_single(std::sqrt(std::max(0.0, s2 / qc - mean * mean)) * 1000.0);
  }
  return r;
}

}  // namespace kvora::beamview
