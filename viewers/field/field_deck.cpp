#include "viewers/field/field_deck.hpp"

#include <cmath>

#include "tracking/cavities/cavity.hpp"
#include "tracking/cavities/fem_setup.hpp"
#include "tracking/core/driver.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/input/deck_reader.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/input/setup.hpp"
#include "viewers/field/cathode_plots.hpp"

namespace kvora::fieldview {

std::string viewer_project_name(std::string_view argument) {
  const std::string name(argument.substr(0, argument.find(' ')));
  long l = static_cast<long>(name.size());
  if (l >= 1 && name[static_cast<std::size_t>(l - 1)] == '.') --l;
  if (l > 2 && name.compare(static_cast<std::size_t>(l - 3), 3, ".in") == 0) l -= 3;
  const std::string project = l > 0 ? name.substr(0, static_cast<std::size_t>(l)) : std::string();
  core::refuse_long_project_name(project);
  return project;
}

void read_deck_for_viewing() {
  deck::Contrl& c = deck::contrl;
  cavities::fem_cavity.fem_read_info = true;
  deck::input.loop_pass = 1;  // the run number is the deck's RUN
  c.l_log = false;
  deck::read_deck_pass();
  // The elements stand at their deck values: the error study draws no offsets, tilts or
  // strength errors, and the apertures emit no secondary particles.
  c.LERROR = false;
  elements::c_aperture.SE_D0.fill(0.0);
  deck::run_setup_sequence();
  c.l_phasing = true;  // plotting beyond a 3D map's mesh is no reason for a warning
  c.TCHECKS = false;
  c.PHASES = false;
  keep_deck_cathode();
}

DeckSurvey survey_deck() {
  const cavities::Cavity& cav = cavities::cavity;
  const deck::Contrl& c = deck::contrl;
  DeckSurvey s;
  for (int i = 1; i <= cav.n_cavity; ++i) {
    if (cav.c_te(i)) s.te_cavity = true;
    else if (cav.c_dx(i) || cav.c_dy(i)) s.dipole_cavity = true;
    else s.other_cavity = true;
    if (cav.c_dlw(i)) s.dlw = true;
    if (cav.c_plasma(i)) s.plasma = true;
    if (cav.c_lens(i)) s.lens = true;
  }
  s.map_rows = cavities::cavity3d.m_maf > 0 || cav.n_plasma_map > 0;
  s.curved_cathode = deck_has_cathode();
  if (cavities::cavity3d.m_maf > 0 || s.dlw) s.pages = 2;
  if (c.LLASER || s.plasma || s.lens) s.pages = 3;
  if (c.LFEM) s.pages = 4;
  return s;
}

int profile_point_count(float zmin, float zmax) {
  const float d = zmax - zmin;
  if (!(d > 1.0f)) return 1000;
  // Compared before the conversion, so that no length (an infinite one neither) overflows.
  if (!(1000.0f * d < static_cast<float>(max_profile_points))) return max_profile_points;
  return static_cast<int>(1000.0f * d);
}

std::string fem_map_name(int jf) {
  const cavities::Cavity& cav = cavities::cavity;
  std::string name;
  for (int i = 1; i <= cav.n_cavity; ++i)
    if (cav.c_fem(i) && cav.c_fem_map(i) == jf) name = cavities::fem_name(cav.FILE_EFIELD(i));
  return name;
}

}  // namespace kvora::fieldview
