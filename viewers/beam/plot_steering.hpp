// The plot steering file `Plot_steering.par` of `beam_viewer`: one namelist group
// STEERING_PARAMETERS, read before every distribution, that may set
//   STAT(1..2, -100..100)   which particle statuses are selected (the tracking program's
//                           steering table; preset before every reading)
//   ION_MASS(1..10)         rest energies of the ion species (eV, signed with the charge)
//   CP_IND_1 ... CP_IND_14  red, green and blue intensity (0 to 1) of a colour of its own
//                           for particle species 1 to 14 (kept between readings)
// A species whose three intensities do not sum to 0 is drawn in its own colour, colour
// index species + 4; once one species has a colour, the particle plots draw every
// particle in the colour of its species and leave out the species without one.
#pragma once

#include <string_view>

#include "tracking/core/farray.hpp"
#include "tracking/input/deck_table.hpp"

namespace kvora::beamview {

namespace core = ::kvora::core;

constexpr std::string_view plot_steering_file = "Plot_steering.par";
constexpr int n_species = 14;

// The colours of the species and what follows from them.  `CP_IND` column n holds
// CP_IND_n (red, green, blue).
struct SpeciesColours {
  core::FArray2<double, 1, 3, 1, n_species> CP_IND;  // intensities 0..1 of species 1..14
  bool custom = false;                                // some species has a colour of its own (stays on)
  core::FArray<bool, 1, n_species> own;               // species n has a colour of its own
};
extern SpeciesColours species_colours;

// Back to the program-start state: no colours.
void reset_species_colours();

// The group STEERING_PARAMETERS of the plot steering file.
const deck::DeckGroup& plot_steering_group();

// Reads the plot steering file when it exists (true) and updates the colour flags of
// `species_colours`.  A file that cannot be opened, or a group that cannot be read,
// stops the program with a message (the group's values read so far are shown); a file
// without the group changes nothing.
bool read_plot_steering();

// Updates the colour flags from the intensities: a species gets its own colour when its
// three values do not sum to 0; once custom colours are on, a species whose values sum to
// 0 loses its own colour.
void update_colour_flags();

}  // namespace kvora::beamview
