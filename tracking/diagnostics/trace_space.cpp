// Rms emittances in trace space: transversely from x and the slope x' = px/pz,
// longitudinally from z and the velocity deviation beta_z - 1.  They are brought to the
// units of the normalised emittances with the mean momentum (pi mrad mm) and, in z, with
// beta gamma^3 E0 (pi keV mm), so that a beam of one momentum gives the normalised values.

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
constexpr int unit_tremit = 28;
}  // namespace

void tr_sp_emit(int row, double bz, bool lwrite) {
  Emitt& e = emitt;
  const detail::Corrections k = detail::pass_one_corrections(bz);
  const core::Block b = detail::own_block();
  auto take = [&](int i, detail::Sample& v) {
    if (!detail::take_sample(i, row, v) || !(v.pz > 0.0)) return false;
    detail::correct(k, v);
    return true;
  };
  detail::PairSums xs, ys, zs;  // (x, x'), (y, y'), (d, beta_z - 1)
  detail::Sample s;
  if (detail::first_of_bunch(b, s, take)) {
    xs.start_at(s.x, s.px / s.pz);
    ys.start_at(s.y, s.py / s.pz);
    zs.start_at(s.z - e.cen_z, (s.pz - s.gamma) / s.gamma);
  }
  double n = 0;
  double q = 0, sg = 0;
  for (int i = b.lo; i <= b.hi; ++i) {
    if (!take(i, s)) continue;
    ++n;
    const double w = std::fabs(s.q);
    q += w;
    sg += w * s.gamma;
    xs.add(w, s.x, s.px / s.pz);
    ys.add(w, s.y, s.py / s.pz);
    zs.add(w, s.z - e.cen_z, (s.pz - s.gamma) / s.gamma);
  }
  std::vector<double*> sums{&n, &q, &sg};
  xs.add_sums_to(sums);
  ys.add_sums_to(sums);
  zs.add_sums_to(sums);
  detail::sum_over_processes(sums);
  if (n > 4 && q != 0.0) {
    const double g = sg / q;
    e.tr_emit_x = core::srt(xs.moments(q).det(), "TRemit 1") * 1.0e6 * e.pz_mean;
    e.tr_emit_y = core::srt(ys.moments(q).det(), "TRemit 2") * 1.0e6 * e.pz_mean;
    e.tr_emit_z = core::srt(zs.moments(q).det(), "TRemit 3") * e.pz_mean * g * g * e.e0_mom;
  } else {
    // Fewer than five particles moving forward, or no charge: no emittances.
    e.tr_emit_x = e.tr_emit_y = e.tr_emit_z = 0.0;
  }
  if (deck::contrl.TR_EMITS && lwrite) {
    static const core::Layout layout("(1P,5E12.4)");
    const double z = deck::contrl.LOCAL_EMIT ? deck::zdump.z_target : e.cen_z;
    detail::write_table_line(unit_tremit, layout(z, core::vector.t, e.tr_emit_x, e.tr_emit_y, e.tr_emit_z));
  }
}

}  // namespace kvora::diagnostics
