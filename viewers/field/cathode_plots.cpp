#include "viewers/field/cathode_plots.hpp"

#include <algorithm>
#include <cmath>

#include "tracking/cavities/cavity.hpp"
#include "tracking/spacecharge/curved_cathode.hpp"

namespace kvora::fieldview {

namespace {

using spacecharge::curve_cath;

constexpr float quarter_turn = 1.5707963f;  // rad, pi/2 in single precision

}  // namespace

CathodeContour cathode_contour() {
  const spacecharge::CurveCath& cc = curve_cath;
  CathodeContour c;
  const int n = cc.np_caco;
  for (int i = 1; i <= n; ++i) {
    c.z.push_back(static_cast<float>(cc.cath_con(1, i)));
    c.r.push_back(static_cast<float>(cc.cath_con(2, i)));
    c.zc.push_back(static_cast<float>(cc.zc(i)));
    c.rc.push_back(static_cast<float>(cc.rc(i)));
  }
  if (n == 0) return c;
  // The frame holds what is drawn: the contour and the charge points beside it.  Room of
  // 5 % of the extent below and 20 % above in z, 5 % above in r.
  float zmin = c.z[0], zmax = c.z[0], rmax = c.r[0];
  for (const std::vector<float>* zs : {&c.z, &c.zc})
    for (float v : *zs) zmin = std::min(zmin, v), zmax = std::max(zmax, v);
  for (const std::vector<float>* rs : {&c.r, &c.rc})
    for (float v : *rs) rmax = std::max(rmax, v);
  const float extent = zmax - zmin;
  c.rmax = rmax + std::abs(0.05f * rmax);
  c.zmin = zmin - 0.05f * extent;
  c.zmax = zmax + 0.2f * extent;
  check(c.zmax, c.zmin);
  float zero = 0.0f;
  check(c.rmax, zero);
  return c;
}

MapFrame cathode_map_frame() {
  MapFrame f;
  f.iz = f.ir = 400;
  f.unit = " MV/m";
  return f;
}

MapTexts cathode_map_texts(int component) {
  static const char* const w[3] = {"\\fiEz MV/m", "\\fiEx MV/m", "\\fiEy MV/m"};
  return {"Cathode Surface Field Map", w[component - 1], "\\fix m", "\\fiy m"};
}

float cathode_radius() {
  float r = 0.0f;
  for (int i = 1; i <= curve_cath.np_caco; ++i) r = std::max(r, static_cast<float>(curve_cath.cath_con(2, i)));
  return r;
}

double cathode_surface_z(double r) {
  const spacecharge::CurveCath& cc = curve_cath;
  const int n = cc.np_caco;
  if (n < 2) return n == 1 ? cc.cath_con(1, 1) : 0.0;
  // The first segment that reaches beyond r and has a radial length; the last one when
  // none does.
  int i = 2;
  while (i < n && !(r < cc.cath_con(2, i) && cc.cath_con(2, i) != cc.cath_con(2, i - 1))) ++i;
  while (i > 2 && cc.cath_con(2, i) == cc.cath_con(2, i - 1)) --i;
  const double r0 = cc.cath_con(2, i - 1), r1 = cc.cath_con(2, i);
  if (r1 == r0) return cc.cath_con(1, i - 1);
  const float w = static_cast<float>((r - r0) / (r1 - r0));
  return (1.0 - w) * cc.cath_con(1, i - 1) + w * cc.cath_con(1, i);
}

double cathode_field_time(double previous) {
  const spacecharge::CurveCath& cc = curve_cath;
  int j = 0;
  for (int i = 2; i <= cc.np_caco && j == 0; ++i) j = cavity_field(0.0, cc.cath_con(2, i), cc.cath_con(1, i), previous).index;
  const double omega = j != 0 ? cavities::cavity.c_omega(j) : 0.0;
  return omega != 0.0 ? static_cast<double>(quarter_turn) / omega : previous;
}

ColourMap cathode_field_map(int component, const MapWindow& range, double time) {
  zero_cavity_phases();
  const float r_max = cathode_radius();
  const float r_max2 = r_max * r_max;
  const CellValue cell = [&](double x, double y) -> std::optional<float> {
    const float r2 = static_cast<float>(x * x + y * y);
    if (!(r2 < r_max2)) return std::nullopt;
    const CavityField f = cavity_field(x, y, cathode_surface_z(std::sqrt(r2)), time);
    if (f.index == 0 || f.stopped) return std::nullopt;
    const double v[3] = {f.ez, f.ex, f.ey};
    return mv_per_m(v[component - 1]);
  };
  return sample_colour_map(cathode_map_frame(), range, cell);
}

}  // namespace kvora::fieldview
