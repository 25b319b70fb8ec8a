// Helpers of the set-up tests: the shared test helpers, and a fresh loop pass (program-start
// state of every record the set-up touches, then the presets of the deck reader).
#pragma once

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/dipole.hpp"
#include "tracking/elements/element_groups.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/alloc.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/input/set_defaults.hpp"
#include "tracking/input/setup.hpp"
#include "tracking/spacecharge/curved_cathode.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/studies/errors.hpp"
#include "tracking/studies/scanning.hpp"
#include "tracking/wakes/wakefield.hpp"

namespace kvora::deck::testing {

// The shared test helpers (scratch and working directories, captured output, outcomes of
// calls that may stop the program, file helpers) are reachable here as well.
using namespace kvora::test;

// Program-start state of every record the set-up touches, then the per-pass presets.
inline void fresh_pass() {
  reset_run_state();
  reset_alloc();
  reset_setup_state();
  cavities::reset_cavities();
  elements::reset_apertures();
  elements::reset_dipoles();
  elements::reset_element_groups();
  elements::reset_lasers();
  elements::reset_quadrupoles();
  elements::reset_solenoids();
  spacecharge::reset_ring_grid();
  spacecharge::reset_grid3d();
  spacecharge::reset_curved_cathode();
  wakes::reset_wakes();
  studies::reset_errpara();
  studies::reset_scanning();
  diagnostics::reset_emitt();
  core::reset_constants();
  core::reset_particle_records();
  core::sys = core::Sys{};
  set_defaults();
}

}  // namespace kvora::deck::testing
