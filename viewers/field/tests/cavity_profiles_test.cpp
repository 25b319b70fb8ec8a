// Profiles of the TM and TE cavities: every plotted ordinate is the cavity field routine's
// value at the sample in plot units, the standing-wave fields follow the paraxial
// relations, the other family stays silent, and the third-order radius reports once.
#include <cmath>
#include <sstream>
#include <string>

#include "tracking/cavities/cavity.hpp"
#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/cavities/field_table.hpp"
#include "viewers/field/cavity_profiles.hpp"
#include "viewers/field/tests/field_test_support.hpp"

namespace kvora::fieldview {
namespace {

using kvora::test::Outcome;
using kvora::test::write_file;

constexpr double c_ns = 0.299792458;  // m/ns
constexpr double omega_tm = 6.28318530718 * 1.3;

// A TM cell 0..0.1 m of 20 MV/m with third-order terms, a 3 GHz travelling-wave structure
// of three cells at 0.2 m and a TE cavity at 0.4 m.
class CavityProfiles : public kvora::test::InWorkDir {
 protected:
  void SetUp() override {
    InWorkDir::SetUp();
    write_file("tm.dat", test::half_wave_table(0.1, 201));
    write_file("TE_a.dat", test::half_wave_table(0.1, 201));
    const double k = 6.28318530718 * 3.0 / c_ns, period = 6.28318530718 / k;
    std::ostringstream tws;
    tws.precision(17);
    tws << 0.0 << ' ' << period << " 1 3\n";
    write_file("TWS_a.dat", tws.str() + kvora::test::table_text([k](double z) { return std::cos(k * z); },
                                                                  -0.01, period + 0.01, 301));
    KVORA_READ_DECK(
        "&NEWRUN ZSTART=0.0 ZSTOP=0.5 /\n"
        "&CAVITY LEFIELD=T\n"
        " FILE_EFIELD(1)='tm.dat' NUE(1)=1.3 MAXE(1)=20 C_POS(1)=0.0 C_HIGHER_ORDER(1)=T PHI(1)=30\n"
        " FILE_EFIELD(2)='TWS_a.dat' NUE(2)=3.0 MAXE(2)=15 C_POS(2)=0.2 C_NUMB(2)=3\n"
        " FILE_EFIELD(3)='TE_a.dat' NUE(3)=1.3 MAXE(3)=0.1 C_POS(3)=0.4 /\n");
  }
};

// Entry time (ns) of the largest energy gain of a particle at the speed of light through
// cavity j, by a scan of entry phases in steps of a quarter degree.
double best_entry_time(int j) {
  const double w = cavities::cavity.c_omega(j);
  const double z0 = cavities::cavity_zfirst(j), z1 = cavities::cavity_zlast(j);
  double best = -1e300, t_best = 0.0;
  for (int k = 0; k < 1440; ++k) {
    const double t0 = 2.0 * M_PI * k / 1440.0 / w;
    double gain = 0.0;
    for (int m = 0; m <= 300; ++m) {
      const double zz = z0 + (z1 - z0) * m / 300.0;
      double f[6] = {0, 0, 0, 0, 0, 0};
      int idx = 0;
      cavities::getem(0.0, 0.0, zz, f[0], f[1], f[2], f[3], f[4], f[5], t0 + (zz - z0) / c_ns, idx, 0);
      gain += f[2];
    }
    if (gain > best) best = gain, t_best = t0;
  }
  return t_best;
}

TEST_F(CavityProfiles, EveryOrdinateIsTheFieldOfTheHoldingCavityInPlotUnits) {
  ZRange z{0.0f, 0.5f};
  const int n = 500;
  const double r0 = off_axis_point(1.3);
  const double tw_entry = best_entry_time(2);
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    int sub = page;
    const ProfilePage p = cavity_mode_profile(ModeFamily::tm, n, sub, z);
    ASSERT_EQ(p.x.size(), std::size_t(n));
    ASSERT_EQ(p.y.size(), page == 1 ? 1u : 2u);
    int held = 0;
    for (int i = 0; i < n; ++i) {
      const double zs = p.x[i];
      EXPECT_EQ(p.x[i], static_cast<float>(i) * 0.001f);
      // The TE cavity is silent here: its samples, like those between the cavities, are 0.
      const int j = zs <= 0.1 ? 1 : (zs >= cavities::cavity_zfirst(2) && zs <= cavities::cavity_zlast(2)) ? 2 : 0;
      double t = 0.0;
      if (j != 0 && page != 3) t = 1.5707962513 / cavities::cavity.c_omega(j);
      // The travelling wave is met by a particle at c that entered on the crest.
      if (j == 2) t = t - 1.5707962513 / cavities::cavity.c_omega(2) + tw_entry + (zs - cavities::cavity_zfirst(2)) / 299792458.0 * 1e9;
      double f[6] = {0, 0, 0, 0, 0, 0};
      int idx = 0;
      if (j != 0) {
        cavities::getem(r0, r0, zs, f[0], f[1], f[2], f[3], f[4], f[5], t, idx, 0);
        ASSERT_EQ(idx, j);
        ++held;
      }
      const float expect[3][2] = {{float(f[2] * 1e-6), 0.0f},
                                  {float(f[0] / r0 * 1e-6), float(f[1] / r0 * 1e-6)},
                                  {float(f[3] / r0 * 1e-6), float(f[4] / r0 * 1e-6)}};
      // The scan finds the crest to a quarter degree: the travelling wave agrees to the field
      // change over that phase.
      const float tol[3] = {0.1f, 0.1f * 2.0f * float(M_PI) * 3.0f / float(c_ns), 0.1f * 2.0f * float(M_PI) * 3.0f / float(c_ns)};
      for (std::size_t k = 0; k < p.y.size(); ++k) {
        if (j == 2) {
          ASSERT_NEAR(p.y[k][i], expect[page - 1][k], tol[page - 1]) << zs;
        } else {
          ASSERT_EQ(p.y[k][i], expect[page - 1][k]) << zs;
        }
      }
    }
    EXPECT_GT(held, 150);
    EXPECT_EQ(p.title, page == 1 ? "longitudinal electric field"
                       : page == 2 ? "transversal electric field/radius"
                                   : "azimuthal magnetic field/radius");
  }
  // The phases are 0 from now on.
  EXPECT_EQ(cavities::cavity.PHI(1), 0.0);
}

// A particle at the speed of light on the crest of a travelling wave meets its whole
// amplitude all along the chain of cells: the profile of Ez is flat at MAXE there.
TEST_F(CavityProfiles, TravellingWaveStructureShowsItsFullGradientOnCrest) {
  ZRange z{0.2f, 0.3f};
  int sub = 1;
  const ProfilePage p = cavity_mode_profile(ModeFamily::tm, 1000, sub, z);
  const double period = c_ns / 3.0;  // one wavelength: three cells of 2 pi/3
  int plateau = 0;
  for (std::size_t i = 0; i < p.x.size(); ++i) {
    const double zs = p.x[i];
    // Inside the chain, away from the couplers' ends.
    if (zs < 0.2 + 0.1 * period || zs > 0.2 + 0.9 * period) continue;
    EXPECT_NEAR(p.y[0][i], 15.0, 0.15) << zs;
    ++plateau;
  }
  EXPECT_GT(plateau, 50);
}

TEST_F(CavityProfiles, StandingWaveFieldsFollowTheParaxialRelations) {
  ZRange z{0.0f, 0.1f};
  const int n = 100;
  int sub = 1;
  const ProfilePage ez = cavity_mode_profile(ModeFamily::tm, n, sub, z);
  sub = 2;
  const ProfilePage er = cavity_mode_profile(ModeFamily::tm, n, sub, z);
  sub = 3;
  const ProfilePage bphi = cavity_mode_profile(ModeFamily::tm, n, sub, z);
  const double k = M_PI / 0.1;
  for (int i = 5; i < n - 5; ++i) {
    const double zs = ez.x[i];
    // At the crest Ez = E0 sin(kz) (MV/m) and Er/r = -1/2 dEz/dz.
    EXPECT_NEAR(ez.y[0][i], 20.0 * std::sin(k * zs), 0.05);
    EXPECT_NEAR(er.y[0][i], -0.5 * 20.0 * k * std::cos(k * zs), 0.02 * 20.0 * k);
    EXPECT_EQ(er.y[0][i], er.y[1][i]);
    // A quarter period earlier the magnetic field peaks: c B_phi / r = omega E0(z)/(2c),
    // with c*Bx/y = -c*By/x.
    EXPECT_NEAR(bphi.y[1][i], omega_tm * 20.0 * std::sin(k * zs) / (2.0 * c_ns), 0.01 * omega_tm * 20.0 / c_ns);
    EXPECT_FLOAT_EQ(bphi.y[0][i], -bphi.y[1][i]);
  }
  // Ranges: 20 % beyond the extremes, the profile range left as it was.
  EXPECT_NEAR(ez.ymax, 1.2 * 20.0, 0.05);  // (off the axis Ez is a little above E0)
  EXPECT_EQ(z.zmin, 0.0f);
  EXPECT_EQ(z.zmax, 0.1f);
}

TEST_F(CavityProfiles, TheTEFamilyKeepsOnlyItsOwnCavitiesAndRestoresTheOthers) {
  ZRange z{0.0f, 0.5f};
  int sub = 1;
  const ProfilePage p = cavity_mode_profile(ModeFamily::te, 500, sub, z);
  int nonzero = 0;
  for (std::size_t i = 0; i < p.x.size(); ++i) {
    if (p.y[0][i] != 0.0f) {
      ++nonzero;
      EXPECT_GE(p.x[i], 0.4f);
    }
  }
  EXPECT_GT(nonzero, 90);
  EXPECT_NEAR(*std::max_element(p.y[0].begin(), p.y[0].end()), 0.1f, 1e-4);  // the crest, in T
  EXPECT_EQ(p.ylabel, "\\fiBz T");
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(cavities::cavity.c_amp(i), 1.0) << i;
}

TEST_F(CavityProfiles, ThirdOrderRadiusReportsACavityWithoutItOncePerDrawing) {
  ZRange z{0.0f, 0.5f};
  int sub = 4;
  ProfilePage p;
  const Outcome o = kvora::test::run([&] { p = cavity_mode_profile(ModeFamily::tm, 500, sub, z); });
  ASSERT_FALSE(o.stopped);
  const std::string line = " No calculation for cavity      2 : Traveling wave structure\n";
  EXPECT_EQ(o.text.find(line), o.text.rfind(line)) << o.text;
  ASSERT_NE(o.text.find(line), std::string::npos) << o.text;
  EXPECT_TRUE(o.prints("     Average radius for Er : ")) << o.text;
  // Inside the TM cell the radius follows the expansion coefficients of its table; outside
  // every cavity and in the structure it is the 1 m filler.
  const auto& t = cavities::cavity.c_table;
  for (std::size_t i = 0; i < p.x.size(); ++i) {
    const double zs = p.x[i];
    if (zs > 0.1 || (zs > 0.19 && zs < 0.26)) {
      if (zs > 0.1) {
        EXPECT_EQ(p.y[0][i], 1.0f) << zs;
      }
      continue;
    }
    if (zs < 0.01 || zs > 0.09) continue;  // near the ends the coefficients cross zero
    const int k = cavities::find_row(t, 1, cavities::cavity.c_npts(1), zs, 1);
    const double w = cavities::row_weight(t, 1, k, zs);
    const double r = (1 - w) * std::sqrt(std::fabs(0.01 * t(k, 3, 1) / t(k, 5, 1))) +
                     w * std::sqrt(std::fabs(0.01 * t(k + 1, 3, 1) / t(k + 1, 5, 1)));
    EXPECT_NEAR(p.y[0][i], r, 1e-5 * r) << zs;
  }
  // Sampling again gives the same radii (the remembered table rows only speed the search).
  int sub2 = 4;
  ProfilePage q;
  kvora::test::run([&] { q = cavity_mode_profile(ModeFamily::tm, 500, sub2, z); });
  EXPECT_EQ(p.y, q.y);
  EXPECT_EQ(sub, 4);
  int sub5 = 5;
  kvora::test::run([&] { cavity_mode_profile(ModeFamily::tm, 10, sub5, z); });
  EXPECT_EQ(sub5, 1);
}

}  // namespace
}  // namespace kvora::fieldview
