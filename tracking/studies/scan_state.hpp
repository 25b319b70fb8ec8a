// State the scan and phasing routines keep between calls, with its program-start reset
// (used by reset_scanning).
#pragma once

namespace kvora::studies {

void reset_scan_search();  // optimum search of set_scan
void reset_phase_scan();   // phasing results of phas_scan

}  // namespace kvora::studies
