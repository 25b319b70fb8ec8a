// Rms sizes and normalised emittances of the selected particles without those of status
// 4, which mark the cross-over particles of a cross-over window (.Cr_emit) or a
// sub-ensemble given in the distribution file (.Sub_emit), with the charge of both groups.

#include <cmath>
#include <vector>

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
  const core::Block b = detail::own_block();
  auto take_rest = [&](int i, detail::Sample& v) {
    if (!detail::take_sample(i, row, v) || v.status == status_set_apart) return false;
    detail::correct(k, v);
    return true;
  };
  detail::PairSums xs, ys;  // (x, px) and (y, py) of the rest group
  detail::Sample s;
  if (detail::first_of_bunch(b, s, take_rest)) {
    xs.start_at(s.x, s.px);
    ys.start_at(s.y, s.py);
  }
  double n = 0;
  double q_rest = 0, q_sub = 0;
  for (int i = b.lo; i <= b.hi; ++i) {
    if (!detail::take_sample(i, row, s)) continue;
    const double w = std::fabs(s.q);
    if (s.status == status_set_apart) {
      q_sub += w;
      continue;
    }
    detail::correct(k, s);
    ++n;
    q_rest += w;
    xs.add(w, s.x, s.px);
    ys.add(w, s.y, s.py);
  }
  std::vector<double*> sums{&n, &q_rest, &q_sub};
  xs.add_sums_to(sums);
  ys.add_sums_to(sums);
  detail::sum_over_processes(sums);
  const int n_rest = static_cast<int>(n);
  if (n_rest > 4 && q_rest != 0.0) {
    const auto mx = xs.moments(q_rest), my = ys.moments(q_rest);
    // Intermediate values of the rest group: element 122 the mean x, 124-127 var x, the
    // mean px, var px, cov(x, px); 129-131 the mean y, var y, cov(y, py).
    e.subens_work_122 = mx.mean_u;
    e.subens_work_124(1) = mx.var_u;
    e.subens_work_124(2) = mx.mean_v;
    e.subens_work_124(3) = mx.var_v;
    e.subens_work_124(4) = mx.cov;
    e.subens_work_129(1) = my.mean_u;
    e.subens_work_129(2) = my.var_u;
    e.subens_work_129(3) = my.cov;
    e.subens_emit_x = 1.0e6 * core::srt(mx.det(), "Subemit 1");
    e.subens_emit_y = 1.0e6 * core::srt(my.det(), "Subemit 2");
    e.subens_rms_x = 1000.0 * core::srt(mx.var_u, "Subemit 3");
    e.subens_rms_y = 1000.0 * core::srt(my.var_u, "Subemit 4");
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
