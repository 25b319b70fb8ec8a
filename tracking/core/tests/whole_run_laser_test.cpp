// A laser inside a whole run of the tracking loop: electrons in a continuous wave whose
// waist is a thousand wavelengths wide, a plane wave travelling along +z near the axis.
// In a plane wave of phase phi = omega t - k z + L_PHI and field E_x = E cos(phi) two
// quantities are exact invariants of the motion (momenta in units of m c):
//   p_x + a0 sin(phi)   (the canonical momentum, a0 = e E / (m c omega) for electrons)
//   gamma - p_z         (the light-front momentum h)
// so an electron reaching the phase phi has p_x = p_x0 - a0 (sin phi - sin phi0) and the
// energy gamma = (h^2 + 1 + p_x^2 + p_y^2) / (2 h): its energy is modulated with the phase
// it has reached, whatever the path that took it there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tracking/core/tests/whole_run.hpp"

namespace kvora::test {
namespace {

TEST_F(WholeRun, LaserModulatesTheEnergyWithThePhaseTheElectronReaches) {
  const double lambda = 1e-3;  // m
  const double a0 = 0.05, phi_laser = 0.7;
  const double k = 6.28318530718 / lambda;  // 1/m, with the program's value of 2 pi
  const double omega = k * c_m_per_ns;      // rad/ns

  // Electrons at a fifth of the speed of light, spread over one wavelength, some with a
  // transverse momentum of their own.
  std::vector<FileParticle> start;
  for (int i = 0; i < 8; ++i) {
    FileParticle p;
    p.z = lambda * i / 8.0;
    p.pz = (0.2 + 0.01 * (i % 3)) * e0_electron_ev;
    p.px = (i % 2 == 0 ? 0.0 : 0.03) * e0_electron_ev;
    p.py = (i == 5 ? -0.01 : 0.0) * e0_electron_ev;
    p.q = -1e-4;
    start.push_back(p);
  }
  write_distribution("wave.ini", start);
  write_file("wave.in", "&NEWRUN Distribution='wave.ini' Auto_Phase=F H_max=2e-5 High_res=T\n"
                        "  ZSTART=0.0 ZSTOP=0.004 Zphase=1 PhaseS=T /\n"
                        "&LASER LLaser=T L_Type(1)='CW' L_Lam(1)=" + num(lambda) + " L_W0(1)=1.0\n"
                        "  L_A0(1)=" + num(a0) + " L_Phi(1)=" + num(phi_laser) +
                        " L_Z1(1)=-1.0 L_Z2(1)=1.0 L_F(1)=0.0 /\n");
  run_to_end("wave");

  const std::vector<FileParticle> end = last_dump("wave");
  ASSERT_EQ(end.size(), start.size());
  double largest_change = 0.0;
  for (std::size_t i = 0; i < end.size(); ++i) {
    SCOPED_TRACE(i);
    const FileParticle& s = start[i];
    const FileParticle& e = end[i];
    ASSERT_EQ(e.status, 5);
    const double phi0 = -k * s.z + phi_laser;
    const double phi = omega * e.t - k * e.z + phi_laser;
    ASSERT_GT(phi - phi0, 20.0);  // the wave overtook the electron by a few periods
    const double px = s.px / e0_electron_ev - a0 * (std::sin(phi) - std::sin(phi0));
    const double py = s.py / e0_electron_ev;
    const double h = gamma_of(s) - s.pz / e0_electron_ev;
    const double gamma = (h * h + 1.0 + px * px + py * py) / (2.0 * h);
    EXPECT_NEAR(e.px / e0_electron_ev, px, 1e-5 * a0);
    EXPECT_NEAR(e.py / e0_electron_ev, py, 1e-9);
    EXPECT_NEAR(gamma_of(e), gamma, 1e-5 * a0 * a0);
    largest_change = std::max(largest_change, std::abs(kinetic_energy(e) - kinetic_energy(s)));
  }
  // The modulation is of the order of a0^2 m c^2 / h: hundreds of eV, far above the checks.
  EXPECT_GT(largest_change, 100.0);
}

}  // namespace
}  // namespace kvora::test
