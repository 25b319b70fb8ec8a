/*
 * Works out what a colour map of the cavity field shows: the plot window, the instant and the
 * value of each cell. The start functions gather the extents of the field maps, shifted and turned
 * with their cavities, into a window; cavity_field_map then samples the field over a window, using
 * cavity_map_time to choose the instant. Cavity data come from the tracking program's global
 * tables, and some calls here change that global state.
 */
#include "viewers/field/cavity_maps.hpp"

#include <algorithm>
#include <cmath>

#include "tracking/cavities/cavity.hpp"
#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/core/particles.hpp"

namespace kvora::fieldview {

namespace {

using cavities::cavity;
using cavities::cavity3d;

constexpr float quarter_turn = 1.5707963f;  // rad, pi/2 in single precision
constexpr double c_ns = 0.299792458;        // m/ns

// Component files of a 3D map: Ex, Ey, Ez, Bx, By, Bz.
enum MapFile { fEx = 0, fEy, fEz, fBx, fBy, fBz };

// The component file whose grid gives the extent of a map showing `component`.
int extent_file(bool magnetic, int component) {
  // Components 4 and 5 combine an electric with a magnetic part and borrow the grid of the
  // electric one, Ex or Ey. The clamp keeps the index inside the table.
  static constexpr int e[5] = {fEz, fEx, fEy, fEx, fEy};
  static constexpr int b[3] = {fBz, fBx, fBy};
  return magnetic ? b[std::clamp(component, 1, 3) - 1] : e[std::clamp(component, 1, 5) - 1];
}

struct Extent {
  double lo = 0.0, hi = 0.0;
};

// Transverse extent (axis 1 x, 2 y) of the 3D map or a0 map of cavity i; nothing for a
// cavity without a map.
std::optional<Extent> map_extent(int i, int file, int axis) {
  const cavities::Cavity3d& d = cavity3d;
  const cavities::Cavity& c = cavity;
  if (c.c_a0_map(i)) {
    const cavities::PlasmaCavity& p = cavities::plasmacavity;
    const int m = c.c_plasma_map(i);
    // The upper edge is the origin plus the count times the step: from -0.01 with 20 steps of
    // 0.001 it is 0.01.
    if (axis == 1) return Extent{p.pxmin(m), p.pxmin(m) + p.p_nx(m) * p.pdx(m)};
    return Extent{p.pymin(m), p.pymin(m) + p.p_ny(m) * p.pdy(m)};
  }
  const int m = c.c_map3d(i);
  if (m == 0) return std::nullopt;
  if (c.c_e3d(i)) {
    const int nx = d.eq3dnx(m), ny = d.eq3dny(m);
    if (axis == 1) return Extent{d.eq3dxyz(1, m), d.eq3dxyz(nx, m)};
    // One column holds the x coordinates followed by the y coordinates: with nx = 3 and ny = 2, y
    // runs from row 4 to row 5.
    return Extent{d.eq3dxyz(nx + 1, m), d.eq3dxyz(nx + ny, m)};
  }
  using Counts = core::DArray<int> cavities::Cavity3d::*;
  using Axes = core::DArray2<double> cavities::Cavity3d::*;
  // These three tables are indexed by MapFile, so their order must follow that enum.
  static constexpr Counts nxs[6] = {&cavities::Cavity3d::maf3exnx, &cavities::Cavity3d::maf3eynx,
                                    &cavities::Cavity3d::maf3eznx, &cavities::Cavity3d::maf3bxnx,
                                    &cavities::Cavity3d::maf3bynx, &cavities::Cavity3d::maf3bznx};
  static constexpr Counts nys[6] = {&cavities::Cavity3d::maf3exny, &cavities::Cavity3d::maf3eyny,
                                    &cavities::Cavity3d::maf3ezny, &cavities::Cavity3d::maf3bxny,
                                    &cavities::Cavity3d::maf3byny, &cavities::Cavity3d::maf3bzny};
  static constexpr Axes axes[6] = {&cavities::Cavity3d::maf3xyzex, &cavities::Cavity3d::maf3xyzey,
                                   &cavities::Cavity3d::maf3xyzez, &cavities::Cavity3d::maf3xyzbx,
                                   &cavities::Cavity3d::maf3xyzby, &cavities::Cavity3d::maf3xyzbz};
  // A component the map does not hold (a static map has no magnetic files) lends the
  // grid of Ez, or of Bz.
  for (int f : {file, int(fEz), int(fBz)}) {
    const int nx = (d.*nxs[f])(m), ny = (d.*nys[f])(m);
    if (nx <= 0 || ny <= 0) continue;
    const core::DArray2<double>& a = d.*axes[f];
    if (axis == 1) return Extent{a(1, m), a(nx, m)};
    return Extent{a(nx + 1, m), a(nx + ny, m)};
  }
  return std::nullopt;
}

void widen(MapWindow& w, double h, double v) {
  w.hmin = std::min(w.hmin, static_cast<float>(h));
  w.hmax = std::max(w.hmax, static_cast<float>(h));
  w.vmin = std::min(w.vmin, static_cast<float>(v));
  w.vmax = std::max(w.vmax, static_cast<float>(v));
}

// The four corners (h, v) of a box turned by theta about (hc, vc), in single precision,
// into the ranges `w`.
void add_turned_box(MapWindow& w, double h1, double h2, double v1, double v2, double theta, double hc, double vc) {
  // Without a turn two opposite corners already give the full range.
  if (theta == 0.0) {
    widen(w, h1, v1);
    widen(w, h2, v2);
    return;
  }
  const float cs = std::cos(static_cast<float>(theta)), sn = std::sin(static_cast<float>(theta));
  for (double h : {h1, h2})
    for (double v : {v1, v2}) {
      // A positive angle turns +h towards -v: at a quarter turn the corner (hc + 1, vc) lands on
      // (hc, vc - 1).
      const float dh = static_cast<float>(h - hc), dv = static_cast<float>(v - vc);
      widen(w, hc + dh * cs + dv * sn, vc - dh * sn + dv * cs);
    }
}

}  // namespace

int cavity_map_components(CavityMapKind k) { return (k.plane == MapPlane::xz && !k.magnetic) ? 5 : 3; }

MapFrame cavity_map_frame(CavityMapKind k) {
  MapFrame f;
  f.unit = k.magnetic ? " T" : " MV/m";
  return f;
}

MapTexts cavity_map_texts(CavityMapKind k, int component) {
  static const char* const e[5] = {"\\fiEz MV/m", "\\fiEx MV/m", "\\fiEy MV/m", "\\fiEx-c*By MV/m", "\\fiEy+c*Bx MV/m"};
  static const char* const b[3] = {"\\fiBz T", "\\fiBx T", "\\fiBy T"};
  // The component counts from 1 and is not clamped here; it must not exceed
  // cavity_map_components(k).
  return plane_texts("Cavity", k.plane, k.magnetic ? b[component - 1] : e[component - 1]);
}

MapTexts plane_texts(const std::string& element, MapPlane plane, const std::string& wedge) {
  static const char* const names[3] = {"x-z", "y-z", "x-y"};
  static const char* const h[3] = {"\\fiz m", "\\fiz m", "\\fix m"};
  static const char* const v[3] = {"\\fix m", "\\fiy m", "\\fiy m"};
  const int k = static_cast<int>(plane);
  return {element + " Field Map " + names[k], wedge, h[k], v[k]};
}

float cavity_component(CavityMapKind k, int component, const CavityField& f) {
  if (k.magnetic) {
    const double v[3] = {f.bz, f.bx, f.by};
    // The magnetic parts arrive multiplied by the speed of light, hence the division to get tesla.
    // The value is rounded to single precision before it as well as after.
    return static_cast<float>(static_cast<double>(static_cast<float>(v[component - 1])) / c_si);
  }
  switch (component) {
    case 2: return mv_per_m(f.ex);
    case 3: return mv_per_m(f.ey);
    // No factor c is needed, as f.by already carries it.
    case 4: return mv_per_m(f.ex - f.by);
    case 5: return mv_per_m(f.ey + f.bx);
    default: return mv_per_m(f.ez);
  }
}

double cavity_map_time(int j, bool magnetic, double zl) {
  cavities::Cavity& c = cavity;
  if (c.c_plasma(j)) {
    // This writes the tracking program's global time, a side effect on every call for a plasma
    // cavity. The instant returned is the light travel time to zl, about 1 ns for 0.3 m.
    core::vector.t = 0.0;
    return zl / c_ns;
  }
  const bool tm = !c.c_te(j) && !c.c_dx(j) && !c.c_dy(j);
  double t = 0.0;
  // The quarter period applies to the electric map of a TM cavity and the magnetic map of the
  // others; the opposite pairings stay at zero, as does a static cavity, whose zero omega must not
  // be divided by.
  if (c.c_omega(j) != 0.0 && tm != magnetic) t = static_cast<double>(quarter_turn) / c.c_omega(j);
  // In a travelling wave the instant moves along with light from the start of the cavity.
  if (c.c_tw(j)) t += (zl - cavities::cavity_zfirst(j)) / c_ns;
  return t;
}

MapWindow cavity_plane_start(CavityMapKind k, int component, const ZRange& z) {
  const cavities::Cavity& c = cavity;
  const bool xz = k.plane == MapPlane::xz;
  // The transverse range starts inverted so that the first box sets it; without cavities it stays
  // inverted. The z range can only grow.
  MapWindow w{z.zmin, z.zmax, 1e13f, -1e13f};
  const int file = extent_file(k.magnetic, component);
  for (int i = 1; i <= c.n_cavity; ++i) {
    const double z1 = cavities::cavity_zfirst(i), z2 = cavities::cavity_zlast(i);
    // A cavity without a map contributes its field region on its axis.
    const Extent e = map_extent(i, file, xz ? 1 : 2).value_or(Extent{});
    const double off = xz ? c.C_XOFF(i) : c.C_YOFF(i);
    const double theta = c.c_rotated(i) ? (xz ? c.C_XROT(i) : c.C_YROT(i)) : 0.0;
    // The offset moves both the box and its pivot, so the cavity turns about its own midpoint.
    add_turned_box(w, z1, z2, e.lo + off, e.hi + off, theta, 0.5 * (z1 + z2), off);
  }
  return w;
}

std::optional<PlaneStart> cavity_xy_start(bool magnetic, int component, double z) {
  const cavities::Cavity& c = cavity;
  // This call serves only to find the cavity at z on the axis; its field values are not used.
  const CavityField axis = cavity_field(0.0, 0.0, z, 0.0);
  const int j = axis.index;
  if (j == 0) return std::nullopt;
  PlaneStart s;
  s.time = cavity_map_time(j, magnetic, cavities::cavity_frame_point(j, 0.0, 0.0, z).z);
  const int file = extent_file(magnetic, component);
  // A cavity without a map gets 1 cm to each side here, since a window across x and y needs a
  // width.
  const Extent ex = map_extent(j, file, 1).value_or(Extent{-0.01, 0.01});
  const Extent ey = map_extent(j, file, 2).value_or(Extent{-0.01, 0.01});
  MapWindow w{1e13f, -1e13f, 1e13f, -1e13f};
  add_turned_box(w, ex.lo, ex.hi, ey.lo, ey.hi, c.c_rotated(j) ? c.C_ZROT(j) : 0.0, 0.0, 0.0);
  // The box is turned about the cavity axis first and shifted afterwards; the other order would
  // swing the offset round too.
  w.hmin += static_cast<float>(c.C_XOFF(j)), w.hmax += static_cast<float>(c.C_XOFF(j));
  w.vmin += static_cast<float>(c.C_YOFF(j)), w.vmax += static_cast<float>(c.C_YOFF(j));
  s.range = w;
  return s;
}

ColourMap cavity_field_map(CavityMapKind k, int component, const MapWindow& range, double plane_z, double time) {
  const cavities::Cavity& c = cavity;
  // The instants of cavity_map_time contain no phase term, so the phases are zeroed before the
  // first cell is sampled.
  zero_cavity_phases();
  const auto live = [&](int i) { return c.c_amp(i) != 0.0; };
  CellValue cell;
  // Across the beam one instant, passed in by the caller, serves all cells.
  if (k.plane == MapPlane::xy) {
    cell = [&](double h, double v) -> std::optional<float> {
      const CavityField f = cavity_field(h, v, plane_z, time);
      if (f.index == 0 || f.stopped) return std::nullopt;
      return cavity_component(k, component, f);
    };
  } else {
    const bool xz = k.plane == MapPlane::xz;
    // xz is captured by value because it goes out of scope before sample_colour_map calls the
    // function.
    cell = [&, xz](double h, double v) -> std::optional<float> {
      const double x = xz ? v : 0.0, y = xz ? 0.0 : v;
      const int j = holding_cavity(x, y, h, live);
      if (j == 0) return std::nullopt;
      // Each cell takes the instant of the cavity holding it, so cavities of different frequency
      // in one plot are each shown at their own time; the time argument is not used in these
      // planes.
      const double t = cavity_map_time(j, k.magnetic, cavities::cavity_frame_point(j, x, y, h).z);
      const CavityField f = cavity_field(x, y, h, t);
      if (f.index == 0 || f.stopped) return std::nullopt;
      return cavity_component(k, component, f);
    };
  }
  return sample_colour_map(cavity_map_frame(k), range, cell);
}

}  // namespace kvora::fieldview
