// Profiles of the dipole-mode cavities, dielectric-lined waveguides, solenoids,
// quadrupoles, plasma cavities and plasma lenses against the field routines and against
// closed forms of simple fields.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "tracking/cavities/cavity.hpp"
#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/cavities/plasma.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/cavities/tests/map_test_support.hpp"
#include "viewers/field/deflector_profiles.hpp"
#include "viewers/field/magnet_profiles.hpp"
#include "viewers/field/plasma_profiles.hpp"
#include "viewers/field/tests/field_test_support.hpp"

namespace kvora::fieldview {
namespace {

using kvora::test::Outcome;
using kvora::test::write_file;

class ElementProfiles : public kvora::test::InWorkDir {};

// ---- Solenoids.

TEST_F(ElementProfiles, SolenoidIntegralsOfAGaussianProfileMatchTheClosedForms) {
  // Bz = B0 exp(-z^2/(2 a^2)) with B0 = 0.2 T, a = 0.05 m, on a fine grid.
  const double b0 = 0.2, a = 0.05;
  write_file("sol.dat", test::gaussian_table(a, -0.5, 0.5, 4001));
  KVORA_READ_DECK("&NEWRUN ZSTART=-0.5 ZSTOP=0.5 /\n&SOLENOID LBFIELD=T FILE_BFIELD(1)='sol.dat' MAXB(1)=0.2 /\n");
  const SolenoidIntegrals s = solenoid_integrals(1);
  EXPECT_NEAR(s.first.back(), b0 * a * std::sqrt(2 * M_PI), 1e-3 * b0 * a);
  EXPECT_NEAR(s.first_abs.back(), s.first.back(), 1e-9);
  EXPECT_NEAR(s.second.back(), b0 * b0 * a * std::sqrt(M_PI), 1e-3 * b0 * b0 * a);
  // The third integral is 1/2 the integral of (dBz/dz)^2.
  EXPECT_NEAR(s.third.back(), b0 * b0 * std::sqrt(M_PI) / (4 * a), 1e-2 * b0 * b0 / a);
  EXPECT_NEAR(s.zeroth.back(), 0.0, 1e-6);
  EXPECT_NEAR(s.second.back() / s.third.back(), 4 * a * a, 0.01 * 4 * a * a);

  // Page 5 prints the block and draws the running third integral.
  ZRange z{-0.5f, 0.5f};
  int sub = 5;
  ProfilePage p;
  const Outcome o = kvora::test::run([&] { p = solenoid_profile(1000, sub, z); });
  ASSERT_FALSE(o.stopped);
  EXPECT_TRUE(o.prints("     Solenoid number:    1\n")) << o.text;
  EXPECT_TRUE(o.prints("     First field integral:          ")) << o.text;
  EXPECT_TRUE(o.prints("     Second/third integral:           1.0000E-02 m^2")) << o.text;
  ASSERT_EQ(p.y.size(), 1u);
  EXPECT_EQ(p.y[0], s.third);
  EXPECT_EQ(p.xmin, s.z.front());
  EXPECT_EQ(p.xmax, s.z.back());
}

TEST_F(ElementProfiles, SolenoidWithoutThirdOrderTermsHasNoRatioAndNoRadius) {
  write_file("sol.dat", test::gaussian_table(0.05, -0.2, 0.2, 401));
  KVORA_READ_DECK(
      "&NEWRUN ZSTART=-0.5 ZSTOP=0.5 /\n&SOLENOID LBFIELD=T FILE_BFIELD(1)='sol.dat' MAXB(1)=0.2 S_HIGHER_ORDER(1)=F /\n");
  ZRange z{-0.5f, 0.5f};
  int sub = 5;
  ProfilePage p;
  Outcome o = kvora::test::run([&] { p = solenoid_profile(1000, sub, z); });
  EXPECT_TRUE(o.prints("     Second/third integral:            undefined m^2")) << o.text;
  // A constant (zero) third integral still gets an ordinate range.
  EXPECT_LT(p.ymin, p.ymax);

  sub = 4;
  o = kvora::test::run([&] { p = solenoid_profile(1000, sub, z); });
  const std::string line = " No calculation for Solenoid            1: Higher order calculation not activated";
  EXPECT_TRUE(o.prints(line)) << o.text;
  EXPECT_EQ(o.text.find(line), o.text.rfind(line));
  for (float r : p.y[0]) EXPECT_EQ(r, 1.0f);
  EXPECT_EQ(p.ymin, 0.0f);
  EXPECT_FLOAT_EQ(p.ymax, 1.2f);  // no radius found: the 1 m filler sets the range
}

// Reads a deck from z = -0.5 to 0.5 m with one solenoid of Gaussian profile (rms 5 cm over
// -0.2 .. 0.2 m) and peak field `maxb` (T, as the deck writes it), and draws page 1 of its
// profile (1000 points over that z range) into `page`.
void gaussian_solenoid_page(const std::string& maxb, ProfilePage& page) {
  write_file("sol.dat", test::gaussian_table(0.05, -0.2, 0.2, 401));
  KVORA_READ_DECK("&NEWRUN ZSTART=-0.5 ZSTOP=0.5 /\n&SOLENOID LBFIELD=T FILE_BFIELD(1)='sol.dat' MAXB(1)=" + maxb + " /\n");
  ZRange z{-0.5f, 0.5f};
  int sub = 1;
  page = solenoid_profile(1000, sub, z);
}

// A solenoid whose peak field, 3e38 T, is finite in single precision while the profile's
// window (20 % beyond it on each side) is not: the window is held at the ends of the
// single-precision range, so that the page has a frame that can be drawn.
TEST_F(ElementProfiles, FieldNearTheSinglePrecisionLimitKeepsAFiniteWindow) {
  ProfilePage p;
  gaussian_solenoid_page("3.0E38", p);
  ASSERT_EQ(p.y.size(), 2u);
  EXPECT_NEAR(*std::max_element(p.y[0].begin(), p.y[0].end()), 3e38, 1e-3 * 3e38);
  EXPECT_EQ(p.ymax, std::numeric_limits<float>::max());
  EXPECT_EQ(p.ymin, -std::numeric_limits<float>::max());
}

TEST_F(ElementProfiles, SolenoidFieldAndGradientAreTheFieldRoutinesAt1mm) {
  ProfilePage p;
  gaussian_solenoid_page("0.2", p);
  ASSERT_EQ(p.y.size(), 2u);
  for (std::size_t i = 0; i < p.x.size(); ++i) {
    double bx = 0, by = 0, bz = 0;
    int j = 0;
    elements::getb(0.001, 0.0, p.x[i], bx, by, bz, j);
    if (j == 0) bx = bz = 0.0;
    ASSERT_EQ(p.y[0][i], static_cast<float>(bz / 299792458.0)) << p.x[i];
    ASSERT_EQ(p.y[1][i], static_cast<float>(bx / (0.001 * 299792458.0))) << p.x[i];
  }
  // Page 1 puts both on one axis, symmetric about 0.
  EXPECT_FLOAT_EQ(p.ymax, -p.ymin);
  const float top = std::max(*std::max_element(p.y[0].begin(), p.y[0].end()),
                             *std::max_element(p.y[1].begin(), p.y[1].end()));
  EXPECT_FLOAT_EQ(p.ymax, 1.2f * top);
  // Page 4: the radius where the third-order term of Br, (d3Bz/dz3) r^3/16, reaches 1 % of the
  // first-order term -(dBz/dz) r/2: sqrt(0.08 (dBz/dz)/(d3Bz/dz3)) = sqrt(0.08 a^2/(3 - z^2/a^2)) for a
  // Gaussian.
  ZRange z{-0.5f, 0.5f};
  int sub = 4;
  ProfilePage r;
  kvora::test::run([&] { r = solenoid_profile(1000, sub, z); });
  for (std::size_t i : {510u, 520u, 530u}) {
    const double zs = r.x[i], a = 0.05;
    EXPECT_NEAR(r.y[0][i], std::sqrt(0.08 * a * a / (3.0 - zs * zs / (a * a))), 1e-3 * 0.01) << zs;
  }
}

// ---- Quadrupoles.

TEST_F(ElementProfiles, QuadrupoleGradientAndFieldOnACircleFollowTheGradient) {
  KVORA_READ_DECK(
      "&NEWRUN ZSTART=0.0 ZSTOP=1.0 /\n"
      "&QUADRUPOLE LQUAD=T Q_LENGTH(1)=0.2 Q_GRAD(1)=2.0 Q_POS(1)=0.5 Q_BORE(1)=0.005 /\n");
  ZRange z{0.0f, 1.0f};
  int sub = 1;
  const ProfilePage g = quadrupole_profile(1000, sub, z);
  const float g_mid = g.y[0][500];
  EXPECT_NEAR(std::fabs(g_mid), 2.0, 1e-6);
  EXPECT_EQ(g.y[0][500], g.y[1][500]);
  EXPECT_EQ(g.y[0][100], 0.0f);  // outside the quadrupole
  // The first drawing's range reaches 0, later ones at least +-0.1 T/m.
  EXPECT_LE(g.ymin, 0.0f);
  sub = 3;
  const ProfilePage c = quadrupole_profile(361, sub, z);
  for (std::size_t u = 0; u < c.x.size(); u += 15) {
    const double phi = c.x[u] * M_PI / 180.0;
    EXPECT_NEAR(c.y[0][u], g_mid * 0.01 * std::sin(phi), 1e-6) << c.x[u];
    EXPECT_NEAR(c.y[1][u], g_mid * 0.01 * std::cos(phi), 1e-6) << c.x[u];
  }
  EXPECT_EQ(c.x.front(), 0.0f);
  EXPECT_FLOAT_EQ(c.x.back(), 360.0f);
}

TEST_F(ElementProfiles, AFocusingStrengthBecomesTheGradientOfA1MeVPositronAndTheRecordIsKept) {
  KVORA_READ_DECK(
      "&NEWRUN ZSTART=0.0 ZSTOP=1.0 /\n"
      "&QUADRUPOLE LQUAD=T Q_LENGTH(1)=0.2 Q_K(1)=3.0 Q_POS(1)=0.5 Q_BORE(1)=0.005 /\n");
  core::vector.act_part(core::kPz) = 7.0;
  core::vector.iact_part(core::kSpecies) = 1;
  ZRange z{0.0f, 1.0f};
  int sub = 1;
  ProfilePage g;
  const Outcome o = kvora::test::run([&] { g = quadrupole_profile(1000, sub, z); });
  EXPECT_TRUE(o.prints("gradient of quadrupole no.: ")) << o.text;
  // G = p/e * k with p = 1.9569 m c of a positron.
  const double p_ev = static_cast<double>(1.9569f) * 510998.95;
  EXPECT_NEAR(std::fabs(g.y[0][500]), p_ev / 299792458.0 * 3.0, 1e-3 * p_ev / 299792458.0 * 3.0);
  EXPECT_EQ(core::vector.act_part(core::kPz), 7.0);
  EXPECT_EQ(core::vector.iact_part(core::kSpecies), 1);
}

// ---- Dipole-mode cavities and dielectric-lined waveguides.

TEST_F(ElementProfiles, DipoleModePhaseSearchFindsTheLargestKickInWholeDegrees) {
  // A deflecting cavity as a 3D map: a transverse magnetic field Bx and electric field Ey
  // in the middle, and Ez growing with x.
  const double len = 0.1, k = M_PI / len;
  const auto xs = cavities::test::nodes(-0.01, 0.005, 5), zs = cavities::test::nodes(0.0, 0.005, 21);
  const auto zero = [](double, double, double) { return 0.0; };
  write_file("DX_3D_defl.bx", cavities::test::component_text(xs, xs, zs, [k](double, double, double z) { return std::sin(k * z); }));
  write_file("DX_3D_defl.ey", cavities::test::component_text(xs, xs, zs, [k](double, double, double z) { return 0.3 * std::sin(k * z); }));
  write_file("DX_3D_defl.ez", cavities::test::component_text(xs, xs, zs, [k](double x, double, double z) { return 20.0 * x * std::cos(k * z); }));
  for (const char* e : {".ex", ".by", ".bz"}) write_file(std::string("DX_3D_defl") + e, cavities::test::component_text(xs, xs, zs, zero));
  KVORA_READ_DECK(
      "&NEWRUN ZSTART=0.0 ZSTOP=0.3 /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='DX_3D_defl' NUE(1)=2.856 MAXE(1)=0.05 C_POS(1)=0.05 /\n");
  ASSERT_TRUE(cavities::cavity.c_dx(1));
  ZRange z{0.0f, 0.3f};
  int sub = 1;
  ProfilePage p;
  const Outcome o = kvora::test::run([&] { p = dipole_mode_profile(1000, sub, z); });
  EXPECT_TRUE(o.prints(" Cavity no.:    1\n")) << o.text;
  EXPECT_TRUE(o.prints("     set phase of cavity no.:    1  to:")) << o.text;
  const double phi1 = cavities::cavity.PHI(1);
  const double deg = phi1 * 180.0 / M_PI;
  EXPECT_NEAR(deg, std::round(deg), 1e-4);
  EXPECT_GE(std::round(deg), 1.0);
  EXPECT_LE(std::round(deg), 360.0);
  EXPECT_NEAR(cavities::cavity.PHI(2), phi1 + M_PI / 2, 1e-12);
  // The kick at the phase found is at least that of every other whole degree, in the
  // plane of the larger kick.
  auto kick = [](double phi, bool vertical) {
    cavities::cavity.PHI(1) = phi;
    double s = 0.0;
    const double z0 = cavities::cavity_zfirst(1), z1 = cavities::cavity_zlast(1), dz = (z1 - z0) / 499;
    for (int m = 0; m < 500; ++m) {
      const double zz = z0 + m * dz;
      const CavityField f = cavity_field(0, 0, zz, zz / 299792458.0 * 1e9);
      s += (vertical ? f.ey + f.bx : f.ex - f.by) * dz;
    }
    return std::fabs(s);
  };
  const double best = kick(phi1, true);
  EXPECT_GT(best, 0.0);
  for (int d = 1; d <= 360; d += 7) EXPECT_LE(kick(d * M_PI / 180.0, true), best * (1 + 1e-6)) << d;
  cavities::cavity.PHI(1) = phi1;
  EXPECT_EQ(p.x.back(), 0.3f);  // the last sample lies at zmax
  ASSERT_EQ(p.y.size(), 2u);
  // Page 3: the gradient of Ez is Ez/x at x = -1e-4 m; outside the cavity 0.
  sub = 3;
  const ProfilePage g = dipole_mode_profile(1000, sub, z);
  for (std::size_t i = 0; i < g.x.size(); i += 37) {
    const double zs = g.x[i];
    const bool in = zs >= cavities::cavity_zfirst(1) && zs <= cavities::cavity_zlast(1);
    const CavityField f = cavity_field(-1e-4, 1e-4, zs, zs / 299792458.0 * 1e9);
    EXPECT_EQ(g.y[0][i], in ? static_cast<float>(f.ez * 1e-6 / -1e-4) : 0.0f) << zs;
  }
}

// A deflecting cavity as a 3D map at 0.25 m .. 0.35 m whose transverse fields all act: Ex
// and By, Ey and Bx, each with its own profile along z.
void write_full_deflector() {
  const double len = 0.1, k = M_PI / len;
  const auto xs = cavities::test::nodes(-0.01, 0.005, 5), zs = cavities::test::nodes(0.0, 0.005, 21);
  const auto text = [&](double a, double shift) {
    return cavities::test::component_text(xs, xs, zs, [=](double, double, double z) { return a * std::sin(k * z + shift); });
  };
  write_file("DX_3D_defl.ex", text(0.7, 0.0));
  const double c = 299792458.0;  // the magnetic files in T, c B of the size of E
  write_file("DX_3D_defl.by", text(1.0 / c, 0.6));
  write_file("DX_3D_defl.ey", text(0.3, 0.2));
  write_file("DX_3D_defl.bx", text(0.5 / c, 0.0));
  write_file("DX_3D_defl.ez", cavities::test::component_text(xs, xs, zs, [k](double x, double, double z) { return 20.0 * x * std::cos(k * z); }));
  write_file("DX_3D_defl.bz", text(0.0, 0.0));
}

// The effective field of page 4 is the force per charge on a particle moving at c along
// z: E + c z x B, that is (Ex - cBy, Ey + cBx), against the field routine at the time
// the particle passes (from ZSTART at the speed of light).
TEST_F(ElementProfiles, DipoleModeEffectiveFieldIsTheForceOnAParticleAtTheSpeedOfLight) {
  write_full_deflector();
  KVORA_READ_DECK(
      "&NEWRUN ZSTART=0.0 ZSTOP=0.4 /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='DX_3D_defl' NUE(1)=2.856 MAXE(1)=0.05 "
      "C_POS(1)=0.25 /\n");
  ASSERT_TRUE(cavities::cavity.c_dx(1));
  ZRange z{0.0f, 0.4f};
  int sub = 1;
  kvora::test::run([&] { dipole_mode_profile(400, sub, z); });  // phases the cavity
  sub = 4;
  const ProfilePage p = dipole_mode_profile(400, sub, z);
  ASSERT_EQ(p.y.size(), 2u);
  int both = 0;  // samples where Ex and cBy are both well above rounding
  for (std::size_t i = 0; i < p.x.size(); ++i) {
    const double zs = p.x[i];
    double f[6] = {0, 0, 0, 0, 0, 0};
    int j = 0;
    cavities::getem(0.0, 0.0, zs, f[0], f[1], f[2], f[3], f[4], f[5], zs / 299792458.0 * 1e9, j, 0);
    if (j == 0) {
      EXPECT_EQ(p.y[0][i], 0.0f) << zs;
      continue;
    }
    const double fx = (f[0] - f[4]) * 1e-6, fy = (f[1] + f[3]) * 1e-6;  // MV/m
    const double scale = std::fabs(f[0]) + std::fabs(f[4]) + std::fabs(f[1]) + std::fabs(f[3]);
    EXPECT_NEAR(p.y[0][i], fx, 1e-5 * scale * 1e-6 + 1e-12) << zs;
    EXPECT_NEAR(p.y[1][i], fy, 1e-5 * scale * 1e-6 + 1e-12) << zs;
    if (std::fabs(f[0]) > 0.1 * scale && std::fabs(f[4]) > 0.1 * scale) ++both;
  }
  EXPECT_GT(both, 50);
}

// The dipole-mode plot silences every other cavity, a plasma cavity too: over the plasma the
// page of the longitudinal gradients shows nothing, over the deflector its field.
TEST_F(ElementProfiles, DipoleModePagesSilenceAPlasmaCavity) {
  write_full_deflector();
  KVORA_READ_DECK(
      "&NEWRUN ZSTART=0.0 ZSTOP=0.4 /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='DX_3D_defl' NUE(1)=2.856 MAXE(1)=0.05 "
      "C_POS(1)=0.25\n"
      " FILE_EFIELD(2)='PLASMA' C_POS(2)=0.05 P_Z1(2)=0.01 P_Z2(2)=0.08 P_R1(2)=0.004 P_R2(2)=0.004 P_N=1e17\n"
      " E_A0=1.0 E_SIG=20e-6 E_ZR=0.01 E_Z0=0.09 E_SIGZ=5e-6 ZETA=-20e-6 /\n");
  ZRange z{0.0f, 0.4f};
  for (int page : {1, 2, 3, 4}) {
    SCOPED_TRACE(page);
    int sub = page;
    ProfilePage p;
    kvora::test::run([&] { p = dipole_mode_profile(400, sub, z); });
    float deflector = 0.0f;
    for (std::size_t i = 0; i < p.x.size(); ++i) {
      if (p.x[i] < 0.2f) {
        EXPECT_EQ(p.y[0][i], 0.0f) << p.x[i];
        EXPECT_EQ(p.y[1][i], 0.0f) << p.x[i];
      } else {
        deflector = std::max({deflector, std::fabs(p.y[0][i]), std::fabs(p.y[1][i])});
      }
    }
    EXPECT_GT(deflector, 0.0f);
  }
  // The amplitudes are back: the plasma acts again.
  EXPECT_EQ(cavities::cavity.c_amp(2), 1.0);
}

TEST_F(ElementProfiles, WaveguideProfileNarrowsTheDeckRangeAndTakesTheAnglePointOfItsOrder) {
  std::string pts;
  for (int i = 0; i <= 20; ++i) pts += std::to_string(0.01 * i) + " 0.95 1.0 0.2\n";
  write_file("DLW_a.dat", pts);
  KVORA_READ_DECK(
      "&NEWRUN ZSTART=0.0 ZSTOP=2.0 /\n"
      "&CAVITY LEFIELD=T FILE_EFIELD(1)='DLW_a.dat' NUE(1)=10.0 MAXE(1)=5 C_POS(1)=0.5 MODE(1)=3 /\n");
  ZRange z{0.0f, 2.0f};
  int sub = 1;
  const ProfilePage p = dlw_profile(1000, sub, z);
  // 0.5 .. 0.7 with 10 % margins: 0.48 .. 0.7 + 0.1 (0.7 - 0.48).
  EXPECT_FLOAT_EQ(z.zmin, 0.48f);
  EXPECT_FLOAT_EQ(z.zmax, 0.722f);
  EXPECT_EQ(p.x.front(), z.zmin);
  // A zoomed range stays.
  ZRange zoomed{0.55f, 0.6f};
  sub = 1;
  dlw_profile(10, sub, zoomed);
  EXPECT_EQ(zoomed.zmin, 0.55f);
  // The order-3 angle point lies at 30 degrees, where sin(3 theta) = 1.
  const PlanePoint a = dlw_angle_point(2.0, 3);
  EXPECT_NEAR(a.x, 2.0 * std::cos(M_PI / 6), 1e-12);
  EXPECT_NEAR(a.y, 1.0, 1e-12);
  EXPECT_NEAR(dlw_angle_point(1.0, 2).x, dlw_angle_point(1.0, 2).y, 1e-15);
  EXPECT_EQ(dlw_angle_point(1.0, 0).x, 0.0);
  EXPECT_NEAR(dlw_angle_point(1.0, 1).x, 0.0, 1e-15);
  // Page 7 runs from the axis to a hundredth of the wavelength.
  sub = 7;
  const ProfilePage r = dlw_profile(11, sub, z);
  EXPECT_EQ(r.x.front(), 0.0f);
  EXPECT_FLOAT_EQ(r.x.back(), 0.00299792458f / 10.0f);
  EXPECT_FLOAT_EQ(r.xmax, r.x.back());
  // Page 4 against the azimuth: the samples start at 0 and end a step before 2 pi.
  sub = 4;
  const ProfilePage t = dlw_profile(100, sub, z);
  EXPECT_EQ(t.x.front(), 0.0f);
  EXPECT_FLOAT_EQ(t.x.back(), static_cast<float>(99 * 2 * M_PI / 100));
  EXPECT_EQ(t.fit_curves, 0);
}

// ---- Plasma cavities and lenses.

constexpr const char* plasma_deck =
    "&NEWRUN ZSTART=0.0 ZSTOP=0.2 /\n"
    "&CAVITY LEFIELD=T FILE_EFIELD(1)='PLASMA' C_POS(1)=0.05 P_Z1(1)=0.01 P_Z2(1)=0.08 P_R1(1)=0.004\n"
    " P_R2(1)=0.004 P_N=1e17 E_A0=1.0 E_SIG=20e-6 E_ZR=0.01 E_Z0=0.09 E_SIGZ=5e-6 ZETA=-20e-6 PHI(1)=0\n"
    " FILE_EFIELD(2)='PLASMA_LENS' C_POS(2)=0.15 P_Z1(2)=0.005 P_Z2(2)=0.03 P_R1(2)=0.001 P_R2(2)=0.001\n"
    " P_I0(2)=200 P_RC(2)=1e-3 /\n";

TEST_F(ElementProfiles, PlasmaDensityFollowsTheRampsAndZetaStaysAtTheDeckValue) {
  KVORA_READ_DECK(plasma_deck);
  ZRange z{0.0f, 0.2f};
  int sub = 3;
  const ProfilePage d = plasma_profile(1000, sub, z);
  const auto& t = cavities::cavity.c_table;
  for (std::size_t i = 0; i < d.x.size(); ++i) {
    const double zs = d.x[i];
    if (zs < cavities::cavity_zfirst(1) || zs > cavities::cavity_zlast(1)) {
      EXPECT_EQ(d.y[0][i], 0.0f) << zs;
      continue;
    }
    double n0 = 1.0;
    if (zs <= t(3, 1, 1)) n0 = 1.0 / (1.0 + std::exp(-4.0 * (zs - 0.06) / 0.004));
    else if (zs >= t(4, 1, 1)) n0 = 1.0 / (1.0 + std::exp(-4.0 * (0.13 - zs) / 0.004));
    EXPECT_NEAR(d.y[0][i], n0, 1e-6) << zs;
  }
  EXPECT_EQ(d.ymax, 1.1f);
  // Without a laser wavelength the driver moves at c: zeta is ZETA all along the plasma.
  sub = 4;
  const ProfilePage zeta = plasma_profile(1000, sub, z);
  for (std::size_t i = 0; i < zeta.x.size(); ++i)
    if (zeta.x[i] > 0.06f && zeta.x[i] < 0.12f) {
      EXPECT_NEAR(zeta.y[0][i], -20.0f, 0.01) << zeta.x[i];
    }
  EXPECT_LE(zeta.ymin, -20.0f);
  EXPECT_GE(zeta.ymax, 0.0f);
}

// Every drawing raises the restart flag of the plasma field; the pages of the driver distance
// use it to start their bookkeeping and lower it, the field pages leave it to the field
// routine, and the density page leaves it raised.
TEST_F(ElementProfiles, PlasmaPagesLeaveTheRestartFlagAsTheirBookkeepingFindsIt) {
  KVORA_READ_DECK(plasma_deck);
  const struct {
    int page;
    bool raised_after;
  } cases[] = {{1, false}, {2, false}, {3, true}, {4, false}, {5, false}};
  for (const auto& c : cases) {
    ZRange z{0.0f, 0.2f};
    int sub = c.page;
    cavities::set_t.restart = false;
    plasma_profile(200, sub, z);
    EXPECT_EQ(cavities::set_t.restart, c.raised_after) << "page " << c.page;
  }
  // The distance restarts at every drawing: two drawings of page 4 agree.
  ZRange z{0.0f, 0.2f};
  int sub = 4;
  const ProfilePage first = plasma_profile(200, sub, z);
  sub = 4;
  const ProfilePage second = plasma_profile(200, sub, z);
  EXPECT_EQ(first.y[0], second.y[0]);
}

TEST_F(ElementProfiles, PlasmaFieldsAreTheFieldRoutinesAndTheZetaScanLeavesTheModelAsItWas) {
  KVORA_READ_DECK(plasma_deck);
  ZRange z{0.0f, 0.2f};
  int sub = 1;
  const ProfilePage e = plasma_profile(1000, sub, z);
  int nonzero = 0;
  for (std::size_t i = 0; i < e.x.size(); ++i) {
    if (e.x[i] > 0.15f) {
      EXPECT_EQ(e.y[0][i], 0.0f);  // the lens is no plasma cavity
    }
    if (e.y[0][i] != 0.0f) ++nonzero;
  }
  EXPECT_GT(nonzero, 400);
  const cavities::PlasmaPhase before = cavities::plasma_phase;
  sub = 1;
  const ProfilePage s = plasma_zeta_profile(300, sub, z);
  EXPECT_EQ(cavities::plasma_phase.zeta, before.zeta);
  EXPECT_EQ(cavities::plasma_phase.T_ZERO, before.T_ZERO);
  ASSERT_EQ(s.y.size(), 3u);
  EXPECT_EQ(s.x.front(), 0.0f);
  EXPECT_NEAR(s.x.back(), -3.0 * cavities::plasmacavity.lam_p * 299 / 300, 1e-9);
  // Ez of a linear wake behind the driver: cos(kp zeta) on the plateau, peak 1.
  EXPECT_FLOAT_EQ(*std::max_element(s.y[0].begin(), s.y[0].end()), 1.0f);
  const double kp = 2 * M_PI / cavities::plasmacavity.lam_p;
  for (std::size_t o = 0; o < s.x.size(); o += 10)
    EXPECT_NEAR(s.y[0][o], std::cos(kp * s.x[o]), 2e-3) << s.x[o];
}

// A profile range without plasma (the waveguide plot may have narrowed it there) gives the
// empty frame of the other profiles, and the terminal says why.
TEST_F(ElementProfiles, PlasmaPlotsOfARangeWithoutPlasmaAreEmptyFramesAndSaySo) {
  KVORA_READ_DECK(plasma_deck);
  // Cavity profiles give the empty frame of a range without cavities: -0.1 .. 0.1.
  const struct {
    int page;
    float ymin, ymax;
  } cases[] = {{1, -0.1f, 0.1f}, {2, -0.1f, 0.1f}, {3, 0.0f, 1.1f}, {4, -0.1f, 0.1f}, {5, -0.1f, 0.1f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    ZRange z{0.185f, 0.2f};
    int sub = c.page;
    ProfilePage p;
    const Outcome o = kvora::test::run([&] { p = plasma_profile(300, sub, z); });
    EXPECT_TRUE(o.prints("     No plasma cavity between z =")) << o.text;
    EXPECT_TRUE(o.prints("(ZOOM sets the range)\n")) << o.text;
    EXPECT_FLOAT_EQ(p.ymin, c.ymin);
    EXPECT_FLOAT_EQ(p.ymax, c.ymax);
    for (float v : p.y.at(0)) EXPECT_EQ(v, 0.0f);
  }
  // A range over the plasma says nothing and its field range holds the wake.
  ZRange z{0.0f, 0.2f};
  int sub = 1;
  ProfilePage p;
  Outcome o = kvora::test::run([&] { p = plasma_profile(300, sub, z); });
  EXPECT_FALSE(o.prints("No plasma")) << o.text;
  const auto [lo, hi] = std::minmax_element(p.y[0].begin(), p.y[0].end());
  EXPECT_GT(std::max(std::fabs(*lo), std::fabs(*hi)), 1e3f);
  EXPECT_LE(p.ymin, std::min(*lo, 0.0f));
  EXPECT_GE(p.ymax, std::max(*hi, 0.0f));
  // The lens plot of a range without a lens.
  ZRange before{0.0f, 0.14f};
  o = kvora::test::run([&] { p = plasma_lens_profile(300, sub, before); });
  EXPECT_TRUE(o.prints("     No plasma lens between z =")) << o.text;
  EXPECT_FLOAT_EQ(p.ymin, -0.1f);
  EXPECT_FLOAT_EQ(p.ymax, 0.1f);
}

TEST_F(ElementProfiles, PlasmaLensGradientIsBxOverYAt50um) {
  KVORA_READ_DECK(plasma_deck);
  ZRange z{0.0f, 0.2f};
  int sub = 1;
  const ProfilePage g = plasma_lens_profile(1000, sub, z);
  int inside = 0;
  for (std::size_t i = 0; i < g.x.size(); ++i) {
    double f[6] = {0, 0, 0, 0, 0, 0};
    int j = 0;
    cavities::getem(0.0, 5e-5, g.x[i], f[0], f[1], f[2], f[3], f[4], f[5], 0.0, j, 0);
    if (j == 2) {
      ++inside;
      EXPECT_EQ(g.y[0][i], static_cast<float>(f[3] / (299792458.0 * 5e-5))) << g.x[i];
    } else if (g.x[i] < 0.14f) {
      EXPECT_EQ(g.y[0][i], 0.0f);
    }
  }
  EXPECT_GT(inside, 100);
  // On the plateau: mu0 I / (2 pi rc^2) = 2e-7 * 200 / 1e-6 T/m in magnitude.
  EXPECT_NEAR(std::fabs(g.y[0][835]), 2e-7 * 200 / 1e-6, 1e-3 * 40.0);
}

}  // namespace
}  // namespace kvora::fieldview
