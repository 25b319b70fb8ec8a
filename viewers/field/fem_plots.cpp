/*
 * Turns one finite-element cavity map into drawable data: mesh outlines, a sampled field map with
 * its contour levels, and the fields along the metal wall. The mesh is read from the shared
 * fem_cavity and femcavity, numbered from 1, so map jf must be loaded before a call. Field values
 * come from point probes that also tell whether a triangle holds the point: the colour map leaves
 * outside points without a value, and the wall trace finds the metal where that answer flips. A
 * surface page takes two steps, fem_wall_trace first and then fem_surface_page on its result.
 */
#include "viewers/field/fem_plots.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "tracking/cavities/cavity.hpp"
#include "tracking/cavities/fem_field.hpp"
#include "tracking/cavities/fem_files.hpp"
#include "tracking/core/textio.hpp"
#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/curves.hpp"

namespace kvora::fieldview {

namespace {

using cavities::fem_cavity;
using cavities::femcavity;

std::string left_trimmed(const std::string& s) {
  const std::size_t p = s.find_first_not_of(' ');
  return p == std::string::npos ? std::string() : s.substr(p);
}

// One probe of the mesh: its fields and whether a triangle holds the point.
struct Probe {
  double er = 0, ez = 0, bphi = 0;
  bool inside = false;
};
// A negative radius is read as the axis, so a search that steps below r = 0 still gets an answer.
// The arguments are r, then z, the reverse of the colour map's cell order.
Probe probe(double r, double z, int jf) {
  Probe p;
  cavities::fem_field_rz(std::max(r, 0.0), z, p.er, p.ez, p.bphi, jf, p.inside);
  return p;
}

bool on_metal_list(int t, int jf) {
  for (int k = 1; k <= femcavity.nmetal(jf); ++k)
    if (femcavity.imetal(k, jf) == t) return true;
  return false;
}

}  // namespace

MapWindow fem_extent(int jf) {
  return {static_cast<float>(fem_cavity.fem_zmin(jf)), static_cast<float>(fem_cavity.fem_zmax(jf)), 0.0f,
          static_cast<float>(fem_cavity.fem_rmax(jf))};
}

// The fixed text takes 13 characters and leaves 7 for the name: "resonator" gives "FEM Grid No.
// resonat".
std::string fem_grid_title(const std::string& name) { return ("FEM Grid No. " + left_trimmed(name)).substr(0, 20); }

// Each coordinate is a cubic in t with its coefficients in ascending order, evaluated from the
// innermost bracket outwards.
Polyline fem_curved_side(int c, int jf, const std::vector<double>& ts) {
  double zc[4], rc[4];
  cavities::curved_side(c, jf, zc, rc);
  Polyline p;
  for (double t : ts) {
    p.h.push_back(static_cast<float>(zc[0] + t * (zc[1] + t * (zc[2] + t * zc[3]))));
    p.v.push_back(static_cast<float>(rc[0] + t * (rc[1] + t * (rc[2] + t * rc[3]))));
  }
  return p;
}

std::vector<Polyline> fem_mesh_lines(int jf, bool metal, MapWindow& window) {
  const cavities::Femcavity& f = femcavity;
  const double zmin = fem_cavity.fem_zmin(jf), zmax = fem_cavity.fem_zmax(jf), rmax = fem_cavity.fem_rmax(jf);
  // A mesh from z = 0 to 0.2 m gets 0.02 m at both ends, so the window runs from -0.02 to 0.22 m.
  const double dz = std::fabs(0.1 * (zmax - zmin));
  window = {static_cast<float>(zmin - dz), static_cast<float>(zmax + dz), 0.0f,
            static_cast<float>(rmax + std::fabs(0.1 * rmax))};
  check(window.hmax, window.hmin);
  check(window.vmax, window.vmin);
  std::vector<Polyline> out;
  for (int i = 1; i <= f.ntriangle(jf); ++i) {
    Polyline p;
    if (!metal) {
      // Vertex 1 comes again at the end to close the outline.
      for (int v : {1, 2, 3, 1})
        p.h.push_back(float(f.fit_t_zpos(i, v, jf))), p.v.push_back(float(f.fit_t_rpos(i, v, jf)));
      out.push_back(std::move(p));
      continue;
    }
    for (int k = 1; k <= f.nmetal(jf); ++k) {
      if (f.imetal(k, jf) != i) continue;
      out.push_back({{float(f.fit_t_zpos(i, 1, jf)), float(f.fit_t_zpos(i, 3, jf))},
                     {float(f.fit_t_rpos(i, 1, jf)), float(f.fit_t_rpos(i, 3, jf))}});
    }
  }
  // Both end parameters are in the list, so the curve reaches vertices 1 and 3. Curved sides are
  // added whether or not `metal` is set.
  const std::vector<double> ts = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 1.0};
  for (int c = 1; c <= f.ncurvelin(jf); ++c) out.push_back(fem_curved_side(c, jf, ts));
  return out;
}

MapFrame fem_map_frame() {
  MapFrame f;
  f.outside_offset = 1000.0f;
  f.unit = " MV/m";
  f.margin = 0.03f;
  f.keep_vmin = true;
  // The mesh map reports nothing: a window the mesh does not reach shows the background.
  f.report_empty = false;
  f.report_constant = false;
  return f;
}

MapTexts fem_map_texts(const std::string& name, int subpage) {
  static const char* const w[4] = {"\\fiEz MV/m", "\\fiEr MV/m", "\\fic*B\\d\\gf\\u MV/m", "\\fi|E| MV/m"};
  return {"FEM Field No. " + left_trimmed(name), w[(subpage - 1) % 4], "\\fiz m", "\\fir m"};
}

ColourMap fem_field_map(int jf, int subpage, const MapWindow& range) {
  // Sub-pages 5 to 8 fold onto the same four quantities: 6 gives index 1, Er. A sub-page below 1
  // would index before the array.
  const int q = (subpage - 1) % 4;
  const CellValue cell = [&](double z, double r) -> std::optional<float> {
    const Probe p = probe(r, z, jf);
    if (!p.inside) return std::nullopt;
    const double v[4] = {p.ez, p.er, p.bphi, std::sqrt(p.er * p.er + p.ez * p.ez)};
    return mv_per_m(v[q]);
  };
  return sample_colour_map(fem_map_frame(), range, cell);
}

std::vector<float> fem_contour_levels(const ColourMap& m) {
  std::vector<float> c(10);
  // In double precision, held to the single-precision range.
  const double first = m.cmin + std::abs(0.1 * m.cmin);
  const double step = ((m.cmax - std::abs(0.1 * m.cmax)) - first) / 9.0;
  for (std::size_t k = 0; k < c.size(); ++k) c[k] = toolkit::within_single(first + static_cast<double>(k) * step);
  return c;
}

WallTrace fem_wall_trace(int jf) {
  constexpr double coarse = 2e-3, medium = 2e-4, fine = 2e-5;  // m, radial search steps
  constexpr double z_step = 2e-4;                              // m, along the axis
  constexpr double face_step = 1e-5, face_reach = 4e-4;        // m, search of a radial face
  constexpr std::size_t max_points = 9999;
  const double zmin = fem_cavity.fem_zmin(jf), zmax = fem_cavity.fem_zmax(jf);
  const double r_top = fem_cavity.fem_rmax(jf) + coarse;  // beyond it nothing is inside
  WallTrace w;
  // store takes the fields from here, so the probe that belongs to a point must come before it is
  // stored.
  Probe last;

  const auto store = [&](double z, double r) {
    const float fz = static_cast<float>(z), fr = static_cast<float>(r);
    float s = 0.0f;
    if (!w.z.empty()) {
      // The previous point is still at the back of the lists here, so the length has to be summed
      // before the new point is appended.
      const float dz = fz - w.z.back(), dr = fr - w.r.back();
      s = w.s.back() + std::sqrt(dz * dz + dr * dr);
    }
    w.z.push_back(fz);
    w.r.push_back(fr);
    w.s.push_back(s);
    w.ez.push_back(mv_per_m(last.ez));
    w.er.push_back(mv_per_m(last.er));
    w.bphi.push_back(mv_per_m(last.bphi));
    w.e_abs.push_back(mv_per_m(std::sqrt(last.ez * last.ez + last.er * last.er)));
  };

  // The first z where the axis lies in the mesh.
  double zz = zmin;
  int t = cavities::ifind_triang(0.0, zz, jf);
  while (t == 0 && zz <= zmax) {
    zz += z_step;
    t = cavities::ifind_triang(0.0, zz, jf);
  }
  if (t == 0) {
    std::cout << "     The axis meets the mesh nowhere: no wall to trace\n";
    return w;
  }
  // A wall across the axis (a cathode plane) starts the trace on the axis.
  if (t > 0 && on_metal_list(t, jf)) {
    last = probe(0.0, zz, jf);
    store(zz, 0.0);
  }

  // The radius carries over from one z to the next, so each search starts near the wall found
  // last.
  double rr = 0.0;
  while (zz <= zmax && w.z.size() < max_points) {
    last = probe(rr, zz, jf);
    if (last.inside) {
      // From inside: up by 2 mm until outside, down by 0.2 mm until inside, up by 0.02 mm until
      // outside, then one fine step back. With the wall at 30.51 mm and a start at 30 mm the stops
      // are 32, 30.4, 30.52 and 30.50 mm.
      do rr += coarse, last = probe(rr, zz, jf);
      while (last.inside && rr < r_top);
      do rr -= medium, last = probe(rr, zz, jf);
      while (!last.inside && rr > 0.0);
      do rr += fine, last = probe(rr, zz, jf);
      while (last.inside && rr < r_top);
      if (rr != 0.0) rr -= fine, last = probe(rr, zz, jf);
    } else {
      // From outside the order is reversed: down to a point inside, up past the wall, then finely
      // down to it. With the wall at 25.13 mm and a start at 30 mm the stops are 24, 25.2 and
      // 25.12 mm.
      rr -= coarse;
      last = probe(rr, zz, jf);
      while (!last.inside && rr - coarse > 0.0) rr -= coarse, last = probe(rr, zz, jf);
      do rr += medium, last = probe(rr, zz, jf);
      while (last.inside && rr < r_top);
      do rr -= fine, last = probe(rr, zz, jf);
      while (!last.inside && rr - fine > 0.0);
    }
    if (rr < 0.0) rr = 0.0;
    // The face search below overwrites `last`, so the probe at the wall is kept and put back
    // before the point at this z is stored.
    const Probe wall = last;

    // A radial face since the last point: points every 0.2 mm up or down it, where the
    // face lies within 0.4 mm behind this z or just ahead of it.
    while (!w.z.empty() && w.z.size() < max_points && std::fabs(rr - w.r.back()) > medium) {
      // Steps from the last stored radius towards the new one until they differ by no more than
      // 0.2 mm: from 30 to 30.7 mm it adds 30.2, 30.4 and 30.6 mm.
      const double r2 = w.r.back() + (rr > w.r.back() + medium ? medium : -medium);
      double z2 = zz;
      last = probe(r2, z2, jf);
      while (!last.inside) {
        // Searches back in steps of 0.01 mm first, for two z steps at most, then forward from just
        // ahead of zz. The stored z may therefore step back; the wall length s still grows.
        z2 -= face_step;
        if (z2 < zz - face_reach) {
          z2 = zz + fine;
          last = probe(r2, z2, jf);
          while (!last.inside && z2 < zmax) z2 += face_step, last = probe(r2, z2, jf);
          break;
        }
        last = probe(r2, z2, jf);
      }
      store(z2, r2);
    }
    last = wall;
    // The face points may have filled the lists up to the limit, so the size is tested again.
    if (w.z.size() < max_points) store(zz, rr);
    zz += z_step;
  }
  return w;
}

ProfilePage fem_surface_page(const WallTrace& w, int& subpage, const std::string& name) {
  // The reset goes back to the caller through the reference, so the next page step counts on from
  // 1.
  if (subpage > 4) subpage = 1;
  const int page = subpage;
  ProfilePage p;
  p.xlabel = "\\fis m";
  p.outline = false;
  p.fit_menu = false;
  p.env_axis = 0;
  static const char* const titles[4] = {"Longitudinal electric surface field of cavity:  ",
                                        "Radial electric surface field of cavity:  ",
                                        "Azimuthal magnetic surface field of cavity:  ",
                                        "Abs electric surface field of cavity:  "};
  static const char* const labels[4] = {"\\fiEz MV/m", "\\fiEr MV/m", "\\fic*B\\d\\gf\\u MV/m", "\\fiE MV/m"};
  // The longest of the titles takes 48 of the 60 characters, which leaves 12 for the name.
  p.title = (titles[page - 1] + left_trimmed(name)).substr(0, 60);
  p.ylabel = labels[page - 1];
  // An empty trace has no extremes to take. The page goes back with its texts but no x values,
  // which the caller tests before drawing.
  if (w.z.empty()) return p;
  const std::vector<float>* curves[4] = {&w.ez, &w.er, &w.bphi, &w.e_abs};
  const std::vector<float>& y = *curves[page - 1];
  float hi = *std::max_element(y.begin(), y.end()), lo = *std::min_element(y.begin(), y.end());
  // The margins in double precision, held to the single-precision range.
  if (page <= 3) {
    // The lower margin is taken from the range already raised at the top: -10 to 20 becomes -13.3
    // to 23.
    const double top = hi + std::abs(0.1 * (static_cast<double>(hi) - lo));
    hi = toolkit::within_single(top);
    lo = toolkit::within_single(lo - std::abs(0.1 * (top - lo)));
    check(hi, lo);
  } else {
    // A magnitude is never negative, so this axis starts at 0; a field that is zero everywhere
    // still gets a range of 0.1.
    hi = toolkit::plus_part(hi, 0.1f);
    lo = 0.0f;
    if (hi == 0.0f) hi = 0.1f;
  }
  p.x = w.s;
  p.y = {y};
  p.xmin = w.s.front(), p.xmax = w.s.back();
  check(p.xmax, p.xmin);
  p.ymin = lo, p.ymax = hi;
  return p;
}

}  // namespace kvora::fieldview
