// Plasma a0 maps: size query, reading and scaling, value at a point.
#include "tracking/cavities/plasma_map.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "tracking/cavities/field_table.hpp"
#include "tracking/cavities/map_common.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::cavities {

namespace {

// Loads grids of laser intensity into the shared `plasmacavity` arrays, scales them and
// interpolates value and transverse slopes at a point. The map array must be allocated before
// `read_a0_map` fills the slot named by `c_plasma_map`; `get_plas_size` supplies the node counts
// from the three axis records alone. Each slot keeps its origin, spacing and last node index per
// axis, and `a0_value` relies on these without checking the grid again.
struct AxisRecord {
  int n = 0;          // node count
  double first = 0;   // m, first node
  double step = 0;    // m, spacing
};

void open_or_stop(MapText& f, const std::string& name) {
  if (!f.is_open()) stop_setup({std::string(indent10) + "File " + core::to_width(name, 80) + " not found"});
}

// Each call consumes the next record, so the calls must follow the file order x, y, z. After a
// failed read the later ones are skipped, and the status reported is that of the first failure.
AxisRecord read_axis(MapText& f, const std::string& name, const char* which) {
  AxisRecord r;
  if (!f.next_record()) stop_map_truncated(name, std::string("no ") + which + " record");
  core::ReadStatus st = f.read(r.n);
  if (st == core::ReadStatus::ok) st = f.read(r.first);
  if (st == core::ReadStatus::ok) st = f.read(r.step);
  if (st == core::ReadStatus::error) stop_map_read(name, f.what());
  if (st == core::ReadStatus::end_of_file) stop_map_truncated(name, std::string("no complete ") + which + " record");
  return r;
}

}  // namespace

// Origin and spacing are read too, so an incomplete axis record already stops here; the counts
// themselves are not checked until `read_a0_map`.
void get_plas_size(const std::string& file, int& nx, int& ny, int& nz) {
  MapText f(file);
  open_or_stop(f, file);
  nx = read_axis(f, file, "x").n;
  ny = read_axis(f, file, "y").n;
  nz = read_axis(f, file, "z").n;
}

double read_a0_map(int J) {
  Cavity& c = cavity;
  PlasmaCavity& p = plasmacavity;
  const std::string& name = c.FILE_A0(J);
  const int m = c.c_plasma_map(J);
  if (m < 1 || !p.a0_map.allocated() || m > p.a0_map.hi(4))
    stop_map_content(name, "Error: no room was made for the a0 map of cavity " + std::to_string(J));

  MapText f(name);
  open_or_stop(f, name);
  // Braced initialisers are evaluated from left to right, which keeps the three reads in file
  // order.
  const AxisRecord ax[3] = {read_axis(f, name, "x"), read_axis(f, name, "y"), read_axis(f, name, "z")};
  static const char* const axis_name[3] = {"x", "y", "z"};
  for (int k = 0; k < 3; ++k)
    if (ax[k].n < 2 || !(ax[k].step > 0.0))
      stop_map_content(name, std::string("Error: the a0 map needs at least 2 nodes and a positive spacing in ") +
                                 axis_name[k]);
  const int nx = ax[0].n, ny = ax[1].n, nz = ax[2].n;
  // Nodes count from 0, so the highest index, not the count, is compared with the upper bound.
  if (nx - 1 > p.a0_map.hi(1) || ny - 1 > p.a0_map.hi(2) || nz - 1 > p.a0_map.hi(3))
    stop_map_content(name, "Error: the a0 map of " + std::to_string(nx) + " x " + std::to_string(ny) + " x " +
                               std::to_string(nz) + " nodes is larger than the maps were sized for");
  // The last node index is stored, not the count: 5 nodes give 4. `a0_value` adds the 1 back for x
  // and y.
  p.p_nx(m) = nx - 1;
  p.p_ny(m) = ny - 1;
  p.p_nz(m) = nz - 1;
  p.pxmin(m) = ax[0].first;
  p.pymin(m) = ax[1].first;
  p.pzmin(m) = ax[2].first;
  p.pdx(m) = ax[0].step;
  p.pdy(m) = ax[1].step;
  p.pdz(m) = ax[2].step;

  // The central line, where the laser peaks.
  const int cx = static_cast<int>(0.5f * static_cast<float>(nx - 1));
  // Truncation picks the lower of two middle nodes: 5 nodes give index 2, 4 nodes give 1.
  const int cy = static_cast<int>(0.5f * static_cast<float>(ny - 1));
  // Starting at 0 means a central line without positive values leaves 0, which the scaling below
  // rejects.
  double a0max = 0.0;
  for (int iz = 0; iz < nz; ++iz) {
    for (int iy = 0; iy < ny; ++iy) {
      if (!f.next_record())
        stop_map_truncated(name, "no values for y node " + std::to_string(iy) + ", z node " + std::to_string(iz));
      for (int ix = 0; ix < nx; ++ix) {
        double v = 0.0;
        const core::ReadStatus st = f.read(v);
        if (st == core::ReadStatus::error) stop_map_read(name, f.what());
        if (st == core::ReadStatus::end_of_file)
          stop_map_truncated(name, "the values of y node " + std::to_string(iy) + ", z node " + std::to_string(iz) +
                                       " end after " + std::to_string(ix) + " of " + std::to_string(nx));
        p.a0_map(ix, iy, iz, m) = v;
      }
    }
    a0max = std::max(a0max, p.a0_map(cx, cy, iz, m));
  }
  // From here on the z origin includes C_POS, so `a0_value` expects z in the same coordinate as
  // C_POS.
  p.pzmin(m) += c.C_POS(J);

  if (c.C_NOSCALE(J)) {
    // E_A0 is a single value shared by the plasma cavities, so this replaces it for all of them.
    p.E_A0 = std::sqrt(std::fabs(a0max));
  } else {
    if (p.E_A0 == 0.0)
      core::fatal({core::list_line({"Error: E_a0 is zero, file_A0 can not be scaled"}),
                   core::list_line({"Program stops"})});
    if (a0max == 0.0)
      stop_map_content(name, "Error: the a0 map has no positive value on its central line: cannot scale it to E_A0");
    // The map holds a0^2, hence the square: E_A0 = 2 and a central peak of 0.5 give s = 8 and a
    // new peak of 4.
    const double s = p.E_A0 * p.E_A0 / a0max;
    for (int iz = 0; iz < nz; ++iz)
      for (int iy = 0; iy < ny; ++iy)
        for (int ix = 0; ix < nx; ++ix) p.a0_map(ix, iy, iz, m) *= s;
  }
  return p.E_A0 * p.E_A0;
}

// On false the outputs q, dqdx and dqdy are left untouched, so the caller must test the result
// before using them.
bool a0_value(int m, double x, double y, double z, double& q, double& dqdx, double& dqdy) {
  const PlasmaCavity& p = plasmacavity;
  const int nx = p.p_nx(m) + 1, ny = p.p_ny(m) + 1, nzh = p.p_nz(m);
  const double X = x - p.pxmin(m), Y = y - p.pymin(m), Z = z - p.pzmin(m);
  const double h = X / p.pdx(m), s = Y / p.pdy(m), w = Z / p.pdz(m);
  // Outside: the half-spacing band at each transverse edge and beyond (the derivatives
  // need the nodes on both sides of the nearest one), before the first or beyond the last
  // z node.
  if (!(X >= 0.5 * p.pdx(m) && Y >= 0.5 * p.pdy(m) && Z >= 0.0)) return false;
  // Together with the test above this keeps l - 1 and l + 1 on the grid: with nx = 5, h runs from
  // 0.5 to below 3.5 and l from 1 to 3.
  if (!(h + 0.5 < nx - 1 && s + 0.5 < ny - 1 && w <= nzh)) return false;
  const int i = static_cast<int>(h), j = static_cast<int>(s);
  // At w = nzh this gives k = nzh - 1 and fz = 1, so node k + 1 still exists.
  const int k = std::min(static_cast<int>(w), nzh - 1);  // the last node belongs to the last cell
  const double fx = h - i, fy = s - j, fz = w - k;
  const int l = static_cast<int>(h + 0.5), n = static_cast<int>(s + 0.5);
  // Weight of the forward difference, the rest going to the backward one. For h = 2.3, l = 2 and
  // gx = 0.8; the differences belong to 2.5 and 1.5, and 0.8 * 2.5 + 0.2 * 1.5 = 2.3. The slope
  // therefore stays continuous where l changes.
  const double gx = h + 0.5 - l, gy = s + 0.5 - n;
  const core::DArray4<double>& A = p.a0_map;

  const double wx[2] = {1.0 - fx, fx}, wy[2] = {1.0 - fy, fy}, wz[2] = {1.0 - fz, fz};
  q = 0.0;
  double sx = 0.0, sy = 0.0;
  for (int c = 0; c < 2; ++c)
    for (int b = 0; b < 2; ++b) {
      for (int a = 0; a < 2; ++a) q += wx[a] * wy[b] * wz[c] * A(i + a, j + b, k + c, m);
      // x derivative on the line (j+b, k+c) from the nodes around the nearest x node l.
      const double dx = (A(l + 1, j + b, k + c, m) - A(l, j + b, k + c, m)) * gx +
                        (A(l, j + b, k + c, m) - A(l - 1, j + b, k + c, m)) * (1.0 - gx);
      sx += wy[b] * wz[c] * dx;
    }
  // The y slope is averaged over x and z only, since gy already carries the position in y.
  for (int c = 0; c < 2; ++c)
    for (int a = 0; a < 2; ++a) {
      const double dy = (A(i + a, n + 1, k + c, m) - A(i + a, n, k + c, m)) * gy +
                        (A(i + a, n, k + c, m) - A(i + a, n - 1, k + c, m)) * (1.0 - gy);
      sy += wx[a] * wz[c] * dy;
    }
  // The differences are per node step; dividing by the spacing makes them per metre.
  dqdx = sx / p.pdx(m);
  dqdy = sy / p.pdy(m);
  return true;
}

}  // namespace kvora::cavities
