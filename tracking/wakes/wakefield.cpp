/*
 * Holds the two wake records; a reset assigns freshly constructed ones.
 */
#include "tracking/wakes/wakefield.hpp"

namespace kvora::wakes {

Wakefield wakefield;
Csr csr;

void reset_wakes() {
  wakefield = Wakefield{};
  csr = Csr{};
}

}  // namespace kvora::wakes
