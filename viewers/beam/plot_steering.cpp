/*
 * Reads the optional steering file into the tracking program's status and ion tables and the
 * viewer's species colours. read_plot_steering looks for the file, fills the variables described
 * by plot_steering_group and then derives the flags in update_colour_flags. The shared
 * species_colours survives between readings, so colours from an earlier file stay until they are
 * changed or reset.
 */
#include "viewers/beam/plot_steering.hpp"

#include <array>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/input/deck_reader.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::beamview {

SpeciesColours species_colours;

void reset_species_colours() { species_colours = SpeciesColours{}; }

namespace {

constexpr std::array<std::string_view, n_species> cp_names = {
    "CP_IND_1", "CP_IND_2", "CP_IND_3",  "CP_IND_4",  "CP_IND_5",  "CP_IND_6",  "CP_IND_7",
    "CP_IND_8", "CP_IND_9", "CP_IND_10", "CP_IND_11", "CP_IND_12", "CP_IND_13", "CP_IND_14"};

std::array<deck::DeckVar, 2 + n_species> make_vars() {
  using deck::DeckVar;
  using deck::VarKind;
  std::array<DeckVar, 2 + n_species> v{
      DeckVar{.name = "STAT", .kind = VarKind::logical, .storage = deck::steer.STAT.data(), .rank = 2, .lo1 = 1,
              .hi1 = 2, .lo2 = -100, .hi2 = 100, .preset = false},
      DeckVar{.name = "ION_MASS", .kind = VarKind::real, .storage = deck::input.ION_MASS.data(), .rank = 1,
              .lo1 = 1, .hi1 = 10, .preset = false},
  };
  // Each CP_IND_n is read as a list of three starting at CP_IND(1, n), which relies on the first
  // index running fastest in memory. CP_IND_1 lands in v[2], after the two entries above.
  for (int n = 1; n <= n_species; ++n)
    v[1 + n] = DeckVar{.name = cp_names[n - 1], .kind = VarKind::real,
                       .storage = &species_colours.CP_IND(1, n), .rank = 1, .lo1 = 1, .hi1 = 3, .preset = false};
  return v;
}

}  // namespace

const deck::DeckGroup& plot_steering_group() {
  // Built once on first use; the entries hold addresses into deck::steer, deck::input and
  // species_colours, so those objects must keep their storage.
  static const auto vars = make_vars();
  static const deck::DeckGroup group{"STEERING_PARAMETERS", vars};
  return group;
}

void update_colour_flags() {
  SpeciesColours& c = species_colours;
  for (int n = 1; n <= n_species; ++n) {
    if (c.CP_IND(1, n) + c.CP_IND(2, n) + c.CP_IND(3, n) != 0.0) {
      c.custom = true;
      c.own(n) = true;
    }
  }
  // custom stays set from earlier calls, so this pass also clears a species whose colour a later
  // reading zeroed; if that was the last one, plot_class leaves out every particle.
  if (c.custom)
    for (int n = 1; n <= n_species; ++n)
      if (c.CP_IND(1, n) + c.CP_IND(2, n) + c.CP_IND(3, n) == 0.0) c.own(n) = false;
}

bool read_plot_steering() {
  const std::string name(plot_steering_file);
  // Anything of that name counts as there; what is no readable file is reported.
  std::error_code ec;
  if (!std::filesystem::exists(name, ec)) return false;
  deck::DeckFile file;
  if (!file.open(name)) {
    std::cout << '\n'
              << core::fline("(10X,'Unable to open input file ',A20)", core::to_width(name, 20)) << '\n'
              << "          Program stops\n\n";
    core::exit_prog();
  }
  const deck::DeckGroup& group = plot_steering_group();
  if (deck::seek_namelist(file, group.name)) {
    const deck::ReadResult r = deck::read_namelist(file, group);
    if (!r.ok()) {
      static constexpr std::array<std::string_view, 2> lines = {"Error reading Steering_parameters",
                                                                "Program stops"};
      deck::stop_on_read_error(group, r, name, lines);
    }
  }
  file.close();
  update_colour_flags();
  return true;
}

}  // namespace kvora::beamview
