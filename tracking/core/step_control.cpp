#include "tracking/core/step_control.hpp"

#include <algorithm>

#include "tracking/core/constants.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {

void set_h() {
  auto& input = deck::input;
  const int n = input.n_step_zones;
  if (n < 2) return;
  const auto& zones = input.step_zones;  // (1) z1 m, (2) z2 m, (3) step ns; entry 0: deck limits
  const double head = deck::bunch.z_head, tail = deck::bunch.z_tail;
  int last_started = 0, first_unfinished = 0;
  for (int j = 1; j < n; ++j) {
    if (head >= zones(1, j)) last_started = j;
    if (first_unfinished == 0 && zones(2, j) >= tail) first_unfinished = j;
  }
  if (last_started == 0) return;  // the head is still before every zone
  if (last_started == first_unfinished) {
    input.H_MAX = zones(3, last_started);
    input.H_MIN = std::min(zones(3, last_started), zones(2, 0));
  } else {
    input.H_MAX = zones(3, 0);
    input.H_MIN = zones(2, 0);
  }
}

void recalc_z() {
  const Block b = procs().block(deck::input.n_particles);
  const auto& p = vector.particles;
  auto& cp = vector.cparticles;
  const auto& ip = vector.iparticles;
  // A particle that has not reached the plane has no crossing time and velocity to weigh
  // (and dividing by its empty gamma would spoil the common time of all).
  double w_sum = 0.0, wt_sum = 0.0;
  for (int i = b.lo; i <= b.hi; ++i) {
    if (ip(kStatus, i) < 0 || !holds_capture(i)) continue;
    const double w = p(kCharge, i) * cp(kPz, i) / cp(8, i);  // charge times beta_z
    w_sum += w;
    wt_sum += w * cp(kClock, i);
  }
  procs().sum_all(w_sum, wt_sum);  // the mean time of the whole bunch
  if (w_sum == 0.0) return;
  const double t_common = wt_sum / w_sum;
  const double zt = deck::zdump.z_target;
  for (int i = b.lo; i <= b.hi; ++i) {
    if (ip(kStatus, i) < 0 || !holds_capture(i)) continue;
    cp(kZ, i) = zt + (t_common - cp(kClock, i)) * clight * cp(kPz, i) / cp(8, i);
  }
}

}  // namespace kvora::core
