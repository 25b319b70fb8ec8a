// Whole runs of the tracking program on small decks that the tests write themselves: a
// working directory of its own, the run, and what the run leaves behind (particle dumps,
// tables).  The checks read only the files a run writes, so the same decks serve any
// program that tracks them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tracking/core/stop.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/tests/tracking_fixture.hpp"

namespace kvora::test {

constexpr double e0_electron_ev = 511003.0;  // eV, the electron rest energy of the species table
constexpr double c_m_per_ns = 0.299792458;   // m/ns
constexpr double c_si = 299792458.0;         // m/s

// A test that writes its deck and distribution into a working directory of its own and
// runs the tracking program there.
class WholeRun : public InWorkDir {
 protected:
  // Runs <project>.in, which has to end normally; returns what the program printed.
  std::string run_to_end(const std::string& project) {
    const InProcessRun r = run_in_process(project);
    EXPECT_EQ(r.status, core::exit_status::normal) << r.out;
    return r.out;
  }
};

// The particle dumps <project>.<tag>.<run> of a run in the working directory, in the order
// of their tags (along the beam line).
inline std::vector<std::string> dump_files(const std::string& project, const std::string& run = "001") {
  std::vector<std::string> names;
  const std::regex pattern(project + "\\.[0-9]{4}\\." + run);
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (std::regex_match(e.path().filename().string(), pattern)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The particles of the last dump of a run (the one at ZSTOP).
inline std::vector<FileParticle> last_dump(const std::string& project) {
  const std::vector<std::string> names = dump_files(project);
  EXPECT_FALSE(names.empty()) << "no particle dump of " << project;
  if (names.empty()) return {};
  return read_distribution(names.back());
}

// Lorentz factor and kinetic energy (eV) of a particle of rest energy e0 (eV).
inline double gamma_of(const FileParticle& p, double e0 = e0_electron_ev) {
  return std::sqrt(1.0 + (p.px * p.px + p.py * p.py + p.pz * p.pz) / (e0 * e0));
}
inline double kinetic_energy(const FileParticle& p, double e0 = e0_electron_ev) {
  return (gamma_of(p, e0) - 1.0) * e0;
}

// Text of a number that reads back to the same double.
inline std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace kvora::test
