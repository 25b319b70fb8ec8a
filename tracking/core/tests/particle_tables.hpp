// Test helpers: small particle tables, a temporary working directory and the capture of
// standard output.
#pragma once

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "tracking/core/particles.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::test {

// A directory of its own for a test that writes files; the test runs inside it.
class ScopedDir {
 public:
  explicit ScopedDir(const std::string& tag) {
    dir_ = std::filesystem::temp_directory_path() /
           ("kvora_" + tag + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~ScopedDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  ScopedDir(const ScopedDir&) = delete;
  ScopedDir& operator=(const ScopedDir&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_, old_;
};

// Captures what is written to std::cout while it lives.
class CaptureStdout {
 public:
  CaptureStdout() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
  ~CaptureStdout() { std::cout.rdbuf(old_); }
  std::string str() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* old_;
};

// Particle tables of `slots` slots, none in use yet.
inline void make_tables(int slots, int n_comp = 9, int n_icomp = 5) {
  auto& v = core::vector;
  deck::input.n_comp = n_comp;
  deck::input.n_icomp = n_icomp;
  v.particles.allocate(1, n_comp, 0, slots - 1);
  v.iparticles.allocate(1, n_icomp, 0, slots - 1);
}

// Fills slot i (momenta as beta*gamma) and marks it in use.
inline void set_slot(int i, double x, double y, double z, double px, double py, double pz,
                     double t, double q, int species, int status) {
  auto& p = core::vector.particles;
  p(core::kX, i) = x;
  p(core::kY, i) = y;
  p(core::kZ, i) = z;
  p(core::kPx, i) = px;
  p(core::kPy, i) = py;
  p(core::kPz, i) = pz;
  p(core::kClock, i) = t;
  p(core::kCharge, i) = q;
  p(core::kGamma, i) = std::sqrt(1.0 + px * px + py * py + pz * pz);
  auto& ip = core::vector.iparticles;
  ip(core::kNumber, i) = i;
  ip(core::kSpecies, i) = species;
  ip(core::kStatus, i) = status;
  if (deck::input.n_particles < i + 1) deck::input.n_particles = i + 1;
}

}  // namespace kvora::test
