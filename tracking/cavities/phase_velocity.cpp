/*
 * Turns a table of phase velocity against z into the accumulated phase of a wave, and supplies the
 * radial functions for a given phase velocity. A set-up reads the table first, fills the other
 * columns of c_table, then calls close_phase_velocity_table, which adds the phase and sets the row
 * count. radial_terms uses nothing but its arguments.
 */
#include "tracking/cavities/phase_velocity.hpp"

#include <cmath>
#include <string>

#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/cavities/field_table.hpp"

namespace kvora::cavities {

namespace {
constexpr double half_inv_c = 1.6678204759907604;  // 1/(2c), ns/m
}

TableColumns read_phase_velocity_table(int i, ReadErrorStyle style, std::string_view structure) {
  const Cavity& c = cavity;
  const std::string& name = c.FILE_EFIELD(i);
  FieldFile file(name, style);
  if (c.c_omega(i) == 0.0)
    file.data_error("Error: a " + std::string(structure) + " needs a frequency NUE above zero");
  TableRules rules;
  rules.n_values = 3;
  rules.z_shift = c.C_POS(i);
  TableColumns tab = read_table(file, rules);
  check_table_rows(i, tab.size(), name);
  return tab;
}

void close_phase_velocity_table(int i, int phase_col, std::span<const double> z, std::span<const double> beta,
                                double omega, std::string_view unit, int label_width) {
  core::DArray3<double>& t = cavity.c_table;
  t(1, phase_col, i) = 0.0;
  for (std::size_t j = 1; j < z.size(); ++j) {
    const int row = static_cast<int>(j) + 1;
    // A step of 0.1 m at omega = 10 rad/ns between beta 0.5 and 1 adds 0.1 * 10 * 1.66782 * (1 +
    // 2) = 5.003 rad. The sign of beta is kept, so a negative beta lowers the phase as z grows.
    t(row, phase_col, i) = t(row - 1, phase_col, i) +
                           (z[j] - z[j - 1]) * omega * half_inv_c * (1.0 / beta[j] + 1.0 / beta[j - 1]);
  }

  std::size_t k_min = 0, k_max = 0;
  for (std::size_t j = 1; j < beta.size(); ++j) {
    if (std::fabs(beta[j]) < std::fabs(beta[k_min])) k_min = j;
    if (std::fabs(beta[j]) > std::fabs(beta[k_max])) k_max = j;
  }
  report_value("minimum phase velocity", beta[k_min], unit, label_width);
  report_value("at", z[k_min], " m", label_width);
  report_value("maximum phase velocity", beta[k_max], unit, label_width);
  report_value("at", z[k_max], " m", label_width);

  cavity.c_npts(i) = static_cast<int>(z.size());
}

RadialTerms radial_terms(int n, double beta, double k0, double r) {
  const double ab = std::fabs(beta);
  RadialTerms f{};
  // For k0 = 10, beta = 0.8 gives kz = 12.5 and kr = 7.5, while beta = 1.25 gives kz = 8 and kr =
  // 6.
  if (ab < 1.0) {
    f.kz = k0 / ab;
    const double kr = k0 * std::sqrt(1.0 / (beta * beta) - 1.0);
    const double krn = std::pow(kr, n);
    f.fn = bessel_in(n, kr * r) / krn;
    f.fn1 = bessel_in(n + 1, kr * r) / (krn * kr);
  } else if (ab > 1.0) {
    f.kz = k0 / ab;
    const double kr = k0 * std::sqrt(1.0 - 1.0 / (beta * beta));
    const double krn = std::pow(kr, n);
    f.fn = ::jn(n, kr * r) / krn;
    f.fn1 = ::jn(n + 1, kr * r) / (krn * kr);
  } else {
    // At |beta| = 1 kr is zero and the quotients above would divide by zero, hence the closed
    // form; tgamma(n + 1) is n!. For n = 1 and r = 0.02, fn = 0.01 and fn1 = 0.00005.
    f.kz = k0;
    f.fn = std::pow(0.5 * r, n) / std::tgamma(static_cast<float>(n + 1));
    f.fn1 = std::pow(0.5 * r, n + 1) / std::tgamma(static_cast<float>(n + 2));
  }
  return f;
}

}  // namespace kvora::cavities
