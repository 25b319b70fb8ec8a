// Page 1, rows 14 to 16: the probe particles of the .track table, one polyline per probe
// in each of two panels (one column, set up by the main program).  The table is read
// twice: once for the ranges, once to draw the segments between successive points of
// each probe.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "viewers/curve/plot_frame.hpp"
#include "viewers/curve/plots.hpp"
#include "viewers/curve/tables.hpp"
#include "viewers/curve/zoom.hpp"
#include "viewers/toolkit/aperture_outline.hpp"
#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::curveview {

namespace {

namespace pg = toolkit::pg;
using toolkit::logo;
namespace logo_word = toolkit::logo_word;

constexpr int max_probes = 100;
constexpr int track_values = 8;  // number, status, z, x, y and three field values
// Margins: the trajectories' ranges grow by a fifth, the fields' by 15 %, the radius and
// the footprint by 20 %, the outline's reach by 10 %.
constexpr float trajectory_margin = 0.2f;
constexpr float field_margin = 0.15f;
constexpr float reach_factor = 1.2f;
constexpr float outline_reach = 1.1f;
constexpr float empty_reach = 0.1f;  // mm, the range of an axis without extent
constexpr float outline_window = 1.05f;  // the outline's own window: +- this times its radius
// Square viewport of the footprint y(x), inches.
constexpr float footprint_lo = 0.42f, footprint_hi = 2.82f;
constexpr float mm_per_m = 1000.0f;

struct ProbeLine {
  int number = 0;
  float z = 0, x = 0, y = 0;  // m, mm, mm
  float f[3] = {};            // Ez, then Er or Ex, then 0 or Ey (V/m)
};

bool next_line(ProbeLine& p) {
  double v[track_values];
  if (!read_free(unit::track, v)) return false;
  p.number = static_cast<int>(v[0]);
  p.z = static_cast<float>(v[2]);
  p.x = static_cast<float>(v[3]);
  p.y = static_cast<float>(v[4]);
  for (int k = 0; k < 3; ++k) p.f[k] = static_cast<float>(v[5 + k]);
  return true;
}

// A line enters the plot when its probe number names one of the 100 probes and its z
// lies in the z window.
bool accepted(const ProbeLine& p) {
  return p.number >= 1 && p.number <= max_probes && in_window(Abscissa::z, p.z);
}

struct Extent {
  float lo = std::numeric_limits<float>::max();
  float hi = -std::numeric_limits<float>::max();
  void take(float v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  void widen(float part) {
    hi = plus_part(hi, part);
    lo = minus_part(lo, part);
  }
  void check() { toolkit::check(hi, lo); }
};

// One panel: its viewport (normalised device coordinates of the panel) and window.
struct Panel {
  std::array<float, 4> vp{};
  std::array<float, 4> win{};
  void remember() {
    pg::qvp(0, vp[0], vp[1], vp[2], vp[3]);
    pg::qwin(win[0], win[1], win[2], win[3]);
  }
  void select(int index) const {
    pg::panl(1, index);
    pg::svp(vp[0], vp[1], vp[2], vp[3]);
    pg::swin(win[0], win[1], win[2], win[3]);
  }
};

// The colour (and line style) of the segments of probe i on a colour device: colour
// index i mod 15, and for every fifteenth probe colour index 15 with the next line style,
// which stays in force for the probes drawn after it.
void probe_style(int i) {
  if (!logo(logo_word::colour)) return;
  int k = i % 15;
  if (k == 0) {
    int style = i / 15 + 1;
    if (style > 5) style = i / 15 - 4;
    pg::sls(style);
    k = 15;
  }
  pg::sci(k);
}

// The drawing pass: the first accepted point of a probe is stored; every later one draws
// a segment from the stored point in each panel (`to_panel` gives a point's coordinates
// in panel p) and is stored.
template <class Coordinates>
void draw_segments(const std::array<Panel, 2>& panels, Coordinates to_panel) {
  std::array<bool, max_probes + 1> started{};
  std::array<ProbeLine, max_probes + 1> last{};
  pg::sci(1);
  ProbeLine p;
  while (next_line(p)) {
    if (!accepted(p)) continue;
    const auto i = static_cast<std::size_t>(p.number);
    if (started[i]) {
      probe_style(p.number);
      for (int k = 0; k < 2; ++k) {
        panels[static_cast<std::size_t>(k)].select(k + 1);
        const auto [x0, y0] = to_panel(k, last[i]);
        const auto [x1, y1] = to_panel(k, p);
        pg::move(x0, y0);
        pg::draw(x1, y1);
      }
    }
    started[i] = true;
    last[i] = p;
  }
}

// The outline over a panel: its radii (times `scale`, to the panel's units), and mirrored
// at the axis; with `own_window` in the window z x (+-1.05 R) of its own and dashed, else
// in the panel's window and solid, its own scale labelled on the right.
void outline_in_panel(const Panel& panel, int index, float scale, bool own_window, bool mirrored) {
  const toolkit::Geometry& g = toolkit::geometry;
  const int n = g.NG;
  panel.select(index);
  if (own_window) {
    const float reach = outline_window * g.RMAX * scale;
    pg::swin(panel.win[0], panel.win[1], -reach, reach);
    pg::sls(2);
  }
  pg::sci(1);
  if (n > 0) {
    std::vector<float> z(&g.ZG(1), &g.ZG(1) + n), r(&g.RG(1), &g.RG(1) + n);
    for (float& v : r) v *= scale;
    pg::line(n, z.data(), r.data());
    if (mirrored) {
      for (float& v : r) v = -v;
      pg::line(n, z.data(), r.data());
    }
  }
  pg::sls(1);
  if (own_window) toolkit::outline_scale(outline_window * g.RMAX);
  pg::swin(panel.win[0], panel.win[1], panel.win[2], panel.win[3]);
}

// The counting pass: the accepted lines, each handed to `take`; then the table is rewound.
template <class Take>
int count_pass(Take take) {
  int n = 0;
  ProbeLine p;
  while (next_line(p)) {
    if (!accepted(p)) continue;
    ++n;
    take(p);
  }
  rewind(unit::track);
  return n;
}

// With the outline on (and no z window) the z range reaches over the outline as well.
void outline_z(Extent& z) {
  if (logo(logo_word::zoom)) return;
  z.take(toolkit::geometry.ZMIN);
  z.take(toolkit::geometry.ZMAX);
}

// A trajectory range made to hold the outline (radii in mm).
void reach_outline(Extent& e, float r_mm) {
  const float r = outline_reach * r_mm;
  if (e.hi > 0.0f && e.hi <= r) e.hi = r;
  if (e.lo < 0.0f && e.lo >= -r) e.lo = -r;
}

void frame_panel(Panel& panel, const Extent& x, const Extent& y, const char* ylabel, const char* xlabel,
                 const char* title) {
  pg::sci(1);
  pg::env(x.lo, x.hi, y.lo, y.hi, 0, 1);
  pg::lab(xlabel, ylabel, title);
  panel.remember();
}

// Row 14: x(z) above, y(z) below.  False when no line was accepted (nothing drawn).
bool trajectories_xz_yz() {
  Extent z, x, y;
  if (count_pass([&](const ProbeLine& p) {
        z.take(p.z);
        x.take(p.x);
        y.take(p.y);
      }) == 0)
    return false;
  x.widen(trajectory_margin);
  y.widen(trajectory_margin);
  const bool outline = logo(logo_word::outline_shown);
  if (outline) {
    load_outline();
    outline_z(z);
    reach_outline(x, toolkit::geometry.RMAX * mm_per_m);
    reach_outline(y, toolkit::geometry.RMAX * mm_per_m);
  }
  z.check();
  x.check();
  y.check();
  std::array<Panel, 2> panels;
  pg::bbuf();
  pg::save();
  frame_panel(panels[0], z, x, "\\fix mm", "\\fiz m", "Probe Particle Trajectories");
  frame_panel(panels[1], z, y, "\\fiy mm", "\\fiz m", "");
  draw_segments(panels, [](int k, const ProbeLine& p) { return std::array<float, 2>{p.z, k == 0 ? p.x : p.y}; });
  rewind(unit::track);
  pg::unsa();
  pg::ebuf();
  pg::updt();
  if (outline) {
    // The outline in the trajectories' own window: radii in mm.
    for (int k = 0; k < 2; ++k) outline_in_panel(panels[static_cast<std::size_t>(k)], k + 1, mm_per_m, false, true);
  }
  return true;
}

// Row 15: r(z) above, the footprint y(x) below in a square viewport.
bool trajectories_rz_yx() {
  Extent z;
  // The squared radius in double precision: the square of a position near 3e38 lies
  // beyond single precision, its root does not.
  double r2max = 0.0;
  float xymax = 0.0f;
  if (count_pass([&](const ProbeLine& p) {
        z.take(p.z);
        r2max = std::max(r2max, static_cast<double>(p.x) * p.x + static_cast<double>(p.y) * p.y);
        xymax = std::max({xymax, std::fabs(p.x), std::fabs(p.y)});
      }) == 0)
    return false;
  if (logo(logo_word::zoom)) {
    const ZoomWords w = zoom_words(Abscissa::z);
    z.lo = toolkit::graph(w.lower);
    z.hi = toolkit::graph(w.upper);
  }
  float rmax = toolkit::within_single(reach_factor * toolkit::ssrt(r2max, "probe radius"));
  if (rmax == 0.0f) rmax = empty_reach;
  float phimax = toolkit::within_single(reach_factor * static_cast<double>(xymax));
  if (phimax == 0.0f) phimax = empty_reach;
  const bool outline = logo(logo_word::outline_shown);
  if (outline) {
    load_outline();
    outline_z(z);
    rmax = std::max(rmax, outline_reach * toolkit::geometry.RMAX * mm_per_m);
  }
  z.check();
  std::array<Panel, 2> panels;
  pg::bbuf();
  pg::save();
  frame_panel(panels[0], z, Extent{0.0f, rmax}, "\\fir mm", "\\fiz m", "Probe Particle Trajectories");
  pg::page();
  pg::vsiz(footprint_lo, footprint_hi, footprint_lo, footprint_hi);
  pg::swin(-phimax, phimax, -phimax, phimax);
  pg::box("ABCNST", 0.0f, 0, "ABCNST", 0.0f, 0);
  pg::lab("\\fix mm", "\\fiy mm", "");
  panels[1].remember();
  draw_segments(panels, [](int k, const ProbeLine& p) {
    return k == 0 ? std::array<float, 2>{p.z, std::sqrt(p.x * p.x + p.y * p.y)} : std::array<float, 2>{p.x, p.y};
  });
  rewind(unit::track);
  pg::unsa();
  pg::ebuf();
  pg::updt();
  if (outline) outline_in_panel(panels[0], 1, mm_per_m, false, false);
  return true;
}

// Row 16: the space-charge field on the probes: Ez and Er (ring grid, third field column
// all zero), or Ex and Ey (three-dimensional solvers).
bool space_charge_fields() {
  Extent z, e, fx, fy;
  if (count_pass([&](const ProbeLine& p) {
        z.take(p.z);
        e.take(p.f[0]);
        fx.take(p.f[1]);
        fy.take(p.f[2]);
      }) == 0)
    return false;
  const bool cylindrical = fy.lo == 0.0f && fy.hi == 0.0f;
  for (Extent* r : {&e, &fx, &fy}) r->widen(field_margin);
  for (Extent* r : {&z, &e, &fx, &fy}) r->check();
  std::array<Panel, 2> panels;
  pg::bbuf();
  pg::save();
  if (cylindrical) {
    frame_panel(panels[0], z, e, "\\fiEz V/m", "\\fiz m", "longitudinal space charge field acting on Probe Particles");
    frame_panel(panels[1], z, fx, "\\fiEr V/m", "\\fiz m", "radial space charge field acting on Probe Particles");
  } else {
    frame_panel(panels[0], z, fx, "\\fiEx V/m", "\\fiz m", "transverse space charge field acting on Probe Particles");
    frame_panel(panels[1], z, fy, "\\fiEy V/m", "\\fiz m", "transverse space charge field acting on Probe Particles");
  }
  const int first = cylindrical ? 0 : 1;
  draw_segments(panels, [first](int k, const ProbeLine& p) { return std::array<float, 2>{p.z, p.f[first + k]}; });
  rewind(unit::track);
  pg::unsa();
  pg::ebuf();
  pg::updt();
  if (logo(logo_word::outline_shown)) {
    load_outline();
    for (int k = 0; k < 2; ++k) outline_in_panel(panels[static_cast<std::size_t>(k)], k + 1, 1.0f, true, true);
  }
  return true;
}

}  // namespace

void probe_tracks(int row) {
  if (!toolkit::fexist(has::track) || !is_open(unit::track)) return;
  rewind(unit::track);
  bool drawn = false;
  switch (row) {
    case 14: drawn = trajectories_xz_yz(); break;
    case 15: drawn = trajectories_rz_yx(); break;
    case 16: drawn = space_charge_fields(); break;
    default: break;
  }
  if (drawn) page_title(true);
}

}  // namespace kvora::curveview
