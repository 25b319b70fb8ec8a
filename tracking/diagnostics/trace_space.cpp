// Rms emittances in trace space: transversely from x and the slope x' = px/pz,
// longitudinally from z and the velocity deviation beta_z - 1.  They are brought to the
// units of the normalised emittances with the mean momentum (pi mrad mm) and, in z, with
// beta gamma^3 E0 (pi keV mm), so that a beam of one momentum gives the normalised values.

#include <cmath>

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
  const int n_part = deck::input.n_particles;
  int n = 0;
  double q = 0, sg = 0;
  // Second moments about the first particle taken (same values, better precision).
  double x0 = 0, xp0 = 0, y0 = 0, yp0 = 0, v0 = 0;
  double sx = 0, sxx = 0, sxp = 0, sxpxp = 0, sxxp = 0;
  double sy = 0, syy = 0, syp = 0, sypyp = 0, syyp = 0;
  double sd = 0, sdd = 0, sv = 0, svv = 0, svd = 0;
  detail::Sample s;
  for (int i = 0; i < n_part; ++i) {
    if (!detail::take_sample(i, row, s) || !(s.pz > 0.0)) continue;
    detail::correct(k, s);
    const double xp = s.px / s.pz, yp = s.py / s.pz;
    const double d = s.z - e.cen_z;
    const double v = (s.pz - s.gamma) / s.gamma;  // beta_z - 1
    if (n == 0) {
      x0 = s.x;
      xp0 = xp;
      y0 = s.y;
      yp0 = yp;
      v0 = v;
    }
    ++n;
    const double w = std::fabs(s.q);
    q += w;
    sg += w * s.gamma;
    const double x = s.x - x0, dxp = xp - xp0, y = s.y - y0, dyp = yp - yp0, dv = v - v0;
    sx += w * x;
    sxx += w * x * x;
    sxp += w * dxp;
    sxpxp += w * dxp * dxp;
    sxxp += w * x * dxp;
    sy += w * y;
    syy += w * y * y;
    syp += w * dyp;
    sypyp += w * dyp * dyp;
    syyp += w * y * dyp;
    sd += w * d;
    sdd += w * d * d;
    sv += w * dv;
    svv += w * dv * dv;
    svd += w * dv * d;
  }
  if (n > 4 && q != 0.0) {
    const double g = sg / q;
    auto det = [q](double a, double aa, double b, double bb, double ab) {
      const double ma = a / q, mb = b / q;
      const double c = ab / q - ma * mb;
      return (aa / q - ma * ma) * (bb / q - mb * mb) - c * c;
    };
    e.tr_emit_x = core::srt(det(sx, sxx, sxp, sxpxp, sxxp), "TRemit 1") * 1.0e6 * e.pz_mean;
    e.tr_emit_y = core::srt(det(sy, syy, syp, sypyp, syyp), "TRemit 2") * 1.0e6 * e.pz_mean;
    e.tr_emit_z = core::srt(det(sd, sdd, sv, svv, svd), "TRemit 3") * e.pz_mean * g * g * e.e0_mom;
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
