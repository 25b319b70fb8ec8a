// The space-charge viewer's own records, kept for the whole run of the field viewer:
//   `logo3`        the plot switches of its line plots (four logical words, word 1 unused)
//   `vel_profile`  the cathode position relative to the bunch centre, where it is known
#pragma once

#include "tracking/core/farray.hpp"

namespace kvora::fieldview {

struct Logo3 {
  core::FArray<bool, 1, 4> w;
  bool& operator()(int k) { return w(k); }
  bool operator()(int k) const { return w(k); }
};
extern Logo3 logo3;

namespace logo3_word {
constexpr int across = 2;      // 2D: lines against r; 3D: lines along x
constexpr int along_y = 3;     // 3D: lines along y (2D: also against r)
constexpr int grid_lines = 4;  // the grid lines are drawn
}  // namespace logo3_word

struct VelProfile {
  float cathode = 0.0f;  // m, Z_CATHODE minus the mean z of the bunch (the grid's centre)
  bool known = false;    // the cathode position is known (the mirror charge was in force)
};
extern VelProfile vel_profile;

// The program-start state: lines against r (and along x) with grid lines; no cathode known.
void reset_space_charge_records();

}  // namespace kvora::fieldview
