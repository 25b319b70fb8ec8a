// The main program of `beam_viewer`: finds the first distribution (command line and run
// log), reads it, and runs the viewer loop: draw the menu, wait for a click, draw the
// chosen plot, repeat.  Three menu pages (a click on the title line turns to the next):
// page 1 the plots of the distribution, page 2 the choice of the two axes of the
// free-axes plot with its two switches, page 3 the spectra and their frequency window.
// Rows 13 to 19 of every page fit, step through the run's dumps (forward, backward) and
// runs (next run, previous run), make a hard copy of the plot shown, and end the viewer.
//
// The slice analysis (page 1, row 7; slice_menu.hpp) and the editing mode (row 11;
// edit_mode.hpp) run their own menus and return here.
#pragma once

#include <optional>
#include <string_view>

namespace kvora::beamview {

// Rows of the menu pages.
constexpr int menu_rows = 19;
constexpr int menu_pages = 3;

namespace row {
constexpr int slice_emittance = 7;
constexpr int manipulations = 11;
constexpr int add_projections = 11;
constexpr int subtract_correlation = 12;
constexpr int zoom = 12;
constexpr int fit = 13;
constexpr int forward = 14;
constexpr int backward = 15;
constexpr int to_file = 16;
constexpr int next_run = 17;
constexpr int previous_run = 18;
constexpr int exit = 19;
}  // namespace row

// The whole program for the command-line argument (none: std::nullopt).  Returns at EXIT;
// every fatal stop ends it through core::ProgramStop.
void run_beam_viewer(std::optional<std::string_view> argument);

}  // namespace kvora::beamview
