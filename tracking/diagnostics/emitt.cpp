#include "tracking/diagnostics/emitt.hpp"

namespace kvora::diagnostics {

Emitt emitt;
Coreemit coreemit;

void reset_emitt() {
  emitt = Emitt{};
  coreemit = Coreemit{};
}

}  // namespace kvora::diagnostics
