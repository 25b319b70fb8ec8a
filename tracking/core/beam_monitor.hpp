// Moments of the bunch after every time step, from the sums the particle write-back
// (put_data) collected: means and rms sizes of all active particles, mean energy and
// velocity, head and tail, total charge; the step length the space-charge scaling
// suggests; the optional progress line.
#pragma once

namespace kvora::core {

// Turns the step sums of `summing` into slot 0 of the moments of `emitt` (cen_x(0),
// cen_y(0), cen_z0, cen_px(0), cen_py(0), rms_x(0), rms_y(0), rms_z(0), rms_r_sc,
// q_total(0), gamma_sc, beta_sc), the head and tail of `bunch` and d_debunch; suggests
// h_suggest while space charge is on; clears the sums and makes the new means their
// reference point.  Fewer than five summed particles give no field (l_no_field) and
// zero sizes; none at all while no particle waits stops the run in order (l_stop), unless
// l_quiet_monitor is set.  Collective: the sums of the particles each process pushed are
// combined first.
void beam_monitor();

}  // namespace kvora::core
