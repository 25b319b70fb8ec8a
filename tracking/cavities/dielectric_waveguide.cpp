// Dielectric-lined waveguides: a travelling hybrid mode of azimuthal order n = MODE whose
// phase velocity beta_p may change along z (tapered structures).  The file gives at each z
// the phase velocity and the on-axis amplitudes of Ez and Bz; the set-up turns them into
// two mode coefficients a, b and the accumulated phase psi(z) = integral of omega/(c beta_p).
// In the vacuum channel the mode is built from I_n(kr r) (slow wave, beta_p < 1), J_n(kr r)
// (fast wave) or the power series (r/2)^n / n! (beta_p = 1), kr^2 = |k0^2 - kz^2|,
// kz = k0/|beta_p|, with the phase omega t + PHI - psi(z).
#include <cmath>
#include <string>
#include <vector>

#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/cavities/field_table.hpp"
#include "tracking/cavities/phase_velocity.hpp"
#include "tracking/core/numerics.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::cavities {

namespace {

constexpr double inv_c_ns_per_m = 3.335640951981521;  // 1/c, ns/m
constexpr double c_light_m_per_s = 299792458.0;       // T to c*B in V/m

core::FArray<int, 1, max_cavities> i_old;  // row of the last table search per cavity

// Signed value of largest magnitude of y over rows [first, n) and its row; -1 when all are 0.
int signed_peak(const std::vector<double>& y, int first) {
  int k = -1;
  double best = 0.0;
  for (int j = first; j < static_cast<int>(y.size()); ++j)
    if (std::fabs(y[j]) > best) {
      best = std::fabs(y[j]);
      k = j;
    }
  return k;
}

}  // namespace

double bessel_in(int n, double x) {
  if (x == 0.0) return n == 0 ? 1.0 : 0.0;
  if (n == 0) return core::bes_i0(x);
  if (n == 1) return core::bes_i1(x);
  if (x <= 0.2) {
    // Two terms of the power series; n! as a single-precision number.
    double fact = 1.0;
    for (int k = 2; k <= n; ++k) fact *= k;
    const float nfact = static_cast<float>(fact);
    return std::pow(0.5 * x, n) * (1.0 + x * x / (4.0 * (n + 1))) / nfact;
  }
  // Upward recurrence I_(k+1) = I_(k-1) - (2k/x) I_k.
  double lower = core::bes_i0(x), value = core::bes_i1(x);
  for (int k = 1; k <= n - 1; ++k) {
    const double next = lower - (2.0 * static_cast<float>(k) / x) * value;
    lower = value;
    value = next;
  }
  return value;
}

void setup_dlw(int i) {
  Cavity& c = cavity;
  const std::string& name = c.FILE_EFIELD(i);
  // Per point the phase velocity and the Ez and Bz amplitudes.
  TableColumns tab = read_phase_velocity_table(i, ReadErrorStyle{80, true}, "dielectric-lined waveguide");
  const int n = tab.size();
  const std::vector<double>& z = tab.z;
  const std::vector<double>& beta = tab.v[0];
  const std::vector<double>& e_z = tab.v[1];
  const std::vector<double>& b_z = tab.v[2];
  for (int j = 0; j < n; ++j) {
    if (beta[j] == 0.0)
      stop_setup({std::string(indent10) + core::to_width(name, 80), "Error: phase velocity is zero",
                  std::string(indent10) + "on line " + std::to_string(tab.line[j])});
    if (e_z[j] == 0.0 && b_z[j] == 0.0)
      stop_setup({std::string(indent10) + core::to_width(name, 80),
                  std::string(indent10) + "Error: Zero entry for Ez and Bz in field table",
                  std::string(indent10) + "on line " + std::to_string(tab.line[j])});
  }

  // Peaks of |Ez| and |Bz| over the points after the first.
  const int ke = signed_peak(e_z, 1);
  const int kb = signed_peak(b_z, 1);
  const double e_hat = ke >= 0 ? e_z[ke] : 0.0;
  const double b_hat = kb >= 0 ? b_z[kb] : 0.0;
  const double ze_hat = ke >= 0 ? z[ke] : z[0];
  const double zb_hat = kb >= 0 ? z[kb] : z[0];

  double e0 = c.c_field_factor(i);
  if (!c.C_NOSCALE(i)) e0 *= c.MAXE(i);

  const int order = c.MODE(i);
  c.c_te(i) = e_hat == 0.0;
  if (c.c_te(i)) {
    report_value("maximum Bz field", e0, " T");
    report_value("at", zb_hat, " m");
  } else {
    if (order == 0) report_value("maximum gradient", e0, " MV/m");
    else if (order == 1) report_value("max. on-axis 1st deriv. of gradient", e0, " MV/m^2");
    else if (order == 2) report_value("max. on-axis 2nd deriv. of gradient", e0, " MV/m^3");
    else report_value("max. on-axis nth deriv. of gradient", e0, " MV/m^n+1");
    report_value("at", ze_hat, " m");
  }

  // Normalisation to the Ez peak (V/m), or for a Bz-only file to the Bz peak (c*B in V/m).
  // Every point but the first has Ez or Bz, so a file without an Ez peak has a Bz peak.
  if (!c.c_te(i)) e0 = e0 * 1.0e6 / e_hat;
  else e0 = e0 * c_light_m_per_s / b_hat;

  const double k0 = c.c_omega(i) * inv_c_ns_per_m;
  const double two_n = std::ldexp(1.0, order);
  core::DArray3<double>& t = c.c_table;
  for (int j = 0; j < n; ++j) {
    const double kz = k0 / std::fabs(beta[j]);
    double a, b;
    if (e_z[j] != 0.0 && !c.c_te(i)) {
      if (kz == k0) {
        // Phase velocity c: the general formula divides by zero; this is the mode's own
        // normalisation at beta_p = 1.
        a = b = e_z[j] * e0 / (2.0 * e_hat * k0);
      } else {
        const double rho = b_z[j] / e_z[j];
        const double den = rho * kz + k0;
        if (den == 0.0) {
          // Q = -(rho k0 + kz)/den grows without bound: the limit of the coefficients.
          a = 0.0;
          b = e_z[j] * e0 * two_n / kz;
        } else {
          const double q = -(rho * k0 + kz) / den;
          const double p = two_n / (kz * q + k0);
          a = e_z[j] * e0 * p;
          b = e_z[j] * e0 * q * p;
        }
      }
    } else {
      if (b_z[j] == 0.0)  // only the first point of a file without an Ez peak
        stop_setup({std::string(indent10) + core::to_width(name, 80),
                    std::string(indent10) + "Error: Ez only on the first point; a waveguide "
                                            "without Ez needs Bz on every point",
                    std::string(indent10) + "on line " + std::to_string(tab.line[j])});
      const double q = -k0 / kz;
      if (kz == k0) {
        a = b = b_z[j] * e0 / (2.0 * b_hat * k0);
      } else {
        const double p = -two_n / (q * k0 + kz);
        a = b_z[j] * e0 * p;
        b = b_z[j] * e0 * q * p;
      }
    }
    const int row = j + 1;
    t(row, 1, i) = z[j];
    t(row, 2, i) = beta[j];
    t(row, 3, i) = a;
    t(row, 4, i) = b;
  }

  close_phase_velocity_table(i, 5, z, beta, c.c_omega(i), " c", report_label_width);
}

void dlw_structure(double x, double y, double z, double& ex, double& ey, double& ez,
                   double& bx, double& by, double& bz, double t, int& jcav) {
  const int i = jcav;
  const Cavity& c = cavity;
  const auto [zq, beta, a, b, psi] = table_at(i, z, i_old(i));

  const double r = std::sqrt(x * x + y * y);
  const double azimuth = r > 0.0 ? std::atan2(y, x) : 0.0;
  const double k0 = c.c_omega(i) * inv_c_ns_per_m;
  const int n = c.MODE(i);

  const RadialTerms radial = radial_terms(n, beta, k0, r);
  const double kz = radial.kz, rn = radial.fn, r1 = radial.fn1;

  const double phase = c.c_omega(i) * t + c.PHI(i) - psi;
  const double s = c.c_amp(i) * std::sin(phase);
  const double co = c.c_amp(i) * std::cos(phase);
  double cn = 0.0, sn = 1.0;
  if (!c.c_te(i)) {
    cn = std::cos(n * azimuth);
    sn = std::sin(n * azimuth);
  }
  const double rr = kz * b + k0 * a;
  const double vv = k0 * b + kz * a;
  ez = rr * cn * s * rn;
  bz = -vv * sn * s * rn;
  if (r > 0.0) {
    const double er = (kz * r1 * rr + n * b * rn / r) * cn * co;
    const double ephi = (k0 * r1 * vv - n * b * rn / r) * sn * co;
    const double br = (-kz * r1 * vv - n * a * rn / r) * sn * co;
    const double bphi = (k0 * r1 * rr - n * a * rn / r) * cn * co;
    ex = (er * x - ephi * y) / r;
    ey = (er * y + ephi * x) / r;
    bx = (br * x - bphi * y) / r;
    by = (br * y + bphi * x) / r;
  } else {
    ex = ey = bx = by = 0.0;
  }
  turn_back_fields(i, ex, ey, ez, bx, by, bz);
}

}  // namespace kvora::cavities
