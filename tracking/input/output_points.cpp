#include "tracking/input/output_points.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "tracking/core/numerics.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/wakes/wakefield.hpp"

namespace kvora::deck {

namespace {

constexpr double no_screen = -1.0e15;          // an empty SCREEN entry
constexpr double half_pi = 1.570796326795;     // the screen tilt is stored as tan(half_pi - angle)
constexpr float merge_fraction = 0.1f;         // positions closer than this share of the spacing merge
constexpr double max_merge_tolerance = 1.0e-4; // m
constexpr double tag_limit = 9999.5;           // nint(x) >= 10000 for x >= 9999.5: five digits

std::ostream& out() { return std::cout; }

// Kinds of output point, stored as reals.
constexpr double kind_emittance = 1.0;
constexpr double kind_dump = 2.0;
constexpr double kind_wake = 3.0;

// The regular spacing of the last table built, kept for the merge tolerance.
double regular_spacing = 0.0;

[[noreturn]] void no_file_name_solution(const std::string& reason = {}) {
  out() << '\n';
  if (!reason.empty()) out() << "          " << reason << '\n';
  core::fatal({"          No solution for file name definition,",
               "          reduce number of output positions or split beam line.", "          Program stops", ""});
}

std::string real_text(double v) { return core::fline("(1PG14.6)", v); }

}  // namespace

void check_output_capacity() {
  if (zdump.ZEMIT > max_regular_points || zdump.ZPHASE > max_regular_points)
    core::fatal({" Number of requested output points is too high",
                 " Maximum is set to: " + std::to_string(max_regular_points), " Reduce number of points, or",
                 " increase parameter M_Zlist and recompile", " Program stops"});
}

void build_step_zones() {
  const elements::Laser& l = elements::laser;
  std::vector<double> z1, z2, h;
  for (int j = 1; j <= l.n_laser; ++j) {
    if (l.L_H(j) == 0.0) continue;  // a NaN step counts as given
    z1.push_back(l.L_Z1(j));
    z2.push_back(l.L_Z2(j));
    h.push_back(l.L_H(j));
  }
  const int k = static_cast<int>(z1.size());
  std::vector<int> order(k);
  for (int i = 0; i < k; ++i) order[i] = i + 1;
  core::indexx(k, z1, order);

  Input& in = input;
  in.step_zones(1, 0) = 0.0;
  in.step_zones(2, 0) = in.H_MIN;
  in.step_zones(3, 0) = in.H_MAX;
  for (int i = 1; i <= k; ++i) {
    const int s = order[i - 1] - 1;
    in.step_zones(1, i) = z1[s];
    in.step_zones(2, i) = z2[s];
    in.step_zones(3, i) = h[s];
  }
  in.n_step_zones = k + 1;
}

void build_output_points() {
  Contrl& c = contrl;
  Zdump& zd = zdump;

  // Output requests that cannot be served are corrected without a message.
  if (!(c.TR_EMITS || c.EMITS || c.C_EMITS || c.LARMORS || c.SIGMAS || c.DENSITYS)) zd.ZEMIT = 1;
  if (!c.LANDFS && !c.PHASES) {
    zd.ZPHASE = 0;
    zd.SCREEN.fill(no_screen);
  } else if (zd.ZPHASE <= 0) {
    c.PHASES = false;
    c.LANDFS = false;
  }
  if (zd.ZEMIT <= 0) {
    c.EMITS = false;
    c.C_EMITS = false;
    c.TR_EMITS = false;
  }
  if (zd.ZEMIT < zd.ZPHASE) zd.ZEMIT = zd.ZPHASE;
  // No regular point requested at all: the table still ends with ZSTOP.
  if (zd.ZEMIT < 1) zd.ZEMIT = 1;

  const double zstart = zd.ZSTART, zstop = zd.ZSTOP;
  const bool reversed = zstop < zstart;
  if (reversed && !c.REVERSE_OUTPUT)
    no_file_name_solution("ZSTOP =" + real_text(zstop) + " lies below ZSTART =" + real_text(zstart) +
                          " (a reversed range needs REVERSE_OUTPUT)");
  if (zstop == zstart && zd.ZEMIT >= 2)
    no_file_name_solution("ZSTART = ZSTOP =" + real_text(zstop) + " with " + std::to_string(zd.ZEMIT) +
                          " output points");

  // Work arrays: position, kind and screen number of each entry (1..n).
  std::vector<double> pos(max_output_points + 1), kind(max_output_points + 1), screen(max_output_points + 1);

  // Regular points: ZSTART an emittance point, ZSTOP a dump point, every m-th point in
  // between a dump point.
  const int n_emit = zd.ZEMIT;
  const double delz = (zstop - zstart) / n_emit;
  regular_spacing = std::fabs(delz);
  const int m = zd.ZPHASE >= 1 ? n_emit / zd.ZPHASE : 0;
  pos[1] = zstart;
  kind[1] = kind_emittance;
  for (int k = 2; k <= n_emit - 1; ++k) {
    pos[k] = zstart + static_cast<double>(k - 1) * delz;
    kind[k] = (zd.ZPHASE >= 1 && (k - 1) % m == 0) ? kind_dump : kind_emittance;
  }
  pos[n_emit] = zstop;
  kind[n_emit] = kind_dump;
  int n = n_emit;

  // Screens up to the first empty entry, those not beyond ZSTOP (in the direction of
  // travel); a tilted screen keeps its number, its tilts become cotangents.
  for (int j = 1; j <= 500 && zd.SCREEN(j) != no_screen; ++j) {
    const double s = zd.SCREEN(j);
    if (reversed ? s < zstop : s > zstop) continue;
    ++n;
    pos[n] = s;
    kind[n] = kind_dump;
    if (zd.SCR_XROT(j) != 0.0 || zd.SCR_YROT(j) != 0.0) {
      screen[n] = j;
      if (zd.SCR_XROT(j) != 0.0) zd.SCR_XROT(j) = std::tan(half_pi - zd.SCR_XROT(j));
      if (zd.SCR_YROT(j) != 0.0) zd.SCR_YROT(j) = std::tan(half_pi - zd.SCR_YROT(j));
    }
  }

  // Wake points before ZSTOP (a wake exactly at ZSTOP is not listed).
  const wakes::Wakefield& w = wakes::wakefield;
  for (int k = 1; k <= w.n_wake; ++k) {
    const double z = w.WK_Z(k);
    if (reversed ? !(z > zstop) : !(z < zstop)) continue;
    ++n;
    pos[n] = z;
    kind[n] = kind_wake;
  }

  // Sort along z; with REVERSE_OUTPUT the table descends.
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i + 1;
  core::indexx(n, std::span<const double>(pos.data() + 1, n), order);
  for (int i = 1; i <= n; ++i) {
    const int e = order[i - 1];
    const int t = c.REVERSE_OUTPUT ? n + 1 - i : i;
    zd.zpos(t) = pos[e];
    zd.kind(t) = kind[e];
    zd.scrno(t) = static_cast<int>(std::lround(screen[e]));
  }
  zd.ZEMIT = n;

  // Positions closer than tol count as one: the earlier entry takes the higher kind, the
  // later one stays as a plain emittance point.
  zd.tol = std::min(max_merge_tolerance, static_cast<double>(merge_fraction) * regular_spacing);
  for (int i = n; i >= 2; --i) {
    if (std::fabs(zd.zpos(i - 1) - zd.zpos(i)) < zd.tol) {
      if (zd.kind(i) >= zd.kind(i - 1)) {
        zd.kind(i - 1) = zd.kind(i);
        zd.scrno(i - 1) = zd.scrno(i);
      }
      zd.kind(i) = kind_emittance;
    }
  }
}

void name_dump_files() {
  Zdump& zd = zdump;
  const int n = zd.ZEMIT;
  const double span = std::fabs(zd.ZSTOP - zd.ZSTART);
  double delz = zd.ZPHASE >= 2 ? span / zd.ZPHASE : span;
  if (delz == 0.0) delz = 0.01;

  // Closest spacing of two consecutive dump or wake points, and the highest of them.
  int previous = 0;
  double z_high = -HUGE_VAL;
  for (int i = 1; i <= n; ++i) {
    if (zd.kind(i) != kind_dump && zd.kind(i) != kind_wake) continue;
    if (previous > 0) delz = std::min(delz, std::fabs(zd.zpos(i) - zd.zpos(previous)));
    previous = i;
    z_high = std::max(z_high, zd.zpos(i));
  }
  if (!(delz > 0.0) || !std::isfinite(z_high)) no_file_name_solution();

  // Tags count from the lower end of the range when it is negative (or when the absolute
  // tags cannot resolve the spacing).
  const double z_low = std::min(zd.ZSTART, zd.ZSTOP);
  zd.tag_offset = 0.0;
  bool first_pass = true;
  for (;;) {
    // A tag step finer than the double range can scale (a spacing of a denormal number
    // of metres) has no scale: no solution.
    double s = 100.0;
    if (delz < 0.01) {
      double t = 0.0;
      do {
        t = 0.1 / s;
        s = 10.0 * s;
      } while (!(t <= delz) && std::isfinite(s));
    }
    if (!std::isfinite(s)) no_file_name_solution();
    zd.tag_scale = s;
    while ((z_high - zd.tag_offset) * s >= tag_limit) {
      s = 0.1 * s;
      zd.tag_scale = s;
    }
    const double t = 1.0 / s;
    if (first_pass && (z_low < 0.0 || delz < t)) {
      out() << "\n          WARNING: Switch to relative file name convention\n\n";
      ++input.n_warnings;
      zd.tag_offset = z_low;
      first_pass = false;
      continue;
    }
    if (t > delz) no_file_name_solution();
    return;
  }
}

}  // namespace kvora::deck
