// kvora: track a bunch through the beam line described by <project>.in.
#include <iostream>

#include "tracking/core/driver.hpp"
#include "tracking/core/units.hpp"

int main(int argc, char** argv) {
  const auto end = kvora::core::run_program_body([&] { return kvora::core::run_kvora(argc, argv); });
  kvora::core::close_all_units();
  std::cout.flush();
  return end.status;
}
