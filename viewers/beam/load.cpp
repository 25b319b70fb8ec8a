#include "viewers/beam/load.hpp"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "tracking/core/input_files.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/status.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/distribution.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/input/steering.hpp"
#include "viewers/beam/plot_steering.hpp"

namespace kvora::beamview {

CutArrays cut_arrays;

namespace {

using deck::contrl;
using deck::input;

// Particle count from which PLOT_MODE 0 draws density maps.
constexpr int density_map_count = 10000;

void make_cut_arrays() {
  const auto& table = core::vector.iparticles;
  const long m = table.hi2();
  cut_arrays.ORIG.allocate(0, m);
  cut_arrays.ACC.allocate(0, m);
  cut_arrays.CUT.allocate(1, n_cut_kinds, 0, m);
  for (long p = 0; p <= m; ++p) cut_arrays.ORIG(p) = cut_arrays.ACC(p) = table(core::kStatus, p);
}

// Whether the file exists; an inquiry that fails (no permission to look, a broken name)
// stops the program.
bool file_exists(const std::string& name) {
  std::error_code ec;
  const bool found = std::filesystem::exists(name, ec);
  if (ec) {
    std::cout << '\n'
              << core::fline("(10X,'Error while inquire file name ',A30)", core::to_width(name, 30)) << '\n'
              << "          " << ec.message() << '\n'
              << "          Program stops\n\n";
    core::exit_prog();
  }
  return found;
}

// Half length (m) of the uniform field's table: every position along any beam line lies
// inside it.
constexpr double uniform_field_reach = 1.0e300;

}  // namespace

void install_run_log_field(float bz_tesla) {
  auto& sol = elements::sol;
  elements::reset_solenoids();
  if (bz_tesla == 0.0f) return;
  // One solenoid whose on-axis table is two rows of the same c*Bz, without derivative
  // terms: the field routine then answers Bx = By = 0 and this Bz at every point.
  sol.n_solenoid = 1;
  sol.s_npts(1) = 2;
  sol.s_table.allocate(1, 2, 1, 5, 1, 1);
  sol.s_table(1, 1, 1) = -uniform_field_reach;
  sol.s_table(2, 1, 1) = uniform_field_reach;
  sol.s_table(1, 2, 1) = sol.s_table(2, 2, 1) = axial_field_c_b(bz_tesla);
}

double axial_field_c_b(float bz_tesla) { return static_cast<double>(bz_tesla) * c_single; }

void preset_reader() {
  input.XRMS = input.YRMS = input.XYRMS = input.ZRMS = input.TRMS = -1.0;
  input.TAU = 0.0;
  input.QBUNCH = 0.0;
  contrl.PHASES = false;
  input.N_RED = 1;
  deck::bunch.DEBUNCH = 0.0;
  contrl.LSUB_COUP = false;
}

int effective_plot_mode(int plot_mode, int n) {
  if (plot_mode == 0) return n < density_map_count ? 1 : 2;
  if (plot_mode == 1 || plot_mode == 2) return plot_mode;
  return 0;
}

void compute_moments(int row, float bz_tesla) {
  if (contrl.LBFIELD)
    diagnostics::detail::emittance_monitor_in_field(false, row, axial_field_c_b(bz_tesla));
  else
    diagnostics::emittance_monitor(false, row);
}

LoadResult load_distribution(const std::string& name, float bz_tesla) {
  const bool found = file_exists(name);

  deck::preset_stat();
  read_plot_steering();
  core::set_constants();

  // Without the file the distribution on show stays, with the field of its own place that
  // its moments and plots take.
  if (!found) {
    std::cout << "\n      FILE NOT FOUND! PROBABLY OLD DATA ON STACK!\n\n";
    return LoadResult::missing;
  }

  contrl.LBFIELD = bz_tesla != 0.0f;
  contrl.LMAGNETIZED = !contrl.LBFIELD;
  install_run_log_field(bz_tesla);

  contrl.TR_EMITS = contrl.l_trace_emit = true;
  contrl.l_core_emit = true;
  contrl.LMIRROR = true;
  contrl.l_zmin_default = contrl.l_no_cathode = true;
  contrl.l_tolerant_ref = true;
  contrl.LSUB_COR = true;
  contrl.l_emission = false;

  // Moments of an earlier distribution must not survive into one too small to have its
  // own (the diagnostics form moments only from five particles on).
  diagnostics::reset_emitt();
  deck::fnames.project = name;
  deck::read_phase_space(name);
  // The distribution on show: no file the viewer writes may replace it (core::input_behind).
  core::note_input_file(name, "particle distribution");
  core::statistics();

  contrl.LSUB_COR = false;
  make_cut_arrays();
  compute_moments(contrl.l_emission ? 1 : 2, bz_tesla);
  return LoadResult::read;
}

}  // namespace kvora::beamview
