/*
 * Turns a callback that gives the field at a point into a colour map ready to plot, and turns
 * cursor rectangles into new ranges to sample. The sampler fixes the spacing first, then fills the
 * grid while tracking the extremes, and derives the colour scale, the outside mark, the image
 * transform and the window from them in that order. Nothing is kept between calls.
 */
#include "viewers/field/colour_map.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "tracking/core/textio.hpp"
#include "viewers/toolkit/binning.hpp"

namespace kvora::fieldview {

void map_spacing(const MapFrame& f, const MapWindow& r, double& dh, double& dv) {
  float eh = std::abs(r.hmax - r.hmin), ev = std::abs(r.vmax - r.vmin);
  // Without this a range of zero width would put all samples of that axis on one point and give
  // the image a zero pitch.
  if (f.widen_zero_extent) {
    if (eh == 0.0f) eh = 0.1f;
    if (ev == 0.0f) ev = 0.1f;
  }
  dh = eh / static_cast<float>(f.iz - 1);
  dv = ev / static_cast<float>(f.ir - 1);
}

ColourMap sample_colour_map(const MapFrame& f, const MapWindow& range, const CellValue& cell) {
  ColourMap m;
  m.iz = f.iz;
  m.ir = f.ir;
  m.sampled = range;
  double& dh = m.dh;
  double& dv = m.dv;
  map_spacing(f, range, dh, dv);
  const std::size_t cells = std::size_t(f.iz) * std::size_t(f.ir);
  m.value.assign(cells, 0.0f);
  m.inside.assign(cells, 0);
  // The first value held sets both ends of the scale; starting from the default 0 would stretch
  // the scale of an all-positive field down to 0.
  bool first = true;
  for (int j = 1; j <= f.ir; ++j) {
    const double v = m.v_at(j);
    for (int i = 1; i <= f.iz; ++i) {
      const std::optional<float> c = cell(m.h_at(i), v);
      if (!c) continue;
      const std::size_t k = std::size_t(i - 1) + std::size_t(f.iz) * std::size_t(j - 1);
      m.value[k] = *c;
      m.inside[k] = 1;
      ++m.n_inside;
      if (first || *c < m.cmin) m.cmin = *c;
      if (first || *c > m.cmax) m.cmax = *c;
      first = false;
    }
  }
  if (m.n_inside == 0 && f.report_empty) {
    std::cout << core::list_line({"All Points outside mesh"}) << '\n';
    m.value.clear();
    m.inside.clear();
    return m;
  }
  // An empty map that is not reported also arrives here, with 0 at both ends, and gets the scale
  // -0.1 to 0.1.
  if (m.cmin == m.cmax) {
    if (f.report_constant)
      std::cout << core::fline("(5X,'Constant field value: ',1P,G12.4,A)", m.cmax, f.unit) << '\n';
    spread_constant_scale(m.cmin, m.cmax);
  }
  // Taken after the spreading, because the mark hangs on the final cmin.
  const float outside = m.cmin - f.outside_offset;
  for (std::size_t k = 0; k < cells; ++k)
    if (!m.inside[k]) m.value[k] = outside;
  // Every cell is drawn centred on the point where it was sampled.
  const float ph = static_cast<float>(dh), pv = static_cast<float>(dv);
  // Cell indices start at 1, so the origin lies one pitch before the first sample.
  m.tr = {range.hmin - ph, ph, 0.0f, range.vmin - pv, 0.0f, pv};
  // The window with its margins in double precision, held to the single-precision range.
  const double eh = dh * (f.iz - 1), ev = dv * (f.ir - 1);
  // The upper ends come from the spacing, not from the range, so a widened extent is kept: 0 to 10
  // with margin 0.05 plots -0.5 to 10.5.
  m.window = {toolkit::within_single(range.hmin - f.margin * eh), toolkit::within_single(range.hmin + eh + f.margin * eh),
              f.keep_vmin ? range.vmin : toolkit::within_single(range.vmin - f.margin * ev),
              toolkit::within_single(range.vmin + ev + f.margin * ev)};
  return m;
}

void spread_constant_scale(float& cmin, float& cmax) {
  // In double precision, held to the single-precision range.
  const double v = cmax, half = cmax != 0.0f ? 0.1f * std::abs(v) : 0.1f;
  // A constant 5 gives 4.5 to 5.5.
  cmin = toolkit::within_single(v - half);
  cmax = toolkit::within_single(v + half);
}

MapWindow clamp_window(const MapWindow& r, const MapWindow& s) {
  // Rectangles that do not overlap come back with min above max.
  return {std::max(r.hmin, s.hmin), std::min(r.hmax, s.hmax), std::max(r.vmin, s.vmin), std::min(r.vmax, s.vmax)};
}

std::optional<MapWindow> zoom_rectangle(float u1, float v1, float u2, float v2, const std::array<float, 4>& vp,
                                        const MapWindow& w, const MapWindow& start) {
  const auto to_h = [&](float u) { return w.hmin + (u - vp[0]) * (w.hmax - w.hmin) / (vp[1] - vp[0]); };
  const auto to_v = [&](float v) { return w.vmin + (v - vp[2]) * (w.vmax - w.vmin) / (vp[3] - vp[2]); };
  const float h1 = to_h(u1), h2 = to_h(u2), a = to_v(v1), b = to_v(v2);
  const MapWindow r = clamp_window({std::min(h1, h2), std::max(h1, h2), std::min(a, b), std::max(a, b)}, start);
  // Written as a negation so that a NaN bound is refused too.
  if (!(r.vmax > r.vmin)) return std::nullopt;
  return r;
}

}  // namespace kvora::fieldview
