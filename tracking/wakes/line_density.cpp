// Line density of the bunch along a wake element's axis: projection into the element
// frame, binning, grid choice and smoothing onto the equidistant grid.
#include <algorithm>
#include <climits>
#include <cmath>
#include <span>
#include <vector>

#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/wakes/wake_routines.hpp"

namespace kvora::wakes {

namespace {

constexpr double nc_to_c = 1e-9;            // macro charges are kept in nC
constexpr double gauss_reach = 5.0;         // Gaussian profiles are cut at 5 sigma
constexpr double inv_sqrt_2pi_den = 2.5066282746310002;  // sqrt(2 pi)

}  // namespace

// ---------------------------------------------------------------------------------------
// Projection and sort

void particle_projection(const FrameTransform& T, int NP, int& N, core::DArray2<double>& YPW,
                         core::DArray<double>& QY, core::DArray<int>& I1) {
  const auto& p = core::vector.particles;
  const auto& ip = core::vector.iparticles;
  // Each process projects the particles of its own block: those that take part in the
  // element frame, the others (status below 0) as they are; five values per particle,
  // the particle number last.  The pieces of all processes, joined in rank order, list
  // both groups in increasing particle number, as one pass over the whole bunch would.
  auto& procs = core::procs();
  const core::Block b = procs.block(NP);
  std::vector<double> taking, others;
  for (int slot = b.lo; slot <= b.hi; ++slot) {
    const double x = p(core::kX, slot), y = p(core::kY, slot), z = p(core::kZ, slot);
    const double q = p(core::kCharge, slot) * nc_to_c;
    const double number = slot + 1;
    if (ip(core::kStatus, slot) < 0) {
      others.insert(others.end(), {x, y, z, q, number});
    } else {
      double u[3];
      for (int r = 1; r <= 3; ++r) u[r - 1] = T(r, 1) * x + T(r, 2) * y + T(r, 3) * z + T(r, 4);
      taking.insert(taking.end(), {u[0], u[1], u[2], q, number});
    }
  }
  taking = procs.join(std::span<const double>(taking));
  others = procs.join(std::span<const double>(others));
  // The particles that take part first, the others from the last entry backwards.
  auto put = [&](int entry, const double* v) {
    for (int r = 1; r <= 3; ++r) YPW(entry, r) = v[r - 1];
    QY(entry) = v[3];
    I1(entry) = static_cast<int>(v[4]);
  };
  N = static_cast<int>(taking.size() / 5);
  for (int k = 0; k < N; ++k) put(k + 1, &taking[5 * static_cast<std::size_t>(k)]);
  const int n_others = static_cast<int>(others.size() / 5);
  for (int k = 0; k < n_others; ++k) put(NP - k, &others[5 * static_cast<std::size_t>(k)]);
  hpsort(N, NP, YPW, QY, I1);
}

void hpsort(int N, int NP, core::DArray2<double>& YPW, core::DArray<double>& QY,
            core::DArray<int>& I1) {
  if (N < 2) return;
  struct Row {
    double x, y, s, q;
    int i1;
  };
  auto get = [&](int k) { return Row{YPW(k, 1), YPW(k, 2), YPW(k, 3), QY(k), I1(k)}; };
  auto put = [&](int k, const Row& r) {
    YPW(k, 1) = r.x;
    YPW(k, 2) = r.y;
    YPW(k, 3) = r.s;
    QY(k) = r.q;
    I1(k) = r.i1;
  };
  // Heap sort: build the heap (hiring phase), then move its top behind it (retirement).
  int l = N / 2 + 1;
  int ir = N;
  for (;;) {
    Row rra{};
    if (l > 1) {
      rra = get(--l);
    } else {
      rra = get(ir);
      put(ir, get(1));
      if (--ir == 1) {
        put(1, rra);
        return;
      }
    }
    int i = l;
    int j = l + l;
    while (j <= ir) {
      if (j < ir && YPW(j, 3) < YPW(j + 1, 3)) ++j;
      if (rra.s < YPW(j, 3)) {
        put(i, get(j));
        i = j;
        j <<= 1;
      } else {
        break;
      }
    }
    put(i, rra);
  }
}

// ---------------------------------------------------------------------------------------
// Binning

BinningResult binning(const core::DArray2<double>& YPW, const core::DArray<double>& QY, double g,
                      int N, int n_bin, int n_sub, int IBIN, core::DArray2<double>& WB,
                      core::DArray2<double>& QB, int NP) {
  auto s = [&](int k) { return YPW(k, 3); };
  const double s_span = s(N) - s(1);
  if (!(s_span > 0.0) || !std::isfinite(s_span)) return BinningResult::one_position;

  // Cumulative charge by the trapezoid rule, normalised to 0..1; normalised position; the
  // blend of the two decides where the particles fall between the bin edges.
  core::DArray<double> CC;
  CC.allocate(1, N);
  CC(1) = 0.5 * QY(1);
  for (int k = 2; k <= N; ++k) CC(k) = CC(k - 1) + 0.5 * (QY(k - 1) + QY(k));
  const double a1 = CC(1);
  const double q_span = CC(N) - a1;
  const bool charge_scale = q_span != 0.0 && std::isfinite(q_span);
  if (!charge_scale && g != 1.0) return BinningResult::no_charge;
  for (int k = 1; k <= N; ++k) {
    const double bb = (s(k) - s(1)) / s_span;
    if (charge_scale) {
      const double aa = (CC(k) - a1) / q_span;
      CC(k) = aa + g * (bb - aa);
    } else {
      CC(k) = bb;  // equal-length bins need no charge scale
    }
  }
  CC(1) = 0.0;
  CC(N) = 1.0;

  // s at the blended coordinate t, interpolated between particles kp - 1 and kp.
  auto edge = [&](double t, int kp) {
    return (s(kp) * CC(kp - 1) + t * (s(kp - 1) - s(kp)) - s(kp - 1) * CC(kp)) /
           (CC(kp - 1) - CC(kp));
  };

  const int KB = n_bin * n_sub;
  core::DArray2<double> QS;
  core::DArray<int> QIND;
  QS.allocate(1, KB, 1, 6);
  QIND.allocate(1, KB);
  for (int b = 1; b <= IBIN; ++b)
    for (int m = 1; m <= 6; ++m) QB(b, m) = 0.0;
  WB(1, 1) = s(1);

  int c = 1;  // main bin being filled
  int k = 1;  // next particle
  for (int j = 1; j <= KB; ++j) {
    const double bound = j == KB ? 1.0 : static_cast<double>(j) / KB;
    while (k <= N && CC(k) <= bound) {
      const double w = QY(k) / n_sub;
      const double x = YPW(k, 1), y = YPW(k, 2);
      QB(c, 1) += w;
      QB(c, 2) += w * x;
      QB(c, 3) += w * y;
      QB(c, 4) += w * x * x;
      QB(c, 5) += w * x * y;
      QB(c, 6) += w * y * y;
      ++k;
    }
    for (int m = 1; m <= 6; ++m) QS(j, m) = QB(c, m);
    QIND(j) = k - 1;
    if (j == c * n_sub) {
      // Main bin c is complete.  Before the last bin a particle with CC above the bound
      // is still waiting, so particles k - 1 and k bracket the edge; the last bin ends at
      // the last particle.
      if (c < n_bin) {
        const double e = edge(static_cast<double>(c) / n_bin, std::min(k, N));
        WB(c, 2) = e;
        WB(c + 1, 1) = e;
      }
      ++c;
    }
  }
  WB(n_bin, 2) = s(N);

  // Shifted bins: main bin b without its first h fine bins plus the first h fine bins of
  // main bin b + 1.  Fine-bin boundary jr < KB always has a particle above it.
  if (n_sub > 1 && n_bin > 1) {
    for (int h = 1; h <= n_sub - 1; ++h) {
      double left = edge(static_cast<double>(h) / KB, QIND(h) + 1);
      for (int b = 1; b <= n_bin - 1; ++b) {
        const int row = n_bin + (h - 1) * (n_bin - 1) + b;
        const int jr = b * n_sub + h;
        const double right = edge(static_cast<double>(jr) / KB, QIND(jr) + 1);
        WB(row, 1) = left;
        WB(row, 2) = right;
        left = right;
        for (int m = 1; m <= 6; ++m)
          QB(row, m) = QB(b, m) - QS((b - 1) * n_sub + h, m) + QS(jr, m);
      }
    }
  }
  return BinningResult::ok;
}

// ---------------------------------------------------------------------------------------
// Grid and smoothing

void check_ip_method(int ip_method) {
  if (ip_method != kUniform && ip_method != kTriangle && ip_method != kGauss)
    core::fatal({" Binning-parameter must be 0,1 or 2!"});
}

bool interval(int IBIN, const core::DArray2<double>& WB, int ip_method, double smooth,
              double sigma_min, double& A, double& B, core::DArray<double>& RMS, int& NEQUI) {
  check_ip_method(ip_method);
  double width = HUGE_VAL;
  A = HUGE_VAL;
  B = -HUGE_VAL;
  for (int b = 1; b <= IBIN; ++b) {
    const double l = WB(b, 1), r = WB(b, 2);
    const double m = 0.5 * (l + r), d = r - l;
    switch (ip_method) {
      case kUniform:
        B = std::max(B, r);
        width = std::min(width, d);
        break;
      case kTriangle:
        A = std::min(A, m - d);
        B = std::max(B, m + d);
        width = std::min(width, d);
        break;
      default: {
        const double sigma = std::max(smooth * d, sigma_min);
        RMS(b) = sigma;
        A = std::min(A, m - gauss_reach * sigma);
        B = std::max(B, m + gauss_reach * sigma);
        width = std::min(width, sigma);
      }
    }
  }
  if (ip_method == kUniform) A = WB(1, 1);
  if (!(width > 0.0) || !std::isfinite(A) || !std::isfinite(B) || !(B > A)) return false;
  const double steps = (B - A) / (0.5 * width);
  if (!(steps < static_cast<double>(INT_MAX - 1))) return false;
  NEQUI = static_cast<int>(std::lround(steps)) + 1;
  return true;
}

double inttr(double x, double c, double d) {
  if (x <= c) return (0.5 * x * x - (c - d) * x) / (d * d);
  return ((c + d) * x - 0.5 * x * x) / (d * d);
}

double gauss(double x, double c, double r, double sigma) {
  const double u = x - c;
  if (std::fabs(u) >= r) return 0.0;
  const double t = u / sigma;
  return std::exp(-0.5 * t * t) / (sigma * inv_sqrt_2pi_den);
}

void smooth_equi(int IBIN, const core::DArray2<double>& WB, const core::DArray2<double>& QB,
                 int ip_method, double A, double B, const core::DArray<double>& RMS,
                 core::DArray2<double>& LAMBDA, int NEQUI) {
  check_ip_method(ip_method);
  for (int m = 1; m <= 6; ++m)
    for (int k = 1; k <= NEQUI; ++k) LAMBDA(k, m) = 0.0;
  const double f = (B - A) / (NEQUI - 1);
  // Cell k covers (A + (k - 1.5) f, A + (k - 0.5) f]; the cell holding x, kept on the grid.
  auto cell = [&](double x) {
    const double k = std::ceil((x - A) / f - 0.5) + 1.0;
    return static_cast<int>(std::clamp(k, 1.0, static_cast<double>(NEQUI)));
  };
  auto deposit = [&](int b, int k, double weight) {
    for (int m = 1; m <= 6; ++m) LAMBDA(k, m) += QB(b, m) * weight;
  };

  for (int b = 1; b <= IBIN; ++b) {
    const double l = WB(b, 1), r = WB(b, 2);
    const double mid = 0.5 * (l + r), d = r - l;
    switch (ip_method) {
      case kUniform:
        for (int k = cell(l), k_end = cell(r); k <= k_end; ++k) {
          const double lo = std::max(l, A + (k - 1.5) * f);
          const double hi = std::min(r, A + (k - 0.5) * f);
          if (hi > lo) deposit(b, k, (hi - lo) / (f * d));
        }
        break;
      case kTriangle:
        // Integrated relative to the centre, where both branches of the primitive meet.
        for (int k = cell(mid - d), k_end = cell(mid + d); k <= k_end; ++k) {
          const double lo = std::max(mid - d, A + (k - 1.5) * f) - mid;
          const double hi = std::min(mid + d, A + (k - 0.5) * f) - mid;
          if (hi > lo) deposit(b, k, (inttr(hi, 0.0, d) - inttr(lo, 0.0, d)) / f);
        }
        break;
      default: {
        const double sigma = RMS(b);
        const double reach = gauss_reach * sigma;
        const double k_lo = std::floor((mid - reach - A) / f) + 1.0;
        const double k_hi = std::ceil((mid + reach - A) / f) + 1.0;
        const int k_first = static_cast<int>(std::clamp(k_lo, 1.0, static_cast<double>(NEQUI)));
        const int k_last = static_cast<int>(std::clamp(k_hi, 1.0, static_cast<double>(NEQUI)));
        for (int k = k_first; k <= k_last; ++k) {
          const double weight = gauss(A + (k - 1) * f, mid, reach, sigma);
          if (weight != 0.0) deposit(b, k, weight);
        }
      }
    }
  }
}

}  // namespace kvora::wakes
