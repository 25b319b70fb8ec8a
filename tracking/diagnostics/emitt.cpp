/*
 * Defines the one moments record the diagnostics share.
 */
#include "tracking/diagnostics/emitt.hpp"

namespace kvora::diagnostics {

Emitt emitt;

// Also clears ROT_ANG, the decoupling angle.
void reset_emitt() { emitt = Emitt{}; }

}  // namespace kvora::diagnostics
