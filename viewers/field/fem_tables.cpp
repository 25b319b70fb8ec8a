/*
 * Makes tables and a text report from one loaded finite-element map: the axis field, the wall
 * radius and the mode information. The wall radius comes either from the metal edges and curved
 * sides stored in the mesh, sorted and thinned, or from probes that search for the edge of the
 * mesh at each z. The tables are plain lists of points that write_table turns into text and hands
 * over in one piece. A step must pass table_step_problem first, because the loops along z rely on
 * it to end.
 */
#include "viewers/field/fem_tables.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "tracking/cavities/cavity.hpp"
#include "tracking/cavities/fem_field.hpp"
#include "tracking/cavities/fem_files.hpp"
#include "tracking/core/textio.hpp"
#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/written_files.hpp"

namespace kvora::fieldview {

namespace {

using cavities::fem_cavity;
using cavities::femcavity;

// Kept as a double so that the ratio of length to step is compared directly and no huge value is
// converted to an integer.
constexpr double max_table_lines = 1e6;

// A negative radius counts as the axis; the downward searches below rely on this when a step takes
// them past r = 0.
bool inside(double r, double z, int jf) {
  double er, ez, bphi;
  bool in = false;
  cavities::fem_field_rz(std::max(r, 0.0), z, er, ez, bphi, jf, in);
  return in;
}

}  // namespace

std::optional<std::string> table_step_problem(double step, double length) {
  // Written as a negated comparison so that a step that is not a number is refused too; infinity
  // passes it and is caught by the second test.
  if (!(step > 0.0) || !std::isfinite(step)) return "the step must be a positive length";
  // Over 0.5 m a step of 1e-6 m gives 500000 lines and passes, while 1e-7 m gives 5 million and is
  // refused.
  if (std::fabs(length) / step > max_table_lines) return "the step gives more than a million lines";
  return std::nullopt;
}

std::vector<TablePoint> fem_axis_table(int jf, double step) {
  std::vector<TablePoint> t;
  // The position is a running sum, so rounding decides whether a last point falls on fem_zmax
  // itself.
  for (double zz = fem_cavity.fem_zmin(jf); zz <= fem_cavity.fem_zmax(jf); zz += step) {
    double er, ez, bphi;
    bool in = false;
    cavities::fem_field_rz(0.0, zz, er, ez, bphi, jf, in);
    t.push_back({zz, ez * 1e-6});
  }
  return t;
}

// Collects the wall points in mesh order, sorts them by z, then reduces them to a profile in one
// pass. A map without metal edges or curved sides gives an empty table.
std::vector<TablePoint> fem_aperture_from_mesh(int jf) {
  const cavities::Femcavity& f = femcavity;
  std::vector<TablePoint> wall;
  for (int i = 1; i <= f.ntriangle(jf); ++i)
    for (int k = 1; k <= f.nmetal(jf); ++k) {
      if (f.imetal(k, jf) != i) continue;
      wall.push_back({f.fit_t_zpos(i, 1, jf), f.fit_t_rpos(i, 1, jf)});
      wall.push_back({f.fit_t_zpos(i, 3, jf), f.fit_t_rpos(i, 3, jf)});
    }
  for (int c = 1; c <= f.ncurvelin(jf); ++c) {
    double zc[4], rc[4];
    cavities::curved_side(c, jf, zc, rc);
    for (int s = 0; s < 10; ++s) {
      // t runs from 0 to 0.9, so the end at vertex 3 is not among the points added here.
      const double t = 0.1 * s;
      wall.push_back({zc[0] + t * (zc[1] + t * (zc[2] + t * zc[3])), rc[0] + t * (rc[1] + t * (rc[2] + t * rc[3]))});
    }
  }
  // Ascending z, by the toolkit's index sort of the single-precision z.
  std::vector<float> zs(wall.size());
  std::vector<int> order(wall.size());
  // The sort works with indices from 1; they are shifted to start at 0 after it, before they are
  // used on `wall`.
  for (std::size_t k = 0; k < wall.size(); ++k) zs[k] = static_cast<float>(wall[k].z), order[k] = int(k) + 1;
  toolkit::index4(int(wall.size()), zs, order);
  for (int& k : order) --k;

  const double zmax = fem_cavity.fem_zmax(jf);
  std::vector<TablePoint> prof;
  const std::size_t m = order.size();
  std::size_t p = 0;
  while (p < m) {
    // Groups are formed by exact equality of the double-precision z, although the sort saw the
    // single-precision values.
    const double z = wall[order[p]].z;
    double rmin = wall[order[p]].v, rmax = rmin;
    // Points at one z form a group (the last point of the list stays on its own).
    while (p + 2 < m && wall[order[p + 1]].z == z) {
      ++p;
      rmin = std::min(rmin, wall[order[p]].v);
      rmax = std::max(rmax, wall[order[p]].v);
    }
    // The smaller radius goes in first and the branches below decide whether it stays. A face is
    // tested before a run, so the point where a run ends at a face is kept: radius 0.03 at z = 0.1
    // and 0.2, then a face from 0.03 to 0.05 at 0.3, gives (0.1, 0.03), (0.3, 0.03) and (0.3,
    // 0.05).
    prof.push_back({z, rmin});
    ++p;
    // The last point of the list is never drawn into a group, so at zmax it can follow another
    // point at the same z. The two become one with the larger radius: 0.01 and then 0.03 leave
    // just 0.03.
    if (z == zmax && prof.size() >= 2 && prof[prof.size() - 2].z == zmax) {
      prof[prof.size() - 2].v = std::max(prof[prof.size() - 2].v, rmin);
      prof.pop_back();
    } else if (rmax != rmin) {
      prof.push_back({z, rmax});  // a radial face: both ends at this z
    } else if (prof.size() >= 2 && prof[prof.size() - 2].v == rmin) {
      prof.pop_back();  // a run of equal radii keeps its first point
    }
  }
  return prof;
}

// Searches for the wall at each z in steps of 10, 1 and 0.1 times `res`, starting from the radius
// found at the previous z.
std::vector<TablePoint> fem_aperture_by_probes(int jf, double res) {
  std::vector<TablePoint> prof;
  double rr = 0.0;
  // One coarse step above the mesh, which bounds the upward searches.
  const double r_top = fem_cavity.fem_rmax(jf) + 10.0 * res;
  for (double zz = fem_cavity.fem_zmin(jf); zz <= fem_cavity.fem_zmax(jf); zz += res) {
    if (inside(rr, zz, jf)) {
      // With `res` = 1 mm, the wall at 23.45 mm and a start on the axis, the stops are 30 mm
      // outside, 23 mm inside and 23.5 mm outside; one fine step back gives 23.4 mm.
      do rr += 10.0 * res;
      while (inside(rr, zz, jf) && rr < r_top);
      do rr -= res;
      while (!inside(rr, zz, jf) && rr > 0.0);
      do rr += 0.1 * res;
      while (inside(rr, zz, jf) && rr < r_top);
      if (rr != 0.0) rr -= 0.1 * res;
    } else {
      // Down to the wall, but never below the axis: where the axis itself lies outside
      // the mesh the radius is 0.
      do rr -= 10.0 * res;
      while (!inside(rr, zz, jf) && rr > 0.0);
      if (rr <= 0.0 && !inside(0.0, zz, jf)) {
        rr = 0.0;
      } else {
        // rr may be negative here and still count as inside, so the climb simply passes the axis.
        // With `res` = 1 mm, the wall at 2.35 mm and a start at 4 mm, it goes from -6 up to 3 mm
        // and then down to 2.3 mm.
        do rr += res;
        while (inside(rr, zz, jf) && rr < r_top);
        do rr -= 0.1 * res;
        while (!inside(rr, zz, jf) && rr > 0.0);
      }
    }
    rr = std::max(rr, 0.0);
    prof.push_back({zz, rr});
  }
  return prof;
}

std::string fem_file_info(const std::string& name, int jf) {
  const cavities::Femcavity& f = femcavity;
  std::ostringstream os;
  os << core::fline("(5X,'FEM file: ',A20,/)", core::to_width(name, 20)) << '\n'
     << core::fline("(5X,'Cavity extends from            z = ',1P,G12.4,' m')", fem_cavity.fem_zmin(jf)) << '\n'
     << core::fline("(5X,'         to                    z = ',1P,G12.4,' m')", fem_cavity.fem_zmax(jf)) << '\n'
     << core::fline("(5X,'maximum Radius is              r = ',1P,G12.4,' m',/)", fem_cavity.fem_rmax(jf)) << '\n'
     << core::fline("(5X,'Grid parameters')") << '\n'
     << core::fline("(5X,' total number of triangles         ',I6)", f.ntriangle(jf)) << '\n'
     << core::fline("(5X,' number of curved triangles        ',I6)", f.ncurvelin(jf)) << '\n'
     << core::fline("(5X,' triangles with metal boundary     ',I6,/)", f.nmetal(jf)) << '\n';
  // The stored energy the mode table refers to: 4 pi^2 1e-7 J with pi^2 in single precision.
  const double stored_energy = 3.947842025756836e-06;
  const bool have_table = f.fem_info.allocated();
  // The table's size is asked for only once it is known to be allocated, and at most ten modes are
  // listed.
  for (int mode = 1; have_table && mode <= 10 && mode <= f.fem_info.hi2(); ++mode) {
    const auto v = [&](int k) { return f.fem_info(k, mode, jf); };
    const int number = static_cast<int>(v(1));
    // A mode number of 0 ends the list; later columns are not looked at.
    if (number == 0) break;
    os << '\n'
       << core::fline("(5X,'Mode Info:',/)") << '\n'
       << core::fline("(5X,'Mode number                        ',I6)", number) << '\n'
       << core::fline("(5X,'Stored energy                      ',1P,G13.5,' J')", stored_energy) << '\n'
       << core::fline("(5X,'Mode Frequency                 f = ',1P,G13.5,' GHz')", v(2)) << '\n'
       << core::fline("(5X,'Integral E dz                    = ',1P,G13.5,' V')", v(3)) << '\n'
       << core::fline("(5X,'Integral E sin(kz) dz            = ',1P,G13.5,' V')", v(4)) << '\n'
       << core::fline("(5X,'Integral E cos(kz) dz            = ',1P,G13.5,' V')", v(5)) << '\n'
       << core::fline("(5X,'R/Q                              = ',1P,G13.5,' Ohm')", v(6)) << '\n'
       << core::fline("(5X,'R/Q sin                          = ',1P,G13.5,' Ohm')", v(7)) << '\n'
       << core::fline("(5X,'R/Q cos                          = ',1P,G13.5,' Ohm')", v(8)) << '\n'
       << core::fline("(5X,'Emax (Abs E peak on metal wall)  = ',1P,G13.5,' V/m')", v(9)) << '\n'
       << core::fline("(7X,'at                           r = ',1P,G13.5,' m')", v(10)) << '\n'
       << core::fline("(7X,'                             z = ',1P,G13.5,' m')", v(11)) << '\n'
       << core::fline("(5X,'Bmax (Abs B peak on metal wall)  = ',1P,G13.5,' A/m')", v(12)) << '\n'
       << core::fline("(7X,'at                           r = ',1P,G13.5,' m')", v(13)) << '\n'
       << core::fline("(7X,'                             z = ',1P,G13.5,' m')", v(14)) << '\n';
  }
  return os.str();
}

// `scale` applies to the value alone, never to z. The whole text is built in memory first, and the
// writer's result is passed on unchanged.
std::string write_table(const std::string& path, const std::vector<TablePoint>& points, double scale) {
  std::ostringstream os;
  for (const TablePoint& p : points) core::write_list(os, p.z, p.v * scale);
  return toolkit::write_whole_file(path, os.str());
}

}  // namespace kvora::fieldview
