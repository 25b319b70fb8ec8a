// Helpers of the tracking tests: a Gaussian bunch written as a distribution file, and the
// velocity of a particle on its straight line.
#pragma once

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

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

}  // namespace kvora::test
