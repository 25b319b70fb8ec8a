#include "viewers/field/cathode_plots.hpp"

#include <algorithm>
#include <cmath>

#include "tracking/cavities/cavity.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/curved_cathode.hpp"
#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/curves.hpp"

namespace kvora::fieldview {

namespace {

constexpr float quarter_turn = 1.5707963f;  // rad, pi/2 in single precision

// The curved cathode as the deck reader set it up (m): contour point k (1-based) at
// (z[k-1], r[k-1]), the charge point behind it at (zc[k-1], rc[k-1]).  Empty when the
// deck has none.
struct DeckCathode {
  std::vector<double> z, r, zc, rc;
};
DeckCathode deck_cathode;

}  // namespace

void keep_deck_cathode() {
  const spacecharge::CurveCath& cc = spacecharge::curve_cath;
  deck_cathode = DeckCathode{};
  if (!deck::contrl.L_CURVED_CATHODE || !cc.cath_con.allocated()) return;
  for (int i = 1; i <= cc.np_caco; ++i) {
    deck_cathode.z.push_back(cc.cath_con(1, i));
    deck_cathode.r.push_back(cc.cath_con(2, i));
    deck_cathode.zc.push_back(cc.zc(i));
    deck_cathode.rc.push_back(cc.rc(i));
  }
}

bool deck_has_cathode() { return !deck_cathode.z.empty(); }

CathodeContour cathode_contour() {
  const DeckCathode& d = deck_cathode;
  CathodeContour c;
  const std::size_t n = d.z.size();
  for (std::size_t i = 0; i < n; ++i) {
    c.z.push_back(static_cast<float>(d.z[i]));
    c.r.push_back(static_cast<float>(d.r[i]));
    c.zc.push_back(static_cast<float>(d.zc[i]));
    c.rc.push_back(static_cast<float>(d.rc[i]));
  }
  if (n == 0) return c;
  // The frame holds what is drawn: the contour and the charge points beside it.  Room of
  // 5 % of the extent below and 20 % above in z, 5 % above in r.
  float zmin = c.z[0], zmax = c.z[0], rmax = c.r[0];
  for (const std::vector<float>* zs : {&c.z, &c.zc})
    for (float v : *zs) zmin = std::min(zmin, v), zmax = std::max(zmax, v);
  for (const std::vector<float>* rs : {&c.r, &c.rc})
    for (float v : *rs) rmax = std::max(rmax, v);
  // In double precision, held to the single-precision range.
  const double extent = static_cast<double>(zmax) - zmin;
  c.rmax = toolkit::plus_part(rmax, 0.05f);
  c.zmin = toolkit::within_single(zmin - 0.05 * extent);
  c.zmax = toolkit::within_single(zmax + 0.2 * extent);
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
  for (double ri : deck_cathode.r) r = std::max(r, static_cast<float>(ri));
  return r;
}

double cathode_surface_z(double r) {
  const std::vector<double>& zs = deck_cathode.z;
  const std::vector<double>& rs = deck_cathode.r;
  const int n = static_cast<int>(zs.size());
  if (n < 2) return n == 1 ? zs[0] : 0.0;
  const auto z_of = [&](int k) { return zs[static_cast<std::size_t>(k - 1)]; };
  const auto r_of = [&](int k) { return rs[static_cast<std::size_t>(k - 1)]; };
  // The first segment that reaches beyond r and has a radial length; the last one when
  // none does.
  int i = 2;
  while (i < n && !(r < r_of(i) && r_of(i) != r_of(i - 1))) ++i;
  while (i > 2 && r_of(i) == r_of(i - 1)) --i;
  const double r0 = r_of(i - 1), r1 = r_of(i);
  if (r1 == r0) return z_of(i - 1);
  const float w = static_cast<float>((r - r0) / (r1 - r0));
  return (1.0 - w) * z_of(i - 1) + w * z_of(i);
}

double cathode_field_time(double previous) {
  const DeckCathode& d = deck_cathode;
  int j = 0;
  for (std::size_t i = 1; i < d.z.size() && j == 0; ++i) j = cavity_field(0.0, d.r[i], d.z[i], previous).index;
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
