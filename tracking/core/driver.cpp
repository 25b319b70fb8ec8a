#include "tracking/core/driver.hpp"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <new>
#include <system_error>
#include <utility>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/input_files.hpp"
#include "tracking/core/output_tables.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/processes.hpp"
#include "tracking/core/random.hpp"
#include "tracking/core/run_clock.hpp"
#include "tracking/core/status.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/track_ref.hpp"
#include "tracking/core/trackall.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/deck_reader.hpp"
#include "tracking/input/distribution.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/studies/errors.hpp"
#include "tracking/studies/scanning.hpp"

namespace kvora::core {

namespace {

using deck::contrl;

// The unit of the seed file and what the driver adds to the generator state before
// writing it back.
constexpr int seed_unit = 12;
constexpr std::int64_t seed_increment = 143568;

// One full period of the RF phase (rad) and the numbers of phase points.
constexpr double full_period = 6.28318530718;
constexpr int auto_phase_points = 10;
constexpr int phase_scan_points = 360;

const std::string& stars_line() {
  static const std::string line = "     " + std::string(70, '*');
  return line;
}

// Asks for a project name on the terminal.  At the end of standard input nobody can
// answer: the program stops instead of asking for ever.
std::string ask_project_name(const std::string& deck_name) {
  std::cout << "\n     Input not found:    " << to_width(deck_name, 50) << '\n'
            << "     Enter Project name: " << std::flush;
  ListReader reader(std::cin);
  std::string name;
  const ReadStatus st = reader.read(name);
  if (st == ReadStatus::end_of_file) {
    std::cout << "\n     End of standard input: no project name given\n"
              << "     Program stops\n";
    exit_prog();
  }
  if (st == ReadStatus::error) {
    std::cout << "\n     Unreadable project name: " << reader.message() << '\n'
              << "     Program stops\n";
    exit_prog();
  }
  return name;
}

// The deck exists; an inquiry that fails for another reason than a missing file stops.
bool deck_exists(const std::string& path) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    std::cout << "\n     Unable to inquire about input file " << path << ": " << ec.message()
              << "\n     Program stops\n";
    exit_prog();
  }
  return exists;
}

void find_deck(std::string argument) {
  auto& fnames = deck::fnames;
  for (;;) {
    const ProjectName name = project_name_of(argument);
    fnames.project = name.project;
    fnames.deck = name.deck;
    // Process 0 decides whether the deck is there and alone reads the terminal; every
    // process goes on with its answer.
    bool found = procs().speaks() && deck_exists(fnames.deck);
    procs().broadcast_all(0, found);
    if (found) break;
    if (procs().speaks()) argument = ask_project_name(fnames.deck);
    procs().broadcast(argument, 0);
  }
  std::cout << "\n     Parameter file is:  " << to_width(fnames.deck, 50) << '\n';
}

// After the bunch: the end position, the step count and the beam summary.
void report_bunch_end() {
  const auto& input = deck::input;
  std::cout << '\n'
            << fline("(5X,A,1PG12.4,A)", "final checkpoint at               z = ",
                     diagnostics::emitt.cen_z0, " m")
            << '\n'
            << fline("(5X,A,I8)", "total number of iteration steps:      ", input.n_iter) << '\n';
  const int n_out = deck::zdump.ZEMIT;
  if (static_cast<float>(n_out - input.n_direct) >= 0.75f * static_cast<float>(input.n_steps)) {
    std::cout << "\n     WARNING: average step size might be limited by output parameter Zemit\n\n";
    ++deck::input.n_warnings;
  }
  std::cout << '\n' << stars_line() << "\n\n";
  diagnostics::emittance_monitor(false, 2);
  diagnostics::output_emit(false);
  statistics();
}

// The bunch has to carry charge to be tracked: its moments (mean z above all, which
// steers every step to the next output point) are charge-weighted, and a bunch whose
// macro charges are all zero would never reach that point.  Only Schottky emission can
// give charge to particles born without it.
void refuse_bunch_without_charge() {
  if (contrl.l_schottky) return;
  const auto& p = vector.particles;
  for (int i = 0; i < deck::input.n_particles; ++i)
    if (p(kCharge, i) != 0.0) return;
  std::cout << "\n          The bunch of " << deck::fnames.DISTRIBUTION
            << " has no charge: all its macro charges are zero.\n"
            << "          Its charge-weighted moments, which steer the tracking, do not exist\n"
            << "          Program stops\n\n";
  exit_prog();
}

// One scan point: distribution, tables, phasing, reference particle, bunch.  True when
// the stop flag ended its tracking early.
bool run_scan_point() {
  auto& input = deck::input;
  deck::read_phase_space(deck::fnames.DISTRIBUTION);
  open_sav_file();
  if (contrl.AUTO_PHASE) studies::phas_scan(0.0, full_period, auto_phase_points, 1);
  if (contrl.PHASE_SCAN)
    studies::phas_scan(0.0, full_period, phase_scan_points, contrl.phase_mode);
  track_ref(deck::zdump.ZSTOP);
  if (contrl.TRACK_ALL && !contrl.l_stop) {
    refuse_bunch_without_charge();
    if (contrl.LSPCH) contrl.l_space_charge = true;
    trackall();
    report_bunch_end();
  }
  if (input.n_warnings != 0) {
    std::cout << '\n'
              << fline("(5X,A,I5,A)", "Tracking ended with ", input.n_warnings, " warning(s)")
              << "\n\n";
    input.n_warnings = 0;
  }
  return contrl.l_stop;
}

void write_seed_back() {
  int state = 0;
  r_unif_out(state);
  // The sum wraps around like the 4-byte integer it is stored in.
  const std::int32_t seed =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(state + seed_increment));
  guard_output_name(seed_file, seed_file_role);
  const bool opened = open_unit(seed_unit, seed_file, OpenMode::replace);
  const std::string reason = opened ? std::string() : open_failure();
  if (!opened || !write_list(unit(seed_unit), seed)) {
    close_unit(seed_unit);  // a write the file did not take stops here with its reason
    fatal({"", std::string("     Unable to write the random seed to ") + seed_file, "     " + reason,
           "     Program stops"});
  }
  close_unit(seed_unit);
}

}  // namespace

void refuse_long_project_name(std::string_view project) {
  if (project.size() <= project_arg_length) return;
  fatal({"", "     Project name longer than " + std::to_string(project_arg_length) + " characters: " +
                 std::string(project),
         "     Program stops", ""});
}

ProjectName project_name_of(std::string_view argument) {
  // The argument up to its first blank, whole: cut short, it would name another deck.
  const std::string fname(argument.substr(0, argument.find(' ')));
  long ipos = static_cast<long>(fname.size());
  if (ipos >= 3 && fname.compare(ipos - 3, 3, ".in") == 0) ipos -= 3;
  if (ipos >= 3 && fname[ipos - 1] == '.') ipos -= 1;
  ProjectName r;
  r.project = ipos > 0 ? fname.substr(0, ipos) : std::string();
  refuse_long_project_name(r.project);
  r.deck = r.project + ".in";
  return r;
}

int run_kvora(int argc, const char* const* argv, const std::function<void()>& check_deck) {
  auto& input = deck::input;
  contrl.l_seeded = false;
  cavities::fem_cavity.fem_read_info = false;

  std::string argument = start_prog(argc, argv);
  procs().barrier();  // every process has started
  find_deck(std::move(argument));

  // A scan point or pass whose tracking was stopped early still finishes in order (tables
  // closed, reports printed); the run then ends with a status of its own, so that a script
  // can tell it from a run that went to its end.  A scan clears the stop flag before its
  // next point, so the flag is noted at every point.
  bool ended_early = false;
  input.loop_pass = 1;
  for (;;) {
    contrl.l_log = true;
    contrl.l_phasing = false;
    deck::read_parameters();
    if (contrl.l_stop) {
      std::cout << "\n     Error in input data\n     Program stops\n\n";
      exit_prog();
    }
    if (check_deck) check_deck();
    if (contrl.LSCAN) studies::ini_scan();

    do {
      ended_early |= run_scan_point();
      if (contrl.LSCAN) {
        studies::set_scan();
        contrl.l_stop = false;
      }
    } while (contrl.LSCAN);

    clos_sav_file();
    if (contrl.l_stop) std::cout << "\n               ATTENTION: PROGRAM IS QUITTING  EARLY !\n\n";
    if (contrl.ERRORS) studies::out_error();

    const int old_pass = input.loop_pass;
    ++input.loop_pass;
    if (!(contrl.l_loop && old_pass < input.n_loop)) break;
    std::cout << '\n'
              << fline("(5X,A,I3,A,I3)", "Loop number ", input.loop_pass, " from", input.n_loop)
              << "\n\n";
  }

  if (contrl.ERRORS) studies::close_error();
  if (contrl.l_seeded) write_seed_back();
  end_prog();
  // What a unit still holds goes out now: a file that does not take it ends the run.
  close_all_units();
  stop_on_failed_write();
  return ended_early ? exit_status::ended_early : exit_status::normal;
}

RunEnd run_program_body(const std::function<int()>& body) {
  RunEnd end;
  try {
    end.status = body();
  } catch (const ProgramStop& stop) {
    end = {stop.status, true};
  } catch (const std::bad_alloc&) {
    std::cout << "\n          Not enough memory for this run\n          Program stops\n" << std::endl;
    end = {exit_status::fatal, true};
  } catch (const std::exception& e) {
    std::cout << "\n          Internal error: " << e.what() << "\n          Program stops\n" << std::endl;
    end = {exit_status::internal, true};
  }
  return end;
}

}  // namespace kvora::core
