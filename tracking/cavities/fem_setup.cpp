// Finite-element cavities: size query, set-up and the field at (x, y, z, t).
#include "tracking/cavities/fem_setup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/cavities/fem_field.hpp"
#include "tracking/cavities/fem_files.hpp"
#include "tracking/cavities/field_table.hpp"
#include "tracking/cavities/map_common.hpp"
#include "tracking/core/numerics.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::cavities {

namespace {

constexpr double mhz_to_rad_per_ns = 0.00628318530718;      // 2 pi 1e-3
constexpr double cathode_step = 9.999999974752427e-7;        // m, 1e-6 in single precision
// Multiplied by GHz and metres this gives the number of scan intervals: 1.3 GHz over 1 m gives
// 433.6, rounded to 434.
constexpr double points_per_wavelength = 333.5640951981521;  // 100/c: scan points per GHz and m
constexpr double impedance_mega = 376730313.46;              // Z0 (ohm) * 1e6
constexpr double inv_rms_gradient = 7.071085814320912e-7;    // 1e-6 / 1.41421 (single precision)
constexpr int fem_name_length = 20;

std::string name_after_dot(const std::string& text, std::size_t search) {
  // Only the first `search` characters are searched for the dot, and without one the whole text is
  // used. The first dot counts, so "FEM.gun.a" gives "gun.a".
  const std::size_t p = text.substr(0, search).find('.');
  std::string name = p == std::string::npos ? text : text.substr(p + 1);
  // On a text of blanks alone the search finds nothing, and the limit to name.size() then empties
  // the name.
  name.erase(0, std::min(name.size(), name.find_first_not_of(' ')));  // left-adjusted
  name = name.substr(0, fem_name_length);
  const std::size_t blank = name.find(' ');
  if (blank != std::string::npos) name.resize(blank);
  return name;
}

}  // namespace

std::string fem_name(const std::string& file_efield) { return name_after_dot(file_efield, 150); }

// Gives the sizes for which room is made before the mesh is read. The form of the file decides
// how: a text file yields fixed numbers without being read further, an unformatted one yields its
// own counts from the second record.
void get_fem_size(const std::string& file, int& n_tri, int& n_cur, int& n_met) {
  const std::string mesh = "FEMOUT." + name_after_dot(file, 60);
  const std::string head = core::to_width(file, 60);
  {
    FemLines f(mesh);
    if (!f.is_open())
      stop_setup({std::string(indent10) + head, std::string(indent10) + "File not found",
                  std::string(indent10) + "(mesh file " + mesh + ")"});
    std::string first;
    if (f.next(first) && first.find("***") != std::string::npos) {
      n_tri = 10000;
      n_cur = 1000;
      n_met = 1000;
      return;
    }
  }
  std::ifstream in(mesh, std::ios::binary);
  std::vector<std::byte> rec;
  auto fail = [&](core::RecordStatus st, const char* what) {
    const char* text = st == core::RecordStatus::end_of_file ? "Error in binary file: " : "Error while reading file: ";
    stop_setup({std::string(indent10) + text + head,
                std::string(indent10) + "(" + core::record_status_text(st) + " at the " + what + " record of " + mesh + ")"});
  };
  core::RecordStatus st = core::read_record(in, rec);
  if (st != core::RecordStatus::ok) fail(st, "first");
  // A record that reads correctly but is too short for its items is reported like a damaged one,
  // so the copy below cannot run past the end of rec.
  if (rec.size() < 8) fail(core::RecordStatus::bad_marker, "first");
  st = core::read_record(in, rec);
  if (st != core::RecordStatus::ok) fail(st, "second");
  if (rec.size() < 12) fail(core::RecordStatus::bad_marker, "second");
  std::int32_t v[3];
  std::memcpy(v, rec.data(), 12);
  if (v[0] < 0 || v[1] < 0 || v[2] < 0) fail(core::RecordStatus::bad_marker, "second (negative counts)");
  n_tri = v[0];
  n_cur = v[1];
  n_met = v[2];
}

// The mesh may begin away from the axis, so fem_zmin itself need not be a point of it at r = 0.
// The search relies on the `inside` result of fem_field_rz; a gap of 1 mm costs about a thousand
// calls.
void fem_cathode(int m, double& zc) {
  const FemCavity& fc = fem_cavity;
  zc = fc.fem_zmin(m);
  double er, ez, bphi;
  bool inside = false;
  fem_field_rz(0.0, zc, er, ez, bphi, m, inside);
  while (!inside) {
    zc += cathode_step;
    if (zc > fc.fem_zmax(m))
      stop_setup({std::string(indent10) + "Error: the mesh of FEM map " + std::to_string(m) +
                  " does not reach the axis anywhere: no cathode position"});
    fem_field_rz(0.0, zc, er, ez, bphi, m, inside);
  }
}

// read_fem must come first, because the extent and the triangle hash it leaves behind are needed
// by the cathode search and the axis scan. The scan finds the peak field, from which the two
// normalisations are set at the end; fem_field can be used for this cavity only after that.
void setup_fem(int i) {
  Cavity& c = cavity;
  Femcavity& f = femcavity;
  const FemCavity& fc = fem_cavity;
  const int m = c.c_fem_map(i);
  // Allocation is tested before the upper bound is asked for, and all of it before read_fem writes
  // to map m.
  if (m < 1 || m > c.n_fem_map || !f.ntriangle.allocated() || m > f.ntriangle.hi())
    stop_map_content(c.FILE_EFIELD(i), "Error: no room was made for the FEM mesh of cavity " + std::to_string(i));
  double freq = 0.0;
  read_fem(fem_name(c.FILE_EFIELD(i)), c.MODE(i), m, freq, fc.fem_read_info);

  c.NUE(i) = 0.001 * freq;
  // Time is in ns, so 1300 MHz becomes 1.3 GHz and 8.168 rad/ns.
  c.c_omega(i) = freq * mhz_to_rad_per_ns;
  map_report("Mode Frequency                 f =", c.NUE(i), " GHz");

  c.c_static(i) = false;
  // The table of a FEM cavity holds just the two ends of the mesh, shifted by C_POS; the field
  // itself comes from the mesh. Room for both rows is checked before they are written.
  check_table_rows(i, 2, c.FILE_EFIELD(i));
  c.c_npts(i) = 2;
  c.c_table(1, 1, i) = c.C_POS(i) + fc.fem_zmin(m);
  c.c_table(2, 1, i) = c.C_POS(i) + fc.fem_zmax(m);
  map_report("Cavity extends from            z =", c.C_POS(i) + fc.fem_zmin(m), " m");
  map_report("         to                    z =", c.C_POS(i) + fc.fem_zmax(m), " m");
  map_report("maximum Radius is              r =", fc.fem_rmax(m), " m");

  double zc = 0.0;
  fem_cathode(m, zc);
  deck::zdump.Z_CATHODE = c.C_POS(i) + zc;
  {
    static const core::Layout layout("(5X,A,1PG12.4,A)");
    std::cout << layout(core::to_width("Cathode is at                  z  =", 36), deck::zdump.Z_CATHODE, " m") << '\n';
  }
  deck::input.ZOFF = deck::zdump.Z_CATHODE;

  // On-axis scan, 100 points per RF wavelength (at least one interval).
  const double length = fc.fem_zmax(m) - fc.fem_zmin(m);
  // The lower limit of one interval keeps the division for dz valid for a very short mesh or a low
  // frequency.
  const long n_s = std::max(1L, std::lround(c.NUE(i) * points_per_wavelength * std::fabs(length)));
  const double dz = std::fabs(length / static_cast<double>(n_s));
  double emax = 0.0, z_emax = fc.fem_zmin(m), sum = 0.0;
  for (long k = 0; k <= n_s; ++k) {
    const double zk = fc.fem_zmin(m) + k * dz;
    double er, ez, bphi;
    bool inside = false;
    fem_field_rz(0.0, zk, er, ez, bphi, m, inside);
    // The peak is chosen by magnitude but stored with its sign, so the scaling below can also turn
    // the field over. With emax = -2, MAXE = 40 and a field factor of 1, s becomes -20 and the
    // reported gradient emax * s is +40.
    if (std::fabs(ez) > std::fabs(emax)) {
      emax = ez;
      z_emax = zk;
    }
    sum += std::fabs(ez) * dz * c.c_amp(i);
  }
  double s = c.c_field_factor(i);
  if (!c.C_NOSCALE(i)) {
    // Without a field on the axis the division by emax has no meaning, so the program stops. With
    // C_NOSCALE the peak is not used as a divisor and may be zero.
    if (emax == 0.0) stop_cannot_scale(i, c.FILE_EFIELD(i));
    s *= c.MAXE(i) / emax;
  }
  // fem_enorm is divided by the scale, while fem_bnorm is set anew from it. Both change only after
  // the scan that supplied emax.
  f.fem_enorm(m) = f.fem_enorm(m) / (1e6 * s);
  f.fem_bnorm(m) = s * impedance_mega;
  // The factors 1e6 and 1e-6 cancel, leaving the mean of |Ez| on the axis times |s|, with c_amp
  // already in the sum, divided by the square root of 2.
  const double average = std::fabs(1e6 * s) * inv_rms_gradient * sum / length;

  map_report("maximum gradient", emax * s, " MV/m");
  map_report("at", z_emax, " m");
  map_report("estimated average gradient", average, " MV/m");
  map_report("nominal phase", c.PHI(i) * deg_per_rad, " deg");
}

void fem_field(double x, double y, double z, double& ex, double& ey, double& ez, double& bx, double& by,
               double& bz, double t, int& jcav) {
  const int i = jcav;
  const Cavity& c = cavity;
  const int m = c.c_fem_map(i);
  const double r = core::srt(x * x + y * y, "FEM");
  double er, ez0, bphi;
  bool inside;
  // The mesh has its own z origin, so C_POS is taken off here, the reverse of the shift used for
  // the table.
  fem_field_rz(r, z - c.C_POS(i), er, ez0, bphi, m, inside);
  const double a = c.c_amp(i);
  const double phase = c.c_omega(i) * t + c.PHI(i);
  // The fields are a quarter period apart: at a phase of 90 degrees the electric field is at its
  // full value and the magnetic field is zero.
  const double s = a * std::sin(phase), co = a * std::cos(phase);
  ez = ez0 * s;
  bz = 0.0;
  // On the axis the radial direction is undefined and x / r would divide by zero; the transverse
  // fields of a rotationally symmetric mode vanish there.
  if (r > 0.0) {
    const double cx = x / r, cy = y / r;
    ex = cx * er * s;
    ey = cy * er * s;
    // The azimuthal direction is (-y, x) / r. For x = 3 and y = 4 the radial field is shared as
    // 0.6 and 0.8, the azimuthal one as -0.8 and 0.6.
    bx = -cy * bphi * co;
    by = cx * bphi * co;
  } else {
    ex = ey = bx = by = 0.0;
  }
  turn_back_fields(i, ex, ey, ez, bx, by, bz);
}

}  // namespace kvora::cavities
