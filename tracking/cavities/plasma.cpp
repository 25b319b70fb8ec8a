// Plasma cavities: set-up and field.
#include "tracking/cavities/plasma.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/cavities/field_table.hpp"
#include "tracking/cavities/map_common.hpp"
#include "tracking/cavities/plasma_lens.hpp"
#include "tracking/cavities/plasma_map.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::cavities {

PlasmaPhase plasma_phase;

namespace {

constexpr double inv_c_ns_per_m = 3.335640951981521;            // 1/c, ns/m
constexpr double c_light_m_per_ns = 0.299792458;                // c, m/ns
constexpr double wp_per_sqrt_n = 5.641017150878906e-05;         // plasma frequency / sqrt(n in cm^-3), rad/ns
constexpr double lam_p_sqrt_n = 33392.05531427063;              // plasma wavelength * sqrt(n in cm^-3), m
constexpr double kp_per_sqrt_n = 0.000188164078193018;          // plasma wave number / sqrt(n in cm^-3), 1/m
constexpr double e0_per_n_sigz = 0.011336226372019071;          // wake amplitude / (n sigma_z), V/m per cm^-3 m
constexpr double two_pi_c = 1.883651567308977;                  // 2 pi c, m rad/ns: laser frequency times E_LAM

[[noreturn]] void model_error(const char* text) {
  core::fatal({core::list_line({text}), core::list_line({"Program stops"})});
}

// Stops unless the z range zlo..zhi (m, beam-line frame) lies inside the z nodes of the
// a0 map of cavity J.
void check_map_range(int J, double zlo, double zhi) {
  const PlasmaCavity& p = plasmacavity;
  const int m = cavity.c_plasma_map(J);
  const double first = p.pzmin(m);
  const double last = p.pzmin(m) + p.p_nz(m) * p.pdz(m);
  if (zlo < first || zhi > last) model_error("ERROR: Missmatch of longitudinal range of a0 and plasma density");
}

// Density profile of cavity J from its file: rows of column 1 (z) and 2 (relative density).
void read_profile(int J) {
  Cavity& c = cavity;
  const std::string& name = c.FILE_EFIELD(J);
  FieldFile file(name, ReadErrorStyle{40, true});
  TableRules rules;
  rules.n_values = 1;
  rules.z_shift = c.C_POS(J);
  rules.min_points = 0;
  TableColumns tab = read_table(file, rules);
  const int n = tab.size();
  if (n < 2) file.data_error("Error: a density profile needs at least 2 points of distinct z");
  check_table_rows(J, n, name);
  std::vector<double>& z = tab.z;
  std::vector<double>& v = tab.v[0];
  if (c.c_a0_map(J)) check_map_range(J, z.front(), z.back());
  for (int pass = 0; pass < c.C_SMOOTH(J); ++pass) smooth_pass(z, v);
  const double peak = v[static_cast<std::size_t>(peak_index(v))];
  if (peak == 0.0) file.data_error("Error: the density profile holds only zeros");
  for (int j = 0; j < n; ++j) {
    const double rel = v[static_cast<std::size_t>(j)] / peak;
    if (rel < 0.0) file.data_error("Error: the density profile changes sign (line " + std::to_string(tab.line[static_cast<std::size_t>(j)]) + ")");
    c.c_table(j + 1, 1, J) = z[static_cast<std::size_t>(j)];
    c.c_table(j + 1, 2, J) = rel;
  }
  c.c_npts(J) = n;
  plasma_phase.i_old(J) = 1;
}

}  // namespace

void setup_plasma(int J) {
  Cavity& c = cavity;
  PlasmaCavity& p = plasmacavity;
  set_t.restart = true;
  if (!(p.P_N > 0.0)) model_error("Error: the plasma density P_N must be positive");
  const double sqrt_n = std::sqrt(p.P_N);
  const double wp0 = wp_per_sqrt_n * sqrt_n;
  const double bunch_factor = std::exp(-0.5 * std::pow(kp_per_sqrt_n * sqrt_n * p.E_SIGZ, 2));

  if (c.c_a0_map(J)) {
    const double a = read_a0_map(J);
    set_t.e0 = p.P_N * e0_per_n_sigz * p.E_SIGZ;
    c.MAXE(J) = a * set_t.e0 * bunch_factor;
    plasma_phase.zeta = p.ZETA;
  } else {
    if (p.E_EPS == 0.0 && p.E_ZR == 0.0) model_error("Error: neither emittance nor Rayleigh length are defined");
    if (!(p.E_SIG > 0.0)) model_error("Error: the laser size E_SIG must be positive");
    p.e_sig2 = p.E_SIG * p.E_SIG;
    // The Rayleigh length follows from the emittance when the deck gives none; the deck
    // value is left as given, so that a later set-up derives it again.
    const double zr = p.E_ZR != 0.0 ? p.E_ZR : p.e_sig2 / p.E_EPS;
    p.zr2 = 1.0 / (zr * zr);
    set_t.e0 = p.E_A0 * p.E_A0 * p.E_SIGZ * p.P_N * e0_per_n_sigz;
    c.MAXE(J) = set_t.e0 * bunch_factor;
    // A positive ZETA places the driver so that kp*zeta equals the phase on the plateau.
    plasma_phase.zeta = p.ZETA > 0.0 ? c.PHI(J) * c_light_m_per_ns / wp0 : p.ZETA;
  }
  c.c_omega(J) = wp0;
  p.lam_p = lam_p_sqrt_n / sqrt_n;
  p.e_omeg = p.E_LAM != 0.0 ? two_pi_c / p.E_LAM : 0.0;
  if (p.e_omeg != 0.0 && !(wp0 < std::fabs(p.e_omeg)))
    model_error("Error: the laser frequency (E_LAM) must lie above the plasma frequency");

  double z_start, z_end;
  if (c.c_has_table(J)) {
    read_profile(J);
    z_start = c.c_table(1, 1, J);
    z_end = c.c_table(c.c_npts(J), 1, J);
  } else {
    set_plasma_ramps(J);
    if (c.c_a0_map(J)) check_map_range(J, c.c_table(1, 1, J), c.c_table(6, 1, J));
    z_start = c.c_table(2, 1, J);
    z_end = c.c_table(5, 1, J);
  }

  map_report("Plasma density                 n =", p.P_N, " cm^-3");
  map_report("Plasma periode", p.lam_p, " m");
  map_report("Plasma starts at", z_start, " m");
  map_report("Plasma ends at", z_end, " m");
  map_report("Max E-field", c.MAXE(J) * 1e-6, " MV/m");
  map_report("nominal phase", c.PHI(J) * deg_per_rad, " deg");
}

void plasma_field(double x, double y, double z, double& ex, double& ey, double& ez, double& bx, double& by,
                  double& bz, double t, int& jcav, int stage) {
  const int J = jcav;
  const Cavity& c = cavity;
  const PlasmaCavity& p = plasmacavity;
  PlasmaPhase& ph = plasma_phase;
  bx = by = bz = 0.0;

  // Relative density and the local plasma frequency.
  double v;
  bool plateau = false;
  if (c.c_has_table(J)) {
    const core::DArray3<double>& tab = c.c_table;
    const int i = find_row(tab, J, c.c_npts(J), z, ph.i_old(J));
    ph.i_old(J) = i;
    v = row_value(tab, J, i, row_weight(tab, J, i, z), 2);
  } else {
    v = plasma_ramp(J, z);
    plateau = v == 1.0;
  }
  if (v == 0.0) {
    ex = ey = ez = 0.0;
    return;
  }
  const double wp = plateau ? c.c_omega(J) : wp_per_sqrt_n * std::sqrt(p.P_N * v);

  // Phase of the wake: anchored at the first evaluation after a restart, moving with the
  // driver (at c, or at the group velocity of the laser in the plasma).
  const double step_clock = core::vector.t;
  if (set_t.restart) {
    set_t.restart = false;
    ph.T_ZERO = (ph.zeta - z) * inv_c_ns_per_m + t;
    if (p.e_omeg != 0.0) ph.T_ZERO -= step_clock;
  }
  double tau;
  if (p.e_omeg == 0.0) {
    tau = z * inv_c_ns_per_m - t + ph.T_ZERO;
  } else {
    const double ratio = wp / p.e_omeg;
    const double beta = std::sqrt(1.0 - ratio * ratio);
    if (ph.TIME_0 > step_clock) {
      // First evaluation of a run (the step clock went back).
      ph.TIME_0 = step_clock;
      const core::Vector& vec = core::vector;
      if (vec.iact_part(core::kNumber) != 0) {
        const bool have_ref = vec.particles.allocated() && vec.particles.lo2() <= 0 && vec.particles.hi2() >= 0;
        const double z_ref = have_ref ? vec.particles(core::kZ, 0) : vec.act_part(core::kZ);
        ph.DT = (z_ref - vec.act_part(core::kZ)) * inv_c_ns_per_m * beta;
        ph.T_ZERO = t - step_clock + (ph.zeta - z) * inv_c_ns_per_m;
      } else {
        ph.DT = 0.0;
      }
    } else if (step_clock > ph.TIME_0 && stage == 1) {
      ph.DT += (step_clock - ph.TIME_0) * beta;
      ph.TIME_0 = step_clock;
    }
    tau = z * inv_c_ns_per_m - ph.DT + ph.T_ZERO + (ph.TIME_0 - t) * beta;
  }
  const double psi = wp * tau;
  const double kp = wp * inv_c_ns_per_m;
  const double kfac = std::exp(-0.5 * (p.E_SIGZ * kp) * (p.E_SIGZ * kp));
  // The wake scales with the cavity's amplitude factor (filling, decay, a silenced cavity).
  const double e0 = set_t.e0 * c.c_amp(J);
  const double cs = std::cos(psi), sn = std::sin(psi);

  if (c.c_a0_map(J)) {
    double q, dqdx, dqdy;
    if (!a0_value(c.c_plasma_map(J), x, y, z, q, dqdx, dqdy)) {
      ex = ey = ez = 0.0;
      jcav = 0;
      return;
    }
    ez = e0 * q * v * kfac * cs;
    ex = e0 / kp * dqdx * v * kfac * sn;
    ey = e0 / kp * dqdy * v * kfac * sn;
  } else {
    const double dz = z - p.E_Z0;
    const double a_r = 1.0 + dz * dz * p.zr2;
    const double sig2 = p.e_sig2 * a_r;
    const double g = std::exp(-(x * x + y * y) / (2.0 * sig2));
    ez = v * g * e0 * cs * kfac / a_r;
    const double et = -g * v * e0 * sn * kfac / (kp * sig2 * a_r);
    ex = x * et;
    ey = y * et;
  }
  if (c.c_rotated(J)) turn_back(J, ex, ey, ez);
}

}  // namespace kvora::cavities
