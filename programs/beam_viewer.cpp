// beam_viewer: plots a particle distribution, a dump of a run (from its run log) or a
// distribution file, in phase spaces, views, free axes, core emittance, brightness and
// spectra.
//   beam_viewer [project | project,run | project.zpos[.run] | file.ini | ...Lost_Part...]
#include <optional>
#include <string_view>

#include "viewers/beam/main_loop.hpp"
#include "viewers/toolkit/frame.hpp"

int main(int argc, char** argv) {
  std::optional<std::string_view> argument;
  if (argc > 1) argument = argv[1];
  return kvora::toolkit::run_viewer([&] { kvora::beamview::run_beam_viewer(argument); });
}
