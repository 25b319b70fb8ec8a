/*
 * Defines the shared ring-grid records; resetting assigns fresh ones, dropping their arrays.
 */
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::spacecharge {

Grid grid;
MergePlot merge_plot;
Spch spch;

void reset_ring_grid() {
  grid = Grid{};
  merge_plot = MergePlot{};
  spch = Spch{};
}

}  // namespace kvora::spacecharge
