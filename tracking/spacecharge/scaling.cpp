// The per-step decision between rescaling the stored space-charge field and computing it
// anew, for the ring grid, with the space-charge check table `.tcheck`.
//
// Between full calculations the field is multiplied by power laws of the ratios of the
// bunch's rms radius, rms length, mean energy and charge to their values at the last full
// calculation, and the grid is stretched with the bunch.  The step proposed for the next
// time step is the time after which the field, changing at its average rate since the
// last calculation, would have drifted by MAX_SCALE in relative terms.

#include "tracking/spacecharge/scaling.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "tracking/core/particles.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/field_check.hpp"
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::spacecharge {

Scalefac scalefac;

namespace {

RingScaleState state;

// Aspect ratio below which the longitudinal law follows the aspect ratio itself and its
// change forces a recalculation (single-precision 0.3).
constexpr double thin_aspect_ratio = static_cast<double>(0.3f);

constexpr int tcheck_unit = 14;

// Single-precision constants of the exponent fit, widened to double precision.
constexpr double f(float x) { return static_cast<double>(x); }

// One line of the check table (when TCHECKS is on).  A failed write prints its message,
// raises the stop flag and returns false: the calculation it announces is skipped.
bool write_tcheck(double c3, double c4, double c5, double c6, double c7, int count) {
  if (!deck::contrl.TCHECKS) return true;
  static const core::Layout layout("(1P,7E14.6,I10)");
  if (layout.write(core::unit(tcheck_unit), diagnostics::emitt.cen_z0, core::vector.t, c3, c4, c5, c6, c7, count))
    return true;
  core::stop_on_failed_write();
  std::cout << "\n          Error writing tcheck data\n          Program stops\n\n";
  deck::contrl.l_stop = true;
  return false;
}

// Stretches the ring grid with the bunch: radial node terms by rf, longitudinal node terms
// and the grid ends by zf, and the z polynomials so that p(z) becomes p(z / zf).
void stretch_ring_grid(double rf, double zf) {
  Grid& g = grid;
  Spch& s = spch;
  const int n = g.nlong;
  const double zf2 = zf * zf, zf3 = zf2 * zf;
  const double rf2 = rf * rf, rf3 = rf2 * rf;
  g.zmax *= zf;
  g.zmin *= zf;
  for (int j = -2; j <= n + 3; ++j) {
    s.z_binc(1, j) *= zf;
    s.z_binc(2, j) *= zf;
    s.z_binc(3, j) *= zf;
    s.z_binc(4, j) *= zf2;
    s.z_binc(5, j) *= zf3;
    s.z_binc(6, j) *= zf3;
  }
  const bool groups = deck::contrl.l_velocity_groups && s.c_bfi.allocated();
  const int n_tables = groups ? 3 : 2;
  core::DArray3<double>* const tables[3] = {&s.c_er, &s.c_ez, &s.c_bfi};
  for (int j = -2; j <= n + 2; ++j)
    for (int i = 1; i <= g.NRAD + 2; ++i)
      for (int t = 0; t < n_tables; ++t) {
        core::DArray3<double>& c = *tables[t];
        c(2, i, j) /= zf;
        c(3, i, j) /= zf2;
        c(4, i, j) /= zf3;
      }
  for (int i = 0; i <= g.NRAD + 2; ++i) {
    s.r_binc(1, i) *= rf;
    s.r_binc(2, i) *= rf;
    s.r_binc(3, i) *= rf;
    s.r_binc(4, i) *= rf3;
    s.r_binc(5, i) *= rf2;
    s.r_binc(6, i) *= rf3;
  }
  state.r_scale = {rf, rf2, rf3};
  state.z_scale = {zf, zf2, zf3};
}

}  // namespace

const RingScaleState& ring_scale_state() { return state; }

void reset_scalefac() {
  scalefac = Scalefac{};
  state = RingScaleState{};
}

void fit_rescale_exponents(double A) {
  Scalefac& sf = scalefac;
  sf.a_ratio = A;
  if (A < 50.0) {
    const double x_gam = (A + 3.4) / 3.55;
    sf.nr_gam = 2.54 * std::exp(-x_gam * x_gam);
    sf.nz_gamz = f(1.9f) * (1.0 - std::exp(-f(0.55f) * A));
    const double x_zr = (A + f(2.6f)) / f(3.1f);
    sf.nz_r = f(4.15f) * std::exp(-x_zr * x_zr);
    const double x_rr = (A + f(1.2f)) / f(2.12f);
    sf.nr_r = 1.0 + f(1.48f) * std::exp(-x_rr * x_rr);
    if (A > 1.0) {
      sf.nr_z = f(0.98f) * (1.0 - std::exp(-f(0.67f) * A));
    } else if (1.0 / A < 10.0) {
      const double x_rz = (1.0 / A + f(0.163f)) / f(1.16f);
      sf.nr_z = std::exp(-x_rz * x_rz);
    } else {
      sf.nr_z = 0.0;
    }
  } else {
    sf.nr_gam = 0.0;
    sf.nz_gamz = f(1.9f);
    sf.nz_r = 0.0;
    sf.nr_r = 1.0;
    sf.nr_z = f(0.98f);
  }
}

void store_reference_values(double gamma, double beta, double charge, double sigz, double sigr, bool fit) {
  Scalefac& sf = scalefac;
  sf.gam0 = gamma;
  sf.bet0 = beta;
  sf.q0 = charge;
  sf.sigz0 = sigz;
  sf.sigr0 = sigr;
  if (fit)
    fit_rescale_exponents(sf.sigz0 * sf.gam0 / sf.sigr0);
  else
    sf.a_ratio = 1.0;
}

void ini_set_scale() {
  deck::Contrl& ctl = deck::contrl;
  if (ctl.LSPCH3D || ctl.LSPCH3DMG) {
    ini_set_scale3d();
    return;
  }
  // Step H_MIN, no field yet; a new run keeps nothing of the decisions of the last one,
  // and a 3D grid that takes over from the ring grid during the run starts fresh too.
  ini_set_scale3d();
  state = RingScaleState{};
  scalefac.field_ratio = 1.0;
  if (ctl.LMIRROR) {
    if (spch.mer_gen.allocated()) spch.mer_gen.fill(0.0);
    if (spch.mez_gen.allocated()) spch.mez_gen.fill(0.0);
  }
}

void q_scale() {
  diagnostics::Emitt& em = diagnostics::emitt;
  const double q = em.q_total(0);
  if (grid.L_QSCALE && deck::contrl.l_space_charge && q != 0.0) {
    const double factor = (q + em.dq_pending) / q;
    spch.er_scale *= factor;
    spch.ez_scale *= factor;
    spch.cez *= factor;
  }
  em.q_total(0) = q + em.dq_pending;
  deck::contrl.l_q_rescale = false;
}

void take_field_free_step() {
  deck::Input& in = deck::input;
  in.h_step = deck::contrl.l_emission ? in.H_MIN : in.H_MAX;
}

namespace {

// The decision of the ring grid.
void decide_ring() {
  deck::Contrl& ctl = deck::contrl;
  deck::Input& in = deck::input;
  const Grid& g = grid;
  Spch& s = spch;
  Scalefac& sf = scalefac;
  const diagnostics::Emitt& em = diagnostics::emitt;
  RingScaleState& st = state;

  // Transition zone: a full calculation at every check, the counters left alone.
  if (ctl.l_mixing) {
    if (write_tcheck(0, 0, 0, 0, 0, 0)) setup_field();
    return;
  }
  // No field: too few particles, or a bunch without rms length or radius, which the
  // rescale law cannot follow.
  const double sigr = em.rms_r_sc, sigz = em.rms_z(0), gamma = em.gamma_sc, q = em.q_total(0);
  const double size_floor =
      degenerate_size_fraction * (std::abs(em.cen_x(0)) + std::abs(em.cen_y(0)) + std::abs(em.cen_z0) + sigr + sigz);
  if (ctl.l_no_field || !(sigr > size_floor) || !(sigz > size_floor)) {
    ctl.l_no_field = true;
    write_tcheck(0, 0, 0, 0, 0, 0);
    return;
  }
  auto full_calculation = [&] {
    setup_field();
    st.sigr = sf.sigr0;
    st.sigz = sf.sigz0;
  };
  if (sf.gam0 == 0.0) {
    if (!write_tcheck(0, 0, 0, 0, 0, 0)) {
      // No field has been computed: the last step before the stop runs without one.
      ctl.l_no_field = true;
      return;
    }
    full_calculation();
    st.s_count = 0;
    st.max_count0 = g.MAX_COUNT;
    return;
  }
  if (ctl.l_emission) {
    if (!write_tcheck(1, 1, 1, 1, 1, 0)) return;
    full_calculation();
    st.s_count = 0;
    in.h_step = in.H_MIN;
    st.max_count0 = 0;
    return;
  }

  // Aspect ratio: a thin bunch (in its rest frame) follows its own aspect ratio.
  if (sf.a_ratio < thin_aspect_ratio) {
    sf.nz_gamz = sf.a_ratio;
    if (std::abs(1.0 - (sigz * gamma) / (sf.a_ratio * sigr)) > g.MAX_SCALE) ctl.l_rescale = true;
  }
  double Q = 1.0;
  if (sf.q0 == 0.0)
    ctl.l_rescale = true;
  else
    Q = std::abs(q / sf.q0);

  const double b = sf.sigr0 / sigr, c = sf.sigz0 / sigz, d = gamma / sf.gam0;
  st.bnr = std::pow(b, sf.nr_r);
  st.bnz = std::pow(b, sf.nz_r);
  st.cnr = std::pow(c, sf.nr_z);
  st.cnz = std::pow(c / d, sf.nz_gamz);
  st.dnr = std::pow(d, sf.nr_gam);
  s.er_scale = st.bnr * st.cnr * st.dnr * Q;
  s.ez_scale = st.bnz * st.cnz * Q;

  if (ctl.l_rescale) {
    if (!write_tcheck(st.bnr, st.cnr, st.dnr, st.bnz, st.cnz, st.s_count)) return;
    full_calculation();
    st.s_count = 0;
    in.h_step = std::min(in.H_MIN, in.h_suggest);
    ctl.l_rescale = false;
    return;
  }

  st.h_did = core::vector.t - s.scale_time;
  if (s.er_scale != 1.0) st.h_er = (g.MAX_SCALE / std::abs(1.0 - s.er_scale) - 1.0) * st.h_did;
  if (s.ez_scale != 1.0) st.h_ez = (g.MAX_SCALE / std::abs(1.0 - s.ez_scale) - 1.0) * st.h_did;
  in.h_step = std::min(st.h_er, std::min(st.h_ez, in.h_suggest));

  if (in.h_step < in.H_MIN || st.s_count == st.max_count0) {
    if (!write_tcheck(st.bnr, st.cnr, st.dnr, st.bnz, st.cnz, st.s_count)) return;
    full_calculation();
    if (st.max_count0 < g.MAX_COUNT) ++st.max_count0;
    st.s_count = 0;
    in.h_step = std::min(in.h_step + st.h_did, in.h_suggest);
  } else {
    ++st.s_count;
    const double rf = sigr / st.sigr, zf = sigz / st.sigz;
    st.sigr = sigr;
    st.sigz = sigz;
    stretch_ring_grid(rf, zf);
  }
  in.h_step = std::min(in.h_step, in.H_MAX);
}

}  // namespace

void set_scale() {
  const deck::Contrl& ctl = deck::contrl;
  if (ctl.LSPCH3D) {
    set_scale3d();
  } else if (ctl.LSPCH3DMG) {
    set_scale3d_mg();
  } else {
    decide_ring();
    // In the transition zone the step stays as it was, field or not.
    if (ctl.l_no_field && !ctl.l_mixing) take_field_free_step();
  }
  check_rescaled_fields();
}

}  // namespace kvora::spacecharge
