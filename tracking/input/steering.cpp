/*
 * Builds the steering state of one deck pass and opens its log. Control enters through
 * read_steering_and_log: STAT is filled with presets, the optional file then overwrites single
 * elements, and the run number of the pass is worked out before any output name is formed. Results
 * stay in the shared steer, input and fnames structures, from which the log name and the echo are
 * made. set_run_number adds the pass offset to RUN in place, so it must run once per pass: RUN 7
 * in pass 3 becomes 9, and a second call would give 11.
 */
#include "tracking/input/steering.hpp"

#include <array>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "tracking/core/stop.hpp"
#include "tracking/core/units.hpp"
#include "tracking/input/deck_reader.hpp"
#include "tracking/input/run_files.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::deck {

// Both tables are static, so the returned reference stays valid and the reading and the echo work
// on the same STAT storage. The bounds given here have to agree with those of steer.STAT, because
// the variable is reached through a bare data pointer.
const DeckGroup& steering_group() {
  static const DeckVar vars[] = {
      DeckVar{.name = "STAT", .kind = VarKind::logical, .storage = steer.STAT.data(), .rank = 2,
              .lo1 = 1, .hi1 = 2, .lo2 = -100, .hi2 = 100, .preset = false},
  };
  static const DeckGroup group{"STEERING_PARAMETERS", vars};
  return group;
}

// The fill comes first so that elements set by the steering file of an earlier pass do not
// survive. Code 0 ends up true in row 1 only, code 5 in both rows, and codes below -6 in neither.
void preset_stat() {
  steer.STAT.fill(false);
  for (int s = -6; s <= 1; ++s) steer.STAT(1, s) = true;
  for (int s = 2; s <= 100; ++s) {
    steer.STAT(1, s) = true;
    steer.STAT(2, s) = true;
  }
}

void read_steering_file() {
  const std::string name(steering_file_name);
  // Only a name that is not there at all means "no steering file": anything else under
  // that name (a directory, a file that cannot be read) stops instead of being passed over
  // with the status selection the user asked for left out.
  std::error_code ec;
  // A symbolic link whose target is missing does not "exist", so the second test is what sends it
  // on to the failing open and the stop.
  if (!std::filesystem::exists(name, ec) && !std::filesystem::is_symlink(name, ec)) return;
  DeckFile file;
  if (!file.open(name)) {
    // The name stands right-aligned in a field of 100 characters.
    std::cout << '\n'
              << "          Unable to open input file " << std::string(100 - name.size(), ' ') << name << '\n'
              << "          Program stops\n"
              << '\n';
    core::exit_prog();
  }
  const DeckGroup& group = steering_group();
  if (!seek_namelist(file, group.name)) {
    std::cout << '\n'
              << "          Namelist " << group.name << " not found in " << name << '\n'
              << "          Program stops\n"
              << '\n';
    core::exit_prog();
  }
  const ReadResult r = read_namelist(file, group);
  if (!r.ok()) {
    static constexpr std::array<std::string_view, 2> lines = {"Error reading Steering_parameters",
                                                              "Program stops"};
    stop_on_read_error(group, r, name, lines);
  }
  file.close();
}

std::string run_text_of(int run) {
  // This guard must precede the padding below: the count 3 - text.size() is unsigned and would
  // wrap to a huge value for a number of four digits.
  if (run < 0 || run > 999) {
    std::cout << '\n'
              << "          Run number " << run
              << " outside 0 ... 999: output file names carry the run number with three digits\n"
              << "          Program stops\n"
              << '\n';
    core::exit_prog();
  }
  std::string text = std::to_string(run);
  // For run 42 the text has two characters, so one zero is put in front: "042".
  return std::string(3 - text.size(), '0') + text;
}

void write_run_text() { fnames.run_text = run_text_of(input.RUN); }

void set_run_number() {
  const long run = long(input.RUN) + long(input.loop_pass) - 1;
  // RUN is tested by itself as well as the sum, so RUN = -1 in pass 3 stops although the sum 1 is
  // in range. RUN = 998 in pass 3 gives 1000 and stops too.
  if (input.RUN < 0 || input.RUN > 999 || run < 0 || run > 999) {
    std::cout << '\n'
              << "          Run number " << run << " of loop pass " << input.loop_pass << " (RUN = " << input.RUN
              << " in " << fnames.deck << ") outside 0 ... 999\n"
              << "          Output file names carry the run number with three digits\n"
              << "          Program stops\n"
              << '\n';
    core::exit_prog();
  }
  input.RUN = int(run);
}

namespace {

// The echoed groups in the order of the run log; CSR and FEM are not echoed.
constexpr std::array<std::string_view, 13> echo_order = {
    "NEWRUN", "OUTPUT", "SCAN", "MODULES", "ERROR", "CHARGE", "APERTURE",
    "WAKE", "CAVITY", "LASER", "SOLENOID", "QUADRUPOLE", "DIPOLE"};

}  // namespace

// The outer loop runs over the fixed order, so the order of `groups` has no effect on the log. A
// name with no matching group is passed over silently, and the first match wins.
// STEERING_PARAMETERS is written even when no steering file was read and then shows the presets.
void write_deck_echo(std::ostream& out, std::span<const DeckGroup> groups) {
  out << " Echo Input deck\n";
  for (std::string_view name : echo_order)
    for (const DeckGroup& g : groups)
      if (g.name == name) {
        write_namelist(out, g, true);
        break;
      }
  write_namelist(out, steering_group(), true);
  out << " End of Input deck\n";
}

// Refreshes fnames.run_text on the way, so RUN must already be that of the pass. Project "gun a"
// with run 12 gives "gun.Log.012".
std::string run_log_name() {
  std::string project = fnames.project;
  const std::size_t blank = project.find(' ');
  if (blank != std::string::npos) project.resize(blank);
  write_run_text();
  return project + ".Log." + fnames.run_text;
}

void open_run_log(std::span<const DeckGroup> groups) {
  fnames.log_name = run_log_name();
  if (!core::open_unit(run_log_unit, fnames.log_name, core::OpenMode::replace)) {
    core::fatal({"", "          Unable to create the run log " + fnames.log_name, "          " + core::open_failure(),
                 "          Program stops", ""});
  }
  std::ostream& log = core::unit(run_log_unit);
  write_deck_echo(log, groups);
  // Pushes the echo out at once, so that it does not wait in the buffer while the pass goes on.
  log.flush();
}

// The presets must come before the file, which changes only the elements it names. The run number
// must come before the output check and the log, since output names carry it.
void read_steering_and_log(std::span<const DeckGroup> groups) {
  preset_stat();
  read_steering_file();
  set_run_number();
  // Nothing is written before the outputs of the pass are known to leave the inputs alone.
  note_run_inputs();
  check_run_outputs();
  if (contrl.l_log) open_run_log(groups);
  std::cout << "     " << fnames.HEAD.substr(0, 80) << '\n';
}

}  // namespace kvora::deck
