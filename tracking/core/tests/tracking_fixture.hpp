// Helpers of the tracking tests: a Gaussian bunch written as a distribution file and read
// back, the velocity of a particle on its straight line, and runs of the tracking program
// in the test's own process.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tracking/core/driver.hpp"
#include "tracking/core/tests/support/test_support.hpp"

namespace kvora::test {

// One particle of a distribution file, absolute values (momenta in eV/c).
struct FileParticle {
  double x = 0, y = 0, z = 0;     // m
  double px = 0, py = 0, pz = 0;  // eV/c
  double t = 0;                   // ns
  double q = 0;                   // nC
  int species = 1;
  int status = 5;
};

struct BunchShape {
  int n = 100;
  double p_ref = 5.0e6;   // eV/c
  double sig_x = 1e-3;    // m (x and y)
  double sig_px = 5e3;    // eV/c (px and py)
  double sig_z = 1e-3;    // m
  double sig_pz = 0.0;    // eV/c
  double z0 = 0.0;        // m, centre
  double q_total = -1.0;  // nC
  unsigned seed = 7;
};

// Velocity (m/ns) of a particle of the given rest energy (eV) on its straight line.
struct Velocity {
  double x, y, z;
};
inline Velocity velocity(const FileParticle& p, double e0 = 511003.0) {
  const double bx = p.px / e0, by = p.py / e0, bz = p.pz / e0;
  const double c_over_gamma = 0.299792458 / std::sqrt(1 + bx * bx + by * by + bz * bz);
  return {bx * c_over_gamma, by * c_over_gamma, bz * c_over_gamma};
}

// A Gaussian bunch; particle 0 is the reference on the axis at z0.
inline std::vector<FileParticle> gaussian_bunch(const BunchShape& b) {
  std::mt19937 gen(b.seed);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<FileParticle> ps(b.n);
  for (int i = 0; i < b.n; ++i) {
    FileParticle& p = ps[i];
    p.q = b.q_total / b.n;
    p.z = b.z0;
    p.pz = b.p_ref;
    if (i == 0) continue;
    p.x = b.sig_x * g(gen);
    p.y = b.sig_x * g(gen);
    p.z += b.sig_z * g(gen);
    p.px = b.sig_px * g(gen);
    p.py = b.sig_px * g(gen);
    p.pz += b.sig_pz * g(gen);
  }
  return ps;
}

// Writes the particles as a text distribution: the first record absolute, the others
// relative to it in z, pz and the clock; 16 significant digits.
inline void write_distribution(const std::string& name, const std::vector<FileParticle>& ps) {
  std::FILE* f = std::fopen(name.c_str(), "w");
  for (std::size_t i = 0; i < ps.size(); ++i) {
    FileParticle p = ps[i];
    if (i > 0) {
      p.z -= ps[0].z;
      p.pz -= ps[0].pz;
      p.t -= ps[0].t;
    }
    std::fprintf(f, "%.15E %.15E %.15E %.15E %.15E %.15E %.15E %.15E %d %d\n", p.x, p.y, p.z,
                 p.px, p.py, p.pz, p.t, p.q, p.species, p.status);
  }
  std::fclose(f);
}

// Reads a text distribution (a particle dump of the program or a file written above) back
// into absolute values: the first record as it stands, the others relative to it in z, pz
// and the clock.  A file that cannot be read fails the test and gives no particles.
inline std::vector<FileParticle> read_distribution(const std::string& name) {
  std::vector<FileParticle> ps;
  std::ifstream in(name);
  EXPECT_TRUE(in.is_open()) << "cannot open the distribution " << name;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    std::istringstream is(line);
    FileParticle p;
    if (!(is >> p.x >> p.y >> p.z >> p.px >> p.py >> p.pz >> p.t >> p.q >> p.species >> p.status)) {
      ADD_FAILURE() << name << ": bad record " << line;
      return {};
    }
    if (!ps.empty()) {
      p.z += ps[0].z;
      p.pz += ps[0].pz;
      p.t += ps[0].t;
    }
    ps.push_back(p);
  }
  return ps;
}

// A run of the tracking program on <project>.in in the working directory, in this process
// and as its main makes it: the exit status and what it printed.
struct InProcessRun {
  int status = -1;
  std::string out;
};
inline InProcessRun run_in_process(const std::string& project) {
  const char* argv[] = {"kvora", project.c_str()};
  CaptureStdout capture;
  InProcessRun r;
  r.status = core::run_kvora(2, argv);
  r.out = capture.str();
  return r;
}

}  // namespace kvora::test
