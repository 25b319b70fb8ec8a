/*
 * Turns on-axis solenoid tables into c*B profiles and sums their off-axis fields at a point.
 * `readb` smooths, scales and differentiates one table and stores ready-made expansion
 * coefficients in `sol`, so that `getb` only has to look up a row, interpolate and multiply by
 * powers of the radius. The tables must be allocated before `readb`, and solenoids set up in
 * ascending order, because each one is compared with those before it. `getb` also updates the row
 * memory `i_old` as it runs.
 */
#include "tracking/elements/solenoid.hpp"

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "tracking/cavities/field_table.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/elements/overlap_sum.hpp"

namespace kvora::elements {

Sol sol;
core::FArray<bool, 1, max_solenoids> s_overlap;

namespace {

constexpr double c_light = 299792458.0;  // m/s: B in T times c gives c*B in V/m

// Per solenoid the first row of the table interval found by the last field call; the
// search of the next call starts there (0, like any row outside the table, starts at 1).
core::FArray<int, 1, max_solenoids> i_old;

}  // namespace

void reset_solenoids() {
  sol = Sol{};
  s_overlap = {};
  i_old = {};
}

void readb(int i) {
  Sol& s = sol;
  const std::string& path = s.FILE_BFIELD(i);

  // The sines and cosines are filled only for a tilted solenoid, so they may be read only while
  // this flag is true. It is cleared first because a repeated set-up may have lost its tilt.
  s.s_rotated(i) = false;
  if (s.S_XROT(i) != 0.0 || s.S_YROT(i) != 0.0) {
    s.s_rotated(i) = true;
    s.s_cos_x(i) = std::cos(s.S_XROT(i));
    s.s_msin_x(i) = -std::sin(s.S_XROT(i));
    s.s_cos_y(i) = std::cos(s.S_YROT(i));
    s.s_msin_y(i) = -std::sin(s.S_YROT(i));
  }

  std::cout << core::fline("(5x,'Reading solenoid field data from:    ',A80)", {core::to_width(path, 150)})
            << '\n';
  if (s.S_SMOOTH(i) > 0) std::cout << core::fline("(5x,'field smoothing is applied')", {}) << '\n';

  cavities::FieldFile file(path, cavities::ReadErrorStyle{80, false});
  cavities::TableRules rules;
  rules.z_shift = s.S_POS(i);
  cavities::TableColumns tab = cavities::read_table(file, rules);
  const int n = tab.size();
  if (!s.s_table.allocated() || s.s_table.hi1() < n || s.s_table.hi3() < i)
    file.data_error("Error: the solenoid table has no room for " + std::to_string(n) +
                    " rows (the file changed after it was sized?)");
  const std::vector<double>& z = tab.z;
  std::vector<double>& v = tab.v[0];

  // Smoothing comes before the peak search, so MAXB is the peak of the smoothed curve.
  for (int pass = 0; pass < s.S_SMOOTH(i); ++pass) cavities::smooth_pass(z, v);

  const int k_peak = cavities::peak_index(v);
  const double peak = v[k_peak];
  const double z_peak = z[k_peak];
  if (s.S_NOSCALE(i)) {
    s.MAXB(i) = peak;
  } else if (peak == 0.0) {
    file.data_error("Error: the field table holds only zeros and cannot be scaled to MAXB");
  }
  // The sign is kept: a peak of -0.2 with MAXB 0.1 gives -0.5, and the peak row becomes +0.1 T.
  const double scale = s.S_NOSCALE(i) ? 1.0 : s.MAXB(i) / peak;

  // Trapezoid rule on the scaled field, T^2 m.
  double bz2_integral = 0.0;
  for (int j = 0; j + 1 < n; ++j)
    bz2_integral += scale * scale * 0.5 * (v[j] * v[j] + v[j + 1] * v[j + 1]) * (z[j + 1] - z[j]);

  std::vector<double> b0(n);
  for (int j = 0; j < n; ++j) b0[j] = v[j] * scale * c_light;

  cavities::report_value("maximum |Bz| field", s.MAXB(i), " T");
  cavities::report_value("at", z_peak, " m");
  cavities::report_value("integral Bz squared", bz2_integral, " T^2m");
  std::cout << '\n';

  // c*B0 and its first three derivatives, then the coefficients of the off-axis expansion
  //   c*Bz = c*(B0 - r^2 B0''/4),   c*Br = c*r*(-B0'/2 + r^2 B0'''/16).
  std::vector<double> d1(b0.size()), d2(b0.size()), d3(b0.size());
  cavities::derivative_rule(z, b0, d1);
  cavities::derivative_rule(z, d1, d2);
  cavities::derivative_rule(z, d2, d3);
  const bool higher = s.S_HIGHER_ORDER(i);
  if (higher) cavities::check_derived_values(file, tab, {b0, d1, d2, d3});
  else cavities::check_derived_values(file, tab, {b0, d1});
  // Signs and factors of the expansion are stored here, so `getb` needs no case for the order:
  // without the higher order, columns 4 and 5 are zero.
  for (int j = 0; j < n; ++j) {
    const int row = j + 1;
    s.s_table(row, 1, i) = z[j];
    s.s_table(row, 2, i) = b0[j];
    s.s_table(row, 3, i) = -0.5 * d1[j];
    s.s_table(row, 4, i) = higher ? -0.25 * d2[j] : 0.0;
    s.s_table(row, 5, i) = higher ? 0.0625 * d3[j] : 0.0;
  }
  s.s_npts(i) = n;

  // Later solenoids set this flag again when their own set-up reaches them. Touching ranges count
  // as overlapping: tables over 0..1 m and 1..2 m flag the first. Tilts and offsets are ignored
  // here.
  s_overlap(i) = false;
  const double z1 = s.s_table(1, 1, i), z2 = s.s_table(n, 1, i);
  for (int k = 1; k < i; ++k) {
    const double a1 = s.s_table(1, 1, k), a2 = s.s_table(s.s_npts(k), 1, k);
    if (a1 <= z2 && z1 <= a2) {
      std::cout << core::fline("(5x,'solenoids number: ',I3,' and ',I3,' overlap')", {k, i}) << '\n';
      s_overlap(k) = true;
    }
  }
}

void getb(double x, double y, double z, double& bx, double& by, double& bz, int& jsol) {
  jsol = 0;
  const Sol& s = sol;
  const core::DArray3<double>& tab = s.s_table;
  OverlapSum sum;

  for (int i = 1; i <= s.n_solenoid; ++i) {
    const int np = s.s_npts(i);
    const double z_first = tab(1, 1, i), z_last = tab(np, 1, i);

    // Local frame: offsets, then the tilts about the middle of the table.
    double xl = x - s.S_XOFF(i), yl = y - s.S_YOFF(i), zl = z;
    double ca = 1.0, sa = 0.0, cb = 1.0, sb = 0.0;
    // The x-z turn comes first, then the y-z turn, about the table middle: a table over 1.0..1.4 m
    // pivots at 1.2 m.
    if (s.s_rotated(i)) {
      ca = s.s_cos_x(i);
      sa = -s.s_msin_x(i);
      cb = s.s_cos_y(i);
      sb = -s.s_msin_y(i);
      const double zc = 0.5 * (z_first + z_last);
      const double d = z - zc;
      const double x1 = ca * xl - sa * d;
      const double d1 = ca * d + sa * xl;
      const double d2 = cb * d1 + sb * yl;
      const double y1 = cb * yl - sb * d1;
      xl = x1;
      yl = y1;
      zl = d2 + zc;
    }
    // Tested on the local z, since a tilt can move a point into or out of the table.
    if (zl < z_first || zl > z_last) continue;

    jsol = i;
    if (s_overlap(i)) sum.on = true;

    const int j = cavities::find_row(tab, i, np, zl, i_old(i));
    i_old(i) = j;
    const double w = cavities::row_weight(tab, i, j, zl);
    const double f0 = cavities::row_value(tab, i, j, w, 2);
    const double f1 = cavities::row_value(tab, i, j, w, 3);
    const double f2 = cavities::row_value(tab, i, j, w, 4);
    const double f3 = cavities::row_value(tab, i, j, w, 5);

    const double r2 = xl * xl + yl * yl;
    // Multiplying by xl and yl gives the radial field without dividing by r, so the axis needs no
    // special case.
    const double fr = f1 + f3 * r2;
    double fx = fr * xl, fy = fr * yl, fz = f0 + f2 * r2;
    // The turns are undone in reverse order, y-z before x-z. The temporaries keep the old
    // component until fz has used it.
    if (s.s_rotated(i)) {
      const double ty = cb * fy + sb * fz;
      fz = cb * fz - sb * fy;
      fy = ty;
      const double tx = ca * fx + sa * fz;
      fz = ca * fz - sa * fx;
      fx = tx;
    }
    if (sum.take(fx, fy, fz, bx, by, bz)) return;
  }
  sum.finish(bx, by, bz);
}

bool solenoid_may_act(double z_lo, double z_hi) {
  const Sol& s = sol;
  for (int i = 1; i <= s.n_solenoid; ++i) {
    // The local z of a tilted solenoid also depends on x and y, so a z range alone cannot rule it
    // out.
    if (s.s_rotated(i)) return true;
    if (s.s_table(1, 1, i) <= z_hi && z_lo <= s.s_table(s.s_npts(i), 1, i)) return true;
  }
  return false;
}

}  // namespace kvora::elements
