// Helpers of the deck reader tests: a temporary working directory per test, capture of
// standard output around a call that may stop the program, and file writing.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "tracking/core/stop.hpp"
#include "tracking/core/units.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::deck::testing {

// Every test runs in a fresh temporary directory of its own, from the program-start
// state of the run records.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    std::string templ = (std::filesystem::temp_directory_path() / "kvora_deck_XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    std::filesystem::current_path(dir_);
    reset_run_state();
  }
  void TearDown() override {
    core::close_all_units();
    std::filesystem::current_path(old_dir_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;

 private:
  std::filesystem::path old_dir_;
};

inline void write_file(const std::string& name, const std::string& text) {
  std::ofstream out(name, std::ios::binary);
  out << text;
}

inline std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a call printed on standard output, and whether it ended the program.
struct Outcome {
  bool stopped = false;
  int status = 0;
  std::string out;
};

inline Outcome capture(const std::function<void()>& f) {
  Outcome r;
  std::ostringstream captured;
  std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
  try {
    f();
  } catch (const core::ProgramStop& stop) {
    r.stopped = true;
    r.status = stop.status;
  } catch (...) {
    std::cout.rdbuf(old);
    throw;
  }
  std::cout.rdbuf(old);
  r.out = captured.str();
  return r;
}

}  // namespace kvora::deck::testing
