// Auto-phasing and phase scans on a pi-mode standing-wave cavity of three cells, whose
// on-axis field E0 sin(pi z / d) (d = lambda / 2) gives a relativistic electron the
// energy gain e E0 (3 d / 2) cos(phase - crest).  The crest is checked against a
// brute-force scan with an integration of its own, the phase-scan table against the
// cosine.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "studies_test_support.hpp"
#include "tracking/cavities/cavity.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/input/deck_reader.hpp"
#include "tracking/input/distribution.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/studies/scanning.hpp"

namespace kvora::studies {
namespace {

using deck::contrl;
namespace cav = ::kvora::cavities;

constexpr double c_m_per_ns = 0.299792458;
constexpr double nue = 1.3;                          // GHz
constexpr double cell = c_m_per_ns / (2.0 * nue);    // m, half a wavelength
constexpr double maxe = 10.0;                        // MV/m
constexpr double mc2_mev = 0.51099895;               // MeV
constexpr double deg = 0.017453292519943295;         // rad per degree
constexpr double two_pi = 6.28318530718;

std::string pi_mode_table() {
  std::ostringstream os;
  os.precision(17);
  constexpr int n = 301;
  for (int i = 0; i < n; ++i) {
    const double z = 3.0 * cell * i / (n - 1);
    os << z << ' ' << std::sin(M_PI * z / cell) << '\n';
  }
  return os.str();
}

// The deck: the cavity from z = 0, the reference particle at its field start with
// momentum pz (beta*gamma).
void read_line(double pz, double nue_deck = nue, double phi_deg = 0.0, double maxe_deck = maxe) {
  testing::write_file("pi_mode.dat", pi_mode_table());
  std::ostringstream deck;
  deck << "&NEWRUN RUN=1 Distribution='ref.ini' Auto_Phase=T H_max=0.004 ZSTART=0.0 ZSTOP=0.5 Track_All=F /\n"
       << "&CAVITY LEfield=T File_Efield(1)='pi_mode.dat' C_pos(1)=0.0 Nue(1)=" << nue_deck << " MaxE(1)=" << maxe_deck
       << " Phi(1)=" << phi_deg << " /\n";
  testing::write_file("vuzer.in", deck.str());
  std::ostringstream ref;
  ref.precision(17);
  ref << "0 0 0 0 0 " << pz * mc2_mev * 1e6 << " 0 -1e-3 1 5\n";
  testing::write_file("ref.ini", ref.str());
  contrl.l_log = false;
  deck::input.loop_pass = 1;
  const auto o = testing::run([] {
    deck::read_parameters();
    deck::read_phase_space(deck::fnames.DISTRIBUTION);
  });
  ASSERT_FALSE(o.stopped) << o.text;
}

// Momentum (beta*gamma) at the end of the cavity of an electron starting on the axis at
// z = 0, t = 0 with pz0, the cavity at working phase phi: fourth-order Runge-Kutta in
// time with the cavity field alone.
double pz_at_end(double pz0, double phi) {
  cav::cavity.PHI(1) = phi;
  auto ez = [](double z, double t) {
    double ex = 0, ey = 0, e = 0, bx = 0, by = 0, bz = 0;
    int j = 0;
    cav::getem(0.0, 0.0, z, ex, ey, e, bx, by, bz, t, j, 0);
    return j > 0 ? e : 0.0;
  };
  auto deriv = [&](double z, double p, double t, double& dz, double& dp) {
    dz = c_m_per_ns * p / std::sqrt(1.0 + p * p);
    dp = -ez(z, t) * c_m_per_ns / (mc2_mev * 1e6);
  };
  const double dt = 0.002, z_end = 3.0 * cell;
  double z = 0.0, p = pz0, t = 0.0;
  while (z < z_end) {
    double k1z, k1p, k2z, k2p, k3z, k3p, k4z, k4p;
    deriv(z, p, t, k1z, k1p);
    deriv(z + 0.5 * dt * k1z, p + 0.5 * dt * k1p, t + 0.5 * dt, k2z, k2p);
    deriv(z + 0.5 * dt * k2z, p + 0.5 * dt * k2p, t + 0.5 * dt, k3z, k3p);
    deriv(z + dt * k3z, p + dt * k3p, t + dt, k4z, k4p);
    const double z_new = z + dt / 6.0 * (k1z + 2 * k2z + 2 * k3z + k4z);
    const double p_new = p + dt / 6.0 * (k1p + 2 * k2p + 2 * k3p + k4p);
    if (z_new >= z_end) return p + (p_new - p) * (z_end - z) / (z_new - z);
    z = z_new;
    p = p_new;
    t += dt;
  }
  return p;
}

// Phase of the largest momentum at the cavity end, by a brute-force scan refined twice.
double brute_force_crest(double pz0) {
  double best = 0.0, best_p = -1.0;
  auto scan = [&](double from, double to, double step) {
    for (double phi = from; phi <= to + 1e-12; phi += step) {
      const double p = pz_at_end(pz0, phi);
      if (p > best_p) {
        best_p = p;
        best = phi;
      }
    }
  };
  scan(0.0, two_pi, 10.0 * deg);
  const double coarse = best;
  scan(coarse - 10.0 * deg, coarse + 10.0 * deg, 1.0 * deg);
  const double fine = best;
  scan(fine - 1.0 * deg, fine + 1.0 * deg, 0.02 * deg);
  return best;
}

double wrapped(double a) { return std::remainder(a, two_pi); }

class PhaseScan : public testing::InTempDir {};

TEST_F(PhaseScan, AutoPhasingFindsTheCrestOfAPiModeCavity) {
  constexpr double pz0 = 20.0;
  read_line(pz0, nue, -20.0);
  const auto o = testing::run([] { phas_scan(0.0, two_pi, 10, 1); });
  ASSERT_FALSE(o.stopped) << o.text;
  // The deck phase counts from the crest.
  const double crest = cav::cavity.PHI(1) + 20.0 * 0.017453292519944444;
  EXPECT_NEAR(wrapped(crest - brute_force_crest(pz0)), 0.0, 0.1 * deg);

  // Five passes of ten trials, all through; the report gives the crest's energy gain,
  // e E0 (3 d / 2) for a relativistic particle, and the crest phase.
  EXPECT_TRUE(o.prints("\n        0 unstable trajectories out of   50\n")) << o.text;
  const std::string heading = "Cavity number   Energy gain [MeV]  at  Phase [deg]\n";
  const auto at = o.text.find(heading);
  ASSERT_NE(at, std::string::npos) << o.text;
  std::istringstream report(o.text.substr(at + heading.size()));
  int j = 0;
  double gain = 0, phase_deg = 0;
  report >> j >> gain >> phase_deg;
  EXPECT_EQ(j, 1);
  EXPECT_NEAR(gain, maxe * 1.5 * cell, 0.005 * maxe * 1.5 * cell);
  EXPECT_NEAR(phase_deg * deg, crest, 1e-4);
  EXPECT_TRUE(o.prints(" " + std::string(74, '-') + "\n     Start auto phasing: \n     Scan cavity number  :   1\n"))
      << o.text;
}

TEST_F(PhaseScan, PhaseScanTableFollowsTheCosineOfThePhase) {
  constexpr double pz0 = 20.0;
  read_line(pz0);
  ASSERT_TRUE(core::open_unit(phase_scan_unit, "vuzer.PScan.001", core::OpenMode::replace));
  contrl.phase_mode = 3;
  auto o = testing::run([] { phas_scan(0.0, two_pi, 10, 1); });
  ASSERT_FALSE(o.stopped) << o.text;
  const double crest = cav::cavity.PHI(1);
  EXPECT_FALSE(o.prints("Cavity phasing completed")) << "the report follows the phase scan";

  constexpr int npts = 73;  // 5 degree steps
  contrl.phase_mode = 2;
  o = testing::run([] { phas_scan(0.0, two_pi, npts, 2); });
  ASSERT_FALSE(o.stopped) << o.text;
  core::close_unit(phase_scan_unit);
  EXPECT_EQ(cav::cavity.PHI(1), 0.0) << "a phase scan leaves the deck phase";
  EXPECT_TRUE(o.prints("     Start phase scan: \n     Cavity number  :   1 from :   0.000     m  to:  0.3459     m\n"))
      << o.text;
  EXPECT_FALSE(o.prints("Scan cavity number")) << o.text;

  const auto rows = testing::read_lines("vuzer.PScan.001");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(npts));
  const double e_in = (std::sqrt(1.0 + pz0 * pz0) - 1.0) * mc2_mev;
  const double gain = maxe * 1.5 * cell;
  for (int l = 1; l <= npts; ++l) {
    SCOPED_TRACE(rows[l - 1]);
    ASSERT_EQ(rows[l - 1].size(), 48u);
    double phase = 0, energy = 0, compression = 0, velocity = 0;
    std::istringstream(rows[l - 1]) >> phase >> energy >> compression >> velocity;
    EXPECT_NEAR(phase, (l - 1) * 5.0, 1e-3);
    EXPECT_NEAR(energy, e_in + gain * std::cos(phase * deg - crest), 0.003);
    // Relativistic: arrival times and velocities hardly depend on the phase.
    EXPECT_NEAR(compression, 1.0, 0.02);
    EXPECT_NEAR(velocity, 1.0, 1e-3);
  }

  // Auto-phasing and then a scan relative to its crest: the energy is largest at 0 degrees.
  ASSERT_TRUE(core::open_unit(phase_scan_unit, "vuzer.PScan.001", core::OpenMode::replace));
  contrl.phase_mode = 3;
  o = testing::run([] {
    phas_scan(0.0, two_pi, 10, 1);
    phas_scan(0.0, two_pi, npts, 3);
  });
  ASSERT_FALSE(o.stopped) << o.text;
  core::close_unit(phase_scan_unit);
  EXPECT_TRUE(o.prints("Cavity phasing completed:")) << o.text;
  EXPECT_EQ(cav::cavity.PHI(1), crest) << "after the scan relative to the crest the cavity is on crest";
  double best_phase = 0, best_energy = -1;
  for (const auto& row : testing::read_lines("vuzer.PScan.001")) {
    double phase = 0, energy = 0;
    std::istringstream(row) >> phase >> energy;
    if (energy > best_energy) {
      best_energy = energy;
      best_phase = phase;
    }
  }
  EXPECT_NEAR(std::remainder(best_phase, 360.0), 0.0, 2.5);
}

TEST_F(PhaseScan, FailedTrialsShowNothingOfOtherTrials) {
  // A slow electron (beta 0.45) in a strong field: on decelerating phases it turns back
  // inside the cavity, and those trials end without reaching the field end.
  read_line(0.5, nue, 0.0, 30.0);
  ASSERT_TRUE(core::open_unit(phase_scan_unit, "vuzer.PScan.001", core::OpenMode::replace));
  contrl.phase_mode = 2;
  const auto o = testing::run([] { phas_scan(0.0, two_pi, 37, 2); });
  ASSERT_FALSE(o.stopped) << o.text;
  core::close_unit(phase_scan_unit);
  int failed = 0, through = 0;
  for (const auto& row : testing::read_lines("vuzer.PScan.001")) {
    double phase = 0, energy = 0, compression = 0, velocity = 0;
    std::istringstream(row) >> phase >> energy >> compression >> velocity;
    if (energy == 0.0) {
      ++failed;
      EXPECT_EQ(compression, 0.0) << row;
      EXPECT_EQ(velocity, 0.0) << row;
    } else {
      ++through;
      EXPECT_GT(velocity, 0.0) << row;
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(through, 0);
  EXPECT_TRUE(o.prints(core::fline("(5x,I4,' unstable trajectories out of ',I4)", failed, 37))) << o.text;
}

TEST_F(PhaseScan, CavitiesThatCannotBePhasedAreRejected) {
  read_line(20.0, 0.0);  // NUE 0: a static field
  contrl.phase_mode = 1;
  const auto o = testing::run([] { phas_scan(0.0, two_pi, 10, 1); });
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(o.text, " " + std::string(74, '-') +
                        "\n     Start auto phasing: \n"
                        "     Reject phase scan of cavity number  :   1:   DC field\n"
                        "\n     Cavity phasing completed:\n"
                        "     Cavity number   Energy gain [MeV]  at  Phase [deg]\n");
  EXPECT_FALSE(contrl.l_phasing);
}

TEST_F(PhaseScan, SwitchesChangedForThePhasingAreGivenBack) {
  read_line(20.0);
  contrl.LQUAD = true;
  contrl.L_RM_BACK = false;
  elements::c_aperture.ap_secondary(3) = true;
  contrl.phase_mode = 1;
  ASSERT_FALSE(testing::run([] { phas_scan(0.0, two_pi, 10, 1); }).stopped);
  EXPECT_TRUE(contrl.LQUAD);
  EXPECT_FALSE(contrl.L_RM_BACK);
  EXPECT_TRUE(elements::c_aperture.ap_secondary(3));
  EXPECT_FALSE(contrl.l_phasing);
}

}  // namespace
}  // namespace kvora::studies
