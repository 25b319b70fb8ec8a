// Amplitude factor of the cavities: filling and decaying fields that follow an exponential
// in the tracking time, and beam loading, which takes the energy every particle gains out
// of the energy stored in the cavity.  (The Gaussian envelope is evaluated point by point
// with the field, standing_wave.cpp.)
#include <cmath>
#include <iostream>
#include <vector>

#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/core/numerics.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::cavities {

void ini_cavity_field(int i) {
  Cavity& c = cavity;
  if (c.C_TAU(i) <= 0.0) {
    std::cout << core::list_line({" Error: filling time Tau has to be larger than zero"}) << '\n';
    std::cout << core::list_line({" Program stops"}) << '\n';
    core::exit_prog();
  }
  const double decay = std::exp(-c.T_NULL(i) / c.C_TAU(i));
  c.c_amp(i) = c.c_rising(i) ? 1.0 - decay : decay;
  std::cout << core::fline("(5x,'gradient at t=t0                   ',1PG12.4,' MV/m')",
                           c.c_amp(i) * c.MAXE(i))
            << '\n';
}

void scale_cavity_field(double h) {
  Cavity& c = cavity;
  for (int i = 1; i <= c.n_cavity; ++i) {
    if (c.c_rising(i)) {
      c.c_amp(i) = 1.0 + (c.c_amp(i) - 1.0) * std::exp(-h / c.C_TAU(i));
    } else if (c.c_decaying(i)) {
      c.c_amp(i) *= std::exp(-h / c.C_TAU(i));
    }
  }
}

double present_peak_field(int i) {
  const Cavity& c = cavity;
  const double to_mv_per_m = c.c_plasma(i) ? 1e-6 : 1.0;
  return c.MAXE(i) * to_mv_per_m * c.c_amp(i);
}

void beam_load(double energy, double z) {
  // Stored energy U = 1000 (MAXE a)^2 E_STORED in mJ (MeV nC), MAXE in MV/m; the particle's
  // gain W lowers it to U - W, so the amplitude falls by sqrt(1 - W/U).
  Cavity& c = cavity;
  bool overlap = false;
  for (int j = 1; j <= c.n_cavity; ++j) {
    if (!(z >= cavity_zfirst(j) && z <= cavity_zlast(j))) continue;
    if (c_overlap(j)) overlap = true;
    const double amp = c.MAXE(j) * c.c_amp(j);
    const double u = 1000.0 * amp * amp * c.E_STORED(j);
    if (u != 0.0) c.c_amp(j) *= core::srt(1.0 - energy / u, "beam loading");
    if (!overlap) return;
  }
}

std::vector<double> stored_amplitudes() {
  const Cavity& c = cavity;
  std::vector<double> a;
  for (int j = 1; j <= c.n_cavity; ++j) a.push_back(c.c_amp(j));
  return a;
}

void share_beam_loading(const std::vector<double>& amplitudes_before) {
  Cavity& c = cavity;
  // Stored energy U = 1000 (MAXE a)^2 E_STORED: the energy this process's particles took,
  // then that of all particles.
  auto stored = [&](int j, double amp) { return 1000.0 * (c.MAXE(j) * amp) * (c.MAXE(j) * amp) * c.E_STORED(j); };
  std::vector<double> taken;
  for (int j = 1; j <= c.n_cavity; ++j) taken.push_back(stored(j, amplitudes_before[j - 1]) - stored(j, c.c_amp(j)));
  core::procs().sum(taken);
  for (int j = 1; j <= c.n_cavity; ++j) {
    const double u = stored(j, amplitudes_before[j - 1]);
    c.c_amp(j) = amplitudes_before[j - 1];
    if (u != 0.0) c.c_amp(j) *= core::srt(1.0 - taken[j - 1] / u, "beam loading");
  }
}

}  // namespace kvora::cavities
