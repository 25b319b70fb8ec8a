// Element groups: moving, tilting and scaling a group must act like moving the girder
// that carries its members (a rigid motion of their fields), repeat without compounding,
// parse its member list as specified and reject members that do not exist.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tracking/cavities/cavity.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/dipole.hpp"
#include "tracking/elements/element_groups.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/elements/tests/magnet_support.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::elements {
namespace {

using namespace testing;
using Vec = std::array<double, 3>;

// A solenoid (Gaussian table around z = 0.2 m), a quadrupole given by its focusing
// strength at z = 1 m and a horizontal dipole over z = 1.5 .. 1.7 m, all on the axis.
void deck_beam_line(const ScratchDir& dir) {
  sol.FILE_BFIELD(1) = dir.write(
      "sol.dat", table_text([](double z) { return std::exp(-0.5 * z * z / 0.0025); }, -0.15, 0.15, 301));
  sol.MAXB(1) = 0.3;
  sol.S_POS(1) = 0.2;
  sol.S_HIGHER_ORDER(1) = true;
  sol.n_solenoid = 1;
  sol.s_table.allocate(1, 400, 1, 5, 1, 1);

  quad.Q_LENGTH(1) = 0.2;
  quad.Q_BORE(1) = 0.02;
  quad.Q_RAD(1) = 1.0;
  quad.Q_K(1) = 3.0;
  quad.Q_POS(1) = 1.0;
  quad.n_quadrupole = 1;

  dipole.D_TYPE(1) = "H";
  dipole.D1(1) = {-0.1, 1.5};
  dipole.D2(1) = {0.1, 1.5};
  dipole.D3(1) = {-0.1, 1.7};
  dipole.D4(1) = {0.1, 1.7};
  dipole.D_GAP(1, 1) = dipole.D_GAP(2, 1) = 0.02;
  dipole.D_STRENGTH(1) = 0.2;
  dipole.n_dipole = 1;

  deck::contrl.LBFIELD = deck::contrl.LQUAD = deck::contrl.LDIPOLE = true;
  set_pushed_particle(core::kElectron, 0.0, 0.0, beta_gamma(core::kElectron, 50e6));
}

void set_up_families() {
  readb(1);
  readq(1);
  readd(1);
}

// One pass of the deck reader with element groups, or of a scan step (without ini_mod).
void group_pass(bool save_nominal) {
  if (save_nominal) ini_mod();
  set_mod_ante();
  set_up_families();
  set_mod_post();
}

Vec total_field(const Vec& p) {
  Vec sum{0.0, 0.0, 0.0};
  for (auto routine : {getb, getq, getd}) {
    const Vec b = family_field(routine)(p[0], p[1], p[2]);
    for (int c = 0; c < 3; ++c) sum[c] += b[c];
  }
  return sum;
}

// Points in the nominal elements: solenoid, quadrupole (fringe and centre), dipole
// (entrance fringe, body, exit fringe).
const std::vector<Vec> nominal_points = {{2e-3, -1e-3, 0.12},  {-1e-3, 3e-3, 0.2},   {2e-3, 2e-3, 0.27},
                                         {1e-3, 2e-3, 0.9},    {-3e-3, 1e-3, 1.0},   {2e-3, -2e-3, 1.11},
                                         {0.05, 4e-3, 1.49},   {-0.03, -2e-3, 1.6},  {0.02, 3e-3, 1.71}};

struct Motion {
  const char* name;
  double xoff, yoff, zoff;  // m
  double xrot, yrot, zrot;  // rad
  double zpos;              // m, pivot
  double bfield;            // strength factor
};

// A rotation by angle a that takes the first of two coordinates towards the second:
// (a, b) -> (cos*a - sin*b, sin*a + cos*b), the frame rotation of the element set-ups.
void turn(double angle, double& a, double& b) {
  const double c = std::cos(angle), s = std::sin(angle);
  const double ta = c * a - s * b;
  b = s * a + c * b;
  a = ta;
}

// The lab point whose image in the nominal beam line is p0, and the field there expected
// from the nominal field b0 at p0.  The girder is shifted by the offsets, then rolled
// about the axis, or tilted about the pivot (x-z or y-z plane).
void rigid_motion(const Motion& m, const Vec& p0, const Vec& b0, Vec& p, Vec& b) {
  p = p0;
  b = b0;
  for (double& c : b) c *= m.bfield;
  if (m.zrot != 0.0) {
    turn(m.zrot, p[0], p[1]);  // inverse of the frame roll (x, y) -> (c x + s y, c y - s x)
    turn(m.zrot, b[0], b[1]);
  }
  p[0] += m.xoff;
  p[1] += m.yoff;
  p[2] += m.zoff;
  for (auto [angle, axis] : {std::pair{m.xrot, 0}, {m.yrot, 1}}) {
    if (angle == 0.0) continue;
    double t = p[2] - m.zpos;
    turn(-angle, p[axis], t);  // the element frame turns by +angle: the lab point by -angle
    p[2] = t + m.zpos;
    turn(-angle, b[axis], b[2]);
  }
}

class GroupMotion : public ::testing::TestWithParam<Motion> {};

// The fields of a moved, tilted and scaled group equal the nominal fields carried along
// by the rigid motion of the girder, and a second pass (scan step) gives the same fields.
TEST_P(GroupMotion, MovesTheFieldsLikeTheGirder) {
  const Motion m = GetParam();
  ScratchDir dir;
  deck_beam_line(dir);
  std::vector<Vec> b0;
  output_of([&] {
    set_up_families();
    for (const Vec& p0 : nominal_points) b0.push_back(total_field(p0));
  });

  ModPara& g = mod_para;
  g.MODULE(1, 1) = "SOLENOID(1)";
  g.MODULE(1, 2) = "quadrupole( 1 )";
  g.MODULE(1, 3) = "Dipole(1)";
  g.MOD_XOFF(1) = m.xoff;
  g.MOD_YOFF(1) = m.yoff;
  g.MOD_ZOFF(1) = m.zoff;
  g.MOD_XROT(1) = m.xrot;
  g.MOD_YROT(1) = m.yrot;
  g.MOD_ZROT(1) = m.zrot;
  g.MOD_ZPOS(1) = m.zpos;
  g.MOD_BFIELD(1) = m.bfield;
  deck::contrl.LMODULE = true;

  std::vector<Vec> first;
  for (int pass = 0; pass < 2; ++pass) {
    output_of([&] {
      group_pass(pass == 0);
      for (std::size_t k = 0; k < nominal_points.size(); ++k) {
        Vec p, b;
        rigid_motion(m, nominal_points[k], b0[k], p, b);
        const Vec got = total_field(p);
        const double tol = 1e-9 * (std::abs(b[0]) + std::abs(b[1]) + std::abs(b[2]) + c_light * 1e-3);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], b[c], tol) << "point " << k << " component " << c;
        if (pass == 0) first.push_back(got);
        else for (int c = 0; c < 3; ++c) EXPECT_EQ(got[c], first[k][c]) << "second pass, point " << k;
      }
    });
  }
  // Nominal values and deck units are kept.
  EXPECT_EQ(zero_mod.d_strength0(1), 0.2);
  EXPECT_EQ(dipole.D_STRENGTH(1), 0.2 * m.bfield);
  EXPECT_EQ(quad.Q_K(1), 3.0 * m.bfield);
}

INSTANTIATE_TEST_SUITE_P(Motions, GroupMotion,
                         ::testing::Values(Motion{"shift_roll_scale", 2e-3, -1e-3, 0.05, 0.0, 0.0, 0.3, 0.0, 1.3},
                                           Motion{"tilt_x_shift_scale", 0.0, 1e-3, -0.02, 0.03, 0.0, 0.0, 0.8, 0.7},
                                           Motion{"tilt_y_shift", -1e-3, 0.0, 0.0, 0.0, -0.025, 0.0, 1.2, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A quadrupole 1 m downstream of the pivot of a group tilted by 0.01 rad in x moves by
// sin(0.01) in x and by (cos(0.01) - 1) m in z.
TEST(ElementGroups, QuadrupoleTurnsAboutThePivot) {
  quad.Q_POS(2) = 3.0;
  quad.Q_GRAD(2) = 4.0;
  mod_para.MODULE(1, 1) = "QUADRUPOLE(2)";
  mod_para.MOD_ZPOS(1) = 2.0;
  mod_para.MOD_XROT(1) = 0.01;
  mod_para.MOD_BFIELD(1) = 0.5;
  ini_mod();
  set_mod_ante();
  EXPECT_NEAR(quad.Q_XOFF(2), 0.0099998333, 1e-10);
  EXPECT_NEAR(quad.Q_POS(2), 3.0 - 5.0e-5, 1e-9);
  EXPECT_EQ(quad.Q_XROT(2), 0.01);
  EXPECT_EQ(quad.Q_GRAD(2), 2.0);
  // Again: from the nominal values, not from the moved ones.
  set_mod_ante();
  EXPECT_NEAR(quad.Q_XOFF(2), 0.0099998333, 1e-10);
  EXPECT_EQ(quad.Q_GRAD(2), 2.0);
}

TEST(ElementGroups, ALaterLoopPassStartsFromTheDeckValuesNotTheMovedOnes) {
  // Pass 1: the group moves solenoid 1 by 0.1 m and scales it; the moved values stand in
  // the deck variables afterwards.  S_POS and MAXB are not preset, so a pass-2 deck that
  // does not repeat them must find the pass-1 deck values, not the moved ones.
  sol.S_POS(1) = 0.2;
  sol.MAXB(1) = 0.3;
  mod_para.MODULE(1, 1) = "SOLENOID(1)";
  mod_para.MOD_ZOFF(1) = 0.1;
  mod_para.MOD_BFIELD(1) = 2.0;
  ini_mod();
  set_mod_ante();
  EXPECT_DOUBLE_EQ(sol.S_POS(1), 0.3);
  EXPECT_DOUBLE_EQ(sol.MAXB(1), 0.6);
  // Pass 2.
  restore_mod_nominal();
  EXPECT_DOUBLE_EQ(sol.S_POS(1), 0.2);
  EXPECT_DOUBLE_EQ(sol.MAXB(1), 0.3);
  ini_mod();
  set_mod_ante();
  EXPECT_DOUBLE_EQ(sol.S_POS(1), 0.3);
  EXPECT_DOUBLE_EQ(sol.MAXB(1), 0.6);
  // Nothing saved (no groups in the previous pass): nothing restored.
  restore_mod_nominal();
  sol.S_POS(1) = 0.7;
  restore_mod_nominal();
  EXPECT_DOUBLE_EQ(sol.S_POS(1), 0.7);
}

TEST(ElementGroups, EntriesAreParsedAsKindAndNumber) {
  cavities::Cavity& c = cavities::cavity;
  c.C_POS(3) = 1.0;
  c.C_POS(1) = 5.0;
  sol.S_POS(1) = 7.0;
  ModPara& g = mod_para;
  g.MODULE(1, 1) = "cavity( 3 )";
  g.MODULE(1, 2) = "CAVITY";        // element 1 of the kind named before
  g.MODULE(1, 3) = "magnet(2)";     // unknown kinds change nothing
  g.MODULE(1, 4) = "";              // ends the group
  g.MODULE(1, 5) = "SOLENOID(1)";   // not reached
  g.MOD_ZOFF(1) = 0.5;
  g.MOD_EFIELD(1) = 0.9;
  g.MOD_PHASE(1) = 10.0;
  ini_mod();
  set_mod_ante();
  EXPECT_EQ(c.C_POS(3), 1.5);
  EXPECT_EQ(c.C_POS(1), 5.5);
  EXPECT_EQ(c.c_field_factor(3), 0.9);
  EXPECT_EQ(c.c_mod_phase(1), 10.0 * 0.017453292519944444);
  EXPECT_EQ(sol.S_POS(1), 7.0);
}

TEST(ElementGroups, BlankFirstEntryEndsTheWalkAndBareKindAtStartNamesNothing) {
  sol.S_POS(1) = 7.0;
  mod_para.MODULE(1, 1) = "SOLENOID";  // no kind named before: nothing happens
  mod_para.MODULE(2, 1) = "SOLENOID(1)";
  mod_para.MOD_ZOFF(1) = mod_para.MOD_ZOFF(2) = 1.0;
  ini_mod();
  set_mod_ante();
  EXPECT_EQ(sol.S_POS(1), 8.0);  // by group 2 only
  mod_para.MODULE(1, 1) = "";
  sol.S_POS(1) = 7.0;
  set_mod_ante();
  EXPECT_EQ(sol.S_POS(1), 7.0);  // group 2 is not reached any more
}

TEST(ElementGroups, EntryWithoutANumberStops) {
  mod_para.MODULE(1, 1) = "SOLENOID(x)";
  const std::string out = stop_output([] { ini_mod(); set_mod_ante(); });
  EXPECT_NE(out.find("Error in Module definition: no element number in \"SOLENOID(x)\""), std::string::npos) << out;
  mod_para.MODULE(1, 1) = "SOLENOID(2";
  stop_output([] { set_mod_ante(); });
}

struct MemberCase {
  const char* name;
  const char* entry;
  double xrot;          // group tilt; 0: untilted
  bool stops;
  const char* message;
};

class GroupMember : public ::testing::TestWithParam<MemberCase> {};

// Members that do not exist: numbers below 1 or beyond the capacity are refused before the
// set-up; beyond the family's count in a tilted group after it.
TEST_P(GroupMember, MustExist) {
  const MemberCase c = GetParam();
  deck::contrl.LBFIELD = deck::contrl.LEFIELD = deck::contrl.LQUAD = deck::contrl.LDIPOLE = deck::contrl.LAPERT = true;
  sol.n_solenoid = 2;
  cavities::cavity.n_cavity = 1;
  quad.n_quadrupole = 4;
  dipole.n_dipole = 1;
  c_aperture.n_aperture = 0;
  mod_para.MODULE(1, 1) = c.entry;
  mod_para.MOD_XROT(1) = c.xrot;
  auto pass = [] {
    ini_mod();
    set_mod_ante();
    set_mod_post();
  };
  if (!c.stops) {
    EXPECT_EQ(output_of(pass), "");
    return;
  }
  const std::string out = stop_output(pass);
  EXPECT_EQ(out, std::string("\n          Error in Module definition: ") + c.message + "\n          Program stops\n");
}

INSTANTIATE_TEST_SUITE_P(
    Members, GroupMember,
    ::testing::Values(MemberCase{"solenoid_beyond_count", "SOLENOID(3)", 0.01, true, "Solenoid No.:    3 not found"},
                      MemberCase{"cavity_beyond_count", "cavity(2)", -0.01, true, "Cavity No.:    2 not found"},
                      MemberCase{"aperture_beyond_count", "APERTURE(5)", 0.01, true, "Aperture No.:    5 not found"},
                      MemberCase{"quadrupole_beyond_count", "QUADRUPOLE(5)", 0.01, true,
                                 "Quadrupole No.:    5 not found"},
                      MemberCase{"dipole_below_one", "DIPOLE(0)", 0.0, true, "Dipole No.:    0 not found"},
                      MemberCase{"solenoid_beyond_capacity", "SOLENOID(71)", 0.0, true,
                                 "Solenoid No.:   71 not found"},
                      MemberCase{"untilted_beyond_count", "SOLENOID(3)", 0.0, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Apertures and cavities are moved after their set-up: offsets sideways, the aperture's z
// range and profile and the cavity frame along z.
TEST(ElementGroups, TiltedGroupMovesAperturesAndCavitiesAfterTheirSetUp) {
  deck::contrl.LAPERT = deck::contrl.LEFIELD = true;
  CAperture& a = c_aperture;
  a.n_aperture = 1;
  a.ap_z1(1) = 1.0;  // the z range as the set-up placed it
  a.ap_z2(1) = 1.4;
  a.ap_profile.allocate(1, 3, 1, 2, 0, 1);
  for (int k = 1; k <= 3; ++k) a.ap_profile(k, 1, 1) = 1.0 + 0.2 * (k - 1);
  cavities::Cavity& c = cavities::cavity;
  c.n_cavity = 1;
  c.c_npts(1) = 4;
  c.c_table.allocate(1, 5, 1, 5, 1, 1);
  c.c_table(1, 1, 1) = 2.0;
  c.c_table(4, 1, 1) = 2.6;
  mod_para.MODULE(1, 1) = "APERTURE(1)";
  mod_para.MODULE(1, 2) = "CAVITY(1)";
  mod_para.MOD_YROT(1) = 0.02;
  mod_para.MOD_ZPOS(1) = 0.2;
  ini_mod();
  set_mod_ante();
  set_mod_post();
  const double da = 1.2 - 0.2, dc = 2.3 - 0.2;
  const double shift_a = (std::cos(0.02) - 1.0) * da;
  EXPECT_DOUBLE_EQ(a.A_YOFF(1), std::sin(0.02) * da);
  EXPECT_DOUBLE_EQ(a.ap_z1(1), 1.0 + shift_a);
  EXPECT_DOUBLE_EQ(a.ap_z2(1), 1.4 + shift_a);
  EXPECT_DOUBLE_EQ(a.ap_profile(3, 1, 1), 1.4 + shift_a);
  EXPECT_DOUBLE_EQ(c.C_YOFF(1), std::sin(0.02) * dc);
  EXPECT_DOUBLE_EQ(c.c_zshift(1), (std::cos(0.02) - 1.0) * dc);
  EXPECT_EQ(c.C_YROT(1), 0.02);
}

}  // namespace
}  // namespace kvora::elements
