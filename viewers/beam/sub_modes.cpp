/*
 * Both functions ignore the particle count and change no window word, so no menu row is passed
 * back.
 */
#include "viewers/beam/sub_modes.hpp"

#include <iostream>

namespace kvora::beamview {

void slice_analysis(int) { std::cout << "\n     The slice analysis is not available in this version.\n"; }

void editing_mode(int) { std::cout << "\n     The editing mode is not available in this version.\n"; }

}  // namespace kvora::beamview
