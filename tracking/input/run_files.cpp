#include "tracking/input/run_files.hpp"

#include <string>
#include <string_view>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/input_files.hpp"
#include "tracking/core/output_tables.hpp"
#include "tracking/core/random.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/input/steering.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/studies/scanning.hpp"
#include "tracking/wakes/wake_file.hpp"
#include "tracking/wakes/wakefield.hpp"

namespace kvora::deck {

namespace {

// Length of the file names of the wake files that the wake routines use.
constexpr std::size_t short_name_length = 80;

std::string file_name(std::string_view text, std::size_t length = std::string_view::npos) {
  return std::string(core::trim_right(text.substr(0, std::min(text.size(), length))));
}

// Every entry of a list of file names, noted with the variable and index that name it.
template <class List>
void note_list(const List& names, const char* variable, std::size_t length = std::string_view::npos) {
  for (int j = names.lo; j <= names.hi; ++j)
    core::note_input_file(file_name(names(j), length), std::string(variable) + "(" + std::to_string(j) + ")");
}

// The run writes the seed file back at its end when the generator is seeded: by an
// earlier pass, by the time spread TAU of the distribution, by an error study or by an
// aperture with secondary emission.
bool run_writes_seed_file() {
  if (contrl.l_seeded || input.TAU != 0.0 || contrl.LERROR) return true;
  if (!contrl.LAPERT) return false;
  const auto& a = elements::c_aperture;
  for (int j = 1; j <= elements::max_apertures && !file_name(a.FILE_APERTURE(j)).empty(); ++j)
    if (a.SE_D0(j) > 0.0) return true;
  return false;
}

}  // namespace

void note_run_inputs() {
  // The files of the earlier passes stay noted: a later pass writes over none of them.
  core::start_loop_pass(input.loop_pass);
  core::note_input_file(fnames.deck, "input deck");
  core::note_input_file(steering_file_name, "steering file");
  core::note_input_file(file_name(fnames.DISTRIBUTION), "DISTRIBUTION");
  core::note_input_file(file_name(spacecharge::grid.CATHODE_CONTOUR), "CATHODE_CONTOUR");
  note_list(wakes::wakefield.WK_FILENAME, "WK_FILENAME", short_name_length);
  note_list(elements::c_aperture.FILE_APERTURE, "FILE_APERTURE");
  note_list(cavities::cavity.FILE_EFIELD, "FILE_EFIELD");
  note_list(cavities::cavity.FILE_A0, "FILE_A0");
  note_list(elements::sol.FILE_BFIELD, "FILE_BFIELD");
  note_list(elements::quad.Q_TYPE, "Q_TYPE");
  note_list(elements::laser.L_TYPE, "L_TYPE");
}

void check_run_outputs() {
  // Every output is checked against the inputs, and its name against those of the other
  // outputs (the particle dumps, named by the bunch position, when they are written), of
  // this pass and of the earlier ones.
  auto output = [](const std::string& name, const std::string& role) {
    core::guard_output_file(name);
    core::note_output_name(name, role);
  };
  if (contrl.l_log) output(run_log_name(), "run log");
  core::guard_table_names(true);
  if (run_writes_seed_file()) output(core::seed_file, core::seed_file_role);
  if (contrl.LERROR) {
    output(core::table_name(".Error."), "table .Error.");
    output(core::table_name("_E.Log."), "log of the error study");
  }
  if (contrl.LSCAN) {
    output(core::table_name(".lab."), "table .lab.");
    output(core::table_name(".lab-E."), "table .lab-E.");
  }
  if (contrl.LWAKE) {
    const auto& w = wakes::wakefield;
    for (int k = w.WK_TESTFILE.lo; k <= w.WK_TESTFILE.hi; ++k)
      if (wakes::test_file_wanted(w.WK_TESTFILE(k)))
        output(wakes::wake_name(w.WK_TESTFILE(k)), wakes::test_file_role(k));
  }
}

}  // namespace kvora::deck
