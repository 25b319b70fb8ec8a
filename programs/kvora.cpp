// kvora: track a bunch through the beam line described by <project>.in.
#include "tracking/core/driver.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/units.hpp"

#include <iostream>

int main(int argc, char** argv) {
  int status = 0;
  try {
    status = kvora::core::run_kvora(argc, argv);
  } catch (const kvora::core::ProgramStop& stop) {
    status = stop.status;
  }
  kvora::core::close_all_units();
  std::cout.flush();
  return status;
}
