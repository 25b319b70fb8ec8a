/*
 * Turns rows of the tracking table into what the beam plots need: a selection by status, a class
 * for colour and marker, a bin count and an arrival time. for_each_shown chains particle, selected
 * and plot_class, and a plot against time then passes the particle to mytime. These plots share
 * time_state, whose velocity lasts until reset_time_state and whose warning flag lasts for one
 * drawing, so begin_time_plot has to come before the particle loop.
 */
#include "viewers/beam/plot_particles.hpp"

#include <iostream>

#include "tracking/core/particles.hpp"
#include "tracking/core/status.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/plot_steering.hpp"
#include "viewers/toolkit/binning.hpp"

namespace kvora::beamview {

TimePlotState time_state;

namespace {
constexpr double tiny = 1.0e-17;       // means below this count as zero
constexpr double m_per_ps_over_c = 0.0002997915;  // m/ps per unit of beta_z
}  // namespace

Particle particle(int p) {
  const auto& t = core::vector.particles;
  const auto& it = core::vector.iparticles;
  return Particle{t(core::kX, p),     t(core::kY, p),      t(core::kZ, p),     t(core::kPx, p),
                  t(core::kPy, p),    t(core::kPz, p),     t(core::kClock, p), t(core::kCharge, p),
                  t(core::kGamma, p), it(core::kSpecies, p), it(core::kStatus, p)};
}

int particle_count() { return deck::input.n_particles; }

bool selected(int status) {
  // The range test comes first because it short-circuits: a code of 101 must not reach STAT, whose
  // second index ends at 100.
  return status >= core::status::table_lo && status <= core::status::table_hi && deck::steer.STAT(1, status);
}

bool waiting_at_cathode(int status) {
  return status >= core::status::waiting_passive_probe && status <= core::status::waiting;
}

std::optional<int> plot_class(const Particle& p) {
  if (!species_colours.custom) return p.status;
  if (!species_colours.own(p.species)) return std::nullopt;
  return p.species + 4;
}

int any_class(const Particle& p) { return species_colours.custom ? p.species + 4 : p.status; }

int nbin(int n) {
  int nb = 0;
  if (n > 500000)
    nb = 3200;
  else if (n > 300000)
    nb = n / 700;
  else if (n > 200000)
    nb = n / 600;
  else if (n > 100000)
    nb = n / 550;
  else if (n > 50000)
    nb = n / 500;
  else if (n > 21000)
    nb = n / 400;
  else if (n > 9000)
    nb = n / 300;
  else if (n > 4000)
    nb = n / 200;
  else
    nb = n / 130;
  // Both overrides below follow the rounding to odd, and the 500 limit has to come last since such
  // an n also meets the 2600 one. With 12000 points, 12000 / 300 gives 40, lowered to 39.
  if (nb % 2 == 0) nb -= 1;
  if (n <= 2600) nb = 21;
  if (n <= 500) nb = 15;
  return nb;
}

void reset_time_state() { time_state.c_ps = 0.0f; }
void begin_time_plot() { time_state.warned = false; }

namespace {

// The mean longitudinal velocity, computed once per distribution; a bunch at rest says so.
void set_c_ps() {
  if (time_state.c_ps != 0.0f) return;
  const auto& e = diagnostics::emitt;
  double beta_z = 0.0;
  if (e.g_mean <= tiny || e.pz_mean == 0.0) {
    std::cout << core::list_line({"The bunch is at rest, reset beta z = 1"}) << '\n';
    beta_z = 1.0;
  } else {
    beta_z = e.pz_mean / (1.0 + e.g_mean);
  }
  time_state.c_ps = static_cast<float>(beta_z * m_per_ps_over_c);
}

void warn_mixed() {
  if (time_state.warned) return;
  std::cout << core::list_line({"Time is not uniquley defind"}) << '\n';
  time_state.warned = true;
}

}  // namespace

std::optional<float> mytime(const Particle& p, int index, bool& time_mode) {
  set_c_ps();
  const bool waiting = waiting_at_cathode(p.status);
  // Index 0 alone sets the mode; when the selection drops the reference particle, the value the
  // caller passed in stays in force.
  if (index == 0) time_mode = waiting;
  else if (waiting != time_mode) warn_mixed();
  if (waiting) {
    const double t0 = core::vector.particles(core::kClock, 0);
    return toolkit::within_single((p.clock - t0) * 1000.0);
  }
  if (p.pz == 0.0) return std::nullopt;
  // With gamma 10, pz 9.95 and a distance of 0.3 mm this gives 0.0003 * 10 / (9.95 * 0.00029979),
  // about 1.006 ps.
  return toolkit::within_single((p.z - diagnostics::emitt.cen_z) * p.gamma / (p.pz * c_m_per_ps));
}

void report_ignored(int count, std::string_view why) {
  if (count > 0) std::cout << core::list_line({count, why}) << '\n';
}

}  // namespace kvora::beamview
