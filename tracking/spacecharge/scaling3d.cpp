// The per-step decision between rescaling the stored three-dimensional field and
// computing it anew, one twin for the FFT grid and one for the box grid, with their
// lines of the space-charge check table `.tcheck`.
//
// Between full calculations the amplitude of each field component follows power laws
// of the ratios of the rms sizes, the mean energy and the charge to their values at the
// last full calculation; the inverse grid spacings follow the rms sizes, and the lookup
// of both grids stretches with the rms sizes about the bunch centre.

#include <algorithm>
#include <cmath>
#include <iostream>

#include "tracking/core/particles.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/grid3d_common.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/spacecharge/scaling.hpp"

namespace kvora::spacecharge {

namespace {

constexpr int tcheck_unit = 14;

// Aspect ratio below which the longitudinal law follows the aspect ratio itself and its
// change forces a recalculation (single-precision 0.3).
constexpr double thin_aspect_ratio = static_cast<double>(0.3f);

// What each twin keeps between its calls for the whole run (a tracking run; the next
// starts from zero again).
struct State3d {
  int s_count = 0;                   // rescales since the last full calculation
  int max_count0 = 0;                // current cap on consecutive rescales
  double sigx = 0, sigy = 0, sigz = 0;  // m, rms sizes at the last rescale or calculation
  double bxnr = 0, cnr = 0, dnr = 0, bxnz = 0, cnz = 0;  // factors of the last check
  double h_did = 0;                  // ns, time since the last full calculation
  double h_ex = 0, h_ey = 0, h_ez = 0;  // ns, steps allowed by the three factors
};
State3d fft_state, box_state;

// One line of the check table (when TCHECKS is on).  A failed write prints its message,
// raises the stop flag and returns false: the calculation it announces is skipped.
bool write_tcheck(bool box, double c3, double c4, double c5, double c6, double c7, int count) {
  if (!deck::contrl.TCHECKS) return true;
  static const core::Layout fft_layout("(1P,7E14.6,I10)"), box_layout("(1P,7E12.4,I10)");
  const core::Layout& layout = box ? box_layout : fft_layout;
  if (layout.write(core::unit(tcheck_unit), diagnostics::emitt.cen_z0, core::vector.t, c3, c4, c5, c6, c7, count))
    return true;
  core::stop_on_failed_write();
  std::cout << "\n          Error writing tcheck data\n          Program stops\n\n";
  deck::contrl.l_stop = true;
  return false;
}

// Ratio of a reference size to the current one.  A size that is zero now and was zero
// at the calculation (a flat bunch staying flat) does not change the field; a size that
// became zero or grew from zero cannot be followed by a power law: `recompute` is set.
double size_ratio(double ref, double now, bool& recompute) {
  if (now > 0.0 && ref > 0.0) return ref / now;
  if (!(now > 0.0) && !(ref > 0.0)) return 1.0;
  recompute = true;
  return 1.0;
}

// Stretches the lookup of the stored field about the bunch centre: what lay at the
// laboratory offset d from the centre now lies at S d, S = diag(stretch), and
// diag(shrink) is S^-1.  In the frame of the grid (d' = b d) the stretch is T = b S b^-1:
// the origin node moves to T origin and the matrix into node coordinates becomes g T^-1.
// For the box grid b is the unit matrix and T = S.
void stretch_lookup(Spch3d& s, const double stretch[3], const double shrink[3]) {
  double b[3][3], b_inv[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) b[r][c] = s.b_mat(r + 1, c + 1);
  invert3(b, b_inv);
  double t[3][3], t_inv[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      t[r][c] = t_inv[r][c] = 0.0;
      for (int k = 0; k < 3; ++k) {
        t[r][c] += b[r][k] * stretch[k] * b_inv[k][c];
        t_inv[r][c] += b[r][k] * shrink[k] * b_inv[k][c];
      }
    }
  const double o[3] = {s.xgmi, s.ygmi, s.zgmi};
  double o_new[3];
  for (int r = 0; r < 3; ++r) o_new[r] = t[r][0] * o[0] + t[r][1] * o[1] + t[r][2] * o[2];
  s.xgmi = o_new[0], s.ygmi = o_new[1], s.zgmi = o_new[2];
  double g[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      g[r][c] = s.g_mat(r + 1, 1) * t_inv[0][c] + s.g_mat(r + 1, 2) * t_inv[1][c] + s.g_mat(r + 1, 3) * t_inv[2][c];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) s.g_mat(r + 1, c + 1) = g[r][c];
}

void decide(bool box) {
  State3d& st = box ? box_state : fft_state;
  deck::Contrl& ctl = deck::contrl;
  deck::Input& in = deck::input;
  Scalefac& sf = scalefac;
  Spch3d& s = spch3d;
  const diagnostics::Emitt& em = diagnostics::emitt;
  auto full_calculation = [box] { box ? setup_3dfield_mg() : setup_3dfield(); };
  auto take_reference_sizes = [&] {
    st.sigx = sf.sigx0, st.sigy = sf.sigy0, st.sigz = sf.sigz0;
  };

  if (ctl.l_no_field) {
    write_tcheck(box, 0, 0, 0, 0, 0, 0);
    return;
  }
  if (sf.gam0 == 0.0) {
    if (!write_tcheck(box, 0, 0, 0, 0, 0, 0)) return;
    full_calculation();
    take_reference_sizes();
    st.s_count = 0;
    st.max_count0 = grid.MAX_COUNT;
    return;
  }
  if (ctl.l_emission) {
    if (!write_tcheck(box, 1, 1, 1, 1, 1, 0)) return;
    full_calculation();
    take_reference_sizes();
    st.s_count = 0;
    in.h_step = in.H_MIN;
    st.max_count0 = 0;
    return;
  }

  const double sx = em.rms_x(0), sy = em.rms_y(0), sz = em.rms_z(0), sr = em.rms_r_sc;
  const double gamma = em.gamma_sc, q = em.q_total(0);
  // Aspect ratio of a thin (disc-like) bunch: the longitudinal law follows it.
  if (sf.a_ratio < thin_aspect_ratio) {
    sf.nz_gamz = sf.a_ratio;
    if (std::abs(1.0 - sz * gamma / (sf.a_ratio * sr)) > grid.MAX_SCALE) ctl.l_rescale = true;
  }
  double Q = 1.0;
  if (sf.q0 == 0.0)
    ctl.l_rescale = true;
  else
    Q = std::abs(q / sf.q0);

  bool recompute = false;
  const double bx = size_ratio(sf.sigx0, sx, recompute), by = size_ratio(sf.sigy0, sy, recompute),
               c = size_ratio(sf.sigz0, sz, recompute), d = gamma / sf.gam0;
  if (recompute) ctl.l_rescale = true;
  st.bxnr = std::pow(bx, sf.nr_r);
  st.bxnz = std::pow(bx, sf.nz_r);
  st.cnr = std::pow(c, sf.nr_z);
  st.cnz = std::pow(c / d, sf.nz_gamz);
  st.dnr = std::pow(d, sf.nr_gam);
  s.ex_scale = st.bxnr * Q * st.cnr * st.dnr;
  s.ey_scale = std::pow(by, sf.nr_r) * Q * st.cnr * st.dnr;
  s.ez3_scale = 0.5 * (st.bxnz + std::pow(by, sf.nz_r)) * Q * st.cnz;

  if (ctl.l_rescale) {
    if (!write_tcheck(box, st.bxnr, st.cnr, st.dnr, st.bxnz, st.cnz, st.s_count)) return;
    full_calculation();
    take_reference_sizes();
    st.s_count = 0;
    in.h_step = std::min(in.H_MIN, in.h_suggest);
    ctl.l_rescale = false;
    return;
  }

  // Step after which the field, drifting at its mean rate since the last calculation,
  // would have changed by MAX_SCALE; a factor of exactly 1 leaves its step as it was.
  st.h_did = core::vector.t - s.scale3_time;
  auto allowed = [&](double f, double& h) {
    if (f != 1.0) h = (grid.MAX_SCALE / std::abs(1.0 - f) - 1.0) * st.h_did;
  };
  allowed(s.ex_scale, st.h_ex);
  allowed(s.ey_scale, st.h_ey);
  allowed(s.ez3_scale, st.h_ez);
  in.h_step = std::min({st.h_ex, st.h_ey, st.h_ez, in.h_suggest});

  if (in.h_step < in.H_MIN || st.s_count == st.max_count0) {
    if (!write_tcheck(box, st.bxnr, st.cnr, st.dnr, st.bxnz, st.cnz, st.s_count)) return;
    full_calculation();
    take_reference_sizes();
    if (st.max_count0 < grid.MAX_COUNT) ++st.max_count0;
    st.s_count = 0;
    in.h_step = std::min(in.h_step + st.h_did, in.h_suggest);
  } else {
    ++st.s_count;
    bool unused = false;
    const double fx = size_ratio(st.sigx, sx, unused), fy = size_ratio(st.sigy, sy, unused),
                 fz = size_ratio(st.sigz, sz, unused);
    s.grid3hxi *= fx;
    s.grid3hyi *= fy;
    s.grid3hzi *= fz;
    // The grid stretches with the bunch about its centre.
    const double stretch[3] = {1.0 / fx, 1.0 / fy, 1.0 / fz}, shrink[3] = {fx, fy, fz};
    stretch_lookup(s, stretch, shrink);
    st.sigx = sx, st.sigy = sy, st.sigz = sz;
  }
  in.h_step = std::min(in.h_step, in.H_MAX);
}

}  // namespace

void set_scale3d() {
  decide(false);
  if (deck::contrl.l_no_field) take_field_free_step();
}
void set_scale3d_mg() {
  decide(true);
  if (deck::contrl.l_no_field) take_field_free_step();
}

void ini_set_scale3d() {
  deck::input.h_step = deck::input.H_MIN;
  scalefac.gam0 = 0.0;
  deck::contrl.l_rescale = false;
  fft_state = State3d{};
  box_state = State3d{};
  restart_box_solver();
}

}  // namespace kvora::spacecharge
