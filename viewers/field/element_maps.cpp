/*
 * Supplies the colour maps of lasers and dipoles: a start window, the sampled field and the
 * polylines laid over it. The map functions wrap the field routines in a cell function that
 * sample_colour_map evaluates over the range, where an empty result marks a point without field to
 * show. Element data come from shared tables indexed from 1. Sampling the lasers also changes
 * shared state, since it zeroes the cavity phases and rewrites the pulse timing, and neither is
 * put back afterwards.
 */
#include "viewers/field/element_maps.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "tracking/elements/dipole.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/wakes/wakefield.hpp"
#include "viewers/field/test_particle.hpp"
#include "viewers/toolkit/binning.hpp"

namespace kvora::fieldview {

namespace {

using elements::laser;
using elements::laser_map;

constexpr double c_ns = 0.299792458;  // m/ns
constexpr int map_kind = 3;           // field model of a map laser

bool is_map_laser(int i) { return laser.l_kind(i) == map_kind; }

// Beam radius of analytic laser i at z: the waist grown with the distance from the focus.
double beam_size(int i, double z) {
  // u is the distance from the focus in units of l_zr, which must not be zero. At u = 1 the radius
  // is 1.41 times L_SIG0, and it grows alike on both sides of the focus.
  const double u = (z - laser.L_F(i)) / laser.l_zr(i);
  return laser.L_SIG0(i) * std::sqrt(1.0 + u * u);
}

// The point (x, y, z) of laser i's own frame in the beam-line frame.
elements::LaserPoint lab_point(int i, double x, double y, double z) {
  const elements::Laser& L = laser;
  // The turn is made about the middle of the laser's window, so z is handed over as a distance
  // from that middle and restored afterwards. The offsets are added last, because they belong to
  // the beam-line frame.
  if (L.l_rotated(i)) {
    const double zc = 0.5 * (L.L_Z1(i) + L.L_Z2(i));
    double d = z - zc;
    elements::laser_turn_back(i, x, y, d);
    z = zc + d;
  }
  return {x + L.L_XOFF(i), y + L.L_YOFF(i), z};
}

bool in_window(const MapWindow& w, float h, float v) { return h >= w.hmin && h <= w.hmax && v >= w.vmin && v <= w.vmax; }

}  // namespace

// ---- Lasers.

MapFrame laser_map_frame(CavityMapKind k) {
  MapFrame f;
  f.unit = (k.plane == MapPlane::xy && k.magnetic) ? "MV/m" : " MV/m";
  return f;
}

MapTexts laser_map_texts(CavityMapKind k, int component) {
  static const char* const e[3] = {"\\fiEx MV/m", "\\fiEy MV/m", "\\fiEz MV/m"};
  static const char* const b[3] = {"\\ficBx MV/m", "\\ficBy MV/m", "\\ficBz MV/m"};
  // component must be 1, 2 or 3, since it indexes the label tables after subtracting one.
  return plane_texts("Laser", k.plane, k.magnetic ? b[component - 1] : e[component - 1]);
}

MapWindow laser_plane_start(CavityMapKind k) {
  const elements::Laser& L = laser;
  const bool xz = k.plane == MapPlane::xz;
  // The z range over all lasers must be complete before the widths are taken, because the analytic
  // beam sizes below are evaluated at its two ends. The radius grows away from the focus, so its
  // largest value in the range lies at one of them.
  float zmin = 1e30f, zmax = -1e30f;
  for (int i = 1; i <= L.n_laser; ++i) {
    zmin = std::min(zmin, static_cast<float>(L.L_Z1(i)));
    zmax = std::max(zmax, static_cast<float>(L.L_Z2(i)));
  }
  float width = 0.0f, centre = -1e30f;
  for (int i = 1; i <= L.n_laser; ++i) {
    float w;
    if (is_map_laser(i)) {
      const int m = L.l_map_index(i);
      // The upper edge of the map serves as its half width: 40 steps of 0.1 mm from -2 mm give 2
      // mm.
      w = static_cast<float>(xz ? laser_map.l_nx(m) * laser_map.ldx(m) + laser_map.lxmin(m)
                                : laser_map.l_ny(m) * laser_map.ldy(m) + laser_map.lymin(m));
    } else {
      // The radius is scaled by LAG_M + 1, so order 0 counts one beam radius and order 2 three.
      w = static_cast<float>((L.LAG_M(i) + 1) * std::max(beam_size(i, zmin), beam_size(i, zmax)));
    }
    width = std::max(width, w);
    // centre starts far below zero so that a negative offset can win: a single laser at -1 mm
    // gives -1 mm, not 0.
    centre = std::max(centre, static_cast<float>(xz ? L.L_XOFF(i) : L.L_YOFF(i)));
  }
  // Without lasers the huge starting values would reach the caller; the window collapses to zero
  // instead, as width is still 0.
  if (L.n_laser == 0) zmin = zmax = centre = 0.0f;
  const float f = (xz && !k.magnetic) ? 5.25f : 1.05f;
  // With a width of 2 mm about a centre of 1 mm, factor 1.05 gives -1.1 to 3.1 mm and factor 5.25
  // gives -9.5 to 11.5 mm.
  return {zmin, zmax, centre - f * width, centre + f * width};
}

MapWindow laser_xy_start(double z) {
  const elements::Laser& L = laser;
  MapWindow w{1e30f, -1e30f, 1e30f, -1e30f};
  for (int i = 1; i <= L.n_laser; ++i) {
    double x1, x2, y1, y2;
    if (is_map_laser(i)) {
      const int m = L.l_map_index(i);
      x1 = laser_map.lxmin(m), x2 = x1 + laser_map.l_nx(m) * laser_map.ldx(m);
      y1 = laser_map.lymin(m), y2 = y1 + laser_map.l_ny(m) * laser_map.ldy(m);
    } else {
      const double r = 2.0 * (L.LAG_M(i) + 1) * beam_size(i, z);
      x1 = y1 = -r, x2 = y2 = r;
    }
    // All four corners go through lab_point, because after a turn any of them may be the outermost
    // in x or y.
    for (double x : {x1, x2})
      for (double y : {y1, y2}) {
        const elements::LaserPoint p = lab_point(i, x, y, z);
        w.hmin = std::min(w.hmin, float(p.x)), w.hmax = std::max(w.hmax, float(p.x));
        w.vmin = std::min(w.vmin, float(p.y)), w.vmax = std::max(w.vmax, float(p.y));
      }
  }
  if (L.n_laser == 0) return {};
  const auto wider = [](float v) { return toolkit::within_single(1.05f * static_cast<double>(v)); };
  return {wider(w.hmin), wider(w.hmax), wider(w.vmin), wider(w.vmax)};
}

void time_laser_pulses() {
  elements::Laser& L = laser;
  // Dividing metres by m/ns gives l_t0 in ns. A window from 1 to 3 m with its focus at 1.4 m gives
  // 0.6 / 0.2998, about 2.0 ns; the value is negative when the focus lies beyond the middle.
  for (int i = 1; i <= L.n_laser; ++i) L.l_t0(i) = (0.5 * (L.L_Z1(i) + L.L_Z2(i)) - L.L_F(i)) / c_ns;
}

ColourMap laser_field_map(CavityMapKind k, int component, const MapWindow& range, double plane_z) {
  // Both calls must precede the sampling, as the cells are evaluated at time 0 with the phases and
  // pulse timing set here.
  zero_cavity_phases();
  time_laser_pulses();
  const CellValue cell = [&](double h, double v) -> std::optional<float> {
    double x = h, y = v, z = plane_z;
    // The horizontal map axis is z in the x-z and y-z planes, so h and v are reassigned there and
    // plane_z is used only for x-y.
    if (k.plane == MapPlane::xz) x = v, y = 0.0, z = h;
    if (k.plane == MapPlane::yz) x = 0.0, y = v, z = h;
    double f[6] = {0, 0, 0, 0, 0, 0};
    int j = 0;
    // The stop flag is cleared before the call so that an older stop is not charged to this point,
    // and again after it so that one bad point does not halt the program. A point that raised it
    // stays empty, like one where j remains 0.
    deck::contrl.l_stop = false;
    elements::getl(x, y, z, f[0], f[1], f[2], f[3], f[4], f[5], 0.0, j);
    const bool stopped = deck::contrl.l_stop;
    deck::contrl.l_stop = false;
    if (j == 0 || stopped) return std::nullopt;
    // f holds three electric components, then three magnetic ones: magnetic component 2 reads f[3
    // + 2 - 1], the fifth entry.
    return mv_per_m(f[(k.magnetic ? 3 : 0) + component - 1]);
  };
  return sample_colour_map(laser_map_frame(k), range, cell);
}

std::vector<Polyline> laser_overlays(CavityMapKind k, const MapWindow& s, double plane_z) {
  const elements::Laser& L = laser;
  std::vector<Polyline> out;
  if (L.n_laser == 0 || is_map_laser(1)) return out;
  for (int j = 1; j <= L.n_laser; ++j) {
    if (k.plane == MapPlane::xy) {
      // The waist circle about the laser axis in the plane.
      Polyline c;
      // A hundred points at 3.6 degree steps trace the radius at the focus, whatever plane_z is.
      // Points outside the window are dropped and the rest joined, so a circle cut by the edge is
      // closed by a straight chord.
      for (int n = 1; n <= 100; ++n) {
        const double th = 2.0 * M_PI * n / 100.0;
        const elements::LaserPoint p = lab_point(j, L.L_SIG0(j) * std::cos(th), L.L_SIG0(j) * std::sin(th), plane_z);
        if (!in_window(s, float(p.x), float(p.y))) continue;
        c.h.push_back(float(p.x));
        c.v.push_back(float(p.y));
      }
      if (!c.h.empty()) {
        c.h.push_back(c.h.front());
        c.v.push_back(c.v.front());
        out.push_back(std::move(c));
      }
      continue;
    }
    const bool xz = k.plane == MapPlane::xz;
    const auto plane_point = [&](double across, double z) {
      const elements::LaserPoint p = xz ? lab_point(j, across, 0.0, z) : lab_point(j, 0.0, across, z);
      return std::pair<float, float>(float(p.z), float(xz ? p.x : p.y));
    };
    // Envelopes +-sigma(z), from 20 steps before to 21 steps after the visible part of
    // the laser's window.
    const double za = std::max(L.L_Z1(j), double(s.hmin)), zb = std::min(L.L_Z2(j), double(s.hmax));
    for (double sign : {1.0, -1.0}) {
      Polyline e;
      for (int i = 1; i <= 141; ++i) {
        // Step 21 falls on za and step 120 on zb. For 0 to 0.99 m the step is 0.01 m and the
        // points run from -0.20 to 1.20 m. The surplus matters for a turned laser, whose points
        // lab_point shifts along z; in_window trims what lies outside. d counts from the focus,
        // hence L_F is added back.
        const double d = (i - 21) * (zb - za) / 99.0 + (za - L.L_F(j));
        const auto [h, v] = plane_point(sign * beam_size(j, L.L_F(j) + d), L.L_F(j) + d);
        if (!in_window(s, h, v)) continue;
        e.h.push_back(h);
        e.v.push_back(v);
      }
      if (!e.h.empty()) out.push_back(std::move(e));
    }
    // The focus marker across the waist.
    Polyline f;
    for (double sign : {1.0, -1.0}) {
      // The marker reaches twice the focus radius to either side and, unlike the envelopes, is not
      // tested against the window.
      const auto [h, v] = plane_point(sign * 2.0 * L.L_SIG0(j), L.L_F(j));
      f.h.push_back(h);
      f.v.push_back(v);
    }
    out.push_back(std::move(f));
  }
  return out;
}

// ---- Dipoles.

int dipole_map_picture(int subpage) {
  if (subpage >= 6) return 1;
  if (subpage == 2) return 3;
  if (subpage == 4) return 5;
  return subpage;
}

MapFrame dipole_map_frame() {
  MapFrame f;
  f.report_empty = false;
  f.outside_offset = 1.0f;
  f.unit = " T";
  return f;
}

MapTexts dipole_map_texts(bool vertical, int picture) {
  MapTexts t;
  t.title = "Dipole Field Map";
  t.hlabel = "\\fiz m";
  t.vlabel = vertical ? "\\fiy m" : "\\fix m";
  // Picture 1 is By for a horizontal dipole and Bx for a vertical one, and picture 3 the reverse.
  // dipole_field_map picks its component by the same rule, so the two must change together.
  if (picture == 5) t.wedge = "\\fiBz T";
  else if ((picture == 1) != vertical) t.wedge = "\\fiBy T";
  else t.wedge = "\\fiBx T";
  return t;
}

std::optional<MapWindow> dipole_map_start() {
  const elements::Dipole& d = elements::dipole;
  // Returning nothing here keeps the 1e30 starting values from being taken for a window. The union
  // covers dipoles of both orientations, although a map shows just one of them.
  if (d.n_dipole == 0) return std::nullopt;
  MapWindow w{1e30f, -1e30f, 1e30f, -1e30f};
  for (int i = 1; i <= d.n_dipole; ++i) {
    w.hmin = std::min(w.hmin, float(d.d_zmin(i))), w.hmax = std::max(w.hmax, float(d.d_zmax(i)));
    w.vmin = std::min(w.vmin, float(d.d_umin(i))), w.vmax = std::max(w.vmax, float(d.d_umax(i)));
  }
  return w;
}

// The test particle is a named local so that it lives until the sampling ends, even though no
// later line mentions it.
ColourMap dipole_field_map(bool vertical, int picture, const MapWindow& range) {
  // The strength of a dipole given by its radius: for a particle of electron mass and
  // 1 MeV kinetic energy.
  const TestParticle particle(2.7827, 2);
  const CellValue cell = [&](double h, double v) -> std::optional<float> {
    double b[3] = {0, 0, 0};
    int j = 0;
    if (vertical) elements::getd(0.001, v, h, b[0], b[1], b[2], j);
    else elements::getd(v, 0.001, h, b[0], b[1], b[2], j);
    // j is the dipole that getd reports for the point. A dipole of the other orientation leaves
    // the cell empty, in step with the filter in dipole_outlines.
    if (j == 0 || wakes::csr.d_vertical(j) != vertical) return std::nullopt;
    // Picture 1 the field that bends in the plane, 3 the other transverse one, 5 Bz.
    const int comp = picture == 5 ? 2 : ((picture == 1) != vertical ? 1 : 0);
    return tesla(b[comp]);
  };
  return sample_colour_map(dipole_map_frame(), range, cell);
}

std::vector<Polyline> dipole_outlines(bool vertical, bool magnets_only) {
  const elements::Dipole& d = elements::dipole;
  std::vector<Polyline> out;
  // The corners are stored so that walking 1, 2, 4, 3 goes round the edge; the final 1 closes the
  // figure. Plain counting order would draw crossing diagonals.
  static constexpr int order[5] = {1, 2, 4, 3, 1};
  for (int i = 1; i <= d.n_dipole; ++i) {
    if (wakes::csr.d_vertical(i) != vertical) continue;
    Polyline m;
    for (int k : order) m.h.push_back(float(d.D_Z(k, i))), m.v.push_back(float(d.D_X(k, i)));
    out.push_back(std::move(m));
    if (magnets_only) continue;
    for (int side = 0; side < 2; ++side) {
      Polyline f;
      // Side 0 reads points 1 to 4 and side 1 points 5 to 8, in the same walking order as the
      // magnet: corner 3 of side 1 is point 7.
      for (int k : order) f.h.push_back(float(d.d_pz(k + 4 * side, i))), f.v.push_back(float(d.d_pu(k + 4 * side, i)));
      out.push_back(std::move(f));
    }
  }
  return out;
}

}  // namespace kvora::fieldview
