// The second stage of a deck pass: the steering table STAT and the optional steering
// file, the run number of the pass, the run log `<project>.Log.<run>` with the echo of
// the deck, and the head line of the run.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "tracking/input/deck_table.hpp"

namespace kvora::deck {

// Channel of the run log.
constexpr int run_log_unit = 19;
// The optional steering file in the current directory.
constexpr std::string_view steering_file_name = "Kvora_steering.par";

// The group STEERING_PARAMETERS of the steering file: the single variable STAT.
const DeckGroup& steering_group();

// STAT of every pass before the steering file: row 1 holds the status codes -6 .. 100,
// row 2 the codes 2 .. 100.
void preset_stat();

// Reads STEERING_PARAMETERS from the steering file when the file exists; only the
// elements it names change.  A file that cannot be opened, lacks the group or holds a
// malformed group stops the program.
void read_steering_file();

// The run number written with three digits (7 gives "007").  Output file names carry
// exactly three digits, so a run number outside 0 ... 999 stops the program instead of
// giving names that collide.
std::string run_text_of(int run);
// Writes `fnames.run_text` from RUN.
void write_run_text();

// RUN of the first NEWRUN copy plus loop_pass - 1 becomes the run number of the pass.
void set_run_number();

// The echo of the deck as the run log holds it: "Echo Input deck", the groups NEWRUN,
// OUTPUT, SCAN, MODULES, ERROR, CHARGE, APERTURE, WAKE, CAVITY, LASER, SOLENOID,
// QUADRUPOLE, DIPOLE (those of `groups`) and STEERING_PARAMETERS in namelist form with
// their echoed variables, "End of Input deck".
void write_deck_echo(std::ostream& out, std::span<const DeckGroup> groups);

// Name of the run log of the pass: the project name up to its first blank, ".Log.", the
// run number (written into `fnames.run_text`).
std::string run_log_name();

// Opens the run log of the pass (closing the one of an earlier pass) and writes the echo.
void open_run_log(std::span<const DeckGroup> groups);

// The whole stage: STAT presets, steering file, run number, the check that no output of
// the pass overwrites an input (run_files.hpp), run log and echo while `l_log` holds, and
// the head line on standard output.
void read_steering_and_log(std::span<const DeckGroup> groups);

}  // namespace kvora::deck
