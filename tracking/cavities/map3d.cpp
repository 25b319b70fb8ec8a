// Three-dimensional cavity field maps on free rectangular grids: files, set-up and the
// field at a point.
#include "tracking/cavities/map3d.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/cavities/field_table.hpp"
#include "tracking/cavities/map_common.hpp"
#include "tracking/core/particle_messages.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::cavities {

namespace {

constexpr double quarter_turn = 1.570796326795;   // rad, phase at which the RF factor is 1
constexpr double max_nodes = 2147483647.0;        // a count beyond does not fit the tables

// One field component of a map: its file extension and its arrays in `cavity3d`.
struct MapComponent {
  const char* ext;
  core::DArray4<double> Cavity3d::*fld;
  core::DArray2<double> Cavity3d::*axis;
  core::DArray<int> Cavity3d::*nx;
  core::DArray<int> Cavity3d::*ny;
  core::DArray<int> Cavity3d::*nz;
  core::DArray<int> Cavity3d::*ix_old;
  core::DArray<int> Cavity3d::*iy_old;
  core::DArray<int> Cavity3d::*iz_old;
};

enum Comp : int { kEx = 0, kEy, kEz, kBx, kBy, kBz };

constexpr MapComponent comps[6] = {
    {".ex", &Cavity3d::exfld, &Cavity3d::maf3xyzex, &Cavity3d::maf3exnx, &Cavity3d::maf3exny,
     &Cavity3d::maf3exnz, &Cavity3d::exi_oldx, &Cavity3d::exi_oldy, &Cavity3d::exi_oldz},
    {".ey", &Cavity3d::eyfld, &Cavity3d::maf3xyzey, &Cavity3d::maf3eynx, &Cavity3d::maf3eyny,
     &Cavity3d::maf3eynz, &Cavity3d::eyi_oldx, &Cavity3d::eyi_oldy, &Cavity3d::eyi_oldz},
    {".ez", &Cavity3d::ezfld, &Cavity3d::maf3xyzez, &Cavity3d::maf3eznx, &Cavity3d::maf3ezny,
     &Cavity3d::maf3eznz, &Cavity3d::ezi_oldx, &Cavity3d::ezi_oldy, &Cavity3d::ezi_oldz},
    {".bx", &Cavity3d::bxfld, &Cavity3d::maf3xyzbx, &Cavity3d::maf3bxnx, &Cavity3d::maf3bxny,
     &Cavity3d::maf3bxnz, &Cavity3d::bxi_oldx, &Cavity3d::bxi_oldy, &Cavity3d::bxi_oldz},
    {".by", &Cavity3d::byfld, &Cavity3d::maf3xyzby, &Cavity3d::maf3bynx, &Cavity3d::maf3byny,
     &Cavity3d::maf3bynz, &Cavity3d::byi_oldx, &Cavity3d::byi_oldy, &Cavity3d::byi_oldz},
    {".bz", &Cavity3d::bzfld, &Cavity3d::maf3xyzbz, &Cavity3d::maf3bznx, &Cavity3d::maf3bzny,
     &Cavity3d::maf3bznz, &Cavity3d::bzi_oldx, &Cavity3d::bzi_oldy, &Cavity3d::bzi_oldz},
};

// A cell as upper positions in the end-to-end numbering.
struct Cell {
  int ix = 0, iy = 0, iz = 0;
};

// Where an evaluation found the point outside: the component and the axis (1 x, 2 y).
struct Outside {
  int comp = -1;
  int axis = 0;
};

void remember(const MapComponent& k, int m, const Cell& c) {
  Cavity3d& d = cavity3d;
  (d.*k.ix_old)(m) = c.ix;
  (d.*k.iy_old)(m) = c.iy;
  (d.*k.iz_old)(m) = c.iz;
}

// Searches the cell of component k of map m around (x, y, z) from its remembered cell and
// remembers the result.  False when the point is outside in x (axis 1) or y (axis 2).
bool search(const MapComponent& k, int m, double x, double y, double z, Cell& cell, int& axis) {
  Cavity3d& d = cavity3d;
  const core::DArray2<double>& a = d.*k.axis;
  const int nx = (d.*k.nx)(m), ny = (d.*k.ny)(m), nz = (d.*k.nz)(m);
  cell.ix = lookupx(a, m, (d.*k.ix_old)(m), nx, x);
  if (cell.ix == 0) {
    axis = 1;
    return false;
  }
  cell.iy = lookupy(a, m, (d.*k.iy_old)(m), nx, ny, y);
  if (cell.iy == 0) {
    axis = 2;
    return false;
  }
  cell.iz = lookupz(a, m, (d.*k.iz_old)(m), nx, ny, nz, z);
  remember(k, m, cell);
  return true;
}

double interpolate(const MapComponent& k, int m, const Cell& c, double x, double y, double z) {
  const Cavity3d& d = cavity3d;
  double node[8], coord[6];
  cubemaker(c.ix, c.iy, c.iz, (d.*k.nx)(m), (d.*k.ny)(m), m, node, coord, d.*k.axis, d.*k.fld);
  return trilinear(node, coord, x, y, z);
}

// Components First, First + 1, First + 2 (Ex, Ey, Ez or Bx, By, Bz) of map m at the point,
// without amplitude and time factor.  The cell of the first is searched (and returned in
// `cell`); the other two take it over when they share its grid, else they are searched
// themselves.  False (with `out` naming the component and axis) when the point is outside
// a transverse mesh.  First is a template argument: the arrays of the three components
// are then fixed when the field routine is compiled, as in a routine written out for each.
template <int First>
bool component_triple(int m, bool shared, double x, double y, double z, Cell& cell, double (&f)[3], Outside& out) {
  if (!search(comps[First], m, x, y, z, cell, out.axis)) {
    out.comp = First;
    return false;
  }
  Cell cells[3] = {cell, cell, cell};
  for (int k = 1; k <= 2; ++k) {
    if (shared) {
      remember(comps[First + k], m, cell);
    } else if (!search(comps[First + k], m, x, y, z, cells[k], out.axis)) {
      out.comp = First + k;
      return false;
    }
  }
  f[0] = interpolate(comps[First], m, cells[0], x, y, z);
  f[1] = interpolate(comps[First + 1], m, cells[1], x, y, z);
  f[2] = interpolate(comps[First + 2], m, cells[2], x, y, z);
  return true;
}

// The field of map cavity J at the local point (x, y, z) and clock t with the amplitude
// a: E (V/m) and c*B (V/m) turned back into the beam-line orientation.  False (with `out`
// naming the component and axis) when the point is outside the transverse mesh.
bool map_field(int J, double x, double y, double z, double t, double a, double (&e)[3], double (&b)[3],
               Outside& out) {
  const Cavity& c = cavity;
  const int m = c.c_map3d(J);
  const double zz = map_local_z(J, z);

  const bool eb = c.c_grid_eb(J), all = c.c_grid_all(J);
  double fe[3] = {0, 0, 0}, fb[3] = {0, 0, 0};
  Cell cell;
  if (!c.c_magnetostatic(J)) {
    if (!component_triple<kEx>(m, eb || all, x, y, zz, cell, fe, out)) return false;
    // On one grid for all six components the magnetic search starts from the electric cell.
    if (all)
      for (int k = kBx; k <= kBz; ++k) remember(comps[k], m, cell);
  }
  if (!c.c_static(J) && !component_triple<kBx>(m, eb || all, x, y, zz, cell, fb, out)) return false;

  // Time factor: an RF map referenced to its magnetic field (TE_, DX_, DY_) has E and B
  // in the opposite quadrature.
  double fac_e, fac_b;
  if (c.c_static(J)) {
    fac_e = a;
    fac_b = 0.0;
  } else if (c.c_magnetostatic(J)) {
    fac_e = 0.0;
    fac_b = a;
  } else {
    const double phase = c.c_omega(J) * t + c.PHI(J);
    const double s = std::sin(phase), co = std::cos(phase);
    if (c.c_te(J) || c.c_dx(J) || c.c_dy(J)) {
      fac_e = -a * co;
      fac_b = a * s;
    } else {
      fac_e = a * s;
      fac_b = a * co;
    }
  }
  for (int k = 0; k < 3; ++k) {
    e[k] = fac_e * fe[k];
    b[k] = fac_b * fb[k];
  }
  turn_back_fields(J, e[0], e[1], e[2], b[0], b[1], b[2]);
  return true;
}

// The warning of a point outside the transverse mesh, printed once until the run's quiet
// flag is cleared again.
void outside_warning(int J, const Outside& out) {
  deck::Contrl& ctl = deck::contrl;
  if (ctl.l_phasing) return;
  const Cavity3d& d = cavity3d;
  const MapComponent& k = comps[out.comp];
  const int m = cavity.c_map3d(J);
  const core::DArray2<double>& a = d.*k.axis;
  const int nx = (d.*k.nx)(m), ny = (d.*k.ny)(m);
  const int first = out.axis == 1 ? 1 : nx + 1;
  const int last = out.axis == 1 ? nx : nx + ny;
  core::particle_message(core::list_line({"WARNING: Particles outside mesh of cavity number:", J}) + '\n' +
                             core::list_line({out.axis == 1 ? "Direction: transverse x" : "Direction: transverse y"}) +
                             '\n' + core::list_line({"Grid size:", a(first, m), "m to", a(last, m), "m"}) + '\n' +
                             core::list_line({"Program continues"}) + '\n',
                         core::MessageKind::quiet_warning);
  ctl.l_phasing = true;
}

// ---- Reading.

// The header records of a component file: the count (a real, truncated) and the node
// coordinates of x, y and z.
struct Header {
  std::vector<double> axis[3];
};

// Reads one header record: the count and that many coordinates.  A read error stops with
// the read-error message (`extra_blank` for the Ex file), the end of the file with the
// truncation message.
std::vector<double> read_axis(MapText& f, const std::string& name, bool extra_blank, const char* which) {
  if (!f.next_record()) stop_map_truncated(name, std::string("no ") + which + " record");
  double count = 0.0;
  core::ReadStatus st = f.read(count);
  if (st == core::ReadStatus::ok && !(count > -max_nodes && count < max_nodes)) {
    st = core::ReadStatus::error;
  }
  if (st == core::ReadStatus::error) stop_map_read(name, f.what(), extra_blank);
  if (st == core::ReadStatus::end_of_file) stop_map_truncated(name, f.what());
  const long n = std::max(0L, static_cast<long>(std::trunc(count)));
  std::vector<double> v;
  for (long i = 0; i < n; ++i) {
    double x = 0.0;
    st = f.read(x);
    if (st == core::ReadStatus::error) stop_map_read(name, f.what(), extra_blank);
    if (st == core::ReadStatus::end_of_file)
      stop_map_truncated(name, std::string("the ") + which + " record ends after " + std::to_string(i) +
                                   " of its " + std::to_string(n) + " coordinates");
    v.push_back(x);
  }
  return v;
}

Header read_header(MapText& f, const std::string& name, bool extra_blank) {
  Header h;
  h.axis[0] = read_axis(f, name, extra_blank, "x");
  h.axis[1] = read_axis(f, name, extra_blank, "y");
  h.axis[2] = read_axis(f, name, extra_blank, "z");
  return h;
}

// Reads component k of cavity J into map m: grid, remembered cell and node values.
void read_component(int J, int m, int comp) {
  Cavity3d& d = cavity3d;
  const MapComponent& k = comps[comp];
  const std::string name = component_name(J, k.ext);
  MapText f(name);
  if (!f.is_open()) stop_setup({std::string(indent10) + "File not found", std::string(indent10) + name});
  const bool extra_blank = comp == kEx;
  const Header h = read_header(f, name, extra_blank);
  const int nx = static_cast<int>(h.axis[0].size());
  const int ny = static_cast<int>(h.axis[1].size());
  const int nz = static_cast<int>(h.axis[2].size());

  core::DArray4<double>& fld = d.*k.fld;
  core::DArray2<double>& axis = d.*k.axis;
  if (nx < 2 || ny < 2 || nz < 2)
    stop_map_content(name, "Error: the map needs at least 2 nodes on every axis (the file gives " +
                               std::to_string(nx) + " x " + std::to_string(ny) + " x " + std::to_string(nz) + ")");
  check_map_grid_fits(name, nx, ny, nz, fld, axis);
  static const char* const axis_name[3] = {"x", "y", "z"};
  for (int a = 0; a < 3; ++a)
    for (std::size_t i = 1; i < h.axis[a].size(); ++i)
      if (!(h.axis[a][i] > h.axis[a][i - 1]))
        stop_map_content(name, std::string("Error: the ") + axis_name[a] +
                                   " coordinates of the map do not increase strictly");

  const double cpos = cavity.C_POS(J);
  int pos = 1;
  for (int i = 0; i < nx; ++i) axis(pos++, m) = h.axis[0][static_cast<std::size_t>(i)];
  for (int i = 0; i < ny; ++i) axis(pos++, m) = h.axis[1][static_cast<std::size_t>(i)];
  for (int i = 0; i < nz; ++i) axis(pos++, m) = h.axis[2][static_cast<std::size_t>(i)] + cpos;
  (d.*k.nx)(m) = nx;
  (d.*k.ny)(m) = ny;
  (d.*k.nz)(m) = nz;
  remember(k, m, Cell{2, nx + 2, nx + ny + 2});

  for (int iz = 1; iz <= nz; ++iz)
    for (int iy = 1; iy <= ny; ++iy) {
      if (!f.next_record())
        stop_map_truncated(name, "no values for y node " + std::to_string(iy) + ", z node " + std::to_string(iz));
      for (int ix = 1; ix <= nx; ++ix) {
        double v = 0.0;
        const core::ReadStatus st = f.read(v);
        if (st == core::ReadStatus::error) stop_map_read(name, f.what(), extra_blank);
        if (st == core::ReadStatus::end_of_file)
          stop_map_truncated(name, "the values of y node " + std::to_string(iy) + ", z node " +
                                       std::to_string(iz) + " end after " + std::to_string(ix - 1) + " of " +
                                       std::to_string(nx));
        fld(ix, iy, iz, m) = v;
      }
    }
}

// Stops unless component `other` of map m has the grid of component `ref` (COM_GRID).
void check_shared_grid(int J, int m, int ref, int other) {
  const Cavity3d& d = cavity3d;
  const MapComponent& r = comps[ref];
  const MapComponent& o = comps[other];
  bool same = (d.*r.nx)(m) == (d.*o.nx)(m) && (d.*r.ny)(m) == (d.*o.ny)(m) && (d.*r.nz)(m) == (d.*o.nz)(m);
  const int n = (d.*r.nx)(m) + (d.*r.ny)(m) + (d.*r.nz)(m);
  for (int p = 1; same && p <= n; ++p) same = (d.*r.axis)(p, m) == (d.*o.axis)(p, m);
  if (!same)
    stop_map_content(component_name(J, o.ext), std::string("Error: COM_GRID makes this file share the grid of ") +
                                                   component_name(J, r.ext) + ", but the grids differ");
}

void copy_grid(int m, int from, int to) {
  Cavity3d& d = cavity3d;
  const MapComponent& f = comps[from];
  const MapComponent& t = comps[to];
  const int n = (d.*f.nx)(m) + (d.*f.ny)(m) + (d.*f.nz)(m);
  for (int p = 1; p <= n; ++p) (d.*t.axis)(p, m) = (d.*f.axis)(p, m);
  (d.*t.nx)(m) = (d.*f.nx)(m);
  (d.*t.ny)(m) = (d.*f.ny)(m);
  (d.*t.nz)(m) = (d.*f.nz)(m);
}

void scale_component(int m, int comp, double s) {
  Cavity3d& d = cavity3d;
  const MapComponent& k = comps[comp];
  core::DArray4<double>& fld = d.*k.fld;
  const int nx = (d.*k.nx)(m), ny = (d.*k.ny)(m), nz = (d.*k.nz)(m);
  for (int iz = 1; iz <= nz; ++iz)
    for (int iy = 1; iy <= ny; ++iy)
      for (int ix = 1; ix <= nx; ++ix) fld(ix, iy, iz, m) *= s;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Cell search and gathering

int lookupx(const core::DArray2<double>& a, int m, int i0, int nx, double x) {
  if (std::isnan(x)) return 0;
  int i = std::clamp(i0, 2, nx);
  if (x == a(i, m)) return i;
  if (x > a(i, m)) {
    for (++i; i <= nx; ++i)
      if (x <= a(i, m)) return i;
    return 0;
  }
  if (x <= a(1, m)) return 0;
  while (i > 2 && a(i - 1, m) >= x) --i;
  return i;
}

int lookupy(const core::DArray2<double>& a, int m, int i0, int nx, int ny, double y) {
  if (std::isnan(y)) return 0;
  const int first = nx + 1, last = nx + ny;
  int i = std::clamp(i0, first + 1, last);
  if (y == a(i, m)) return i;
  if (y > a(i, m)) {
    for (++i; i <= last; ++i)
      if (y <= a(i, m)) return i;
    return 0;
  }
  if (y <= a(first, m)) return 0;
  while (i > first + 1 && a(i - 1, m) >= y) --i;
  return i;
}

int lookupz(const core::DArray2<double>& a, int m, int i0, int nx, int ny, int nz, double z) {
  const int first = nx + ny + 1, last = nx + ny + nz;
  int i = std::clamp(i0, first + 1, last);
  if (z == a(i, m)) return i;
  if (z > a(i, m)) {
    for (++i; i <= last; ++i)
      if (z <= a(i, m)) return i;
    return last;
  }
  if (!(z > a(first, m))) return first + 1;
  while (i > first + 1 && a(i - 1, m) >= z) --i;
  return i;
}

void cubemaker(int ix, int iy, int iz, int nx, int ny, int m, double (&node)[8], double (&coord)[6],
               const core::DArray2<double>& axis, const core::DArray4<double>& field) {
  coord[0] = axis(ix - 1, m);
  coord[1] = axis(iy - 1, m);
  coord[2] = axis(iz - 1, m);
  coord[3] = axis(ix, m);
  coord[4] = axis(iy, m);
  coord[5] = axis(iz, m);
  const int kx = ix - 1, ky = iy - nx - 1, kz = iz - nx - ny - 1;
  for (int b = 0; b < 8; ++b) node[b] = field(kx + (b & 1), ky + ((b >> 1) & 1), kz + ((b >> 2) & 1), m);
}

// ---------------------------------------------------------------------------------------
// Size query and set-up

void get_maf_size(const std::string& file, int& nx, int& ny, int& nz, int& nrec, int jcav) {
  const Cavity& c = cavity;
  nx = ny = nz = 0;
  std::vector<int> list;
  if (c.c_magnetostatic(jcav)) {
    list = c.c_grid_all(jcav) ? std::vector<int>{kBx} : std::vector<int>{kBx, kBy, kBz};
  } else if (c.c_static(jcav)) {
    list = {kEx, kEy, kEz};
  } else if (c.c_grid_all(jcav)) {
    list = {kEx};
  } else if (c.c_grid_eb(jcav)) {
    list = {kEx, kEy, kEz};
  } else {
    list = {kEx, kEy, kEz, kBx, kBy, kBz};
  }
  for (int comp : list) {
    const std::string name = std::string(core::trim_right(file)) + comps[comp].ext;
    MapText f(name);
    if (!f.is_open())
      stop_setup({std::string(indent10) + "File " + core::to_width(file, 80) + " not found",
                  std::string(indent10) + "(component file " + name + ")"});
    const Header h = read_header(f, name, comp == kEx);
    nx = std::max(nx, static_cast<int>(h.axis[0].size()));
    ny = std::max(ny, static_cast<int>(h.axis[1].size()));
    nz = std::max(nz, static_cast<int>(h.axis[2].size()));
  }
  nrec = 3;
}

void setup_threedim(int J) {
  Cavity& c = cavity;
  Cavity3d& d = cavity3d;
  if (c.c_pointer(J)) {
    setup_map_pointer(J, &Cavity::c_3d);
    return;
  }
  const int m = c.c_map3d(J);
  if (m < 1 || m > d.m_maf || !d.exfld.allocated() || m > d.exfld.hi(4))
    stop_map_content(c.FILE_EFIELD(J), "Error: no room was made for the 3D map of cavity " + std::to_string(J));
  map_strength(J) = 1.0;

  std::vector<int> read;
  if (!c.c_magnetostatic(J)) read.insert(read.end(), {kEx, kEy, kEz});
  if (!c.c_static(J)) read.insert(read.end(), {kBx, kBy, kBz});
  for (int comp : read) read_component(J, m, comp);

  // Components declared to share a grid must really have it: they take each other's cells.
  if (c.c_grid_all(J)) {
    for (std::size_t k = 1; k < read.size(); ++k) check_shared_grid(J, m, read[0], read[k]);
  } else if (c.c_grid_eb(J)) {
    if (!c.c_magnetostatic(J)) {
      check_shared_grid(J, m, kEx, kEy);
      check_shared_grid(J, m, kEx, kEz);
    }
    if (!c.c_static(J)) {
      check_shared_grid(J, m, kBx, kBy);
      check_shared_grid(J, m, kBx, kBz);
    }
  }
  // A magnetostatic map takes its z range and its axis search from the Bz grid.
  if (c.c_magnetostatic(J))
    for (int k = 0; k < 3; ++k) copy_grid(m, kBx + k, kEx + k);

  const int nx = d.maf3eznx(m), ny = d.maf3ezny(m), nz = d.maf3eznz(m);
  set_map_z_range(J, d.maf3xyzez(nx + ny + 1, m), d.maf3xyzez(nx + ny + nz, m), c.FILE_EFIELD(J));

  // On-axis peak of the reference component at the instant the RF factor is 1, searched
  // with amplitude 1: the scale must not depend on the amplitude a filling cavity has at
  // its start time (which may be 0).
  const double om = c.c_omega(J);
  const double t0 = om > 0.0 ? (quarter_turn - c.PHI(J)) / om : quarter_turn;
  int ref = kEz;
  if (c.c_te(J)) ref = kBz;
  else if (c.c_dx(J)) ref = kBx;
  else if (c.c_dy(J)) ref = kBy;
  else if (c.BX_STAT(J)) ref = kBx;
  else if (c.BY_STAT(J)) ref = kBy;
  else if (c.BZ_STAT(J)) ref = kBz;
  else if (c.EX_STAT(J)) ref = kEx;
  else if (c.EY_STAT(J)) ref = kEy;
  double emax = 0.0, zemax = 0.0;
  for (int k = nx + ny + 1; k <= nx + ny + nz; ++k) {
    const double zk = d.maf3xyzez(k, m);
    double e[3], b[3];
    Outside out;
    if (!map_field(J, 0.0, 0.0, zk, t0, 1.0, e, b, out))
      stop_axis_outside_mesh(component_name(J, comps[out.comp].ext), out.axis);
    const double v = ref >= kBx ? b[ref - kBx] : e[ref];
    if (std::fabs(v) > std::fabs(emax)) {
      emax = v;
      zemax = zk;
    }
  }

  double s = map_scale_factor(J, emax, c.FILE_EFIELD(J));
  const double reported = c.c_amp(J) * emax * s;
  const bool b_referenced = c.c_te(J) || c.c_dx(J) || c.c_dy(J) || c.c_magnetostatic(J);
  if (!b_referenced) s *= 1e6;  // MV/m to V/m
  for (int comp : read) scale_component(m, comp, comp >= kBx ? s * c_light_m_per_s : s);

  // Report.
  const char* length_label = "3D RF-structure length";
  const char* max_label = "Max E-field";
  const char* unit = " MV/m";
  bool rf = true;
  if (c.c_te(J)) { max_label = "maximum Bz field"; unit = " T"; }
  else if (c.c_dx(J)) { max_label = "maximum Bx field"; unit = " T"; }
  else if (c.c_dy(J)) { max_label = "maximum By field"; unit = " T"; }
  else if (c.BX_STAT(J) || c.BY_STAT(J) || c.BZ_STAT(J)) {
    length_label = "3D magnetic field length";
    max_label = c.BX_STAT(J) ? "maximum Bx field" : c.BY_STAT(J) ? "maximum By field" : "maximum Bz field";
    unit = " T";
    rf = false;
  } else if (c.EX_STAT(J) || c.EY_STAT(J)) {
    length_label = "3D electric field length";
    max_label = c.EX_STAT(J) ? "maximum Ex field" : "maximum Ey field";
    rf = false;
  }
  report_map3d(J, length_label, max_label, reported, unit, zemax, rf);
}

// ---------------------------------------------------------------------------------------
// Field at a point

void three_dim(double x, double y, double z, double& ex, double& ey, double& ez, double& bx, double& by,
               double& bz, double t, int& jcav) {
  const int J = jcav;
  double e[3], b[3];
  Outside out;
  if (!map_field(J, x, y, z, t, cavity.c_amp(J) * map_strength(J), e, b, out)) {
    outside_warning(J, out);
    ex = ey = ez = bx = by = bz = 0.0;
    jcav = 0;
    return;
  }
  ex = e[0];
  ey = e[1];
  ez = e[2];
  bx = b[0];
  by = b[1];
  bz = b[2];
}

}  // namespace kvora::cavities
