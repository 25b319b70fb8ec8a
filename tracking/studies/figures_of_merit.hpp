// Figures of merit of scans and error studies, and the label files of the curve viewer.
//
// Each of the ten phrases FOM(1..10) of the deck names one quantity of the beam
// diagnostics (record `emitt`) or of the end-of-run results (record `scan`) by key words
// contained in it (HOR EMIT, BUNCH LENGTH, ...).  `set_fom` points fom_1 .. fom_10 of
// `scan_mod` at these quantities, raises the diagnostics some of them need, and writes the
// label file `<project>.lab.<run>` (scan) or `<project>.lab-E.<run>` (error study): 33
// lines of 80 characters, three per entry (abscissa label, ordinate label, title) for
// FOM(1..10) and then for the position column.
#pragma once

#include <string>
#include <string_view>

#include "tracking/core/farray.hpp"

namespace kvora::studies {

namespace core = ::kvora::core;

// Label set of a scan or error study: 36 lines of 80 characters.  Line 3 holds the title
// of the scanned parameter and line 4 its axis label (both blank in an error study).
using LabelSet = core::FArray<std::string, 1, 36>;

// Unit of the label file.
constexpr int label_unit = 21;
// Length of a line of the label file.
constexpr std::size_t label_length = 80;

// Diagnostics a figure of merit needs beyond the plain moments.
struct FomNeeds {
  bool trace_space = false;  // trace-space emittances (l_trace_emit)
  bool core = false;         // core emittances (l_core_emit)
  bool larmor = false;       // Larmor angles (l_larmor)
  bool sub_cor = false;      // emittances with correlations removed (LSUB_COR)
};

// What a phrase stands for.
struct FomChoice {
  const double* value = nullptr;  // the quantity
  std::string ordinate;           // ordinate label of the curve viewer
  std::string title;              // title text, followed by the scanned parameter's title
  FomNeeds needs;
};

// The quantity of a figure-of-merit phrase (upper-cased inside), by the rules of the key
// words; false when no rule recognises it.  Reads TRACK_ALL.
bool choose_fom(std::string_view phrase, FomChoice& choice);

// Chooses the ten figures of merit, raises what they need, writes the label file.
// Stops the program on a phrase no rule recognises and when the label file cannot be
// written.
void set_fom(const LabelSet& label);

// Raises again what the figures of merit of the last set_fom need (a later loop pass of
// an error study starts from the deck's presets).
void raise_fom_needs();

// A value that stays 0 for the whole run: the figure of merit of a "?".
const double* fom_dummy();

void reset_figures_of_merit();

}  // namespace kvora::studies
