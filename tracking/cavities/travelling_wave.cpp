// Travelling-wave structures: a chain of C_NUMB identical cells between an input and an
// output coupler.  The file gives the on-axis field E1(z) of one standing-wave solution
// over the input coupler, one period of the chain (q cells, over which the phase advances
// by p turns) and the output coupler.  In the chain the travelling wave is the combination
// of E1 with the same pattern one cell further on, E2(z) = E1(z + L), whose phase differs by
// the advance per cell psi = k L:
//   Ez = E1 sin(Phi) + sigma cos(Phi) (E2 - cos(psi) E1) / sin(psi),
// which for E1 = cos(kz) is the pure wave sin(Phi - kz) (sigma = -1: backward wave).  The
// couplers carry the standing wave E1 alone.  Off the axis the first-order terms of the
// paraxial expansion follow from the derivative of the on-axis field.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/cavities/field_table.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::cavities {

namespace {

constexpr double c_light_m_per_ns = 0.299792458;
constexpr double half_inv_c = 1.6678204759907604;  // 1/(2c), ns/m
constexpr double rad_to_deg = 57.29577951307855;
constexpr double min_sin_psi = 1e-6;  // below: the phase advance per cell is a multiple of pi

core::FArray<int, 1, max_cavities> i_old;  // row of the last table search per cavity

}  // namespace

void setup_tws(int i) {
  Cavity& c = cavity;
  const std::string& name = c.FILE_EFIELD(i);

  // Wave number of the travelling wave, derived afresh at every set-up: K_WAVE = 0 means a
  // phase velocity of c.
  const double k_light = c.c_omega(i) / c_light_m_per_ns;
  if (c.K_WAVE(i) == 0.0) {
    c.c_k_wave(i) = k_light;
    report_text("beta = 1 traveling wave structure");
  } else {
    if (k_light > c.K_WAVE(i))
      stop_setup({std::string(indent10) + "wave number incorrect (beta > 1)"});
    c.c_k_wave(i) = c.K_WAVE(i);
  }

  FieldFile file(name, ReadErrorStyle{40, false});
  double head[4];
  if (!file.read(head))
    file.read_error("the file ends before its first line (period start, period end, p, q)");
  double p = head[2];
  const double q = head[3];
  c.c_backward(i) = p < 0.0;
  if (c.c_backward(i)) {
    report_text("backward wave structure");
    p = -p;
  }
  if (!(q >= 1.0 && q < 2147483648.0 && p < 2147483648.0))
    file.data_error("Error: the phase advance p/q on the first line needs a whole q of at least 1");
  if (!(head[1] > head[0]))
    file.data_error("Error: the period on the first line needs its end after its start");
  c.c_period(i) = (head[1] - head[0]) / q;
  c.c_zstart(i) = head[0] + c.C_POS(i);
  c.c_zend(i) = head[1] + c.C_POS(i);

  // The whole chain must advance the phase by a whole number of turns.
  const long cells = c.C_NUMB(i);
  const long whole = static_cast<long>(p) * cells / static_cast<long>(q);
  const double exact = static_cast<double>(static_cast<float>(cells)) * p / q;
  if (static_cast<double>(whole) != exact)
    stop_setup({std::string(indent10) + core::fline("('Incompatible number of cells for cavity: ',I3)", i)});

  const double psi = c.c_k_wave(i) * c.c_period(i);
  c.c_cos_psi(i) = std::cos(psi);
  c.c_sin_psi(i) = std::sin(psi);
  if (std::fabs(c.c_sin_psi(i)) < min_sin_psi)
    file.data_error("Error: the phase advance per cell (wave number times cell length) is a "
                    "multiple of 180 deg; no travelling wave can be formed");

  TableRules rules;
  rules.n_values = 1;
  rules.z_shift = c.C_POS(i);
  rules.drop_equal_z = false;
  TableColumns tab = read_table(file, rules);
  const int n = tab.size();
  std::vector<double>& z = tab.z;
  std::vector<double>& v = tab.v[0];
  const double zs = c.c_zstart(i), ze = c.c_zend(i);
  if (z.front() > zs || z.back() < ze)
    file.data_error("Error: the table does not cover the period given on its first line");
  check_table_rows(i, n + 1, name);

  // Rows of the period: the row before the first point beyond its start, and the row before
  // the first point beyond its end (the last row when none lies beyond).
  int row_a = 1, row_b = n;
  for (int j = 0; j < n; ++j)
    if (z[j] > zs) { row_a = j; break; }
  for (int j = 0; j < n; ++j)
    if (z[j] > ze) { row_b = j; break; }

  for (int pass = 0; pass < c.C_SMOOTH(i); ++pass) smooth_pass(z, v);

  const int kp = peak_index(v);
  double peak = v[static_cast<std::size_t>(kp)];
  const double z_peak = z[static_cast<std::size_t>(kp)];
  double scale = 1.0e6;
  if (!c.C_NOSCALE(i)) {
    if (peak == 0.0)
      file.data_error("Error: the field table holds only zeros and cannot be scaled to MAXE");
    scale = c.MAXE(i) / peak * 1.0e6;
    peak = c.MAXE(i);
  }
  for (double& e : v) e *= scale;
  std::vector<double> dv(v.size());
  derivative_rule(z, v, dv);
  check_derived_values(file, tab, {v, dv});

  core::DArray3<double>& t = c.c_table;
  for (int j = 1; j <= n + 1; ++j)
    for (int col = 1; col <= 5; ++col) t(j, col, i) = 0.0;
  for (int j = 1; j <= n; ++j) {
    t(j, 1, i) = z[j - 1];
    t(j, 2, i) = v[j - 1];
    t(j, 4, i) = dv[j - 1];
  }

  // The pattern one cell further on, folded into the period, for the rows of the period and
  // the row after it (which closes the last interval of the period).
  const double span = ze - zs;
  int row = 1;
  for (int j = row_a; j <= std::min(row_b + 1, n); ++j) {
    double r = std::fmod(t(j, 1, i) - zs + c.c_period(i), span);
    if (r < 0.0) r += span;
    const double zq = r + zs;
    row = find_row(t, i, n, zq, row);
    const double w = row_weight(t, i, row, zq);
    t(j, 3, i) = row_value(t, i, row, w, 2);
    t(j, 5, i) = row_value(t, i, row, w, 4);
  }

  const double z_end = c.C_NUMB(i) * c.c_period(i) + zs + (z.back() - ze);
  report_value("TW Cell Length", c.c_period(i), " m");
  report_count("Number of Cells", c.C_NUMB(i));
  report_value("Phase Advance/Cell", 360.0 * p / q, " deg");
  report_value("TW Section starts at", z.front(), " m");
  report_value("TW Section ends at", z_end, " m");
  report_value("Max E-field", peak, " MV/m");
  report_value("at", z_peak, " m");
  report_value("nominal phase", c.PHI(i) * rad_to_deg, " deg");
  std::cout << '\n';

  c.c_npts(i) = n + 1;
  t(n + 1, 1, i) = z_end;
}

void traveling_wave(double x, double y, double z, double& ex, double& ey, double& ez,
                    double& bx, double& by, double& bz, double t, int& jcav) {
  const int i = jcav;
  const Cavity& c = cavity;
  const core::DArray3<double>& tab = c.c_table;
  const int n = c.c_npts(i) - 1;  // points of the file; the row after them holds the end
  const double zs = c.c_zstart(i), ze = c.c_zend(i);
  const double chain_end = zs + c.C_NUMB(i) * c.c_period(i);
  double zf = z;
  const bool chain = z >= zs && z < chain_end;
  if (chain) zf = std::fmod(z - zs, ze - zs) + zs;
  else if (z >= chain_end) zf = ze + z - chain_end;

  const int j = find_row(tab, i, n, zf, i_old(i));
  i_old(i) = j;
  const double w = row_weight(tab, i, j, zf);
  const double e1 = row_value(tab, i, j, w, 2);
  const double d1 = row_value(tab, i, j, w, 4);

  const double phase = c.c_omega(i) * t + c.PHI(i);
  const double s = c.c_amp(i) * std::sin(phase);
  const double co = c.c_amp(i) * std::cos(phase);
  const double hw = half_inv_c * c.c_omega(i);
  if (!chain) {
    ez = s * e1;
    ex = -0.5 * s * d1 * x;
    ey = -0.5 * s * d1 * y;
    bx = -hw * co * e1 * y;
    by = hw * co * e1 * x;
  } else {
    const double e2 = row_value(tab, i, j, w, 3);
    const double d2 = row_value(tab, i, j, w, 5);
    const double sigma = c.c_backward(i) ? -1.0 : 1.0;
    const double cp = c.c_cos_psi(i), sp = c.c_sin_psi(i);
    const double te = sigma * (e2 - cp * e1) / sp;
    const double td = sigma * (d2 - cp * d1) / sp;
    ez = s * e1 + co * te;
    ex = -0.5 * x * (s * d1 + co * td);
    ey = -0.5 * y * (s * d1 + co * td);
    const double quad = co * e1 - s * te;
    bx = -hw * y * quad;
    by = hw * x * quad;
  }
  bz = 0.0;
  turn_back_fields(i, ex, ey, ez, bx, by, bz);
}

}  // namespace kvora::cavities
