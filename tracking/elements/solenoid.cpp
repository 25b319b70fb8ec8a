#include "tracking/elements/solenoid.hpp"

namespace kvora::elements {

Sol sol;
core::FArray<bool, 1, max_solenoids> s_overlap;

void reset_solenoids() {
  sol = Sol{};
  s_overlap = {};
}

}  // namespace kvora::elements
