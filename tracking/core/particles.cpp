#include "tracking/core/particles.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "tracking/core/dumps.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/secondary.hpp"
#include "tracking/core/status.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {

Vector vector;
Crossover crossover;
Summing summing;

namespace {

// cos 45 degrees in single precision, as the quadrant frame turned by 45 degrees uses it.
constexpr double cos45_single = 0.7071067690849304;

// Has a particle that started in quadrant q (about the centre (X, Y)) reached the
// opposite quadrant?  (a, b) are its coordinates in the frame of q.
bool opposite_quadrant(int q, double a, double b, double X, double Y) {
  switch (q) {
    case 1: return a < X && b > Y;
    case 2: return a < X && b < Y;
    case 3: return a > X && b > Y;
    default: return a > X && b < Y;
  }
}

void mark_crossover(int ipart, const FArray<double, 1, 10>& rec, FArray<int, 1, 6>& irec) {
  auto& contrl = deck::contrl;
  const auto& em = diagnostics::emitt;
  const double X = em.cen_x(0), Y = em.cen_y(0), Z = em.cen_z0;
  const double x = rec(kX), y = rec(kY);
  const double u = (x + y) * cos45_single;  // rotated coordinates, compared with the
  const double v = (y - x) * cos45_single;  // unrotated centre
  if (Z >= deck::input.CROSS_END) contrl.l_cross = false;
  if (Z >= deck::input.CROSS_START) {
    // Only a tracked particle can be marked: a lost or waiting one keeps its code.
    if (crossover.lcross(ipart) || irec(kStatus) < 0) return;
    if (opposite_quadrant(crossover.quadrant(ipart), x, y, X, Y) ||
        opposite_quadrant(crossover.quadrant2(ipart), u, v, X, Y)) {
      crossover.lcross(ipart) = true;
      irec(kStatus) = status::crossing;
    }
  } else {
    crossover.quadrant(ipart) = (x >= X ? 1 : 3) + (y >= Y ? 1 : 0);
    crossover.quadrant2(ipart) = (u >= X ? 1 : 3) + (v >= Y ? 1 : 0);
  }
}

// Stores where the particle passes the present output plane (LOCAL_EMIT): the state
// interpolated linearly between the start of the step (still in the tables) and its end.
void capture_at_plane(int ipart, const FArray<double, 1, 10>& rec, FArray<int, 1, 6>& irec,
                      double h) {
  const auto& zd = deck::zdump;
  const auto& p = vector.particles;
  const double zt = zd.z_target;
  const int s = zd.scr_current;
  const double z0 = p(kZ, ipart), z = rec(kZ);
  // With REVERSE_OUTPUT the output points descend and the bunch reaches each of them from
  // above: a particle has passed the plane once it lies at or below it.
  const bool reverse = deck::contrl.REVERSE_OUTPUT;
  auto passed = [&](double pos) { return reverse ? pos <= zt : pos >= zt; };
  bool crosses = false;
  double o = 1.0;
  if (irec(kCrossed) == 0) {
    if (s <= 0 || s > zd.SCR_XROT.hi) {
      if (passed(z)) {
        crosses = true;
        if (z != z0) o = std::clamp((zt - z0) / (z - z0), 0.0, 1.0);
      }
    } else {
      // Tilted screen: SCR_XROT and SCR_YROT hold the cotangents of the tilts here.
      const double a = zd.SCR_XROT(s), b = zd.SCR_YROT(s);
      // The fraction of the step is measured along the tilted-plane coordinate
      // s = z + a x + b y, so a particle crossing the screen by transverse motion alone
      // is placed on the screen too.
      const double s_new = z + a * rec(kX) + b * rec(kY);
      if (passed(s_new)) {
        crosses = true;
        const double s_old = z0 + a * p(kX, ipart) + b * p(kY, ipart);
        if (s_new != s_old) o = std::clamp((zt - s_old) / (s_new - s_old), 0.0, 1.0);
      }
    }
  }
  if (!crosses) {
    if (irec(kCrossed) == 0 && irec(kStatus) >= status::active_plain)
      deck::contrl.l_all_crossed = false;
    return;
  }
  irec(kCrossed) = 1;
  auto& cp = vector.cparticles;
  for (int k = kX; k <= kPz; ++k) cp(k, ipart) = p(k, ipart) + o * (rec(k) - p(k, ipart));
  cp(7, ipart) = vector.t + o * h;
  cp(8, ipart) = std::sqrt(1.0 + cp(kPx, ipart) * cp(kPx, ipart) + cp(kPy, ipart) * cp(kPy, ipart) +
                           cp(kPz, ipart) * cp(kPz, ipart));
}

}  // namespace

void restart_step_sums() {
  auto& s = summing;
  const auto& P = vector.particles;
  const Block b = procs().block(deck::input.n_particles);
  auto active = [](int i) { return vector.iparticles(kStatus, i) >= status::active_plain; };
  // First the centre, then the deviations from it: a bunch far from the reference point
  // would otherwise lose its rms sizes to the cancellation.
  double q = 0.0, qx = 0.0, qy = 0.0, qz = 0.0;
  for (int i = b.lo; i <= b.hi; ++i) {
    if (!active(i)) continue;
    const double w = std::abs(P(kCharge, i));
    q += w;
    qx += w * P(kX, i);
    qy += w * P(kY, i);
    qz += w * P(kZ, i);
  }
  procs().sum_all(q, qx, qy, qz);
  if (q > 0.0 && std::isfinite(qx) && std::isfinite(qy) && std::isfinite(qz)) {
    s.x_ref = qx / q;
    s.y_ref = qy / q;
    s.z_ref = qz / q;
  }
  s.sx = s.sxx = s.sy = s.syy = s.sz = s.szz = 0.0;
  s.sq_abs = s.sq = s.spx = s.spy = s.spz = 0.0;
  s.count = 0;
  for (int i = b.lo; i <= b.hi; ++i)
    if (active(i)) add_to_step_sums(P(kX, i), P(kY, i), P(kZ, i), P(kPx, i), P(kPy, i), P(kPz, i), P(kCharge, i));
}

void aim_step_sums(double h) {
  auto& s = summing;
  s.x_ref += s.vx * h;
  s.y_ref += s.vy * h;
  s.z_ref += s.vz * h;
}

void get_data(int ipart, FArray<double, 1, 10>& rec, FArray<int, 1, 6>& irec, bool lfull) {
  const int n_comp = deck::input.n_comp;
  const int n_icomp = deck::input.n_icomp;
  if (lfull) {
    for (int k = 1; k <= n_comp; ++k) rec(k) = vector.particles(k, ipart);
  } else {
    for (int k = 1; k <= 7; ++k) rec(k) = vector.cparticles(k, ipart);
    rec(kCharge) = vector.particles(kCharge, ipart);
    rec(kGamma) = vector.cparticles(8, ipart);
    vector.iparticles(kCrossed, ipart) = 0;  // each capture is read once
  }
  irec(kNumber) = ipart;
  for (int k = 2; k <= n_icomp; ++k) irec(k) = vector.iparticles(k, ipart);
}

void empty_capture(int ipart) {
  auto& cp = vector.cparticles;
  if (cp.allocated())
    for (int k = 1; k <= 8; ++k) cp(k, ipart) = 0.0;
  if (deck::input.n_icomp >= kCrossed) vector.iparticles(kCrossed, ipart) = 0;
}

void capture_present_state(int ipart) {
  auto& cp = vector.cparticles;
  if (!cp.allocated() || ipart < cp.lo2() || ipart > cp.hi2()) return;
  for (int k = 1; k <= 7; ++k) cp(k, ipart) = vector.particles(k, ipart);
  cp(8, ipart) = vector.particles(kGamma, ipart);
}

void open_output_plane() {
  if (!vector.cparticles.allocated()) return;
  for (int i = 0; i < deck::input.n_particles; ++i)
    if (vector.iparticles(kStatus, i) >= status::lost_last) empty_capture(i);
}

void put_data(int ipart, const FArray<double, 1, 10>& rec, FArray<int, 1, 6>& irec, double h) {
  const auto& contrl = deck::contrl;
  if (contrl.l_cross) mark_crossover(ipart, rec, irec);
  if (contrl.LOCAL_EMIT) capture_at_plane(ipart, rec, irec, h);

  const int n_comp = deck::input.n_comp;
  const int n_icomp = deck::input.n_icomp;
  for (int k = 1; k <= n_comp; ++k) vector.particles(k, ipart) = rec(k);
  for (int k = kStatus; k <= n_icomp; ++k) vector.iparticles(k, ipart) = irec(k);

  if (irec(kStatus) >= status::active_plain)
    add_to_step_sums(rec(kX), rec(kY), rec(kZ), rec(kPx), rec(kPy), rec(kPz), rec(kCharge));
  if (contrl.LCLEAN_STACK && vector.iparticles(kStatus, ipart) <= status::lost_first_cleaned)
    deck::contrl.l_clean = true;
}

void clean_stack() {
  auto& input = deck::input;
  auto& contrl = deck::contrl;
  auto& ap = elements::c_aperture;
  const int n_comp = input.n_comp;
  const int n_icomp = input.n_icomp;
  const ParticleFileWriter lost_table(contrl.BINARY);
  const bool lost_open = unit_is_open(32);
  std::ostream& lost = unit(32);

  auto& cp = vector.cparticles;
  const bool move_capture = cp.allocated();
  const bool move_cross = crossover.lcross.allocated();
  const bool move_sec = contrl.l_secondary && ap.sec_status.allocated();

  int k = 0;
  int removed = 0;
  for (int i = 0; i < input.n_particles; ++i) {
    const int s = vector.iparticles(kStatus, i);
    if (s <= status::lost_first_cleaned) {
      ParticleFileRecord r;
      r.x = vector.particles(kX, i);
      r.y = vector.particles(kY, i);
      r.z = vector.particles(kZ, i);
      r.px = vector.particles(kPx, i);
      r.py = vector.particles(kPy, i);
      r.pz = vector.particles(kPz, i);
      r.clock = vector.particles(kClock, i);
      r.charge = vector.particles(kCharge, i);
      r.species = vector.iparticles(kSpecies, i);
      r.status = s;
      if (!lost_open || !lost_table.write(lost, r)) {
        stop_on_failed_write();
        fatal({"", "          Error writing lost particle data", "          Program stops", ""});
      }
      if (probe_count(s) == 1) --input.n_probe;
      ++removed;
      continue;
    }
    if (k != i) {
      for (int c = 1; c <= n_comp; ++c) vector.particles(c, k) = vector.particles(c, i);
      for (int c = 2; c <= n_icomp; ++c) vector.iparticles(c, k) = vector.iparticles(c, i);
      if (move_capture)
        for (int c = 1; c <= 8; ++c) cp(c, k) = cp(c, i);
      if (move_cross) {
        crossover.lcross(k) = crossover.lcross(i);
        crossover.quadrant(k) = crossover.quadrant(i);
        crossover.quadrant2(k) = crossover.quadrant2(i);
      }
      if (move_sec) ap.sec_status(k) = ap.sec_status(i);
    }
    vector.iparticles(kNumber, k) = k;
    ++k;
  }
  input.n_particles = k;
  diagnostics::emitt.n_discarded += removed;

  if (k >= ap.MAX_SECONDARY) stack_full(" Too many Particles on Stack", " Maximum number of Particles is:");
}

void reset_particle_records() {
  vector = Vector{};
  crossover = Crossover{};
  summing = Summing{};
}

}  // namespace kvora::core
