// Numerical operations shared by the wake functions: sampling of a wake table with the
// grid step, convolution with the line moments, interpolation at a particle, and the
// kick onto the particles' momenta.
#include <algorithm>
#include <cmath>
#include <string>

#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/wakes/wake_routines.hpp"

namespace kvora::wakes {

double convintegral(double x, int k, double DELTA, double E, double D) {
  if (std::fabs(x) > 1.0) return 0.0;
  const double I = E * k * DELTA + D;  // the line at the centre of the hat
  const double e = E * DELTA;          // its change over one hat unit
  const double x2 = x * x, x3 = x2 * x;
  if (x <= 0.0) return I * x + (I + e) * x2 / 2.0 + e * x3 / 3.0;
  return I * x - (I - e) * x2 / 2.0 - e * x3 / 3.0;
}

void sample_wake(double DELTA, int IW1, int IW2, int n, std::span<const double> s,
                 std::span<const double> w, core::DArray<double>& tw) {
  const double s_last = s[n - 1], w_last = w[n - 1];
  for (int k = IW1; k <= IW2; ++k) {
    const double centre = k * DELTA;
    const double below = (k - 1) * DELTA, above = (k + 1) * DELTA;
    if (s_last <= below) {  // the whole table lies left of the hat
      tw(k) = w_last;
      continue;
    }
    // Segments (rows i, i+1, 0-based) from the one ending at the first row beyond the hat's
    // start to the one ending at the first row at or beyond its end.
    const int p = static_cast<int>(std::upper_bound(s.begin(), s.begin() + n, below) - s.begin());
    const int q = static_cast<int>(std::lower_bound(s.begin(), s.begin() + n, above) - s.begin());
    const int i_first = std::max(p - 1, 0);
    const int i_last = std::min(q - 1, n - 2);  // segment i ends at row i + 1
    double sum = 0.0;
    for (int i = i_first; i <= i_last; ++i) {
      const double len = s[i + 1] - s[i];
      if (len <= 0.0) continue;  // a step in the table: no length to integrate over
      const double x_lo = std::max(-1.0, (s[i] - centre) / DELTA);
      const double x_hi = std::min(1.0, (s[i + 1] - centre) / DELTA);
      if (x_hi <= x_lo) continue;
      // The segment's line in coordinates centred on the hat (value there, slope).
      const double E = (w[i + 1] - w[i]) / len;
      const double at_centre = w[i] + E * (centre - s[i]);
      sum += convintegral(x_hi, 0, DELTA, E, at_centre) - convintegral(x_lo, 0, DELTA, E, at_centre);
    }
    if (s_last < above) {  // the last value continues to the hat's end
      const double x_last = std::max(-1.0, (s_last - centre) / DELTA);
      sum += convintegral(1.0, 0, DELTA, 0.0, w_last) - convintegral(x_last, 0, DELTA, 0.0, w_last);
    }
    tw(k) = sum;
  }
}

void convol(const core::DArray2<double>& lam, int IA, int IB, const core::DArray<double>& tw,
            int IW1, int IW2, core::DArray<double>& out, int IC, int ID, int col) {
  for (int n = IC; n <= ID; ++n) {
    const int m_first = std::max(IA, n + IW1);
    const int m_last = std::min(IB, n + IW2);
    double sum = 0.0;
    for (int m = m_first; m <= m_last; ++m) sum += lam(m, col) * tw(m - n);
    out(n) = sum;
  }
}

void take_conv(const core::DArray2<double>& lam1, const core::DArray2<double>& lam2,
               const core::DArray<double>& tw1, const core::DArray<double>& tw2,
               core::DArray<double>& out, int IW1, int IW2, int IC, int ID, int IA, int IB,
               int col, double f) {
  core::DArray<double> second;
  second.allocate(IC, ID);
  convol(lam1, IA, IB, tw1, IW1, IW2, out, IC, ID, col);
  convol(lam2, IA, IB, tw2, IW1, IW2, second, IC, ID, col);
  for (int n = IC; n <= ID; ++n) out(n) = f * (out(n) - second(n));
}

int grid_interval(double x) {
  // Rounding of a position in grid steps, relative to its size (at least one step).
  constexpr double on_grid_point = 1e-9;
  const double nearest = std::round(x);
  if (std::abs(x - nearest) <= on_grid_point * std::max(1.0, std::abs(x))) return static_cast<int>(nearest);
  return static_cast<int>(x);  // truncation toward zero
}

double interpolate(const core::DArray<double>& H, double s, double A, double DELTA) {
  const double r = 1.0 / DELTA;
  const int j = grid_interval((s - A) * r);
  const double d = (j + 1) * DELTA + A - s;     // distance from s up to grid point j + 2
  return H(j + 2) + (H(j + 1) - H(j + 2)) * d * r;
}

void inv_tran(core::DArray2<double>& YPW, const FrameRotation& TI, int NP) {
  for (int i = 1; i <= NP; ++i) {
    const double kx = YPW(i, 1), ky = YPW(i, 2), ks = YPW(i, 3);
    for (int r = 1; r <= 3; ++r) YPW(i, r) = TI(r, 1) * kx + TI(r, 2) * ky + TI(r, 3) * ks;
  }
}

void update(const core::DArray2<double>& YPW, const core::DArray<int>& I1, int NP,
            const core::DArray<double>& QY, double scaling, bool csr) {
  auto& p = core::vector.particles;
  const auto& ip = core::vector.iparticles;
  for (int i = 1; i <= NP; ++i) {
    const int slot = I1(i) - 1;
    if (ip(core::kStatus, slot) < 0) continue;
    double v[3] = {YPW(i, 1), YPW(i, 2), YPW(i, 3)};
    double* mom[3] = {&p(core::kPx, slot), &p(core::kPy, slot), &p(core::kPz, slot)};
    if (csr) {
      const double pp = std::sqrt(*mom[0] * *mom[0] + *mom[1] * *mom[1] + *mom[2] * *mom[2]);
      // A particle at rest has no direction of motion: it keeps the kick along the axis.
      if (pp > 0.0) {
        const double size = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const double dot = v[0] * *mom[0] + v[1] * *mom[1] + v[2] * *mom[2];
        const double along = (dot < 0.0 ? -size : size) / pp;
        for (int r = 0; r < 3; ++r) v[r] = along * *mom[r];
      }
    }
    const int species = ip(core::kSpecies, slot);
    const bool known = species >= 1 && species <= core::n_species;
    const double e0 = known ? core::konstanten(species, core::kRestEnergyEv) : 0.0;  // eV
    if (!(e0 > 0.0)) {
      core::fatal({" Wake kick: no rest energy for particle species" + core::fmt_i(species, 4),
                   " Program stops"});
    }
    // p is beta gamma: a kick of v volts on one elementary charge changes p c by v eV.
    const double dp = (QY(i) < 0.0 ? -scaling : scaling) / e0;
    for (int r = 0; r < 3; ++r) *mom[r] += v[r] * dp;
    p(core::kGamma, slot) =
        std::sqrt(1.0 + *mom[0] * *mom[0] + *mom[1] * *mom[1] + *mom[2] * *mom[2]);
  }
}

}  // namespace kvora::wakes
