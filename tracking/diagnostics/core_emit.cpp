// Core emittance: how the rms emittance of each plane is shared among the particles.
// Every particle gets its Courant-Snyder amplitude with respect to the plane's rms ellipse,
// 1/2 (eps u^2 + v^2 / eps) with u the position over the rms size and v the momentum
// deviation without the linear position correlation, scaled so that the charge-weighted
// mean of the amplitudes is the rms emittance eps.  Sorted and accumulated from the
// smallest, the sum at a share of the particles is the emittance that core carries.

#include "tracking/diagnostics/core_emit.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <initializer_list>
#include <span>
#include <vector>

#include "tracking/core/numerics.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/beam_sample.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::diagnostics {

CoreEmit coreemit;

void allocate_coreemit(int n_slots) {
  const long hi = std::max(n_slots, 1);
  for (auto* a : {&coreemit.epsix, &coreemit.epsiy, &coreemit.epsiz, &coreemit.cemitx, &coreemit.cemity,
                  &coreemit.cemitz, &coreemit.percx, &coreemit.percy, &coreemit.percz})
    a->allocate(1, hi);
  for (auto* a : {&coreemit.i_arrx, &coreemit.i_arry, &coreemit.i_arrz}) a->allocate(1, hi);
}

void deallocate_coreemit() { coreemit = CoreEmit{}; }

namespace {

constexpr int unit_cemit = 23;

// Accumulates one plane: sorts its values, sums them from the smallest upward over the
// total charge q, and interpolates the sums at the three shares f (percent).
void accumulate(int n, double q, const core::DArray<double>& eps, core::DArray<int>& order,
                core::DArray<double>& cemit, const double (&f)[3], core::FArray<double, 1, 3>& core_values) {
  core::indexx(n, std::span<const double>(eps.data(), n), std::span<int>(order.data(), n));
  double sum = 0.0;
  for (int i = 1; i <= n; ++i) {
    sum += eps(order(i)) / q;
    cemit(i) = sum;
  }
  const auto& perc = coreemit.percx;
  for (int m = 0; m < 3; ++m) {
    // Rank k below the share and the next one; n >= 6 keeps both inside 1..n.
    const int k = std::clamp(static_cast<int>(f[m] * n / 100.0), 1, n - 1);
    const double t = (f[m] - perc(k)) / (perc(k + 1) - perc(k));
    core_values(m + 1) = cemit(k) + t * (cemit(k + 1) - cemit(k));
  }
}

// Joins the first n entries of each array (this process's values) with those of the other
// processes, in rank order; returns the joined count.
int join_over_processes(int n, std::initializer_list<core::DArray<double>*> arrays) {
  auto& procs = core::procs();
  if (procs.size() == 1) return n;
  int joined = n;
  for (core::DArray<double>* a : arrays) {
    const std::vector<double> all = procs.join(std::span<const double>(a->data(), static_cast<std::size_t>(n)));
    joined = static_cast<int>(all.size());
    std::copy(all.begin(), all.end(), a->data());
  }
  return joined;
}

}  // namespace

void core_emit(int row, double bz, bool lwrite) {
  Emitt& e = emitt;
  const auto& contrl = deck::contrl;
  const double f_std[3] = {95.0, 90.0, 80.0};
  const double f_99[3] = {99.99, 99.9, 99.0};
  const double(&f)[3] = contrl.C99_EMITS ? f_99 : f_std;
  const int n_part = deck::input.n_particles;
  if (coreemit.epsix.size() < n_part) allocate_coreemit(n_part);
  auto& c = coreemit;

  int n = 0;  // the count of the table line (1 for a beam without emittance)
  if (e.emit_x(1) == 0.0 && e.emit_y(1) == 0.0 && e.emit_z(1) == 0.0) {
    // A beam without emittance in any plane has no core to measure.  The particle count
    // of the moments is left as it was: the beam summary reports it.
    n = 1;
    c.cemitx(1) = c.cemity(1) = c.cemitz(1) = 0.0;
    e.core_x.fill(0.0);
    e.core_y.fill(0.0);
    e.core_z.fill(0.0);
  } else {
    const detail::Corrections k = detail::pass_one_corrections(bz);
    const double rx = e.rms_x(1), ry = e.rms_y(1), rz = e.rms_z(1);
    const double kx = rx > 0.0 ? e.cov_xpx / (rx * rx) : 0.0;
    const double ky = ry > 0.0 ? e.cov_ypy / (ry * ry) : 0.0;
    const double kz = rz > 0.0 ? e.out_e_cor / rz : 0.0;  // keV/m
    const double ex = e.emit_x(1), ey = e.emit_y(1), ez = e.emit_z(1);
    double q = 0.0;
    detail::Sample s;
    const core::Block b = detail::own_block();
    for (int i = b.lo; i <= b.hi; ++i) {
      if (!detail::take_sample(i, row, s)) continue;
      ++n;
      const double w = std::fabs(s.q);
      q += w;
      detail::correct(k, s);
      const double eps = s.gamma - 1.0;
      if (ex != 0.0) {
        const double dx = s.x - e.cen_x(1);
        const double u = dx / rx;
        const double v = (s.px - e.cen_px(1) - kx * dx) * 1000.0 * e.out_x_rms;
        c.epsix(n) = w * 0.5 * (ex * u * u + v * v / ex);
      } else {
        c.epsix(n) = 0.0;
      }
      if (ey != 0.0) {
        const double dy = s.y - e.cen_y(1);
        const double u = dy / ry;
        const double v = (s.py - e.cen_py(1) - ky * dy) * 1000.0 * e.out_y_rms;
        c.epsiy(n) = w * 0.5 * (ey * u * u + v * v / ey);
      } else {
        c.epsiy(n) = 0.0;
      }
      if (ez != 0.0) {
        const double d = s.z - e.cen_z;
        const double u = d / rz;
        const double e0 = core::konstanten(s.species, core::kRestEnergyKev);
        const double v = ((eps - e.g_mean) * e0 - kz * d) * e.out_z_rms;
        c.epsiz(n) = w * 0.5 * (ez * u * u + v * v / ez);
      } else {
        c.epsiz(n) = 0.0;
      }
    }
    // The contributions of all processes in particle order, on every process.
    n = join_over_processes(n, {&c.epsix, &c.epsiy, &c.epsiz});
    detail::sum_over_processes({&q});
    for (int i = 1; i <= n; ++i) c.i_arrx(i) = c.i_arry(i) = c.i_arrz(i) = i;  // the sorts start from here
    e.n_emit = n;
    if (q == 0.0 || n < 2) {
      // No charge: nothing carries emittance.
      n = std::max(n, 1);
      c.cemitx(n) = c.cemity(n) = c.cemitz(n) = 0.0;
      e.core_x.fill(0.0);
      e.core_y.fill(0.0);
      e.core_z.fill(0.0);
    } else {
      const double h = 100.0 / n;
      for (int i = 1; i <= n; ++i) c.percx(i) = i * h;
      accumulate(n, q, c.epsix, c.i_arrx, c.cemitx, f, e.core_x);
      accumulate(n, q, c.epsiy, c.i_arry, c.cemity, f, e.core_y);
      accumulate(n, q, c.epsiz, c.i_arrz, c.cemitz, f, e.core_z);
    }
  }

  if (contrl.C_EMITS && lwrite) {
    static const core::Layout layout("(1P,13E12.4)");
    std::ostream& os = core::unit(unit_cemit);
    os << layout(e.cen_z, c.cemitx(n), e.core_x(1), e.core_x(2), e.core_x(3), c.cemity(n), e.core_y(1),
                 e.core_y(2), e.core_y(3), c.cemitz(n), e.core_z(1), e.core_z(2), e.core_z(3))
       << '\n';
    os.flush();
    if (!os) {
      core::stop_on_failed_write();
      std::cout << "\n          Error writing core emittance data\n          Program stops\n\n";
      std::cout.flush();
      deck::contrl.l_stop = true;
    }
  }
}

}  // namespace kvora::diagnostics
