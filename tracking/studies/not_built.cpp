// Stand-in for the phasing of the cavities until the single-particle tracker is built.

#include "tracking/studies/scan_state.hpp"
#include "tracking/studies/scanning.hpp"
#include "tracking/core/stop.hpp"

#include <string>

namespace kvora::studies {

void phas_scan(double, double, int, int) {
  core::fatal({"", "          Auto-phasing and phase scans (phas_scan) are not available in this build",
               "          Program stops", ""});
}
void reset_phase_scan() {}

}  // namespace kvora::studies
