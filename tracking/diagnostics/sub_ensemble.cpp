// Rms sizes and normalised emittances of the selected particles without those of status
// 4, which mark the cross-over particles of a cross-over window (.Cr_emit) or a
// sub-ensemble given in the distribution file (.Sub_emit), with the charge of both groups.

#include <cmath>

#include "tracking/core/numerics.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/beam_sample.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::diagnostics {

namespace {
constexpr int unit_sub_emit = 34;
constexpr int status_set_apart = 4;
}  // namespace

void sub_en_emit(int row, double bz, bool lwrite) {
  Emitt& e = emitt;
  const detail::Corrections k = detail::pass_one_corrections(bz);
  const int n_part = deck::input.n_particles;
  int n_rest = 0;
  double q_rest = 0, q_sub = 0;
  double x0 = 0, px0 = 0, y0 = 0, py0 = 0;
  double sx = 0, sxx = 0, spx = 0, spxpx = 0, sxpx = 0;
  double sy = 0, syy = 0, spy = 0, spypy = 0, sypy = 0;
  detail::Sample s;
  for (int i = 0; i < n_part; ++i) {
    if (!detail::take_sample(i, row, s)) continue;
    const double w = std::fabs(s.q);
    if (s.status == status_set_apart) {
      q_sub += w;
      continue;
    }
    detail::correct(k, s);
    if (n_rest == 0) {
      x0 = s.x;
      px0 = s.px;
      y0 = s.y;
      py0 = s.py;
    }
    ++n_rest;
    q_rest += w;
    const double x = s.x - x0, px = s.px - px0, y = s.y - y0, py = s.py - py0;
    sx += w * x;
    sxx += w * x * x;
    spx += w * px;
    spxpx += w * px * px;
    sxpx += w * x * px;
    sy += w * y;
    syy += w * y * y;
    spy += w * py;
    spypy += w * py * py;
    sypy += w * y * py;
  }
  if (n_rest > 4 && q_rest != 0.0) {
    const double q = q_rest;
    const double mx = sx / q, mpx = spx / q, my = sy / q, mpy = spy / q;
    const double var_x = sxx / q - mx * mx, var_px = spxpx / q - mpx * mpx, cov_x = sxpx / q - mx * mpx;
    const double var_y = syy / q - my * my, var_py = spypy / q - mpy * mpy, cov_y = sypy / q - my * mpy;
    // Intermediate values of the rest group: element 122 the mean x, 124-127 var x, the
    // mean px, var px, cov(x, px); 129-131 the mean y, var y, cov(y, py).
    e.subens_work_122 = x0 + mx;
    e.subens_work_124(1) = var_x;
    e.subens_work_124(2) = px0 + mpx;
    e.subens_work_124(3) = var_px;
    e.subens_work_124(4) = cov_x;
    e.subens_work_129(1) = y0 + my;
    e.subens_work_129(2) = var_y;
    e.subens_work_129(3) = cov_y;
    e.subens_emit_x = 1.0e6 * core::srt(var_x * var_px - cov_x * cov_x, "Subemit 1");
    e.subens_emit_y = 1.0e6 * core::srt(var_y * var_py - cov_y * cov_y, "Subemit 2");
    e.subens_rms_x = 1000.0 * core::srt(var_x, "Subemit 3");
    e.subens_rms_y = 1000.0 * core::srt(var_y, "Subemit 4");
  } else {
    // Fewer than five particles left, or no charge: nothing to measure.
    q_rest = 0.0;
    e.subens_emit_x = e.subens_emit_y = 0.0;
    e.subens_rms_x = e.subens_rms_y = 0.0;
  }
  if (deck::contrl.SUB_EMITS && lwrite) {
    static const core::Layout layout("(1P,8E12.4)");
    const double z = deck::contrl.LOCAL_EMIT ? deck::zdump.z_target : e.cen_z;
    detail::write_table_line(unit_sub_emit, layout(z, core::vector.t, e.subens_rms_x, e.subens_rms_y,
                                                   e.subens_emit_x, e.subens_emit_y, q_rest, q_sub));
  }
}

}  // namespace kvora::diagnostics
