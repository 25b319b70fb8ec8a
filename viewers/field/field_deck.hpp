// Start-up of the field viewer: the project named on the command line, the deck read and
// set up by the tracking program's own deck reader (with every element at its deck
// setting), and what the deck holds that decides the menu pages and rows.
#pragma once

#include <string>
#include <string_view>

namespace kvora::fieldview {

// The project of a command-line argument or typed name: the text up to its first blank,
// without one trailing "." and then without one trailing ".in".  So "gun", "gun.",
// "gun.in" and "gun.in." all name the project "gun".  A project name longer than 80
// characters stops the viewer.
std::string viewer_project_name(std::string_view argument);

// Reads the deck named in deck::fnames.deck and sets up every element as the tracking
// program does, with three differences that suit a viewer: no run log is written, no
// error study draws random errors (every element stands at its deck value) and no
// aperture is prepared for secondary emission.  The viewer keeps its own copy of the curved
// cathode (keep_deck_cathode).  The finite-element reader also keeps the
// wall edges and the mode table of every mesh.  Afterwards the quiet switch of the
// field-map lookup is set, so that plotting outside a 3D map prints no warning, and the
// check table and phase report are switched off.  Errors in the deck or in a file it
// names end the program through the deck reader's own messages.
void read_deck_for_viewing();

// What the deck holds, as the menu pages need it.
struct DeckSurvey {
  bool te_cavity = false;         // a cavity with a TE mode (field file "TE_...")
  bool dipole_cavity = false;     // a dipole-mode cavity ("DX_...", "DY_...")
  bool other_cavity = false;      // any other cavity
  bool dlw = false;               // a dielectric-lined waveguide
  bool plasma = false;            // a plasma cavity
  bool lens = false;              // a plasma lens
  bool map_rows = false;          // a 3D field map or a plasma a0 map: the x-z, y-z, x-y maps
  bool curved_cathode = false;    // a curved cathode (L_CURVED_CATHODE with its contour)
  int pages = 1;                  // menu pages: 1 elements, 2 maps and DLW, 3 lasers and
                                  // plasma, 4 finite-element meshes
};

// Surveys the deck read by read_deck_for_viewing.
DeckSurvey survey_deck();

// Number of points of every profile against z over zmin..zmax (m): one per millimetre for
// a range longer than 1 m, else 1000, and at most max_profile_points (a range beyond 1 km
// keeps its million samples, finer than any device draws).
constexpr int max_profile_points = 1000000;
int profile_point_count(float zmin, float zmax);

// Name of FEM map jf (the text after the first "." of the field-file name of the cavity
// holding that map; the last such cavity of the deck); empty when no cavity holds it.
std::string fem_map_name(int jf);

}  // namespace kvora::fieldview
