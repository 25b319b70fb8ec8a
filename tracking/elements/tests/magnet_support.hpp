// Helpers of the magnet tests: a scratch folder for generated field files, the particle
// being pushed, and a fourth-order Runge-Kutta integrator of single-particle motion in a
// static magnetic field (the tracking pusher is not used here).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/stop.hpp"

namespace kvora::elements::testing {

constexpr double c_light = 299792458.0;  // m/s

// A folder of its own for the files one test writes; removed with the object.
class ScratchDir {
 public:
  ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "kvora-magnets-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string file(const std::string& name) const { return (path_ / name).string(); }

  // Writes `text` into the file `name` and returns its path.
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name)) << text;
    return file(name);
  }

  // Writes the table z, f(z) on n + 1 equidistant points of [z0, z1].
  std::string write_table(const std::string& name, double z0, double z1, int n,
                          const std::function<double(double)>& f) const {
    std::ofstream out(file(name));
    out.precision(17);
    for (int k = 0; k <= n; ++k) {
      const double z = z0 + (z1 - z0) * k / n;
      out << z << ' ' << f(z) << '\n';
    }
    return file(name);
  }

 private:
  std::filesystem::path path_;
};

// Makes (px, py, pz) (beta*gamma) of the given species the particle being pushed.
inline void set_pushed_particle(int species, double px, double py, double pz) {
  core::set_constants();
  core::vector.iact_part(core::kSpecies) = species;
  core::vector.act_part(core::kPx) = px;
  core::vector.act_part(core::kPy) = py;
  core::vector.act_part(core::kPz) = pz;
}

// beta*gamma of a particle of the species with momentum p_ev (eV/c).
inline double beta_gamma(int species, double p_ev) {
  core::set_constants();
  return p_ev / core::konstanten(species, core::kRestEnergyEv);
}

struct Orbit {
  double x, y, z;     // m
  double px, py, pz;  // beta*gamma
};

using FieldAt = std::function<std::array<double, 3>(double x, double y, double z)>;  // c*B, V/m

// Integrates the orbit with z as the independent variable up to z_end in steps of at most
// h (m): dx/dz = px/pz, dp/dz = (q/E0) (p x cB)/pz, q/E0 of the species in 1/eV.
inline void track_to(Orbit& o, double z_end, double h, int species, const FieldAt& field) {
  core::set_constants();
  const double q_e0 = 2.0 * core::konstanten(species, core::kHalfChargeOverE0);
  auto deriv = [&](const std::array<double, 5>& s, double z) {
    const std::array<double, 3> b = field(s[0], s[1], z);
    const double px = s[2], py = s[3], pz = s[4];
    const double k = q_e0 / pz;
    return std::array<double, 5>{px / pz, py / pz, k * (py * b[2] - pz * b[1]),
                                 k * (pz * b[0] - px * b[2]), k * (px * b[1] - py * b[0])};
  };
  std::array<double, 5> s{o.x, o.y, o.px, o.py, o.pz};
  double z = o.z;
  while (z < z_end) {
    const double step = std::min(h, z_end - z);
    const auto k1 = deriv(s, z);
    std::array<double, 5> t;
    for (int i = 0; i < 5; ++i) t[i] = s[i] + 0.5 * step * k1[i];
    const auto k2 = deriv(t, z + 0.5 * step);
    for (int i = 0; i < 5; ++i) t[i] = s[i] + 0.5 * step * k2[i];
    const auto k3 = deriv(t, z + 0.5 * step);
    for (int i = 0; i < 5; ++i) t[i] = s[i] + step * k3[i];
    const auto k4 = deriv(t, z + step);
    for (int i = 0; i < 5; ++i) s[i] += step / 6.0 * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]);
    z += step;
  }
  o = {s[0], s[1], z, s[2], s[3], s[4]};
}

// Field of a family routine (getb, getq, getd) as c*B, zero where no element acts.
template <class Routine>
FieldAt family_field(Routine routine) {
  return [routine](double x, double y, double z) {
    double bx = 0.0, by = 0.0, bz = 0.0;
    int j = 0;
    routine(x, y, z, bx, by, bz, j);
    if (j <= 0) return std::array<double, 3>{0.0, 0.0, 0.0};
    return std::array<double, 3>{bx, by, bz};
  };
}

// Stdout of `f`, which must end the run through a fatal stop.
template <class F>
std::string stop_output(F&& f) {
  ::testing::internal::CaptureStdout();
  bool stopped = false;
  try {
    f();
  } catch (const core::ProgramStop&) {
    stopped = true;
  }
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(stopped) << "no fatal stop; output:\n" << out;
  return out;
}

// Stdout of `f`.
template <class F>
std::string output_of(F&& f) {
  ::testing::internal::CaptureStdout();
  f();
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace kvora::elements::testing
