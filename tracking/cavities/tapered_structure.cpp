// Tapered travelling-wave structures: a forward and a backward TM01-like travelling wave
// whose local phase velocity beta c, forward amplitude F and backward amplitude B are
// tabulated against z (a buncher, for example).  The phase of the waves is the accumulated
// Phi(z) = integral of omega / (beta c) dz, so that a particle moving with the local phase
// velocity sees a constant phase.  With k0 = omega/c, kz = k0/beta and kr^2 = |k0^2 - kz^2|:
//   Ez    = I0(kr r) (F sin(psi - Phi) + B sin(psi + Phi))
//   Er    = kz I1(kr r)/kr (F cos(psi - Phi) - B cos(psi + Phi))
//   c*Bphi = k0 I1(kr r)/kr (F cos(psi - Phi) + B cos(psi + Phi)),    psi = omega t + PHI,
// which solves Maxwell's equations in vacuum for constant beta.  A fast wave (beta > 1)
// takes J0, J1 in place of I0, I1, and at beta = 1 both meet in the limit of a uniform Ez
// and transverse fields growing linearly with r.
#include <cmath>
#include <string>
#include <vector>

#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/cavities/field_table.hpp"
#include "tracking/cavities/phase_velocity.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::cavities {

namespace {

constexpr double inv_c_ns_per_m = 3.335640951981521;  // 1/c, ns/m
constexpr int report_width = 35;                      // label column of this kind's report

core::FArray<int, 1, max_cavities> i_old;  // row of the last table search per cavity

}  // namespace

void setup_taper(int i) {
  Cavity& c = cavity;
  // Per point the phase velocity and the forward and backward amplitudes.
  TableColumns tab = read_phase_velocity_table(i, ReadErrorStyle{40, true}, "tapered travelling-wave structure");
  const int n = tab.size();
  const std::vector<double>& z = tab.z;
  const std::vector<double>& beta = tab.v[0];
  // A phase velocity of zero or below has no accumulated phase (the integral of 1/beta
  // diverges or turns back).
  for (int j = 0; j < n; ++j)
    if (!(beta[j] > 0.0)) {
      const std::string value = core::fmt_g(beta[j], 12, 4);
      stop_setup({std::string(indent10) + core::to_width(c.FILE_EFIELD(i), 80),
                  std::string(indent10) + "Error: the phase velocity must be above zero, beta = " +
                      std::string(core::trim_right(value.substr(value.find_first_not_of(' ')))) +
                      " on line " + std::to_string(tab.line[j])});
    }

  // Amplitudes in V/m: the forward wave scaled to MAXE, the backward wave to MAXE BF_RATIO.
  const double e0 = c.MAXE(i) * c.c_field_factor(i) * 1.0e6;
  core::DArray3<double>& t = c.c_table;
  for (int j = 0; j < n; ++j) {
    t(j + 1, 1, i) = z[j];
    t(j + 1, 2, i) = beta[j];
    t(j + 1, 3, i) = tab.v[1][j] * e0;
    t(j + 1, 5, i) = tab.v[2][j] * e0 * c.BF_RATIO(i);
  }
  close_phase_velocity_table(i, 4, z, beta, c.c_omega(i), " 1/c", report_width);
}

void tapered_structure(double x, double y, double z, double& ex, double& ey, double& ez,
                       double& bx, double& by, double& bz, double t, int& jcav) {
  const int i = jcav;
  const Cavity& c = cavity;
  const auto [zq, beta, forward, phi, backward] = table_at(i, z, i_old(i));

  const double r = std::sqrt(x * x + y * y);
  const double k0 = c.c_omega(i) * inv_c_ns_per_m;
  const RadialTerms f = radial_terms(0, beta, k0, r);

  const double psi = c.c_omega(i) * t + c.PHI(i);
  const double s = c.c_amp(i);
  ez = f.fn * s * (forward * std::sin(psi - phi) + backward * std::sin(psi + phi));
  if (r > 0.0) {
    const double a = s * forward * std::cos(psi - phi);
    const double b = s * backward * std::cos(psi + phi);
    const double er = f.kz * f.fn1 * (a - b) / r;    // E_r / r
    const double bphi = k0 * f.fn1 * (a + b) / r;    // c B_phi / r
    ex = er * x;
    ey = er * y;
    bx = -bphi * y;
    by = bphi * x;
  } else {
    ex = ey = bx = by = 0.0;
  }
  bz = 0.0;
  turn_back_fields(i, ex, ey, ez, bx, by, bz);
}

}  // namespace kvora::cavities
