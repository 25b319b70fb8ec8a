// Charge density in the core of the bunch: the particles and their charge inside five
// circles about the transverse beam centre (radii S_RAD, S_RAD/2, ..., S_RAD/16), each
// charge divided by the volume of the sphere of that radius.  Called every time step.

#include <cmath>
#include <string>

#include "tracking/core/particles.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/beam_sample.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/studies/scanning.hpp"

namespace kvora::diagnostics {

namespace {
constexpr int unit_density = 27;
constexpr double sphere_volume_factor = 4.188790329622343;  // 4 pi / 3

// Particles and charge (nC) inside the five radii, of the last call.
core::FArray<double, 0, 4> SUPA, SUQ;
}  // namespace

void density_monitor() {
  Emitt& e = emitt;
  const double s_rad = deck::input.S_RAD;
  if (!(s_rad > 0.0)) {
    core::fatal({"", "          Beam density table: S_RAD must be positive, S_RAD = " + std::to_string(s_rad) +
                         " m (input deck " + deck::fnames.deck + ")",
                 "          Program stops", ""});
  }
  double r[5];
  for (int k = 0; k <= 4; ++k) {
    r[k] = s_rad * std::ldexp(1.0, -k);
    SUPA(k) = 0.0;
    SUQ(k) = 0.0;
  }
  const double cx = e.cen_x(0), cy = e.cen_y(0);
  const auto& particles = core::vector.particles;
  const auto& flags = core::vector.iparticles;
  const auto& stat = deck::steer.STAT;
  const core::Block b = detail::own_block();
  for (int i = b.lo; i <= b.hi; ++i) {
    const int status = flags(core::kStatus, i);
    if (status < -100 || status > 100 || !stat(2, status)) continue;
    const double dx = particles(core::kX, i) - cx;
    const double dy = particles(core::kY, i) - cy;
    const double d = std::sqrt(dx * dx + dy * dy);
    const double w = std::fabs(particles(core::kCharge, i));
    for (int k = 0; k <= 4; ++k) {
      if (d <= r[k]) {  // the boundary counts
        SUPA(k) += 1.0;
        SUQ(k) += w;
      }
    }
  }
  detail::sum_over_processes({&SUPA(0), &SUPA(1), &SUPA(2), &SUPA(3), &SUPA(4), &SUQ(0), &SUQ(1), &SUQ(2),
                              &SUQ(3), &SUQ(4)});
  for (int k = 0; k <= 4; ++k) e.dens(k) = SUQ(k) * 1.0e-9 / (sphere_volume_factor * r[k] * r[k] * r[k]);

  if (studies::scanning.z_window) {
    studies::update_scan();
    return;
  }
  if (!deck::contrl.DENSITYS) return;  // densities kept for a figure of merit only
  static const core::Layout layout("(1P,12E12.4)");
  detail::write_table_line(unit_density, layout(e.cen_z0, core::vector.t, SUPA(0), e.dens(0), SUPA(1), e.dens(1),
                                                SUPA(2), e.dens(2), SUPA(3), e.dens(3), SUPA(4), e.dens(4)));
}

}  // namespace kvora::diagnostics
