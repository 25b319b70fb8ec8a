// Bunches of the benchmarks, written as binary distribution files.
#pragma once

#include <array>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tracking/core/dumps.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/status.hpp"

namespace kvora::bench {

// A distribution file of n electrons of the status `status`, q_total (nC) in all: the
// reference particle at z (m) with the momentum pz (eV/c), then the particles 1 .. n-1 that
// fill(i, record) places (x, y, px, py absolute; z, pz and the clock relative to the
// reference; every value 0 unless fill sets it).
template <class Fill>
void write_bunch(const std::string& path, int n, int status, double z, double pz, double q_total, Fill fill) {
  std::ofstream out(path, std::ios::binary);
  const core::ParticleFileWriter writer(true);
  core::ParticleFileRecord r;
  r.species = core::kElectron;
  r.status = status;
  r.z = z;
  r.pz = pz;
  r.charge = q_total / n;
  writer.write(out, r);
  for (int i = 1; i < n; ++i) {
    core::ParticleFileRecord p;
    p.species = r.species, p.status = r.status, p.charge = r.charge;
    fill(i, p);
    writer.write(out, p);
  }
}

// A cold bunch of electrons filling an ellipsoid of semi-axes (a, b, c) (m) uniformly: the
// reference particle at the origin and n particles, each of the charge q_total / n (nC),
// moving with the momentum pz (eV/c).  The sample is moved and scaled so that its mean is 0
// and its rms sizes are exactly a/sqrt(5), b/sqrt(5), c/sqrt(5).
inline void write_uniform_ellipsoid(const std::string& path, int n, const std::array<double, 3>& semi_axes,
                                    double pz, double q_total) {
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::array<double, 3>> ps;
  ps.reserve(n);
  while (static_cast<int>(ps.size()) < n) {
    const double x = u(gen), y = u(gen), z = u(gen);
    if (x * x + y * y + z * z <= 1.0) ps.push_back({x, y, z});
  }
  for (int a = 0; a < 3; ++a) {
    double m = 0, m2 = 0;
    for (const auto& p : ps) m += p[a];
    m /= n;
    for (const auto& p : ps) m2 += (p[a] - m) * (p[a] - m);
    const double f = semi_axes[a] / std::sqrt(5.0) / std::sqrt(m2 / n);
    for (auto& p : ps) p[a] = (p[a] - m) * f;
  }
  write_bunch(path, n + 1, core::status::active_plain, 0.0, pz, q_total * (n + 1) / n, [&](int i, core::ParticleFileRecord& r) {
    r.x = ps[i - 1][0], r.y = ps[i - 1][1], r.z = ps[i - 1][2];
  });
}

}  // namespace kvora::bench
