// Helpers of the set-up tests: a fresh loop pass (program-start state, then the presets
// of the deck reader), capture of standard output, and the outcome of a call that may
// stop the program.
#pragma once

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/stop.hpp"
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

// What a call printed, and whether it stopped the program.
struct Outcome {
  std::string text;
  bool stopped = false;
  bool prints(const std::string& s) const { return text.find(s) != std::string::npos; }
};

template <class F>
Outcome run(F&& f) {
  Outcome o;
  std::ostringstream buffer;
  std::streambuf* old = std::cout.rdbuf(buffer.rdbuf());
  try {
    f();
  } catch (const core::ProgramStop&) {
    o.stopped = true;
  }
  std::cout.rdbuf(old);
  o.text = buffer.str();
  return o;
}

// A temporary directory of its own for a test's files, removed at the end.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("kvora_setup_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name, const std::string& content) const {
    const auto p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << content;
    return p.string();
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  static int& counter() {
    static int c = 0;
    return c;
  }
  std::filesystem::path path_;
};

}  // namespace kvora::deck::testing
