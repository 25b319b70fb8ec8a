// One-dimensional on-axis field tables: a standing wave (or a static field, or with the
// file prefix TE_ the axial magnetic field) given by its on-axis profile E0(z).  Off the
// axis the field follows from the paraxial expansion of a cylindrically symmetric
// solution of Maxwell's equations, with k = omega/c:
//   Ez = E0 - r^2/4 (E0'' + k^2 E0),   Er = -r/2 E0' + r^3/16 (E0''' + k^2 E0'),
//   c*B_phi = (omega/c) r (E0/2 + r^2/4 * F2) in quadrature with E,
// where the third-order terms are used only with C_HIGHER_ORDER.  The set-up stores E0
// and the expansion coefficients in columns 2 to 5 of the cavity's table, so that the
// field at a point costs one table search, one interpolation and one sine-cosine pair.
#include <cmath>
#include <vector>

#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/cavities/field_table.hpp"

namespace kvora::cavities {

namespace {

constexpr double inv_c_ns_per_m = 3.335640951981521;       // 1/c, ns/m
constexpr double c_light_m_per_ns = 0.299792458;           // c, m/ns
constexpr double c_light_m_per_s = 299792458.0;            // c, m/s: T to c*B in V/m
constexpr double cb_to_tesla = 3.3356409519815204e-9;      // 1/c in s/m: c*B in V/m to T
constexpr double rad_to_deg = 57.29577951307855;
constexpr double rms_of_sine = 1.41421;                    // peak over rms of a sine, as reported

// Row of the last table search, per cavity (0: none yet, the search starts at row 1).
core::FArray<int, 1, max_cavities> i_old;

}  // namespace

void setup_standing_wave(int i) {
  Cavity& c = cavity;
  const std::string& name = c.FILE_EFIELD(i);
  FieldFile file(name, ReadErrorStyle{40, true});
  TableRules rules;
  rules.n_values = 1;
  rules.z_shift = c.C_POS(i);
  TableColumns tab = read_table(file, rules);
  const int n = tab.size();
  check_table_rows(i, n, name);
  std::vector<double>& z = tab.z;
  std::vector<double>& v = tab.v[0];

  for (int pass = 0; pass < c.C_SMOOTH(i); ++pass) smooth_pass(z, v);

  // Scale to the requested peak (the signed peak, so that a table whose largest value is
  // negative is turned over), to V/m or to c*B in V/m.
  const double emax = v[static_cast<std::size_t>(peak_index(v))];
  double s = c.c_field_factor(i);
  if (!c.C_NOSCALE(i)) {
    if (emax == 0.0)
      file.data_error("Error: the field table holds only zeros and cannot be scaled to MAXE");
    s *= c.MAXE(i) / emax;
  }
  s *= c.c_te(i) ? c_light_m_per_s : 1.0e6;

  // Linear tilt of the profile about the middle of the table.
  const double zc = 0.5 * (z.front() + z.back());
  const double half = z.back() - zc;
  double peak = 0.0, z_peak = z.front(), sum = 0.0;
  for (int j = 0; j < n; ++j) {
    v[j] *= s * (1.0 + c.FLATNESS(i) * (z[j] - zc) / half);
    if (j == 0 || std::fabs(v[j]) > std::fabs(peak)) {
      peak = v[j];
      z_peak = z[j];
    }
    if (j > 0) sum += (z[j] - z[j - 1]) * c.c_amp(i) * std::fabs(v[j]);
  }
  const double average = sum * 1e-6 / rms_of_sine / (z.back() - z.front());

  if (!c.c_te(i)) {
    report_value("maximum gradient", peak * 1e-6, " MV/m");
    report_value("at", z_peak, " m");
    report_value("estimated average gradient", average, " MV/m");
  } else {
    report_value("maximum Bz field", peak * cb_to_tesla, " T");
    report_value("at", z_peak, " m");
  }
  report_value("nominal phase", c.PHI(i) * rad_to_deg, " deg");

  // E0 and its first three derivatives.
  std::vector<double> d1(static_cast<std::size_t>(n)), d2(d1.size()), d3(d1.size());
  derivative_rule(z, v, d1);
  derivative_rule(z, d1, d2);
  derivative_rule(z, d2, d3);
  if (c.C_HIGHER_ORDER(i)) check_derived_values(file, tab, {v, d1, d2, d3});
  else check_derived_values(file, tab, {v, d1});

  c.c_npts(i) = n;
  const double k = c.c_omega(i) * inv_c_ns_per_m;
  c.c_k_wave(i) = k;
  const double k2 = k * k;
  const bool higher = c.C_HIGHER_ORDER(i);
  for (int j = 0; j < n; ++j) {
    const int row = j + 1;
    c.c_table(row, 1, i) = z[j];
    c.c_table(row, 2, i) = v[j];
    const double f1 = -0.5 * d1[j];
    c.c_table(row, 3, i) = f1;
    c.c_table(row, 4, i) = higher ? -0.25 * (k2 * v[j] + d2[j]) : 0.0;
    c.c_table(row, 5, i) = higher ? 0.0625 * (d3[j] - 2.0 * k2 * f1) : 0.0;
  }
}

void standing_wave(double x, double y, double z, double z_beam, double& ex, double& ey,
                   double& ez, double& bx, double& by, double& bz, double t, int& jcav) {
  const int i = jcav;
  Cavity& c = cavity;
  const core::DArray3<double>& tab = c.c_table;
  const int j = find_row(tab, i, c.c_npts(i), z, i_old(i));
  i_old(i) = j;
  const double w = row_weight(tab, i, j, z);
  const double f0 = row_value(tab, i, j, w, 2);
  const double f1 = row_value(tab, i, j, w, 3);
  const double f2 = row_value(tab, i, j, w, 4);
  const double f3 = row_value(tab, i, j, w, 5);

  const double r2 = x * x + y * y;
  const double fz = f0 + f2 * r2;
  const double fr = f1 + f3 * r2;
  const double g = (0.5 * f0 + 0.25 * f2 * r2) * inv_c_ns_per_m;

  double a = c.c_amp(i);
  if (c.c_gauss(i)) {
    // Envelope moving with the group velocity.  At the instant light would reach the table
    // start the expression has no value; the envelope is then taken as closed.
    const double z1 = tab(1, 1, i);
    const double den = c_light_m_per_ns * t - z1;
    a = 0.0;
    if (den != 0.0) {
      const double arg = ((z_beam - z1) / den - c.C_VG(i)) * (t - c.T_NULL(i)) / c.C_TAU(i);
      const double h = 0.5 * arg * arg;
      if (h < 100.0) a = std::exp(-h);
    }
    c.c_amp(i) = a;
  }
  double as = a, ac = 0.0;
  if (!c.c_static(i)) {
    const double phase = c.c_omega(i) * t + c.PHI(i);
    as = a * std::sin(phase);
    ac = a * std::cos(phase);
  }
  const double om = c.c_omega(i);
  if (!c.c_te(i)) {
    ez = as * fz;
    ex = as * fr * x;
    ey = as * fr * y;
    bx = -ac * om * g * y;
    by = ac * om * g * x;
    bz = 0.0;
  } else {
    bz = as * fz;
    bx = as * fr * x;
    by = as * fr * y;
    ex = ac * om * g * y;
    ey = -ac * om * g * x;
    ez = 0.0;
  }
  turn_back_fields(i, ex, ey, ez, bx, by, bz);
}

}  // namespace kvora::cavities
