#include "tracking/core/particles.hpp"

#include "tracking/input/run_state.hpp"

namespace kvora::core {

Vector vector;
Crossover crossover;
Summing summing;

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

void reset_particle_records() {
  vector = Vector{};
  crossover = Crossover{};
  summing = Summing{};
}

}  // namespace kvora::core
