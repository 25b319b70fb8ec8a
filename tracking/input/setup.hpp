// The set-up of the beam line that follows the reading of the deck in every loop pass:
// the consistency checks of the switches, the output points, the space-charge grids and
// every element family, in their fixed order.
#pragma once

namespace kvora::deck {

void run_setup_sequence();

}  // namespace kvora::deck
