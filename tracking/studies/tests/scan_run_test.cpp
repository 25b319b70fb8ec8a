// Whole runs of the tracking program with a parameter scan and with an error study.
//
// The scan: a parallel round beam of zero emittance passes a short solenoid and drifts
// to a screen at ZSTOP.  In the paraxial, thin-lens limit the solenoid focuses with
// 1/f = (1/(2 B rho))^2 * integral of Bz^2 dz, so the beam size at the screen,
// proportional to |1 - D/f|, vanishes for MAXB = 2 B rho / sqrt(I D), with D the distance
// from the solenoid to the screen and I the integral of the squared normalised profile.
// The optimum search over MAXB with FOM(1) = HOR SPOT has to find that field.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "studies_test_support.hpp"
#include "tracking/core/driver.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::studies {
namespace {

constexpr double c_light = 299792458.0;    // m/s
constexpr double p_ref = 5.0e6;            // eV/c, beam momentum
constexpr double sigma_s = 0.01;           // m, rms length of the Gaussian solenoid profile
constexpr double s_pos = 0.2;              // m, solenoid centre
constexpr double z_screen = 1.2;           // m, ZSTOP
constexpr double r_beam = 1.0e-3;          // m, radius of the ring of particles
constexpr double e0_electron = 511003.0;   // eV, the electron rest energy of the program

std::string solenoid_table() {
  std::ostringstream os;
  os.precision(17);
  constexpr int n = 161;
  for (int i = 0; i < n; ++i) {
    const double z = -8.0 * sigma_s + 16.0 * sigma_s * i / (n - 1);
    os << z << ' ' << std::exp(-0.5 * z * z / (sigma_s * sigma_s)) << '\n';
  }
  return os.str();
}

// The reference particle and a ring of eight electrons around it, all parallel to the axis.
std::string ring_beam() {
  std::ostringstream os;
  os.precision(17);
  os << "0 0 0 0 0 " << p_ref << " 0 -1e-4 1 5\n";
  for (int k = 0; k < 8; ++k) {
    const double a = k * M_PI / 4.0;
    os << r_beam * std::cos(a) << ' ' << r_beam * std::sin(a) << " 0 0 0 0 0 -1e-4 1 5\n";
  }
  return os.str();
}

int run_program() {
  const char* argv[] = {"kvora", "vuzer"};
  return core::run_kvora(2, argv);
}

class WholeRun : public testing::InTempDir {};

TEST_F(WholeRun, SolenoidScanFindsTheFieldThatFocusesOnTheScreen) {
  testing::write_file("sol.dat", solenoid_table());
  testing::write_file("beam.ini", ring_beam());
  std::ostringstream deck;
  deck << "&NEWRUN RUN=4 Distribution='beam.ini' Auto_Phase=F H_max=0.005 ZSTART=0.0 ZSTOP=" << z_screen
       << " Track_All=T /\n"
       << "&SCAN LScan=T Scan_para='MAXB(1)' S_min=0.12 S_max=0.32 S_numb=5 O_min=T O_depth=4\n"
       << "  FOM(1)='hor spot' FOM(2)='mean energy' /\n"
       << "&SOLENOID LBfield=T File_Bfield(1)='sol.dat' MaxB(1)=0.1 S_pos(1)=" << s_pos << " /\n";
  testing::write_file("vuzer.in", deck.str());
  int status = -1;
  const auto o = testing::run([&] { status = run_program(); });
  ASSERT_FALSE(o.stopped) << o.text;
  ASSERT_EQ(status, 0) << o.text;

  // Thin lens: MAXB = 2 B rho / sqrt(I D), I = sigma sqrt(pi) for a Gaussian profile.
  const double b_rho = p_ref / c_light;
  const double thin_lens = 2.0 * b_rho / std::sqrt(sigma_s * std::sqrt(M_PI) * (z_screen - s_pos));

  const auto lines = testing::read_lines("vuzer.Scan.004");
  ASSERT_GE(lines.size(), 5u + 3u * 4u);
  double best = 0.0, best_size = 1e30;
  for (const auto& l : lines) {
    ASSERT_EQ(l.size(), 12u * 17u) << l;
    double value = 0, z = 0, size = 0, energy = 0;
    std::istringstream(l) >> value >> z >> size >> energy;
    EXPECT_NEAR(z, z_screen, 1e-3) << l;
    EXPECT_NEAR(energy, (std::hypot(p_ref, e0_electron) - e0_electron) * 1e-6, 1e-6) << l;
    if (size < best_size) {
      best_size = size;
      best = value;
    }
  }
  EXPECT_NEAR(best, thin_lens, 0.01 * thin_lens);
  // At the best field the spot is a small fraction of the beam radius.
  EXPECT_LT(best_size, 0.02 * r_beam * 1e3 / std::sqrt(2.0));
  EXPECT_EQ(testing::read_lines("vuzer.lab.004").size(), 33u);
  EXPECT_TRUE(o.prints("Scan data saved to file                : vuzer.Scan.004")) << o.text;
}

TEST_F(WholeRun, ErrorStudyWritesOneLinePerPassAndRepeatsWithTheSeed) {
  testing::write_file("sol.dat", solenoid_table());
  testing::write_file("beam.ini", ring_beam());
  std::ostringstream deck;
  deck << "&NEWRUN RUN=1 NLoop=3 Distribution='beam.ini' Auto_Phase=F H_max=0.005 ZSTART=0.0 ZSTOP="
       << z_screen << " Track_All=T /\n"
       << "&ERROR LError=T Loop=T Errors=T FOM(1)='hor spot' ERR_MAXB(1)=0.02 ERR_XOFF=0.1 ERR_CUTOFF=2.0 /\n"
       << "&SOLENOID LBfield=T File_Bfield(1)='sol.dat' MaxB(1)=0.25 S_pos(1)=" << s_pos << " /\n";
  testing::write_file("vuzer.in", deck.str());
  std::vector<std::string> tables;
  for (int repeat = 0; repeat < 2; ++repeat) {
    testing::fresh_program();
    testing::write_file("NORRAN", "1234\n");
    int status = -1;
    const auto o = testing::run([&] { status = run_program(); });
    ASSERT_FALSE(o.stopped) << o.text;
    ASSERT_EQ(status, 0) << o.text;
    EXPECT_TRUE(o.prints("Error results saved to file            : vuzer.Error.001")) << o.text;
    tables.push_back(testing::read_file("vuzer.Error.001"));
  }
  EXPECT_EQ(tables[0], tables[1]);
  const auto lines = testing::read_lines("vuzer.Error.001");
  ASSERT_EQ(lines.size(), 3u);
  std::vector<double> sizes;
  for (int k = 0; k < 3; ++k) {
    double run = 0, z = 0, size = 0;
    std::istringstream(lines[k]) >> run >> z >> size;
    EXPECT_EQ(run, 1.0 + k);
    EXPECT_NEAR(z, z_screen, 1e-3);
    sizes.push_back(size);
  }
  EXPECT_NE(sizes[0], sizes[1]);  // every pass its own machine
  EXPECT_EQ(testing::read_lines("vuzer.lab-E.001").size(), 33u);
}

}  // namespace
}  // namespace kvora::studies
