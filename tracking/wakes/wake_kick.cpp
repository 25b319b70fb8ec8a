// The wake kick at a wake point: every wake element that belongs to the output point
// being processed gives all particles one instantaneous momentum kick.
//
// Wake elements and output points: the deck reader puts a wake point at WK_Z of every
// element below ZSTOP and merges output points closer than the tolerance `tol`, keeping
// the merged point at the first position of a run of close points.  The elements of the
// present wake point are therefore those whose WK_Z is the point's own position or the
// position of a later table entry merged into it; all of them act, in element order.
#include <array>
#include <climits>
#include <cmath>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "tracking/core/numerics.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/wakes/wake_file.hpp"
#include "tracking/wakes/wake_routines.hpp"
#include "tracking/wakes/wakefield.hpp"

namespace kvora::wakes {

namespace {

enum class WakeRoutine { monopole, dipole, taylor };

struct WakeKind {
  const char* keyword;  // WK_TYPE, upper-cased
  WakeRoutine routine;
  bool method_f;        // methods F and CSR: two tables with R, L, C terms
  bool csr;             // the kick acts along each particle's momentum
};

constexpr std::array<WakeKind, 6> wake_kinds{{
    {"MONOPOLE_METHOD_CSR", WakeRoutine::monopole, true, true},
    {"MONOPOLE_METHOD_F", WakeRoutine::monopole, true, false},
    {"MONOPOLE_METHOD_P", WakeRoutine::monopole, false, false},
    {"DIPOLE_METHOD_F", WakeRoutine::dipole, true, false},
    {"DIPOLE_METHOD_P", WakeRoutine::dipole, false, false},
    {"TAYLOR_METHOD_F", WakeRoutine::taylor, false, false},
}};

const WakeKind& wake_kind_of(int i) {
  const std::string type = core::upp(wakefield.WK_TYPE(i));
  for (const WakeKind& k : wake_kinds)
    if (type == k.keyword) return k;
  core::fatal({" This wake type does not exist!"});
}

std::string element_text(int i) { return core::fline("(1X,'Wake element',I4,':')", i); }

// Deck values that give no usable binning stop the run before any work.
void check_settings(int i) {
  const Wakefield& w = wakefield;
  check_ip_method(w.WK_IP_METHOD(i));
  // The fine bins, WK_N_BIN times WK_SUB, are counted by a 4-byte integer.
  const long long fine_bins = static_cast<long long>(w.WK_N_BIN(i)) * w.WK_SUB(i);
  if (w.WK_N_BIN(i) < 1 || w.WK_SUB(i) < 1 || fine_bins > INT_MAX) {
    core::fatal({element_text(i) + core::fline("(' WK_N_BIN =',I0,' and WK_SUB =',I0)", w.WK_N_BIN(i), w.WK_SUB(i)),
                 " must be at least 1, and their product below 2147483648", " Program stops"});
  }
  if (w.WK_IP_METHOD(i) == kGauss && !(w.WK_SMOOTH(i) > 0.0) && !(w.WK_SIGMA_MIN(i) > 0.0)) {
    core::fatal({element_text(i) + " WK_SMOOTH and WK_SIGMA_MIN leave the Gaussian smoothing no width",
                 " Program stops"});
  }
}

// The element frame: EW along (WK_EX, WK_EY, WK_EZ), EH the part of (WK_HX, WK_HY, WK_HZ)
// orthogonal to it, EV = EW x EH; both directions need not be normalised.
void element_frame(int i, FrameTransform& T, FrameRotation& TI) {
  const Wakefield& w = wakefield;
  const std::array<double, 3> e{w.WK_EX(i), w.WK_EY(i), w.WK_EZ(i)};
  const std::array<double, 3> hv{w.WK_HX(i), w.WK_HY(i), w.WK_HZ(i)};
  const std::array<double, 3> P{w.WK_X(i), w.WK_Y(i), w.WK_Z(i)};
  auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  const double e_len = std::sqrt(dot(e, e));
  if (!(e_len > 0.0) || !std::isfinite(e_len))
    core::fatal({element_text(i) + " the axis WK_EX, WK_EY, WK_EZ has no direction", " Program stops"});
  std::array<double, 3> EW{}, EH{}, EV{};
  for (int k = 0; k < 3; ++k) EW[k] = e[k] / e_len;
  const double along = dot(EW, hv);
  for (int k = 0; k < 3; ++k) EH[k] = hv[k] - along * EW[k];
  const double h_len = std::sqrt(dot(EH, EH));
  // A direction along the axis, up to rounding, fixes no x axis.
  if (!(h_len > 1e-12 * std::sqrt(dot(hv, hv))) || !std::isfinite(h_len))
    core::fatal({element_text(i) + " WK_HX, WK_HY, WK_HZ has no part across the axis", " Program stops"});
  for (int k = 0; k < 3; ++k) EH[k] /= h_len;
  EV = {EW[1] * EH[2] - EW[2] * EH[1], EW[2] * EH[0] - EW[0] * EH[2], EW[0] * EH[1] - EW[1] * EH[0]};
  const std::array<const std::array<double, 3>*, 3> rows{&EH, &EV, &EW};
  for (int r = 1; r <= 3; ++r) {
    const auto& a = *rows[r - 1];
    for (int c = 1; c <= 3; ++c) {
      T(r, c) = a[c - 1];
      TI(c, r) = a[c - 1];
    }
    T(r, 4) = -dot(a, P);
  }
}

void no_kick(int i, const std::string& reason) {
  wake_warning({core::fline("('WARNING: No kick by wake element',I4,' at z =',1PE12.4,' m:')", i,
                            wakefield.WK_Z(i)),
                "         " + reason});
}

// One wake element kicks all particles.
void kick_by_element(int i) {
  const Wakefield& w = wakefield;
  check_settings(i);
  const WakeKind& kind = wake_kind_of(i);
  FrameTransform T{};
  FrameRotation TI{};
  element_frame(i, T, TI);

  const int NP = deck::input.n_particles;
  const int n_bin = w.WK_N_BIN(i), n_sub = w.WK_SUB(i);
  const int IBIN = n_sub * (n_bin - 1) + 1;
  core::DArray2<double> YPW, WB, QB, LAMBDA;
  core::DArray<double> QY, RMS;
  core::DArray<int> I1;
  YPW.allocate(1, NP, 1, 3);
  QY.allocate(1, NP);
  I1.allocate(1, NP);
  int N = 0;
  particle_projection(T, NP, N, YPW, QY, I1);
  if (N < 2) {
    no_kick(i, "fewer than two active particles");
    return;
  }

  WB.allocate(1, IBIN, 1, 2);
  QB.allocate(1, IBIN, 1, 6);
  switch (binning(YPW, QY, w.WK_EQUI_GRID(i), N, n_bin, n_sub, IBIN, WB, QB, NP)) {
    case BinningResult::one_position:
      no_kick(i, "the active particles do not spread along the axis");
      return;
    case BinningResult::no_charge:
      no_kick(i, "the active particles carry no charge to bin");
      return;
    case BinningResult::ok:
      break;
  }
  RMS.allocate(1, IBIN);
  double A = 0.0, B = 0.0;
  int NEQUI = 0;
  if (!interval(IBIN, WB, w.WK_IP_METHOD(i), w.WK_SMOOTH(i), w.WK_SIGMA_MIN(i), A, B, RMS, NEQUI)) {
    no_kick(i, "the bins leave no usable grid (a bin or smoothing width of zero)");
    return;
  }
  LAMBDA.allocate(1, NEQUI, 1, 6);
  smooth_equi(IBIN, WB, QB, w.WK_IP_METHOD(i), A, B, RMS, LAMBDA, NEQUI);
  RMS.deallocate();

  const std::string& file = w.WK_FILENAME(i);
  const std::string& test = w.WK_TESTFILE(i);
  switch (kind.routine) {
    case WakeRoutine::monopole:
      monopole_wake_z(A, B, NEQUI, LAMBDA, wake_name(file), YPW, NP, N, wake_name(test), kind.method_f);
      break;
    case WakeRoutine::dipole:
      dipole_wake_z(A, B, NEQUI, LAMBDA, wake_name(file), YPW, NP, N, wake_name(test), kind.method_f);
      break;
    case WakeRoutine::taylor:
      taylor_wake_f(A, B, NEQUI, LAMBDA, wake_name(file), YPW, NP, N, wake_name(test));
      break;
  }
  inv_tran(YPW, TI, NP);
  update(YPW, I1, NP, QY, w.WK_SCALING(i), kind.csr);
}

// Positions of the output-point table that belong to the present wake point: its own and
// those of the entries merged into it.  Without the point in the table, its own only.
std::vector<double> wake_point_positions() {
  const deck::Zdump& zd = deck::zdump;
  const double z = zd.z_target;
  std::vector<double> positions{z};
  const int n_out = std::min(std::max(zd.ZEMIT, 0), zd.zpos.hi);
  int head = 0;
  for (int j = 1; j <= n_out && head == 0; ++j)
    if (zd.zpos(j) == z && zd.kind(j) == 3.0) head = j;
  for (int j = 1; j <= n_out && head == 0; ++j)
    if (zd.zpos(j) == z) head = j;
  if (head > 0) {
    for (int j = head + 1; j <= n_out && std::fabs(zd.zpos(j) - zd.zpos(j - 1)) < zd.tol; ++j)
      positions.push_back(zd.zpos(j));
  }
  return positions;
}

}  // namespace

void wake_kick(int& index) {
  index = 0;
  const Wakefield& w = wakefield;
  const std::vector<double> positions = wake_point_positions();
  std::vector<int> acting;
  for (int i = 1; i <= std::min(w.n_wake, max_wakes); ++i) {
    if (!(w.WK_Z(i) < deck::zdump.ZSTOP)) continue;  // such elements have no wake point
    for (double z : positions)
      if (w.WK_Z(i) == z) {
        acting.push_back(i);
        break;
      }
  }
  if (acting.empty()) {
    core::write_list(std::cout, "Error: No wake found");
    core::write_list(std::cout, deck::zdump.z_target, w.WK_Z(1));
    return;
  }
  try {
    for (int i : acting) kick_by_element(i);
  } catch (const std::bad_alloc&) {
    out_of_memory();
  } catch (const std::length_error&) {
    out_of_memory();
  }
  // The caller dumps the particles when WK_SCREEN of the returned element is set: the
  // last acting element that asks for a dump, else the last acting element.
  index = acting.back();
  for (int i : acting)
    if (w.WK_SCREEN(i)) index = i;
}

}  // namespace kvora::wakes
