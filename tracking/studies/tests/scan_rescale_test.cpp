// Elements set up again after a scan step, end to end through the deck reader and the
// set-ups of the families: a scanned value that comes back to its deck value gives the
// very fields of the deck, and no element's working values drift from one scan point to
// the next (no conversion compounds).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "studies_test_support.hpp"
#include "tracking/cavities/cavity.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/units.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/dipole.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/deck_reader.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/studies/scanning.hpp"

namespace kvora::studies {
namespace {

using deck::contrl;
namespace cav = ::kvora::cavities;
namespace el = ::kvora::elements;

// A field table of n points from z0 to z1: a smooth bump.
std::string bump_table(double z0, double z1, int n) {
  std::ostringstream os;
  os.precision(17);
  for (int i = 0; i < n; ++i) {
    const double z = z0 + (z1 - z0) * i / (n - 1);
    os << z << ' ' << std::sin(M_PI * (z - z0) / (z1 - z0)) << '\n';
  }
  return os.str();
}

// One element of each family, all members of element group 1.
const char* const line_deck = R"(
&NEWRUN ZSTART=0.0 ZSTOP=2.0 /
&MODULES LMODULE=T MODULE(1,1)='cavity(1)' MODULE(1,2)='solenoid(1)' MODULE(1,3)='quadrupole(1)'
  MODULE(1,4)='dipole(1)' MODULE(1,5)='aperture(1)' MOD_ZPOS(1)=0.9 /
&APERTURE LApert=T FILE_APERTURE(1)='RAD' AP_Z1(1)=0.0 AP_Z2(1)=0.1 AP_R(1)=5.0 A_POS(1)=1.5 /
&CAVITY LEfield=T FILE_EFIELD(1)='cavity.dat' C_POS(1)=0.1 NUE(1)=1.3 MAXE(1)=20.0 PHI(1)=10.0 /
&SOLENOID LBfield=T FILE_BFIELD(1)='solenoid.dat' MAXB(1)=0.2 S_POS(1)=0.5 /
&QUADRUPOLE LQuad=T Q_LENGTH(1)=0.1 Q_GRAD(1)=2.0 Q_POS(1)=0.8 Q_BORE(1)=0.01 /
&DIPOLE LDipole=T D_TYPE(1)='hor' D1(1)=(-0.5,1.0) D2(1)=(0.5,1.0) D3(1)=(-0.5,1.2) D4(1)=(0.5,1.2)
  D_STRENGTH(1)=0.05 /
)";

class ScanRescale : public testing::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    testing::write_file("cavity.dat", bump_table(0.0, 0.2, 41));
    testing::write_file("solenoid.dat", bump_table(-0.1, 0.1, 41));
    testing::write_file("vuzer.in", line_deck);
    contrl.l_log = false;
    deck::input.loop_pass = 1;
    const auto o = testing::run([] { deck::read_parameters(); });
    ASSERT_FALSE(o.stopped) << o.text;
    // The particle the quadrupole's first field call takes its momentum from.
    core::vector.iact_part(core::kSpecies) = core::kElectron;
    core::vector.act_part(core::kPz) = 10.0;
    ASSERT_TRUE(core::open_unit(scan_table_unit, "vuzer.Scan.001", core::OpenMode::replace));
  }

  // Fields of every family at points in and around its element, and the aperture's
  // working geometry with its verdict on two points.
  static std::vector<double> fields() {
    std::vector<double> f;
    auto add3 = [&](double a, double b, double c, int j) { f.insert(f.end(), {a, b, c, double(j)}); };
    const auto o = testing::run([&] {
      for (double z : {0.15, 0.2, 0.25}) {
        double ex = 0, ey = 0, ez = 0, bx = 0, by = 0, bz = 0;
        int j = 0;
        cav::getem(1e-3, 2e-3, z, ex, ey, ez, bx, by, bz, 0.123, j, 0);
        add3(ex, ey, ez, j);
        add3(bx, by, bz, j);
      }
      for (double z : {0.45, 0.5, 0.55}) {
        double bx = 0, by = 0, bz = 0;
        int j = 0;
        el::getb(1e-3, 2e-3, z, bx, by, bz, j);
        add3(bx, by, bz, j);
      }
      for (double z : {0.76, 0.8, 0.84}) {
        double bx = 0, by = 0, bz = 0;
        int j = 0;
        el::getq(1e-3, 2e-3, z, bx, by, bz, j);
        add3(bx, by, bz, j);
      }
      for (double z : {1.05, 1.1, 1.19}) {
        double bx = 0, by = 0, bz = 0;
        int j = 0;
        el::getd(1e-3, 2e-3, z, bx, by, bz, j);
        add3(bx, by, bz, j);
      }
      const el::CAperture& a = el::c_aperture;
      f.insert(f.end(), {a.ap_z1(1), a.ap_z2(1), a.ap_r(1), a.A_XOFF(1)});
      for (double r : {4.9e-3, 5.1e-3}) {
        double x = r, y = 0.0, z = 1.55;
        int code = 0;
        el::aperture(x, y, z, code);
        f.push_back(code);
      }
    });
    EXPECT_FALSE(o.stopped) << o.text;
    return f;
  }

  // ini_scan from the deck value v0 to v0 + 2 dv in three values, then the two steps.
  static std::vector<std::vector<double>> scan(const std::string& para, double v0, double dv) {
    scanning.SCAN_PARA = para;
    scanning.S_MIN = v0;
    scanning.S_MAX = v0 + 2.0 * dv;
    scanning.S_NUMB = 3;
    contrl.LSCAN = true;
    std::vector<std::vector<double>> per_value;
    auto o = testing::run([] { ini_scan(); });
    EXPECT_FALSE(o.stopped) << o.text;
    per_value.push_back(fields());
    for (int k = 0; k < 2; ++k) {
      o = testing::run([] { set_scan(); });
      EXPECT_FALSE(o.stopped) << o.text;
      per_value.push_back(fields());
    }
    return per_value;
  }
};

TEST_F(ScanRescale, ScannedValuesBackAtTheirDeckValueGiveTheFieldsOfTheDeck) {
  const std::vector<double> deck_fields = fields();
  ASSERT_EQ(deck_fields.size(), 6u * 4 + 3u * 4 * 3 + 6u);
  const struct {
    const char* para;
    double v0, dv;
  } scans[] = {
      {"MAXE(1)", 20.0, 5.0},    {"PHI(1)", 10.0, 30.0},   {"C_POS(1)", 0.1, 0.01},  {"NUE(1)", 1.3, 0.1},
      {"MAXB(1)", 0.2, 0.05},    {"S_POS(1)", 0.5, 0.01},  {"Q_GRAD(1)", 2.0, 1.0},  {"Q_POS(1)", 0.8, 0.01},
      {"D_STRENGTH(1)", 0.05, 0.01}, {"D_ZROT(1)", 0.0, 0.1}, {"AP_R(1)", 5.0, 1.0}, {"A_POS(1)", 1.5, 0.01},
      {"MOD_XOFF(1)", 0.0, 1e-3}, {"MOD_BFIELD(1)", 1.0, 0.1}, {"MOD_XROT(1)", 0.0, 1e-3},
  };
  for (const auto& s : scans) {
    SCOPED_TRACE(s.para);
    const auto per_value = scan(s.para, s.v0, s.dv);
    // The first value is the deck value: the fields of the deck.
    EXPECT_EQ(per_value[0], deck_fields);
    EXPECT_NE(per_value[1], deck_fields);
    EXPECT_NE(per_value[2], per_value[1]);
    // Back at the deck value (and set up twice there): the fields of the deck again.
    *scan_mod.set_point = scan_mod.norm * s.v0;
    const auto o = testing::run([] {
      scan_rescale();
      scan_rescale();
    });
    ASSERT_FALSE(o.stopped) << o.text;
    EXPECT_EQ(fields(), deck_fields);
  }
}

TEST_F(ScanRescale, WorkingValuesOfTheOtherElementsStayAsTheDeckMadeThem) {
  // Five scan points of the element groups set every family up five times.
  const el::Quad& q = el::quad;
  const el::Dipole& d = el::dipole;
  const double rad2 = q.q_rad2(1), b0 = d.d_b0(1), z1 = el::c_aperture.ap_z1(1), phi = cav::cavity.PHI(1);
  scanning.SCAN_PARA = "MOD_PHASE(1)";
  scanning.S_MIN = 0.0;
  scanning.S_MAX = 0.0;
  scanning.S_NUMB = 5;
  contrl.LSCAN = true;
  auto o = testing::run([] {
    ini_scan();
    while (contrl.LSCAN) set_scan();
  });
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(q.q_rad2(1), rad2);
  EXPECT_EQ(q.Q_RAD(1), 1.0);
  EXPECT_EQ(d.d_b0(1), b0);
  EXPECT_EQ(d.D_STRENGTH(1), 0.05);
  EXPECT_EQ(el::c_aperture.ap_z1(1), z1);
  EXPECT_EQ(el::c_aperture.AP_Z1(1), 0.0);
  EXPECT_EQ(cav::cavity.PHI(1), phi);
  EXPECT_EQ(testing::read_lines("vuzer.Scan.001").size(), 5u);
}

TEST_F(ScanRescale, AScannedGradientOrStrengthDecidesItsElement) {
  el::quad.Q_K(1) = 3.0;
  el::dipole.D_RADIUS(1) = 2.0;
  scan("Q_GRAD(1)", 2.0, 1.0);
  EXPECT_EQ(el::quad.Q_K(1), 0.0);
  EXPECT_EQ(el::dipole.D_RADIUS(1), 2.0);  // not the scanned family
  scan("D_STRENGTH(1)", 0.05, 0.01);
  EXPECT_EQ(el::dipole.D_RADIUS(1), 0.0);
}

TEST_F(ScanRescale, TheNextRunStartsOnTheRingGridAndFromZstop) {
  contrl.l_trans_done = true;
  contrl.LSPCH3D = true;
  contrl.L2D_3D = false;
  contrl.l_mixing = true;
  contrl.l_trans_done_mg = true;
  contrl.LSPCH3DMG = true;
  contrl.l_zmin_default = true;
  deck::input.Z_MIN = -5.0;
  scan_mod.elem = fam_run;
  ASSERT_FALSE(testing::run([] { scan_rescale(); }).stopped);
  EXPECT_FALSE(contrl.LSPCH3D);
  EXPECT_TRUE(contrl.L2D_3D);
  EXPECT_FALSE(contrl.LSPCH3DMG);
  EXPECT_TRUE(contrl.L2D_3DMG);
  EXPECT_TRUE(contrl.l_transition);
  EXPECT_FALSE(contrl.l_mixing);
  EXPECT_FALSE(contrl.l_trans_done);
  EXPECT_FALSE(contrl.l_trans_done_mg);
  EXPECT_EQ(deck::input.Z_MIN, deck::zdump.ZSTOP);
}

}  // namespace
}  // namespace kvora::studies
