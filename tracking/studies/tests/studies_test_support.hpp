// Helpers of the studies tests: the program-start state of every record a study touches,
// a temporary working directory of the test's own, captured standard output with the
// outcome of a call that may stop the program, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/random.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/dipole.hpp"
#include "tracking/elements/element_groups.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/alloc.hpp"
#include "tracking/input/deck_table.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/input/set_defaults.hpp"
#include "tracking/input/setup.hpp"
#include "tracking/spacecharge/curved_cathode.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/studies/errors.hpp"
#include "tracking/studies/scanning.hpp"
#include "tracking/wakes/wakefield.hpp"

namespace kvora::studies::testing {

// Program-start state of every record, then the deck reader's presets of one pass.
inline void fresh_program() {
  core::close_all_units();
  deck::reset_run_state();
  deck::reset_alloc();
  deck::reset_setup_state();
  deck::reader = deck::ReaderState{};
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
  reset_errpara();
  reset_scanning();
  diagnostics::reset_emitt();
  core::reset_constants();
  core::reset_particle_records();
  core::reset_random();
  core::sys = core::Sys{};
  deck::set_defaults();
  deck::fnames.project = "vuzer";
  deck::fnames.deck = "vuzer.in";
}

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

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

inline void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Every test runs in a fresh temporary directory of its own, from the program-start state.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("kvora_studies_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    fresh_program();
  }
  void TearDown() override {
    core::close_all_units();
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  static int& counter() {
    static int c = 0;
    return c;
  }
  std::filesystem::path old_, dir_;
};

}  // namespace kvora::studies::testing
