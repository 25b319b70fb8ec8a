#include "tracking/core/beam_monitor.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <utility>

#include "tracking/core/constants.hpp"
#include "tracking/core/numerics.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::core {

namespace {

// Change of the bunch since the last step, in cells of the space-charge grid.
double change_in_cells(double d_r, double d_x, double d_y, double d_z) {
  const auto& contrl = deck::contrl;
  if (!contrl.LSPCH3D && !contrl.LSPCH3DMG) {
    const auto& sp = spacecharge::spch;
    const int nrad = spacecharge::grid.NRAD;
    if (!sp.r_binc.allocated() || !sp.z_binc.allocated()) return 0.0;
    const double dr_cell = sp.r_binc(2, nrad - 1), dz_cell = sp.z_binc(2, 0);
    double d = 0.0;
    if (dr_cell != 0.0) d = std::abs(d_r) / dr_cell;
    if (dz_cell != 0.0) d = std::max(d, std::abs(d_z) / dz_cell);
    return d;
  }
  const auto& g = spacecharge::spch3d;
  return std::max({std::abs(d_x) * g.grid3hxi, std::abs(d_y) * g.grid3hyi,
                   std::abs(d_z) * g.grid3hzi});
}

// Stops the run when a sum of the step is not finite: a particle has left the numbers
// (an overflowing momentum, a field without a finite value), and every moment, table line
// and step built on it would be NaN, while a mean z that is NaN never reaches the next
// output point.  The message names the moment and the z the bunch had reached.
void stop_on_non_finite_sums(const Summing& s, double z_before) {
  const std::pair<double, const char*> sums[] = {
      {s.sq, "total charge"}, {s.sx, "mean x"},   {s.sy, "mean y"},   {s.sz, "mean z"},  {s.sxx, "rms x"},
      {s.syy, "rms y"},       {s.szz, "rms z"},   {s.spx, "mean px"}, {s.spy, "mean py"}, {s.spz, "mean pz"},
  };
  for (const auto& [value, quantity] : sums) {
    if (std::isfinite(value)) continue;
    std::cout << '\n'
              << "          The moments of the bunch are not finite after time step " << deck::input.n_steps
              << ":\n"
              << "          " << quantity << " of the bunch is " << (std::isnan(value) ? "NaN" : "infinite")
              << fline("(A,1PG12.4,A)", " (the bunch was at z = ", z_before, " m)") << '\n'
              << "          No table line is written from them; Program stops\n\n";
    exit_prog();
  }
}

// The step sums of the whole bunch: each process summed the particles it pushed.  A process
// that summed none has no smallest or largest z to offer.
void combine_step_sums() {
  auto& procs = core::procs();
  if (procs.size() == 1) return;
  auto& s = summing;
  double count = s.count;
  procs.sum_all(count, s.sx, s.sxx, s.sy, s.syy, s.sz, s.szz, s.sq_abs, s.sq, s.spx, s.spy, s.spz);
  double z_min = s.count > 0 ? s.z_min : std::numeric_limits<double>::infinity();
  double z_max = s.count > 0 ? s.z_max : -std::numeric_limits<double>::infinity();
  procs.min_all(z_min);
  procs.max_all(z_max);
  s.count = static_cast<int>(count);
  if (s.count > 0) {
    s.z_min = z_min;
    s.z_max = z_max;
  }
}

}  // namespace

void beam_monitor() {
  auto& contrl = deck::contrl;
  auto& em = diagnostics::emitt;
  auto& s = summing;
  combine_step_sums();
  const int n = s.count;
  const bool waiting = contrl.l_emission || contrl.l_sec_waiting;
  stop_on_non_finite_sums(s, em.cen_z0);

  if (!waiting && n == 0 && !contrl.l_quiet_monitor) {
    std::cout << '\n'
              << "          No active particles on stack\n"
              << "          Program stops\n";
    contrl.l_stop = true;
    return;
  }

  // The sizes of the previous step, for the change of the bunch.
  const double x_old = em.rms_x(0), y_old = em.rms_y(0), r_old = em.rms_r_sc,
               z_old = em.rms_z(0);
  const double q = s.sq_abs;
  // Without charge no charge-weighted moment can be formed: as with too few particles.
  const bool moments = n >= spacecharge::min_field_particles && q > 0.0;
  if (!moments) {
    if (!waiting && q > 0.0) em.cen_z0 = s.sz / q + s.z_ref;
    contrl.l_no_field = true;
    em.rms_x(0) = em.rms_y(0) = em.rms_z(0) = em.rms_r_sc = 0.0;
    em.q_total(0) = 0.0;
    em.gamma_sc = 1.0;
    em.beta_sc = 0.0;
  } else {
    contrl.l_no_field = false;
    const double mx = s.sx / q, my = s.sy / q, mz = s.sz / q;
    em.cen_x(0) = mx + s.x_ref;
    em.cen_y(0) = my + s.y_ref;
    em.cen_z0 = mz + s.z_ref;
    // The sums are deviations from about the centre (restart_step_sums, aim_step_sums),
    // so that little cancels; what rounding leaves below zero is a zero size.
    em.rms_x(0) = srt(std::max(0.0, s.sxx / q - mx * mx), "beam 1");
    em.rms_y(0) = srt(std::max(0.0, s.syy / q - my * my), "beam 2");
    em.rms_z(0) = srt(std::max(0.0, s.szz / q - mz * mz), "beam 3");
    em.cen_px(0) = s.spx / q;
    em.cen_py(0) = s.spy / q;
    const double pz = s.spz / q;
    em.gamma_sc = std::sqrt(1.0 + em.cen_px(0) * em.cen_px(0) + em.cen_py(0) * em.cen_py(0) + pz * pz);
    em.beta_sc = pz / em.gamma_sc;
    deck::bunch.z_tail = s.z_min;
    deck::bunch.z_head = s.z_max;
    em.q_total(0) = s.sq;

    if (contrl.l_space_charge) {
      em.rms_r_sc = 0.5 * (em.rms_x(0) + em.rms_y(0));
      auto& input = deck::input;
      input.h_suggest = input.h_step;
      auto& grid = spacecharge::grid;
      if (!contrl.l_emission && !grid.l_bunch_changed) {
        const double d = change_in_cells(em.rms_r_sc - r_old, em.rms_x(0) - x_old,
                                         em.rms_y(0) - y_old, em.rms_z(0) - z_old);
        if (d != 0.0) input.h_suggest = input.h_step * grid.EXP_CONTROL / d;
      } else {
        grid.l_bunch_changed = false;
      }
    }
  }

  if (contrl.LMONITOR)
    std::cout << fline("(5X,I7,A,1PG12.4)", n, " Particles at z = ", em.cen_z0) << '\n';
  deck::bunch.d_debunch = em.rms_z(0) * deck::bunch.DEBUNCH;

  s.sx = s.sxx = s.sy = s.syy = s.sz = s.szz = 0.0;
  s.sq_abs = s.sq = s.spx = s.spy = s.spz = 0.0;
  s.count = 0;
  s.x_ref = em.cen_x(0);
  s.y_ref = em.cen_y(0);
  s.z_ref = em.cen_z0;
  // The velocity of the centre, for the reference point of the next step (aim_step_sums);
  // without moments the reference point stays where it is.
  s.vx = moments ? clight * em.cen_px(0) / em.gamma_sc : 0.0;
  s.vy = moments ? clight * em.cen_py(0) / em.gamma_sc : 0.0;
  s.vz = moments ? clight * em.beta_sc : 0.0;
}

}  // namespace kvora::core
