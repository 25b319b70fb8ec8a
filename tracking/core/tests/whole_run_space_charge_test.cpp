// Space charge inside a whole run of the tracking loop: the hand-over from the ring grid
// to the three-dimensional FFT grid at Z_TRANS while the bunch straddles the plane.  The
// bunch is a uniformly charged sphere of radius R in its rest frame, moving along z with
// beta gamma = 0.5.  Inside it the rest-frame field is linear, E' = Q / (4 pi eps0 R^3) r',
// so a comoving electron feels the longitudinal force q E'_z = q K gamma (z - z_c) and the
// transverse force q E'_x / gamma = q K x / gamma in the laboratory.  Over a short run the
// momentum changes are these forces times the time: the particles behind the plane take
// their field from the ring grid, those ahead of it from the 3D grid, and both must see
// the field of the whole bunch.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tracking/core/tests/whole_run.hpp"

namespace kvora::test {
namespace {

constexpr double k_coulomb = 8.9875517923e9;  // V m / C

// Least-squares slope of v against u.
double slope(const std::vector<double>& u, const std::vector<double>& v) {
  const double n = static_cast<double>(u.size());
  double mu = 0, mv = 0;
  for (std::size_t i = 0; i < u.size(); ++i) mu += u[i] / n, mv += v[i] / n;
  double suv = 0, suu = 0;
  for (std::size_t i = 0; i < u.size(); ++i) suv += (u[i] - mu) * (v[i] - mv), suu += (u[i] - mu) * (u[i] - mu);
  return suv / suu;
}

TEST_F(WholeRun, BeyondZTransTheBunchFeelsTheFieldOfTheThreeDimensionalGrid) {
  const double radius = 1e-3, q_total = -1.0;  // m, nC
  const double bg = 0.5, gamma = std::sqrt(1.0 + bg * bg), beta = bg / gamma;
  const double zc = 0.05, z_trans = zc;
  const int n = 4000;
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<FileParticle> start;
  FileParticle ref;
  ref.z = zc;
  ref.pz = bg * e0_electron_ev;
  ref.q = q_total / n;
  start.push_back(ref);
  while (static_cast<int>(start.size()) < n) {
    const double a = u(gen), b = u(gen), c = u(gen);
    if (a * a + b * b + c * c > 1.0) continue;
    FileParticle p = ref;
    p.x = radius * a;
    p.y = radius * b;
    p.z = zc + radius * c / gamma;  // the rest-frame sphere, shortened by gamma
    start.push_back(p);
  }
  write_distribution("sc.ini", start);
  // 0.3 mm of tracking, much less than the bunch's length: the bunch straddles the plane
  // all the time, and both grids share it.
  const double zstop = zc + 0.3e-3;
  // While the grids share the bunch every step computes both fields anew; steps of the
  // full length keep the run short.
  write_file("sc.in", "&NEWRUN Distribution='sc.ini' Auto_Phase=F H_max=2e-4 H_min=2e-4 High_res=T\n"
                      "  ZSTART=" + num(zc) + " ZSTOP=" + num(zstop) + " Zphase=1 PhaseS=T /\n"
                      "&CHARGE LSPCH=T L2D_3D=T Z_TRANS=" + num(z_trans) + " MIN_GRID_TRANS=0.0 LMirror=F\n"
                      "  Nrad=10 Nlong_in=20 NXF=16 NYF=16 NZF=16 /\n");
  const std::string out = run_to_end("sc");
  ASSERT_NE(out.find("automatic transition from cylindrical symmetric to 3D FFT algorithm"), std::string::npos);

  const std::vector<FileParticle> end = last_dump("sc");
  ASSERT_EQ(static_cast<int>(end.size()), n);
  const double dt = end[0].t - start[0].t;  // ns
  ASSERT_GT(dt, 0.0);
  // Slopes of the momentum changes (beta gamma per m) expected from the linear field.
  const double k5 = -c_m_per_ns / e0_electron_ev;                                 // 1/(V ns) for an electron
  const double kk = k_coulomb * q_total * 1e-9 / (radius * radius * radius);      // V/m^2
  const double expected_z = k5 * kk * gamma * dt, expected_x = k5 * kk / gamma * dt;

  // Particles that stayed on one side of the plane all the time, inside 0.8 R (rest frame).
  struct Side {
    std::vector<double> z, dpz, x, dpx;
  } ahead, behind;
  const double travel = beta * c_m_per_ns * dt;
  for (int i = 0; i < n; ++i) {
    const FileParticle& s = start[i];
    const double zr = (s.z - zc) * gamma;
    if (s.x * s.x + s.y * s.y + zr * zr > 0.64 * radius * radius) continue;
    Side* side = s.z > z_trans + 0.05e-3 ? &ahead : s.z + travel < z_trans - 0.05e-3 ? &behind : nullptr;
    if (side == nullptr) continue;
    side->z.push_back(s.z);
    side->dpz.push_back((end[i].pz - s.pz) / e0_electron_ev);
    side->x.push_back(s.x);
    side->dpx.push_back((end[i].px - s.px) / e0_electron_ev);
  }
  ASSERT_GT(ahead.z.size(), 500u);
  ASSERT_GT(behind.z.size(), 100u);
  EXPECT_NEAR(slope(ahead.z, ahead.dpz), expected_z, 0.1 * expected_z);
  EXPECT_NEAR(slope(ahead.x, ahead.dpx), expected_x, 0.1 * expected_x);
  EXPECT_NEAR(slope(behind.z, behind.dpz), expected_z, 0.1 * expected_z);
  EXPECT_NEAR(slope(behind.x, behind.dpx), expected_x, 0.1 * expected_x);
}

}  // namespace
}  // namespace kvora::test
