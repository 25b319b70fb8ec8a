#include "tracking/core/particles.hpp"

namespace kvora::core {

Vector vector;
Crossover crossover;
Summing summing;

void reset_particle_records() {
  vector = Vector{};
  crossover = Crossover{};
  summing = Summing{};
}

}  // namespace kvora::core
