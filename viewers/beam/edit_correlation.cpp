#include "viewers/beam/edit_correlation.hpp"

#include <cmath>
#include <iostream>
#include <numeric>
#include <vector>

#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/edit_particles.hpp"
#include "viewers/beam/edit_plot.hpp"
#include "viewers/beam/edit_status.hpp"
#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/fits.hpp"
#include "viewers/toolkit/lm_engine.hpp"
#include "viewers/toolkit/plot.hpp"

namespace kvora::beamview {

namespace {

// The fit runs on x in mm, so that the columns 1, x, x^3 and x^5 of its normal equations
// stay within the range of double precision; the coefficients are turned back to x in m.
constexpr double mm_per_m = 1000.0;

// The selected particles: x (mm) against px (eV/c, with each particle's rest energy).
ToolPoints phase_space() {
  ToolPoints p;
  const auto& t = core::vector.particles;
  for (int i = 0; i < deck::input.n_particles; ++i) {
    const int st = core::vector.iparticles(core::kStatus, i);
    if (!tool_selected(st)) continue;
    const double e0 = core::konstanten(core::vector.iparticles(core::kSpecies, i), core::kRestEnergyEv);
    p.add(st, i, toolkit::within_single(1000.0 * t(core::kX, i)), toolkit::within_single(t(core::kPx, i) * e0));
  }
  return p;
}

void plot(ToolPoints& p) { tool_plot(p, "\\fi x mm ", "\\fi px eV/c "); }

}  // namespace

std::optional<OddFit> fit_odd_polynomial(std::span<const double> x, std::span<const double> px) {
  const int n = static_cast<int>(x.size());
  if (n == 0) return std::nullopt;
  // The momenta are fitted in units of their spread, so that the engine's test of
  // convergence (a change of chi-square below 0.001) means the same for every beam.
  const double mean = std::accumulate(px.begin(), px.end(), 0.0) / n;
  double var = 0.0;
  for (const double p : px) var += (p - mean) * (p - mean);
  double unit = std::sqrt(var / n);
  if (!(unit > 0.0)) unit = mean != 0.0 ? std::fabs(mean) : 1.0;
  std::vector<double> xmm(x.size()), y(px.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    xmm[k] = mm_per_m * x[k];
    y[k] = px[k] / unit;
  }
  std::vector<double> sig(x.size(), 0.0);
  // Start values: the mean momentum and 1 for the other coefficients (in units of x in m).
  const double m1 = mm_per_m, m3 = m1 * m1 * m1, m5 = m3 * m1 * m1;
  std::array<double, 4> a = {mean / unit, 1.0 / (m1 * unit), 1.0 / (m3 * unit), 1.0 / (m5 * unit)};
  double chisq = 0.0;
  bool fail = false;
  toolkit::mrqmin(xmm, y, sig, n, a, 4, chisq, toolkit::odd_poly, fail);
  if (fail) return std::nullopt;
  return OddFit{a[3] * m5 * unit, a[2] * m3 * unit, a[1] * m1 * unit, a[0] * unit, chisq * unit * unit};
}

void pgex_r12() {
  std::vector<int> index;
  std::vector<double> x, px;
  const auto& t = core::vector.particles;
  for (int i = 0; i < deck::input.n_particles; ++i) {
    if (!tool_selected(core::vector.iparticles(core::kStatus, i))) continue;
    index.push_back(i);
    x.push_back(t(core::kX, i));
    px.push_back(t(core::kPx, i));
  }
  if (index.empty()) {
    no_particles();
    end_of_tool();
    return;
  }
  if (loc_reduce.hardcopy) {
    ToolPoints p = phase_space();
    plot(p);
    end_of_tool();
    return;
  }

  const std::optional<OddFit> f = fit_odd_polynomial(x, px);
  const OddFit shown = f.value_or(OddFit{});
  const core::Layout coefficient("(5x,A,1PG12.4)");
  std::cout << coefficient("a   =  ", shown.a) << '\n'
            << coefficient("b   =  ", shown.b) << '\n'
            << coefficient("c   =  ", shown.c) << '\n'
            << coefficient("d   =  ", shown.d) << '\n'
            << coefficient("chi squared =  ", shown.chisq) << '\n';
  if (!f) {
    end_of_tool();
    return;
  }
  auto& table = core::vector.particles;
  // The Lorentz factor follows the corrected momentum: the slices and the energy axes
  // read it from the table.
  for (std::size_t k = 0; k < index.size(); ++k) {
    table(core::kPx, index[k]) -= (*f)(x[k]);
    update_lorentz_factor(index[k]);
  }

  ToolPoints p = phase_space();
  plot(p);
  tool_moments();
  diagnostics::output_emit(true);
  std::cout << '\n';
  toolkit::pg::updt();
  end_of_tool();
}

}  // namespace kvora::beamview
