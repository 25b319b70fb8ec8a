// Equidistant three-dimensional cavity field maps: size query, set-up and the field at a
// point.
#include "tracking/cavities/emap3d.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "tracking/cavities/field_table.hpp"
#include "tracking/cavities/map_common.hpp"
#include "tracking/core/particle_messages.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::cavities {

namespace {

constexpr double quarter_turn = 1.570796326795;  // rad, phase at which sin of the RF factor is 1
constexpr double max_intervals = 2147483646.0;   // an interval count beyond does not fit the tables

// The field parts of one block: x, y, z component arrays in `cavity3d`.
struct Block {
  core::DArray<int> Cavity3d::*present;
  core::DArray4<double> Cavity3d::*part[3];
};

enum BlockIndex : int { kEsin = 0, kEcos, kBsin, kBcos };

constexpr Block blocks[4] = {
    {&Cavity3d::lesi, {&Cavity3d::exsifld, &Cavity3d::eysifld, &Cavity3d::ezsifld}},
    {&Cavity3d::leco, {&Cavity3d::excofld, &Cavity3d::eycofld, &Cavity3d::ezcofld}},
    {&Cavity3d::lbsi, {&Cavity3d::bxsifld, &Cavity3d::bysifld, &Cavity3d::bzsifld}},
    {&Cavity3d::lbco, {&Cavity3d::bxcofld, &Cavity3d::bycofld, &Cavity3d::bzcofld}},
};

// One header record "min max intervals": reads the three numbers, stops on a read error or
// the end of the file.
void read_record(MapText& f, const std::string& name, double (&v)[3], const char* what) {
  const core::ReadStatus st = f.read_statement(v);
  if (st == core::ReadStatus::error) stop_map_read(name, f.what());
  if (st == core::ReadStatus::end_of_file) stop_map_truncated(name, std::string("no complete ") + what + " record");
}

// Node count of an axis from its interval count: trunc(n_int) + 1, at least 0.
int node_count(double n_int) {
  if (!(n_int > -1.0)) return 0;
  return static_cast<int>(std::trunc(std::min(n_int, max_intervals))) + 1;
}

// Field parts of map cavity J at the local point, without amplitude and time factor:
// sums (sine part, cosine part) of E and c*B per component.  False when the point is
// outside the map in x (axis 1) or y (axis 2).
bool map_parts(int J, double x, double y, double z, double (&es)[3], double (&ec)[3], double (&bs)[3],
               double (&bc)[3], int& axis) {
  const Cavity3d& d = cavity3d;
  const int m = cavity.c_map3d(J);
  const double zz = map_local_z(J, z);

  const int nx = d.eq3dnx(m), ny = d.eq3dny(m), nz = d.eq3dnz(m);
  const core::DArray2<double>& a = d.eq3dxyz;
  const double x1 = a(1, m), xn = a(nx, m);
  const double y1 = a(nx + 1, m), yn = a(nx + ny, m);
  if (!(x >= x1 && x <= xn)) {
    axis = 1;
    return false;
  }
  if (!(y >= y1 && y <= yn)) {
    axis = 2;
    return false;
  }
  // Direct cell index of the equidistant grid; a point on a node takes the cell below it,
  // the first node the first cell.  The clamps keep rounding at the last node inside.
  const int cx = static_cast<int>(std::ceil((x - x1) * (nx - 1) / (xn - x1)));
  const int ix = std::clamp(cx + 1, 2, nx);
  const int cy = static_cast<int>(std::ceil((y - y1) * (ny - 1) / (yn - y1)));
  const int iy = nx + std::clamp(cy + 1, 2, ny);
  const int zfirst = nx + ny + 1, zlast = nx + ny + nz;
  const double z1 = a(zfirst, m), zn = a(zlast, m);
  int iz;
  if (zz < z1) {
    iz = zfirst + 1;  // below the map: the first cell, extrapolated
  } else if (zz > zn) {
    iz = zlast;  // beyond the map: the last cell, extrapolated
  } else {
    const int cz = static_cast<int>(std::ceil((zz - z1) * (nz - 1) / (zn - z1)));
    iz = zfirst + std::clamp(cz, 1, nz - 1);
  }

  double* out[4] = {es, ec, bs, bc};
  for (int k = 0; k < 4; ++k) {
    double* v = out[k];
    v[0] = v[1] = v[2] = 0.0;
    if ((d.*blocks[k].present)(m) == 0) continue;
    for (int comp = 0; comp < 3; ++comp) {
      double node[8], coord[6];
      cubemaker(ix, iy, iz, nx, ny, m, node, coord, a, d.*blocks[k].part[comp]);
      v[comp] = trilinear(node, coord, x, y, zz);
    }
  }
  return true;
}

// E (V/m) and c*B (V/m) of cavity J from its parts, amplitude a and clock t, turned back
// into the beam-line orientation.
void combine(int J, double a, double t, const double (&es)[3], const double (&ec)[3], const double (&bs)[3],
             const double (&bc)[3], double (&e)[3], double (&b)[3]) {
  const Cavity& c = cavity;
  if (c.c_static(J)) {
    for (int k = 0; k < 3; ++k) {
      e[k] = a * es[k];
      b[k] = 0.0;
    }
  } else {
    const double phase = c.c_omega(J) * t + c.PHI(J);
    const double s = std::sin(phase), co = std::cos(phase);
    for (int k = 0; k < 3; ++k) {
      e[k] = a * (es[k] * s + ec[k] * co);
      b[k] = a * (bs[k] * s + bc[k] * co);
    }
  }
  turn_back_fields(J, e[0], e[1], e[2], b[0], b[1], b[2]);
}

}  // namespace

void get_eqd_size(const std::string& file, int& nx, int& ny, int& nz, int& nrec, int) {
  MapText f(file);
  if (!f.is_open()) stop_setup({std::string(indent10) + "File " + core::to_width(file, 80) + " not found"});
  double v[3];
  read_record(f, file, v, "x");
  nx = node_count(v[2]);
  read_record(f, file, v, "y");
  ny = node_count(v[2]);
  read_record(f, file, v, "z");
  nz = node_count(v[2]);
  nrec = 3;
}

void setup_ethreedim(int J) {
  Cavity& c = cavity;
  Cavity3d& d = cavity3d;
  if (c.c_pointer(J)) {
    setup_map_pointer(J, &Cavity::c_e3d);
    return;
  }
  const std::string& name = c.FILE_EFIELD(J);
  const int m = c.c_map3d(J);
  if (m < 1 || m > d.m_maf || !d.exsifld.allocated() || m > d.exsifld.hi(4))
    stop_map_content(name, "Error: no room was made for the 3D map of cavity " + std::to_string(J));
  map_strength(J) = 1.0;

  MapText f(name);
  if (!f.is_open()) stop_setup({std::string(indent10) + "File not found", std::string(indent10) + name});
  double r[3][3], sw[2][3];
  read_record(f, name, r[0], "x");
  read_record(f, name, r[1], "y");
  read_record(f, name, r[2], "z");
  read_record(f, name, sw[0], "electric block");
  read_record(f, name, sw[1], "magnetic block");
  const int n[3] = {node_count(r[0][2]), node_count(r[1][2]), node_count(r[2][2])};
  static const char* const axis_name[3] = {"x", "y", "z"};
  for (int k = 0; k < 3; ++k)
    if (n[k] < 2 || !(r[k][0] < r[k][1]))
      stop_map_content(name, std::string("Error: the ") + axis_name[k] +
                                 " axis of the map needs at least one interval and its minimum below its maximum");
  const int nx = n[0], ny = n[1], nz = n[2];
  check_map_grid_fits(name, nx, ny, nz, d.exsifld, d.eq3dxyz);
  d.eq3dnx(m) = nx;
  d.eq3dny(m) = ny;
  d.eq3dnz(m) = nz;
  d.lesi(m) = sw[0][0] > 0.0;
  d.leco(m) = sw[0][1] > 0.0;
  d.lbsi(m) = sw[1][0] > 0.0;
  d.lbco(m) = sw[1][1] > 0.0;

  int pos = 1;
  for (int k = 0; k < 3; ++k) {
    const double step = (r[k][1] - r[k][0]) / (n[k] - 1);
    const double shift = k == 2 ? c.C_POS(J) : 0.0;
    for (int i = 0; i < n[k]; ++i) d.eq3dxyz(pos++, m) = r[k][0] + i * step + shift;
  }

  for (const Block& blk : blocks) {
    if ((d.*blk.present)(m) == 0) continue;
    for (int iz = 1; iz <= nz; ++iz)
      for (int iy = 1; iy <= ny; ++iy)
        for (int ix = 1; ix <= nx; ++ix) {
          double v[3];
          const core::ReadStatus st = f.read_statement(v);
          if (st == core::ReadStatus::error) stop_map_read(name, f.what());
          if (st == core::ReadStatus::end_of_file)
            stop_map_truncated(name, "no complete values for node (" + std::to_string(ix) + ", " +
                                         std::to_string(iy) + ", " + std::to_string(iz) + ")");
          for (int comp = 0; comp < 3; ++comp) (d.*blk.part[comp])(ix, iy, iz, m) = v[comp];
        }
  }

  set_map_z_range(J, d.eq3dxyz(nx + ny + 1, m), d.eq3dxyz(nx + ny + nz, m), name);

  // On-axis amplitude sqrt(Ez(t_s)^2 + Ez(t_c)^2), searched with amplitude 1 so that the
  // scale does not depend on the amplitude a filling cavity has at its start time.
  const double om = c.c_omega(J);
  const double ts = om > 0.0 ? (quarter_turn - c.PHI(J)) / om : quarter_turn;
  const double tc = om > 0.0 ? -c.PHI(J) / om : 0.0;
  double emax = 0.0, zemax = 0.0;
  for (int k = nx + ny + 1; k <= nx + ny + nz; ++k) {
    const double zk = d.eq3dxyz(k, m);
    double es[3], ec[3], bs[3], bc[3], e_s[3], e_c[3], b[3];
    int axis = 0;
    if (!map_parts(J, 0.0, 0.0, zk, es, ec, bs, bc, axis)) stop_axis_outside_mesh(name, axis);
    combine(J, 1.0, ts, es, ec, bs, bc, e_s, b);
    combine(J, 1.0, tc, es, ec, bs, bc, e_c, b);
    const double amp = std::sqrt(e_s[2] * e_s[2] + e_c[2] * e_c[2]);
    if (amp > emax) {
      emax = amp;
      zemax = zk;
    }
  }

  double s = map_scale_factor(J, emax, name);
  const double reported = c.c_amp(J) * emax * s;
  s *= 1e6;  // MV/m to V/m
  for (int k = 0; k < 4; ++k) {
    if ((d.*blocks[k].present)(m) == 0) continue;
    const double f_k = k >= kBsin ? s * c_light_m_per_s : s;
    for (int comp = 0; comp < 3; ++comp) {
      core::DArray4<double>& part = d.*blocks[k].part[comp];
      for (int iz = 1; iz <= nz; ++iz)
        for (int iy = 1; iy <= ny; ++iy)
          for (int ix = 1; ix <= nx; ++ix) part(ix, iy, iz, m) *= f_k;
    }
  }

  report_map3d(J, "3D RF-structure Length", "Max E-field", reported, " MV/m", zemax, true);
}

void ethree_dim(double x, double y, double z, double& ex, double& ey, double& ez, double& bx, double& by,
                double& bz, double t, int& jcav) {
  const int J = jcav;
  double es[3], ec[3], bs[3], bc[3];
  int axis = 0;
  if (!map_parts(J, x, y, z, es, ec, bs, bc, axis)) {
    // Outside the transverse mesh the run cannot go on: the stop flag ends the tracking
    // after this step.  Meanwhile the point gets no field, as outside any map.
    deck::contrl.l_stop = true;
    if (!deck::contrl.l_phasing) {
      const Cavity3d& d = cavity3d;
      const int m = cavity.c_map3d(J);
      const int nx = d.eq3dnx(m), ny = d.eq3dny(m);
      const int first = axis == 1 ? 1 : nx + 1, last = axis == 1 ? nx : nx + ny;
      core::particle_message(
          core::list_line({"Error: Particle outside mesh of cavity number:", J}) + '\n' +
          core::list_line({axis == 1 ? "Direction: transverse x" : "Direction: transverse y"}) + '\n' +
          core::list_line({"Grid size:", d.eq3dxyz(first, m), "m to", d.eq3dxyz(last, m), "m"}) + '\n' +
          core::list_line({"Program stops"}) + '\n');
    }
    ex = ey = ez = bx = by = bz = 0.0;
    jcav = 0;
    return;
  }
  double e[3], b[3];
  combine(J, cavity.c_amp(J) * map_strength(J), t, es, ec, bs, bc, e, b);
  ex = e[0];
  ey = e[1];
  ez = e[2];
  bx = b[0];
  by = b[1];
  bz = b[2];
}

}  // namespace kvora::cavities
