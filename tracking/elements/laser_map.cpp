// Laser field maps: a regular 3D grid of complex amplitudes of the transverse electric
// field, one set per frequency component.  The field at a point is the trilinear
// interpolation of every component, carried by its own phase omega (t + t0) - k (z - L_F),
// summed over the components and shaped by the window of the laser.
//
// File (text, list-directed; each read starts on a new line):
//   nx xmin dx          x nodes: count, first coordinate (m), spacing (m)
//   ny ymin dy
//   nz zmin dz
//   nk w(1) .. w(nk)    frequency components and their angular frequencies (rad/s)
//   then for every frequency, z node and y node: the nx real parts, then (a new read) the
//   nx imaginary parts, in V/m.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <type_traits>

#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/elements/laser.hpp"

namespace kvora::elements {

namespace {

constexpr double inv_c_s_per_m = 3.3356409519815204e-9;  // s/m, 1/c
constexpr double two_pi = 6.28318530718;
constexpr double four_pi = 12.56637061436;
constexpr double pi_w = 3.14159265359;
// Blackman window of the maps (single-precision coefficients of the exact Blackman window).
constexpr double map_blackman_a0 = 0.4265907108783722;
constexpr double map_blackman_a1 = 0.49656063318252563;
constexpr double map_blackman_a2 = 0.07684867084026337;

const std::string indent10(10, ' ');

// The first `width` characters of a file name held in a text of 150 characters.
std::string name_field(const std::string& file, int width) {
  return core::to_width(core::to_width(file, 150), static_cast<std::size_t>(width));
}

// "Error while reading file: " with the first 40 characters of the name, what was wrong,
// then the end of the run.  The map set-up writes its lines with one leading blank.
[[noreturn]] void read_stop(const std::string& file, const std::string& detail, bool setup) {
  const std::string pre = setup ? " " : indent10;
  core::fatal({"", pre + "Error while reading file: " + name_field(file, 40), pre + detail,
               pre + "Program stops", ""});
}

// One read statement of `n` values starting on a new line; false at the end of the file
// before the statement could be completed.  A value that is no finite number stops.
template <class T>
bool read_values(core::ListReader& r, T* v, long n, const std::string& file, bool setup) {
  if (!r.next_record()) return false;
  for (long k = 0; k < n; ++k) {
    const core::ReadStatus st = r.read(v[k]);
    if (st == core::ReadStatus::end_of_file) return false;
    if (st == core::ReadStatus::error) read_stop(file, r.message(), setup);
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(v[k]))
        read_stop(file, "value that is not a finite number on line " + std::to_string(r.line_number()), setup);
    }
  }
  return true;
}

// One header record: count, first coordinate, spacing.
bool read_axis(core::ListReader& r, int& n, double& first, double& step, const std::string& file, bool setup) {
  if (!r.next_record()) return false;
  const core::ReadStatus st = r.read(n, first, step);
  if (st == core::ReadStatus::end_of_file) return false;
  if (st == core::ReadStatus::error) read_stop(file, r.message(), setup);
  if (!std::isfinite(first) || !std::isfinite(step))
    read_stop(file, "value that is not a finite number on line " + std::to_string(r.line_number()), setup);
  return true;
}

[[noreturn]] void header_stop(const std::string& file, const std::string& detail) {
  read_stop(file, detail, true);
}

}  // namespace

void get_map_size(const std::string& file, int& nx, int& ny, int& nz, int& n_freq) {
  nx = ny = nz = n_freq = 0;
  std::ifstream in(file);
  if (!in)
    core::fatal({"", indent10 + "File " + name_field(file, 80) + " not found", indent10 + "Program stops", ""});
  core::ListReader r(in);
  double first, step;
  if (!read_axis(r, nx, first, step, file, false)) return;
  if (!read_axis(r, ny, first, step, file, false)) return;
  if (!read_axis(r, nz, first, step, file, false)) return;
  if (!r.next_record()) return;
  int nk = 0;
  const core::ReadStatus st = r.read(nk);
  if (st == core::ReadStatus::error) read_stop(file, r.message(), false);
  if (st == core::ReadStatus::end_of_file) return;
  n_freq = nk;
  // The frequencies themselves are only checked for readability here.
  for (int l = 0; l < nk && l < max_map_frequencies; ++l) {
    double w;
    const core::ReadStatus sw = r.read(w);
    if (sw == core::ReadStatus::end_of_file) return;
    if (sw == core::ReadStatus::error) read_stop(file, r.message(), false);
  }
}

void setup_laser(int i) {
  Laser& L = laser;
  LaserMap& M = laser_map;
  const int m = L.l_map_index(i);
  const std::string& file = L.L_TYPE(i);
  std::ifstream in(file);
  if (!in) core::fatal({"", indent10 + "File not found", indent10 + name_field(file, 80), indent10 + "Program stops", ""});
  core::ListReader r(in);

  // Header.  A file that ends before its data is complete is refused: the nodes not read
  // would hold whatever the map held before.
  const std::string truncated = "the file ends before the data its header announces";
  int nx = 0, ny = 0, nz = 0, nk = 0;
  double xmin, dx, ymin, dy, zmin, dz;
  if (!read_axis(r, nx, xmin, dx, file, true) || !read_axis(r, ny, ymin, dy, file, true) ||
      !read_axis(r, nz, zmin, dz, file, true) || !read_values(r, &nk, 1, file, true))
    header_stop(file, truncated);

  // The header must describe a grid the field routine can address: at least one node per
  // axis within the allocated map, positive spacings, and a frequency count that fits.
  if (m < 1 || m > M.l_nx.hi()) header_stop(file, "no laser field map is allocated for this laser");
  if (nx < 1 || ny < 1 || nz < 1) header_stop(file, core::fline("('impossible node counts',3I8)", nx, ny, nz));
  if (!(dx > 0.0) || !(dy > 0.0) || !(dz > 0.0))
    header_stop(file, core::fline("('node spacings must be positive:',1P3E12.4)", dx, dy, dz));
  if (nk < 0 || nk > max_map_frequencies)
    header_stop(file, core::fline("('impossible number of frequency components',I8)", nk));
  if (nk > 0 && (m > M.las_fldr.hi(5) || nk > M.las_fldr.hi(4) || nx - 1 > M.las_fldr.hi(1) ||
                 ny - 1 > M.las_fldr.hi(2) || nz - 1 > M.las_fldr.hi(3)))
    header_stop(file, "the map is larger than the table sized from its header");

  M.l_nx(m) = nx - 1;
  M.l_ny(m) = ny - 1;
  M.l_nz(m) = nz - 1;
  M.l_k(m) = nk;
  M.lxmin(m) = xmin;
  M.ldx(m) = dx;
  M.lymin(m) = ymin;
  M.ldy(m) = dy;
  M.lzmin(m) = zmin;
  M.ldz(m) = dz;
  // The frequencies continue the statement of the count.
  for (int l = 1; l <= nk; ++l) {
    const core::ReadStatus st = r.read(M.om_map(l, m));
    if (st == core::ReadStatus::end_of_file) header_stop(file, truncated);
    if (st == core::ReadStatus::error) read_stop(file, r.message(), true);
    if (!std::isfinite(M.om_map(l, m)))
      read_stop(file, "value that is not a finite number on line " + std::to_string(r.line_number()), true);
  }

  // Field data: per frequency, z node and y node a row of real parts, then a row of
  // imaginary parts along x.
  for (int l = 1; l <= nk; ++l)
    for (int iz = 0; iz <= M.l_nz(m); ++iz)
      for (int iy = 0; iy <= M.l_ny(m); ++iy) {
        if (!read_values(r, &M.las_fldr(0, iy, iz, l, m), nx, file, true) ||
            !read_values(r, &M.las_fldi(0, iy, iz, l, m), nx, file, true))
          read_stop(file, truncated, true);
      }

  for (int l = 1; l <= nk; ++l) {
    M.k_map(l, m) = M.om_map(l, m) * inv_c_s_per_m;
    M.om_map(l, m) *= 1e-9;
  }

  const double zend_file = M.lzmin(m) + M.l_nz(m) * M.ldz(m);
  std::cout << core::fline("(5x,A35,A80)", core::to_width("file name", 35), name_field(file, 80)) << '\n'
            << core::fline("(5x,A33,1PG12.4,' m')", core::to_width("map starts at", 33), M.lzmin(m)) << '\n'
            << core::fline("(5x,A33,1PG12.4,' m')", core::to_width("map ends at", 33), zend_file) << '\n'
            << core::fline("(5x,A35,I5)", core::to_width("number of frequency components", 35), M.l_k(m)) << '\n'
            << '\n';

  // The map moves with the focus position; the laser acts only where the map has data.
  M.lzmin(m) += L.L_F(i);
  L.L_Z1(i) = std::max(L.L_Z1(i), M.lzmin(m));
  const double zend = M.lzmin(m) + M.l_nz(m) * M.ldz(m);
  if (L.L_Z1(i) > L.L_Z2(i) || L.L_Z2(i) > zend) L.L_Z2(i) = zend;

  std::cout << core::fline("(5x,A33,1PG12.4,' m')", core::to_width("longitudinal shift:", 33), L.L_F(i)) << '\n'
            << core::fline("(5x,A33,1PG12.4,' m')", core::to_width("calculation interval from:", 33), L.L_Z1(i)) << '\n'
            << core::fline("(5x,A33,1PG12.4,' m')", core::to_width("to:", 33), L.L_Z2(i)) << '\n';
}

void laser_field(double x, double y, double z, double& ex, double& ey, double& ez,
                 double& bx, double& by, double& bz, double t, int& index) {
  const Laser& L = laser;
  const LaserMap& M = laser_map;
  const int i = index;
  const int m = L.l_map_index(i);
  ey = ez = bx = bz = 0.0;
  ex = by = 0.0;

  // Cell of the point; the comparisons are made on the real quotients so that a point far
  // outside never reaches an integer conversion.
  const double gx = (x - M.lxmin(m)) / M.ldx(m);
  const double gy = (y - M.lymin(m)) / M.ldy(m);
  const double zm = z - M.lzmin(m);
  const double gz = zm / M.ldz(m);
  if (!(gx >= 0.0 && gy >= 0.0 && gz >= 0.0 && gx < M.l_nx(m) && gy < M.l_ny(m) && gz < M.l_nz(m))) {
    index = 0;
    return;
  }
  const int ix = static_cast<int>(gx), iy = static_cast<int>(gy), iz = static_cast<int>(gz);
  const double fx = gx - ix, fy = gy - iy, fz = gz - iz;
  const double wx[2] = {1.0 - fx, fx}, wy[2] = {1.0 - fy, fy}, wz[2] = {1.0 - fz, fz};

  double field = 0.0;
  const double tt = t + L.l_t0(i);
  const double zf = z - L.L_F(i);
  for (int l = 1; l <= M.l_k(m); ++l) {
    double re = 0.0, im = 0.0;
    for (int c = 0; c < 2; ++c)
      for (int b = 0; b < 2; ++b) {
        const double wyz = wy[b] * wz[c];
        for (int a = 0; a < 2; ++a) {
          const double w = wx[a] * wyz;
          re += w * M.las_fldr(ix + a, iy + b, iz + c, l, m);
          im += w * M.las_fldi(ix + a, iy + b, iz + c, l, m);
        }
      }
    const double phi = M.om_map(l, m) * tt - M.k_map(l, m) * zf;
    field += re * std::cos(phi) + im * std::sin(phi);
  }

  const double v = zm / (M.l_nz(m) * M.ldz(m));
  if (L.l_window_kind(i) == 1) {
    field *= map_blackman_a0 - map_blackman_a1 * std::cos(two_pi * v) + map_blackman_a2 * std::cos(four_pi * v);
  } else if (L.l_window_kind(i) == 2) {
    const double a = L.l_tukey(i);
    double w = 1.0;
    if (v <= 1.0 / a)
      w = 0.5 + 0.5 * std::cos(pi_w * (a * v - 1.0));
    else if (v >= 1.0 - 1.0 / a)
      w = 0.5 + 0.5 * std::cos(pi_w * (a * (v - 1.0) + 1.0));
    field *= w;
  }
  ex = field;
  by = field;
}

}  // namespace kvora::elements
