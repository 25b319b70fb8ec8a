// Curved cathode: one charged ring behind the cathode surface for every point of its
// contour, with charges chosen so that the tangential electric field of the bunch plus
// the rings vanishes at the contour points (on the axis: to first order in r for a surface
// of curvature radius R_ZERO).  The boundary matrix depends on the geometry alone and is
// inverted once; every full ring-grid calculation then costs one matrix-vector product.

#include "tracking/spacecharge/curved_cathode.hpp"

#include <cmath>
#include <fstream>
#include <iostream>

#include "tracking/core/numerics.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/spacecharge/ring_kernels.hpp"

namespace kvora::spacecharge {

CurveCath curve_cath;

void reset_curved_cathode() { curve_cath = CurveCath{}; }

namespace {

constexpr int check_unit = 57;             // unit of the boundary check lines

[[noreturn]] void contour_error(const std::string& first, const std::string& detail) {
  core::fatal({"", "          " + first, "          " + detail, "          Program stops", ""});
}

// The bunch field (E_r, E_z) at contour point i, from the ring lookup inside the spline
// region of the grid, else summed directly over the charged ring cells.  On the axis the
// field is taken at the radius of the first ring node (E_r / r stays finite there).
void bunch_field_at_contour(int i, double& er, double& ez, double& r) {
  const CurveCath& cc = curve_cath;
  const Spch& s = spch;
  const int nr = grid.NRAD, n = grid.nlong;
  const double zm = diagnostics::emitt.cen_z0;
  const double z = cc.cath_con(1, i) - zm;
  r = i == 1 ? s.r_binc(1, 1) : cc.cath_con(2, i);
  er = ez = 0.0;
  if (s.z_binc(1, -1) < z && z < s.z_binc(1, n + 2) && r < s.r_binc(1, nr + 1)) {
    int cell_r = 0, cell_z = 0;
    double bphi = 0.0;
    ring_field_at(z, r, cell_r, cell_z, 0, er, ez, bphi);
    return;
  }
  const double z_abs = cc.cath_con(1, i);
  for (int J = 1; J <= n; ++J)
    for (int I = 1; I <= nr; ++I) {
      const double q = s.s_charge(I, J);
      if (q == 0.0) continue;
      const double r1 = s.r_bin(I), r2 = s.r_bin(I + 1);
      // A point exactly on a cell edge radius is moved off it by a relative 1e-12: the
      // closed form is singular there while the field is continuous.
      double ro = r;
      if (ro == r1 || ro == r2) ro *= 1.0 + 1.0e-12;
      double e_r, e_z;
      new_int_r_3(r1, r2, s.z_bin(J) + zm, s.z_bin(J + 1) + zm, ro, z_abs, e_r, e_z);
      er += coulomb_v_m_per_nc * q * e_r;
      ez += coulomb_v_m_per_nc * q * e_z;
    }
}

// Tangential field at contour point i (for the axis point: E_z / R_ZERO + E_r / r, the
// first-order tangential field per unit radius).
double tangential_field(int i, double er, double ez, double r) {
  const CurveCath& cc = curve_cath;
  if (i >= 2) return ez * cc.cath_con(3, i) + er * cc.cath_con(4, i);
  const double r0 = grid.R_ZERO;
  return r0 == 0.0 ? er / r : ez / r0 + er / r;
}

}  // namespace

void invert_a(core::DArray2<double>& a, int n) {
  std::vector<int> indxc(n + 1), indxr(n + 1), ipiv(n + 1, 0);
  for (int pass = 1; pass <= n; ++pass) {
    double big = 0.0;
    int irow = 0, icol = 0;
    for (int j = 1; j <= n; ++j) {
      if (ipiv[j] == 1) continue;
      for (int k = 1; k <= n; ++k) {
        if (ipiv[k] != 0) continue;
        if (std::abs(a(j, k)) >= big) {
          big = std::abs(a(j, k));
          irow = j;
          icol = k;
        }
      }
    }
    if (irow == 0 || a(irow, icol) == 0.0)
      core::fatal({core::list_line("Error in matrix inversion"), core::list_line("singular matrix")});
    ipiv[icol] = 1;
    if (irow != icol)
      for (int l = 1; l <= n; ++l) std::swap(a(irow, l), a(icol, l));
    indxr[pass] = irow;
    indxc[pass] = icol;
    const double pivinv = 1.0 / a(icol, icol);
    a(icol, icol) = 1.0;
    for (int l = 1; l <= n; ++l) a(icol, l) *= pivinv;
    for (int ll = 1; ll <= n; ++ll) {
      if (ll == icol) continue;
      const double dum = a(ll, icol);
      a(ll, icol) = 0.0;
      for (int l = 1; l <= n; ++l) a(ll, l) -= a(icol, l) * dum;
    }
  }
  for (int l = n; l >= 1; --l)
    if (indxr[l] != indxc[l])
      for (int k = 1; k <= n; ++k) std::swap(a(k, indxr[l]), a(k, indxc[l]));
}

void ini_curvcath() {
  CurveCath& cc = curve_cath;
  const std::string& name = grid.CATHODE_CONTOUR;
  std::cout << core::fline("(5x,'Reading cathode contour data from:   ',A20)", name) << '\n';
  std::ifstream in(name);
  if (!in) core::fatal({"", "          File not found", "          " + name, "          Program stops", ""});

  // One point per line: z, r (m) and the tangent (t_z, t_r) of any length.
  const int capacity = cc.cath_con.allocated() ? static_cast<int>(cc.cath_con.hi2()) : 0;
  core::ListReader reader(in);
  int n = 0;
  while (n < capacity && reader.next_record()) {
    double z = 0.0, r = 0.0, tz = 0.0, tr = 0.0;
    core::ReadStatus st = reader.read(z);
    if (st == core::ReadStatus::end_of_file) break;
    if (st == core::ReadStatus::ok) st = reader.read(r, tz, tr);
    if (st == core::ReadStatus::error)
      core::fatal({"", "          Error while reading file: " + core::fmt_a(name, 20), "          " + name + ": " +
                       reader.message(), "          Program stops", ""});
    // The file ends inside a point: it is cut short.
    if (st == core::ReadStatus::end_of_file)
      contour_error("Error while reading file: " + core::fmt_a(name, 20),
                    name + ": contour point " + core::fmt_i(n + 1, 0) + " has fewer than four numbers");
    ++n;
    const double len = core::srt(tz * tz + tr * tr, "CC 0");
    if (!(len > 0.0))
      contour_error("Error while reading file: " + core::fmt_a(name, 20),
                    name + ": the tangent of contour point " + core::fmt_i(n, 0) + " has zero length");
    cc.cath_con(1, n) = z;
    cc.cath_con(2, n) = r;
    cc.cath_con(3, n) = tz / len;
    cc.cath_con(4, n) = tr / len;
  }
  cc.np_caco = n;
  if (n < 2)
    contour_error("Error while reading file: " + core::fmt_a(name, 20),
                  name + ": a cathode contour needs at least 2 points, found " + core::fmt_i(n, 0));
  // Coincident neighbours would put a ring onto the contour, a point on the axis after the
  // first leaves its tangential field undefined.
  for (int i = 2; i <= n; ++i) {
    if (cc.cath_con(1, i) == cc.cath_con(1, i - 1) && cc.cath_con(2, i) == cc.cath_con(2, i - 1))
      contour_error("Error while reading file: " + core::fmt_a(name, 20),
                    name + ": contour points " + core::fmt_i(i - 1, 0) + " and " + core::fmt_i(i, 0) + " coincide");
    if (cc.cath_con(2, i) == 0.0)
      contour_error("Error while reading file: " + core::fmt_a(name, 20),
                    name + ": contour point " + core::fmt_i(i, 0) + " lies on the axis; only the first may");
  }
  deck::contrl.LAPERT = true;

  // Rings behind the surface along the normal (-t_r, t_z), 0.65 times the local point
  // spacing away.
  auto zp = [&](int i) { return cc.cath_con(1, i); };
  auto rp = [&](int i) { return cc.cath_con(2, i); };
  auto dist = [&](int i, int k, const char* tag) {
    const double dz = zp(k) - zp(i), dr = rp(k) - rp(i);
    return core::srt(dz * dz + dr * dr, tag);
  };
  {
    const double dz = zp(2) - zp(1);
    const double d = core::srt(dz * dz + rp(2) * rp(2), "CC 1");
    cc.zc(1) = zp(1) - 0.65 * d;
    cc.rc(1) = 0.0;
  }
  for (int i = 2; i <= n - 1; ++i) {
    const double H = 0.325 * (dist(i, i + 1, "CC 2") + dist(i, i - 1, "CC 3"));
    cc.zc(i) = zp(i) - H * cc.cath_con(4, i);
    cc.rc(i) = rp(i) + H * cc.cath_con(3, i);
  }
  {
    const double dz = zp(n - 1) - zp(n), dr = rp(n - 1) - rp(n);
    const double d = 0.65 * std::sqrt(dz * dz + dr * dr);
    const double tz = rp(n) < 0.0 ? -cc.cath_con(3, n) : cc.cath_con(3, n);
    cc.zc(n) = zp(n) - d * cc.cath_con(4, n);
    cc.rc(n) = rp(n) + d * tz;
  }
  for (int i = 1; i <= n; ++i)
    if (cc.rc(i) < 0.0) cc.rc(i) = 0.0;

  // Boundary matrix: tangential field at point i of a unit ring j.
  for (int i = 2; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double gr, gz;
      greensfctn(cc.rc(j), cc.zc(j) - zp(i), rp(i), gr, gz);
      cc.matrix_a(i, j) = gz * cc.cath_con(3, i) + gr * cc.cath_con(4, i);
    }
  // The axis row: G_z / R_ZERO - (1/2) dG_z/dz of a unit ring on the axis, in the units of
  // the other rows (G = twice the field): the tangential field to first order in r of a
  // surface of curvature radius R_ZERO.  On the axis G_z = 2 delta / d^3 and
  // dG_z/dz = 2 (rho^2 - 2 delta^2) / d^5.
  const double r0 = grid.R_ZERO;
  for (int j = 1; j <= n; ++j) {
    const double delta = zp(1) - cc.zc(j), rho = cc.rc(j);
    const double d2 = rho * rho + delta * delta, d = std::sqrt(d2);
    const double d3 = d2 * d, d5 = d3 * d2;
    double row = (2.0 * delta * delta - rho * rho) / d5;
    if (r0 != 0.0) row += 2.0 * delta / (r0 * d3);
    cc.matrix_a(1, j) = row;
  }
  invert_a(cc.matrix_a, n);
}

void correct_cathode() {
  CurveCath& cc = curve_cath;
  Spch& s = spch;
  const int n_pts = cc.np_caco;
  for (int i = 1; i <= n_pts; ++i) {
    double er, ez, r;
    bunch_field_at_contour(i, er, ez, r);
    cc.ec(i) = -tangential_field(i, er, ez, r);
  }
  for (int i = 1; i <= n_pts; ++i) {
    double q = 0.0;
    for (int k = 1; k <= n_pts; ++k) q += cc.matrix_a(i, k) * cc.ec(k);
    cc.qc(i) = q;
  }
  // Field of the rings at every node of the grid.
  const double zm = diagnostics::emitt.cen_z0;
  const int n = grid.nlong;
  for (int j = -2; j <= n + 3; ++j) {
    const double z = s.z_binc(1, j) + zm;
    for (int i = 1; i <= grid.NRAD + 2; ++i) {
      const double r = s.r_binc(1, i);
      double sum_r = 0.0, sum_z = 0.0;
      for (int k = 1; k <= n_pts; ++k) {
        double gr, gz;
        greensfctn(cc.rc(k), cc.zc(k) - z, r, gr, gz);
        sum_r += cc.qc(k) * gr;
        sum_z += cc.qc(k) * gz;
      }
      s.er(i, j) += sum_r;
      s.ez(i, j) += sum_z;
    }
  }
}

void check_cathode_field() {
  const CurveCath& cc = curve_cath;
  core::write_list(std::cout, "Check Cathode Field, number of points: ", cc.np_caco);
  static const core::Layout line("(I3,1P5E12.4)");
  const double r_edge = spch.r_binc(1, grid.NRAD + 1);
  for (int i = 1; i <= cc.np_caco; ++i) {
    double er, ez, r;
    bunch_field_at_contour(i, er, ez, r);
    const double residual = tangential_field(i, er, ez, r);
    if (i >= 2 && r <= r_edge) line.write(core::unit(check_unit), i, r, cc.cath_con(1, i), residual, er, ez);
  }
}

}  // namespace kvora::spacecharge
