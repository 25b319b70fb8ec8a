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
#include <fstream>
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

// Runs the program on the deck vuzer.in; it has to end normally.
testing::Outcome run_to_end() {
  int status = -1;
  const auto o = testing::run([&] { status = run_program(); });
  EXPECT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(status, 0) << o.text;
  return o;
}

// The solenoid line with the ring beam: NEWRUN with the values given, the study group
// given (SCAN or ERROR), and the solenoid at MAXB(1) = maxb.
void write_solenoid_line(const std::string& newrun, const std::string& study, double maxb) {
  testing::write_file("sol.dat", solenoid_table());
  testing::write_file("beam.ini", ring_beam());
  std::ostringstream deck;
  deck << "&NEWRUN " << newrun << " Distribution='beam.ini' Auto_Phase=F H_max=0.005 ZSTART=0.0 Track_All=T /\n"
       << study << "&SOLENOID LBfield=T File_Bfield(1)='sol.dat' MaxB(1)=" << maxb << " S_pos(1)=" << s_pos
       << " /\n";
  testing::write_file("vuzer.in", deck.str());
}

class WholeRun : public testing::InTempDir {};

TEST_F(WholeRun, SolenoidScanFindsTheFieldThatFocusesOnTheScreen) {
  write_solenoid_line("RUN=4 ZSTOP=" + std::to_string(z_screen),
                      "&SCAN LScan=T Scan_para='MAXB(1)' S_min=0.12 S_max=0.32 S_numb=5 O_min=T O_depth=4\n"
                      "  FOM(1)='hor spot' FOM(2)='mean energy' /\n",
                      0.1);
  const auto o = run_to_end();
  ASSERT_FALSE(HasFailure());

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

TEST_F(WholeRun, ADensityFigureOfMeritIsComputedWhileTheDensityTableIsOff) {
  // The scan switches the .Density table off; the figure of merit still needs the
  // densities.  All nine particles (1e-4 nC each) stay within S_RAD = 1 cm of the axis, so
  // the first density is their charge over the volume of a 1 cm sphere, at every point.
  write_solenoid_line("RUN=5 S_RAD=0.01 DensityS=T ZSTOP=" + std::to_string(z_screen),
                      "&SCAN LScan=T Scan_para='MAXB(1)' S_min=0.1 S_max=0.2 S_numb=3\n"
                      "  FOM(1)='P_Dens1' /\n",
                      0.1);
  run_to_end();
  ASSERT_FALSE(HasFailure());
  const double density = 9 * 1e-4 * 1e-9 / (4.0 / 3.0 * M_PI * 1e-6);  // C/m^3
  const auto lines = testing::read_lines("vuzer.Scan.005");
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& l : lines) {
    double value = 0, z = 0, fom = 0;
    std::istringstream(l) >> value >> z >> fom;
    EXPECT_NEAR(fom, density, 1e-6 * density) << l;
  }
  EXPECT_FALSE(std::ifstream("vuzer.Density.005").good());  // the table itself stays off
}

TEST_F(WholeRun, ErrorStudyWritesOneLinePerPassAndRepeatsWithTheSeed) {
  write_solenoid_line("RUN=1 NLoop=3 ZSTOP=" + std::to_string(z_screen),
                      "&ERROR LError=T Loop=T Errors=T FOM(1)='hor spot' ERR_MAXB(1)=0.02 ERR_XOFF=0.1 "
                      "ERR_CUTOFF=2.0 /\n",
                      0.25);
  std::vector<std::string> tables;
  for (int repeat = 0; repeat < 2; ++repeat) {
    testing::fresh_program();
    testing::write_file("NORRAN", "1234\n");
    const auto o = run_to_end();
    ASSERT_FALSE(HasFailure());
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

TEST_F(WholeRun, WindowScanFindsTheFocusOfEachSolenoidField) {
  // With L_MIN the scan keeps, per field, the output point of the smallest spot inside the
  // window: the thin-lens focus at z = S_POS + f, 1/f = I MAXB^2 / (2 B rho)^2.
  write_solenoid_line("RUN=2 ZSTOP=3.0",
                      "&SCAN LScan=T Scan_para='MAXB(1)' S_min=0.23 S_max=0.27 S_numb=3 L_min=T\n"
                      "  S_zmin=0.7 S_zmax=1.7 S_dz=101 FOM(1)='hor spot' FOM(2)='mean energy' /\n",
                      0.1);
  run_to_end();
  ASSERT_FALSE(HasFailure());

  const double b_rho = p_ref / c_light;
  const double integral = sigma_s * std::sqrt(M_PI);
  const auto lines = testing::read_lines("vuzer.Scan.002");
  ASSERT_EQ(lines.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(lines[k]);
    ASSERT_EQ(lines[k].size(), 12u * 17u);
    double value = 0, z = 0, size = 0, energy = 0;
    std::istringstream(lines[k]) >> value >> z >> size >> energy;
    EXPECT_NEAR(value, 0.23 + 0.02 * k, 1e-12);
    const double focus = s_pos + 4.0 * b_rho * b_rho / (integral * value * value);
    EXPECT_NEAR(z, focus, 0.01);  // output points 1 cm apart
    EXPECT_LT(size, 0.05 * r_beam * 1e3 / std::sqrt(2.0));
    EXPECT_NEAR(energy, (std::hypot(p_ref, e0_electron) - e0_electron) * 1e-6, 1e-6);
  }
  EXPECT_EQ(core::trim_right(testing::read_lines("vuzer.lab.002").at(31)), "\\fiposition of optimum m");
}

TEST_F(WholeRun, PhaseScanAfterAutoPhasingWritesItsTableOnce) {
  // A pi-mode cavity of three cells; with AUTO_PHASE and PHASE_SCAN the cavity is phased,
  // then scanned over a period relative to its crest: 360 rows whose energy follows
  // E_in + gain cos(phase), the report printed once, after the scan.
  constexpr double nue = 1.3, cell = 0.299792458 / (2.0 * nue), maxe = 10.0, pz0 = 20.0;
  std::ostringstream table;
  table.precision(17);
  for (int i = 0; i < 301; ++i) {
    const double z = 3.0 * cell * i / 300.0;
    table << z << ' ' << std::sin(M_PI * z / cell) << '\n';
  }
  testing::write_file("pi_mode.dat", table.str());
  std::ostringstream ref;
  ref.precision(17);
  ref << "0 0 0 0 0 " << pz0 * e0_electron << " 0 -1e-3 1 5\n";
  testing::write_file("ref.ini", ref.str());
  testing::write_file("vuzer.in",
                      "&NEWRUN RUN=1 Distribution='ref.ini' Auto_Phase=T Phase_Scan=T H_max=0.004 ZSTART=0.0 "
                      "ZSTOP=0.5 Track_All=F /\n"
                      "&CAVITY LEfield=T File_Efield(1)='pi_mode.dat' C_pos(1)=0.0 Nue(1)=1.3 MaxE(1)=10.0 /\n");
  const auto o = run_to_end();
  ASSERT_FALSE(HasFailure());
  const auto report = o.text.find("Cavity phasing completed:");
  ASSERT_NE(report, std::string::npos) << o.text;
  EXPECT_EQ(o.text.find("Cavity phasing completed:", report + 1), std::string::npos) << o.text;
  EXPECT_LT(o.text.find("Start phase scan:"), report) << o.text;
  EXPECT_TRUE(o.prints("Phase scan saved to file               : vuzer.PScan.001")) << o.text;

  const auto rows = testing::read_lines("vuzer.PScan.001");
  ASSERT_EQ(rows.size(), 360u);
  const double e_in = (std::sqrt(1.0 + pz0 * pz0) - 1.0) * e0_electron * 1e-6;
  const double gain = maxe * 1.5 * cell;
  for (int l = 0; l < 360; ++l) {
    SCOPED_TRACE(rows[l]);
    ASSERT_EQ(rows[l].size(), 48u);
    double phase = 0, energy = 0;
    std::istringstream(rows[l]) >> phase >> energy;
    EXPECT_NEAR(energy, e_in + gain * std::cos(phase * M_PI / 180.0), 0.003);
  }
}

}  // namespace
}  // namespace kvora::studies
