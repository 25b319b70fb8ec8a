// Apertures: the set-up from keywords and profile files, the loss test of every shape,
// the correction of a caught particle onto the wall and the total reflection.
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/elements/aperture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/input/alloc.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::elements {
namespace {

constexpr double mm = 0.001;

struct Vec {
  double x, y, z;
};

class Apertures : public ::testing::Test {
 protected:
  void SetUp() override {
    deck::reset_run_state();
    core::reset_particle_records();
    core::set_constants();
    reset_apertures();
    preset_aperture_work();
    deck::alloc_values = deck::AllocValues{};
    // One particle slot: the position before the step, for the wall correction.
    deck::input.n_comp = 9;
    deck::input.n_icomp = 5;
    core::vector.particles.allocate(1, 9, 0, 0);
    core::vector.iparticles.allocate(1, 5, 0, 0);
  }

  // A keyword aperture acting on a_pos + z1 .. a_pos + z2 (m), radius or plane in mm.
  int keyword(const std::string& name, double z1, double z2, double r_mm, double a_pos = 0.0) {
    CAperture& a = c_aperture;
    const int j = ++count_;
    a.FILE_APERTURE(j) = name;
    a.AP_Z1(j) = z1;
    a.AP_Z2(j) = z2;
    a.AP_R(j) = r_mm;
    a.A_POS(j) = a_pos;
    return j;
  }

  // A profile aperture from rows "z r" (m, mm).
  int profile(const std::string& rows, double a_pos = 0.0) {
    const int j = ++count_;
    c_aperture.FILE_APERTURE(j) = dir.write("profile" + std::to_string(j) + ".dat", rows);
    c_aperture.A_POS(j) = a_pos;
    rows_ = std::max(rows_, 1 + static_cast<int>(std::count(rows.begin(), rows.end(), '\n')));
    return j;
  }

  // The deck reader's part: the count and the profile table.
  void prepare() {
    c_aperture.n_aperture = count_;
    deck::alloc_values.n_points = rows_ + 1;
    deck::alloc(2);
  }

  std::string setup() {
    prepare();
    test::CaptureStdout out;
    for (int j = 1; j <= count_; ++j) ini_aperture(j);
    return out.str();
  }

  // Loss test of a particle that moved from p0 to p2 with momentum p (beta*gamma); the
  // position after the call is left in `moved`.
  int test(Vec p0, Vec p2, Vec p = {0.0, 0.0, 1.0}) {
    auto& v = core::vector;
    v.particles(core::kX, 0) = p0.x, v.particles(core::kY, 0) = p0.y, v.particles(core::kZ, 0) = p0.z;
    v.iact_part(core::kNumber) = 0;
    v.iact_part(core::kSpecies) = core::kElectron;
    v.iact_part(core::kStatus) = 5;
    v.act_part(core::kX) = p2.x, v.act_part(core::kY) = p2.y, v.act_part(core::kZ) = p2.z;
    v.act_part(core::kPx) = p.x, v.act_part(core::kPy) = p.y, v.act_part(core::kPz) = p.z;
    v.act_part(core::kGamma) = std::sqrt(1.0 + p.x * p.x + p.y * p.y + p.z * p.z);
    int code = 0;
    aperture(v.act_part(core::kX), v.act_part(core::kY), v.act_part(core::kZ), code);
    moved = {v.act_part(core::kX), v.act_part(core::kY), v.act_part(core::kZ)};
    return code;
  }
  int test_at(Vec p) { return test(p, p); }

  test::ScratchDir dir;
  Vec moved{};
  int count_ = 0;
  int rows_ = 1;
};

TEST_F(Apertures, EveryShapeCatchesOutsideAndOnItsWall) {
  const int pipe = keyword("RAD", 0.0, 1.0, 5.0, 0.5);        // 0.5 .. 1.5 m
  const int disc = keyword("rad_disc", 2.0, 3.0, -2.0);        // obstacle on the axis
  const int rings = keyword("data/Cir", 4.0, 5.0, 0.0);
  const int scr_x = keyword("scrXx", 6.0, 7.0, 0.0);
  const int scr_xn = keyword("SCR_X", 8.0, 9.0, -3.0);
  const int scr_y = keyword("scr-y", 10.0, 11.0, 1.0);
  const int col_x = keyword("COL_X", 12.0, 13.0, 2.0);
  const int col_y = keyword("dir/colly", 14.0, 15.0, 2.0);
  c_aperture.AP_GR(rings, 1) = 1.0, c_aperture.AP_GR(rings, 2) = 2.0;  // mm: blocking 1..2 and 3..4
  c_aperture.AP_GR(rings, 3) = 3.0, c_aperture.AP_GR(rings, 4) = 4.0;
  // Profile 20 .. 20.4 m: 10 mm, narrowing to 5 mm, a step out to 8 mm, then an obstacle
  // of 3 mm radius on the axis.
  const int prof = profile("0.0 10\n0.1 10\n0.2 5\n0.2 8\n0.3 8\n0.3 -3\n0.4 -3\n", 20.0);
  setup();
  EXPECT_TRUE(c_aperture.ap_pipe(pipe));
  EXPECT_TRUE(c_aperture.ap_disc(disc));
  EXPECT_TRUE(c_aperture.ap_rings(rings));
  EXPECT_EQ(c_aperture.ap_kind(scr_x), 1);
  EXPECT_EQ(c_aperture.ap_kind(scr_xn), 1);
  EXPECT_EQ(c_aperture.ap_kind(scr_y), 2);
  EXPECT_EQ(c_aperture.ap_kind(col_x), 3);
  EXPECT_EQ(c_aperture.ap_kind(col_y), 4);
  EXPECT_EQ(c_aperture.ap_npts(prof), 7);

  struct Case {
    const char* what;
    Vec p;
    int code;
  };
  const Case cases[] = {
      {"pipe inside", {4.99 * mm, 0, 1.0}, 0},
      {"pipe wall", {5 * mm, 0, 1.0}, 2},
      {"pipe outside", {0, -6 * mm, 1.2}, 2},
      {"pipe start face", {6 * mm, 0, 0.5}, 0},
      {"pipe end face", {6 * mm, 0, 1.5}, 0},
      {"before the pipe", {6 * mm, 0, 0.49}, 0},
      {"disc inside", {1 * mm, 0, 2.5}, 2},
      {"disc wall", {-2 * mm, 0, 2.5}, 2},
      {"disc outside", {0, 2.1 * mm, 2.5}, 0},
      {"on the axis between rings", {0, 0, 4.5}, 0},
      {"inside the first ring", {0.5 * mm, 0, 4.5}, 0},
      {"inner edge of ring 1", {1 * mm, 0, 4.5}, 2},
      {"in ring 1", {0, 1.5 * mm, 4.5}, 2},
      {"outer edge of ring 1", {2 * mm, 0, 4.5}, 2},
      {"between the rings", {2.5 * mm, 0, 4.5}, 0},
      {"in ring 2", {3.5 * mm, 0, 4.5}, 2},
      {"beyond the rings", {4.5 * mm, 0, 4.5}, 0},
      {"screen at 0: x = 0", {0, 0, 6.5}, 2},
      {"screen at 0: x < 0", {-1e-9, 0.1, 6.5}, 0},
      {"screen at -3 mm: x = -3 mm", {-3 * mm, 0, 8.5}, 2},
      {"screen at -3 mm: x > -3 mm", {-2.9 * mm, 0, 8.5}, 0},
      {"screen in y", {0, 1 * mm, 10.5}, 2},
      {"screen in y free", {5 * mm, 0.9 * mm, 10.5}, 0},
      {"slit in x, +edge", {2 * mm, 0, 12.5}, 2},
      {"slit in x, -edge", {-2 * mm, 0, 12.5}, 2},
      {"slit in x free", {1.9 * mm, 9 * mm, 12.5}, 0},
      {"slit in y", {0, -2 * mm, 14.5}, 2},
      {"slit in y free", {9 * mm, 1.9 * mm, 14.5}, 0},
      {"profile flat, inside", {9.9 * mm, 0, 20.05}, 0},
      {"profile flat, wall", {10 * mm, 0, 20.05}, 2},
      {"profile cone, inside", {0, 7.4 * mm, 20.15}, 0},
      {"profile cone, outside", {0, 7.6 * mm, 20.15}, 2},
      {"profile before the step", {6 * mm, 0, 20.1999}, 2},
      {"profile after the step", {6 * mm, 0, 20.2001}, 0},
      {"profile obstacle", {1 * mm, 0, 20.35}, 2},
      {"profile obstacle wall", {3 * mm, 0, 20.35}, 2},
      {"profile around the obstacle", {4 * mm, 0, 20.35}, 0},
      {"profile end", {4 * mm, 0, 20.4}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(test_at(c.p), c.code) << c.what;
}

TEST_F(Apertures, TiltedShortApertureCatchesOutsideItsLaboratoryRange) {
  // A 2 mm long pipe of 1 mm radius at 2 m, turned by 0.5 rad in the x-z plane.
  const int j = keyword("RAD", 0.0, 0.002, 1.0, 2.0);
  c_aperture.A_XROT(j) = 0.5;
  setup();
  // Pivot z = 2.001: at z - zc = -4 mm, x = 8 mm the local z lies inside the pipe's range
  // while the laboratory z (1.997 m) is before it; the local radius is 8.9 mm.
  EXPECT_EQ(test_at({8 * mm, 0, 1.997}), 2);
  EXPECT_EQ(test_at({0, 0, 2.001}), 0);
  EXPECT_EQ(test_at({0, 0, 1.997}), 0);  // on the laboratory axis the local z is outside
}

TEST_F(Apertures, OverlappingAperturesTestEveryHolder) {
  const int wide = keyword("RAD", 0.0, 1.0, 10.0);
  const int narrow = keyword("RAD", 0.5, 1.5, 2.0);
  keyword("RAD", 2.0, 3.0, 10.0);
  keyword("RAD", 3.0, 4.0, 2.0);  // touches the previous one
  keyword("RAD", 5.0, 6.0, 10.0);
  keyword("RAD", 6.5, 7.0, 2.0);
  const std::string report = setup();
  EXPECT_NE(report.find("     apertures number:   1 and   2 overlap!"), std::string::npos) << report;
  EXPECT_NE(report.find("     apertures number:   3 and   4 overlap!"), std::string::npos) << report;
  EXPECT_TRUE(a_overlap(wide));
  EXPECT_FALSE(a_overlap(narrow));
  EXPECT_FALSE(a_overlap(5));
  EXPECT_EQ(test_at({5 * mm, 0, 0.7}), 2);  // passes the wide one, caught by the narrow one
  EXPECT_EQ(test_at({5 * mm, 0, 0.3}), 0);
  EXPECT_EQ(test_at({5 * mm, 0, 5.5}), 0);  // held by aperture 5 only
}

TEST_F(Apertures, SetUpAgainGivesTheSameApertures) {
  const int j = keyword("RAD", 0.1, 0.2, 5.0, 1.0);
  const int k = keyword("cir", 0.1, 0.2, 0.0, 2.0);
  c_aperture.AP_GR(k, 1) = 1.0, c_aperture.AP_GR(k, 2) = 2.0;
  c_aperture.THETA_TOT(j) = 30.0;
  setup();
  const double r = c_aperture.ap_r(j), z1 = c_aperture.ap_z1(j), g = c_aperture.ap_gr2(k, 2);
  EXPECT_DOUBLE_EQ(r, 5 * mm);
  EXPECT_DOUBLE_EQ(z1, 1.1);
  EXPECT_TRUE(c_aperture.ap_reflect(j));
  EXPECT_NEAR(c_aperture.cos_tot(j), std::cos(30.0 * 3.14159265358979 / 180.0), 1e-11);
  c_aperture.THETA_TOT(j) = 0.0;  // a scan point without reflection
  test::CaptureStdout quiet;
  ini_aperture(j);
  ini_aperture(k);
  EXPECT_EQ(c_aperture.ap_r(j), r);
  EXPECT_EQ(c_aperture.ap_z1(j), z1);
  EXPECT_EQ(c_aperture.ap_gr2(k, 2), g);
  EXPECT_EQ(c_aperture.AP_R(j), 5.0);  // deck values stay as given
  EXPECT_EQ(c_aperture.AP_Z1(j), 0.1);
  EXPECT_FALSE(c_aperture.ap_reflect(j));
}

TEST_F(Apertures, ProfileRowsShiftWithPositionAndLowerZmin) {
  const int j = profile("0.0, 4.0\n\n0.5 6.0 ignored\n1.0\n8.0\n", 3.0);
  deck::contrl.l_zmin_default = true;
  deck::input.Z_MIN = 10.0;
  const std::string report = setup();
  EXPECT_NE(report.find("     Reading aperture data from: " + c_aperture.FILE_APERTURE(j)), std::string::npos);
  ASSERT_EQ(c_aperture.ap_npts(j), 3);
  EXPECT_DOUBLE_EQ(c_aperture.ap_profile(2, 1, j), 3.5);
  EXPECT_DOUBLE_EQ(c_aperture.ap_profile(3, 2, j), 8.0 * mm);
  EXPECT_DOUBLE_EQ(c_aperture.ap_z1(j), 3.0);
  EXPECT_DOUBLE_EQ(c_aperture.ap_z2(j), 4.0);
  EXPECT_DOUBLE_EQ(deck::input.Z_MIN, 3.0);
}

TEST_F(Apertures, BadProfilesAndKeywordsStop) {
  struct Case {
    const char* what;
    const char* rows;  // nullptr: no file at all
    const char* keyword;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"missing file", nullptr, nullptr, {"          File not found", "          Program stops"}},
      {"empty file", "\n\n", nullptr, {"          Error: Aperture  1 profile file holds no rows:", "Program stops"}},
      {"one row", "0.1 5\n", nullptr, {"          Error: Aperture  1 z1 > z2", "          Program stops"}},
      {"falling z", "0.1 5\n0.3 5\n0.2 5\n", nullptr, {"Error while reading file: ", "z falls from one row to the next on line 3"}},
      {"bad number", "0.1 5\n0.3 five\n", nullptr, {"Error while reading file: ", "bad real number"}},
      {"row cut short", "0.1 5\n0.3\n", nullptr, {"Error while reading file: ", "the file ends inside a row"}},
      {"screen without plane", nullptr, "SCR", {"          Error: Aperture  1 needs X or Y as fifth character of:"}},
      {"slit without plane", nullptr, "COL_Z", {"          Error: Aperture  1 needs X or Y as fifth character of:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_apertures();
    count_ = 0;
    if (c.keyword != nullptr) {
      keyword(c.keyword, 0.0, 1.0, 1.0);
    } else if (c.rows != nullptr) {
      profile(c.rows);
    } else {
      c_aperture.FILE_APERTURE(++count_) = dir.file("absent.dat");
    }
    prepare();
    const std::string out = test::stop_output([&] { ini_aperture(1); });
    for (const std::string& l : c.lines) EXPECT_NE(out.find(l), std::string::npos) << out;
  }
}

TEST_F(Apertures, NegativeReflectionAngleWarnsAndStaysOff) {
  const int j = keyword("RAD", 0.0, 1.0, 5.0);
  c_aperture.THETA_TOT(j) = -10.0;
  const std::string report = setup();
  EXPECT_NE(report.find("\n     WARNING: Angle of total reflection is invalid for aperture   1\n"), std::string::npos)
      << report;
  EXPECT_EQ(deck::input.n_warnings, 1);
  EXPECT_FALSE(c_aperture.ap_reflect(j));
}

// Corrections onto the wall, at an aperture with reflection switched on at a limit no
// particle reaches (the particle stays lost on the wall).
class WallCorrection : public Apertures {
 protected:
  // Runs the loss test of the step p0 -> p2 at untilted aperture j; the wall point is the
  // corrected position, the normal comes from pos_corr for the same step.
  void corrected(int j, Vec p0, Vec p2, Vec p, Vec& point, Vec& normal) {
    c_aperture.ap_reflect(j) = true;
    c_aperture.cos_tot(j) = -2.0;
    ASSERT_EQ(test(p0, p2, p), 2);
    point = moved;
    double x = p2.x - c_aperture.A_XOFF(j), y = p2.y - c_aperture.A_YOFF(j), z = p2.z;
    ASSERT_TRUE(pos_corr(x, y, z, normal.x, normal.y, normal.z, j, hit_code(j, p2)));
    EXPECT_DOUBLE_EQ(x, point.x);
    EXPECT_DOUBLE_EQ(y, point.y);
    EXPECT_DOUBLE_EQ(z, point.z);
    EXPECT_NEAR(std::hypot(normal.x, normal.y, normal.z), 1.0, 1e-12);
  }

  int hit_code(int j, Vec p) {
    const CAperture& a = c_aperture;
    if (a.ap_pipe(j) || a.ap_disc(j)) return kHitCircle;
    if (a.ap_rings(j)) return kHitRings;
    if (a.ap_kind(j) > 0) return -1 - a.ap_kind(j);
    int k = 1;
    while (k < a.ap_npts(j) - 1 && p.z > a.ap_profile(k + 1, 1, j)) ++k;
    return k;
  }
};

// The corrected point lies on the straight path of the step and on the wall.
TEST_F(WallCorrection, CaughtParticleLandsOnTheWallItCrossed) {
  const int pipe = keyword("RAD", 0.0, 1.0, 5.0);
  const int disc = keyword("RAD", 2.0, 3.0, -2.0);
  const int screen = keyword("SCR_X", 4.0, 5.0, 2.0);
  const int screen_neg = keyword("SCR_X", 6.0, 7.0, -2.0);
  const int slit = keyword("COL_Y", 8.0, 9.0, 2.0);
  const int cone = profile("0.0 10\n0.2 5\n0.4 5\n", 10.0);
  setup();

  struct Case {
    const char* what;
    int j;
    Vec p0, p2, p;
    Vec normal;         // expected normal, when check_normal
    bool check_normal;
    double r_tolerance;  // m; the radius is taken as linear along the path, exact for radial steps
  };
  const Case cases[] = {
      {"pipe, radial", pipe, {3 * mm, 4 * mm, 0.5}, {4.5 * mm, 6 * mm, 0.51}, {0.2, 0.1, 1.0}, {}, false, 1e-15},
      {"pipe, oblique", pipe, {4 * mm, 0, 0.5}, {5.5 * mm, 0.5 * mm, 0.51}, {0.2, 0.1, 1.0}, {}, false, 0.01 * mm},
      {"pipe, transverse only", pipe, {4 * mm, 1 * mm, 0.5}, {5.5 * mm, 1 * mm, 0.5}, {1.0, 0, 0}, {}, false, 1e-15},
      {"disc", disc, {3 * mm, 0, 2.5}, {1.5 * mm, 0, 2.51}, {-0.1, 0, 1.0}, {1, 0, 0}, true, 1e-15},
      {"screen", screen, {1 * mm, 0.5 * mm, 4.5}, {3 * mm, 0, 4.52}, {0.1, 0, 1}, {-1, 0, 0}, true, 0},
      {"screen at negative x", screen_neg, {-1 * mm, 0, 6.5}, {-3 * mm, 0, 6.52}, {-0.1, 0, 1}, {1, 0, 0}, true, 0},
      {"slit jaw at -y", slit, {0, 0, 8.5}, {0, -3 * mm, 8.51}, {0, -0.3, 1}, {0, 1, 0}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vec w, n;
    corrected(c.j, c.p0, c.p2, c.p, w, n);
    // On the segment: the cross product of (w - p0) and (p2 - p0) vanishes, and w lies
    // between the two.
    const Vec d{c.p2.x - c.p0.x, c.p2.y - c.p0.y, c.p2.z - c.p0.z};
    const Vec e{w.x - c.p0.x, w.y - c.p0.y, w.z - c.p0.z};
    const double cross = std::hypot(d.y * e.z - d.z * e.y, d.z * e.x - d.x * e.z, d.x * e.y - d.y * e.x);
    EXPECT_LT(cross, 1e-12 * std::hypot(d.x, d.y, d.z));
    const double f = (e.x * d.x + e.y * d.y + e.z * d.z) / (d.x * d.x + d.y * d.y + d.z * d.z);
    EXPECT_GE(f, -1e-12);
    EXPECT_LE(f, 1.0 + 1e-12);
    if (c.j == pipe || c.j == disc) {
      const double r = std::hypot(w.x, w.y);
      EXPECT_NEAR(r, std::abs(c_aperture.ap_r(c.j)), c.r_tolerance);
      // Radial normal: towards the axis for a pipe, away from it for a disc.
      const double sign = c.j == pipe ? -1.0 : 1.0;
      EXPECT_NEAR(n.x, sign * w.x / r, 1e-12);
      EXPECT_NEAR(n.y, sign * w.y / r, 1e-12);
      EXPECT_EQ(n.z, 0.0);
    }
    if (c.j == screen) {
      EXPECT_DOUBLE_EQ(w.x, 2 * mm);
    }
    if (c.j == screen_neg) {
      EXPECT_DOUBLE_EQ(w.x, -2 * mm);
    }
    if (c.j == slit) {
      EXPECT_DOUBLE_EQ(w.y, -2 * mm);
    }
    if (c.check_normal) {
      EXPECT_DOUBLE_EQ(n.x, c.normal.x);
      EXPECT_DOUBLE_EQ(n.y, c.normal.y);
      EXPECT_DOUBLE_EQ(n.z, c.normal.z);
    }
  }

  // The cone 10 mm -> 5 mm over 0.2 m: the wall point has the wall radius, the normal is
  // perpendicular to the cone's generator (slope -25 mm/m) and points to the axis.
  {
    SCOPED_TRACE("cone");
    const Vec p0{6 * mm, 1 * mm, 10.1}, p2{9 * mm, 1.5 * mm, 10.12};
    Vec w, n;
    corrected(cone, p0, p2, {0.15, 0.025, 1.0}, w, n);
    const double r = std::hypot(w.x, w.y);
    EXPECT_NEAR(r, (10.0 - 25.0 * (w.z - 10.0)) * mm, 1e-12);
    const double nr = (n.x * w.x + n.y * w.y) / r;
    EXPECT_LT(nr, 0.0);
    EXPECT_NEAR(nr * -0.025 + n.z, 0.0, 1e-12);       // normal . generator (dr/dz, 1) = 0
    EXPECT_NEAR(n.x * w.y - n.y * w.x, 0.0, 1e-15);   // in the plane of the axis
  }
}

// Rings: a particle that moved into a blocking ring lands on the edge it crossed, the
// inner edge (normal to the axis, as a pipe's) or the outer one (normal away from it, as a
// disc's); one that started inside the ring stays where it started.
TEST_F(WallCorrection, CaughtParticleLandsOnTheRingEdgeItCrossed) {
  const int rings = keyword("CIR", 0.0, 1.0, 0.0);
  c_aperture.AP_GR(rings, 1) = 1.0, c_aperture.AP_GR(rings, 2) = 2.0;  // mm: blocking 1..2 and 3..4
  c_aperture.AP_GR(rings, 3) = 3.0, c_aperture.AP_GR(rings, 4) = 4.0;
  setup();
  struct Case {
    const char* what;
    Vec p0, p2;
    double edge;   // mm, radius of the edge crossed
    double sign;   // of the normal along the radius
  };
  const Case cases[] = {
      {"outwards into ring 1", {0.3 * mm, 0.4 * mm, 0.5}, {0.9 * mm, 1.2 * mm, 0.5}, 1.0, -1.0},
      {"inwards into ring 1", {0, 2.6 * mm, 0.5}, {0, 1.6 * mm, 0.5}, 2.0, 1.0},
      {"outwards into ring 2", {-2.5 * mm, 0, 0.5}, {-3.4 * mm, 0, 0.5}, 3.0, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vec w, n;
    corrected(rings, c.p0, c.p2, {c.p2.x - c.p0.x, c.p2.y - c.p0.y, 0.01}, w, n);
    const double r = std::hypot(w.x, w.y);
    EXPECT_NEAR(r, c.edge * mm, 1e-15);
    EXPECT_NEAR(n.x, c.sign * w.x / r, 1e-12);
    EXPECT_NEAR(n.y, c.sign * w.y / r, 1e-12);
    EXPECT_EQ(n.z, 0.0);
    // On the straight path of the step.
    EXPECT_NEAR((w.x - c.p0.x) * (c.p2.y - c.p0.y) - (w.y - c.p0.y) * (c.p2.x - c.p0.x), 0.0, 1e-18);
  }
  {
    SCOPED_TRACE("inside the ring all along");
    Vec w, n;
    corrected(rings, {1.2 * mm, 0, 0.5}, {1.6 * mm, 0, 0.5}, {0.4, 0, 0.01}, w, n);
    EXPECT_DOUBLE_EQ(w.x, 1.2 * mm);
    EXPECT_DOUBLE_EQ(w.y, 0.0);
  }
}

TEST_F(WallCorrection, EntranceFaceAndStepStopTheParticleOnTheFace) {
  const int disc = keyword("RAD", 1.0, 2.0, -3.0);
  const int pipe = keyword("RAD", 3.0, 4.0, 5.0);
  const int step = profile("0.0 10\n0.2 10\n0.2 5\n0.4 5\n", 6.0);
  setup();
  Vec w, n;
  // Into the obstacle through its entrance face.
  corrected(disc, {1 * mm, 0, 0.99}, {1.1 * mm, 0, 1.01}, {0.005, 0, 1.0}, w, n);
  EXPECT_DOUBLE_EQ(w.z, 1.0);
  EXPECT_NEAR(w.x, 1.05 * mm, 1e-15);
  EXPECT_EQ(n.z, -1.0);
  // Into the pipe through the free part of its face, then into its wall.
  corrected(pipe, {3 * mm, 0, 2.99}, {6 * mm, 0, 3.01}, {0.15, 0, 1.0}, w, n);
  EXPECT_NEAR(std::hypot(w.x, w.y), 5 * mm, 1e-15);
  EXPECT_NEAR(w.z, 3.0 + 0.01 / 3, 1e-12);
  EXPECT_EQ(n.x, -1.0);
  // Against the step where the profile narrows from 10 mm to 5 mm.
  corrected(step, {7 * mm, 0, 6.19}, {7 * mm, 0, 6.21}, {0, 0, 1.0}, w, n);
  EXPECT_NEAR(w.z, 6.2, 1e-12);
  EXPECT_EQ(n.z, -1.0);
}

TEST_F(WallCorrection, TiltedWallIsFoundInTheAperturesOwnFrame) {
  const int j = keyword("RAD", 0.0, 1.0, 5.0);
  c_aperture.A_YROT(j) = 0.02;
  c_aperture.A_ZROT(j) = 0.3;
  c_aperture.A_XOFF(j) = 1 * mm;
  c_aperture.ap_reflect(j) = true;
  c_aperture.cos_tot(j) = -2.0;
  setup();
  c_aperture.ap_reflect(j) = true;
  c_aperture.cos_tot(j) = -2.0;
  ASSERT_EQ(test({1 * mm, 0, 0.5}, {1 * mm, 12 * mm, 0.52}, {0, 0.5, 1.0}), 2);
  // Back into the aperture frame by hand: offsets, then the y-z and x-y turns about 0.5 m.
  const double h = moved.z - 0.5, xl = moved.x - 1 * mm, yl = moved.y;
  const double cb = std::cos(0.02), sb = std::sin(0.02), cc = std::cos(0.3), sc = std::sin(0.3);
  const double y2 = cb * yl - sb * h;
  const double x3 = cc * xl + sc * y2, y3 = cc * y2 - sc * xl;
  EXPECT_NEAR(std::hypot(x3, y3), 5 * mm, 1e-14);
}

TEST_F(Apertures, ReflectionMirrorsGrazingParticlesAtTheWall) {
  const int j = keyword("RAD", 0.0, 1.0, 5.0);
  c_aperture.THETA_TOT(j) = 80.0;
  setup();
  // Grazing: 0.6 degrees from the wall.  The particle returns with its radial momentum
  // reversed and stays on the wall.
  const Vec p{0.01, 0.0, 1.0};
  EXPECT_EQ(test({4.9 * mm, 0, 0.5}, {5.1 * mm, 0, 0.52}, p), 0);
  auto& a = core::vector.act_part;
  EXPECT_DOUBLE_EQ(a(core::kPx), -0.01);
  EXPECT_DOUBLE_EQ(a(core::kPy), 0.0);
  EXPECT_DOUBLE_EQ(a(core::kPz), 1.0);
  EXPECT_NEAR(moved.x, 5 * mm, 1e-15);
  // Steep: stays lost, momentum unchanged.
  EXPECT_EQ(test({4.9 * mm, 0, 0.5}, {5.1 * mm, 0, 0.5002}, {1.0, 0.0, 0.1}), 2);
  EXPECT_EQ(a(core::kPx), 1.0);
  // An oblique normal: |p| is kept, the tangential part too, the normal part reverses.
  const double u = 0.6, v = 0.0, w = -0.8;
  a(core::kPx) = 0.3, a(core::kPy) = 0.2, a(core::kPz) = 0.9;
  c_aperture.cos_tot(j) = 0.9;  // 0.54 / |p| = 0.558: more than 26 degrees from the normal
  int code = 2;
  tot_reflect(u, v, w, j, code);
  EXPECT_EQ(code, 0);
  const double pn_before = 0.3 * u + 0.9 * w;
  EXPECT_NEAR(a(core::kPx) * u + a(core::kPz) * w, -pn_before, 1e-15);
  EXPECT_NEAR(std::hypot(a(core::kPx), a(core::kPy), a(core::kPz)), std::hypot(0.3, 0.2, 0.9), 1e-15);
  EXPECT_DOUBLE_EQ(a(core::kPy), 0.2);
}

TEST_F(Apertures, ReflectionAngleIsAStrictLimit) {
  const int j = keyword("RAD", 0.0, 1.0, 5.0);
  setup();
  auto& a = core::vector.act_part;
  const double px = 0.5, pz = 0.8;
  const double cos_in = px / std::hypot(px, pz);  // normal (-1, 0, 0)
  for (double limit : {cos_in, std::nextafter(cos_in, 1.0)}) {
    a(core::kPx) = px, a(core::kPy) = 0.0, a(core::kPz) = pz;
    c_aperture.cos_tot(j) = limit;
    int code = 2;
    tot_reflect(-1.0, 0.0, 0.0, j, code);
    EXPECT_EQ(code, limit == cos_in ? 2 : 0);
  }
}

TEST_F(Apertures, ParticleThatDidNotMoveIsLeftWhereItIs) {
  // The start-inside test of the initial distribution: no path, no correction, no
  // reflection; the particle counts as outside.
  const int j = keyword("RAD", 0.0, 1.0, 5.0);
  c_aperture.THETA_TOT(j) = 89.0;
  setup();
  const Vec p{6 * mm, 0, 0.5};
  EXPECT_EQ(test(p, p, {0.01, 0, 1}), 2);
  EXPECT_EQ(moved.x, p.x);
  EXPECT_EQ(core::vector.act_part(core::kPx), 0.01);
  double x = p.x, y = p.y, z = p.z, u, v, w;
  EXPECT_FALSE(pos_corr(x, y, z, u, v, w, j, -1));
}

TEST_F(Apertures, CathodeContourIsApertureZeroOnlyWhenLoaded) {
  // Without a contour, aperture 0 keeps its out-of-reach range and is never examined,
  // even with no profile table at all.
  EXPECT_EQ(test_at({1.0, 0, -5.0}), 0);
  keyword("RAD", 0.0, 1.0, 5.0);
  rows_ = 4;
  setup();
  // The deck reader's loading of the contour (z, r) into slot 0.
  const double z[] = {-0.01, -0.005, 0.0}, r[] = {2 * mm, 3 * mm, 4 * mm};
  for (int k = 1; k <= 3; ++k) {
    c_aperture.ap_profile(k, 1, 0) = z[k - 1];
    c_aperture.ap_profile(k, 2, 0) = r[k - 1];
  }
  c_aperture.ap_z1(0) = -0.01;
  c_aperture.ap_z2(0) = 0.0;
  c_aperture.ap_npts(0) = 3;
  EXPECT_EQ(test_at({2.6 * mm, 0, -0.0075}), 2);
  EXPECT_EQ(test_at({2.4 * mm, 0, -0.0075}), 0);
}

TEST_F(Apertures, SecondaryEmissionCanBeSwitchedOffForAWhile) {
  c_aperture.ap_secondary(3) = true;
  c_aperture.ap_secondary(0) = true;
  {
    SecondaryEmissionOff off;
    for (int j = 0; j <= max_apertures; ++j) EXPECT_FALSE(c_aperture.ap_secondary(j));
  }
  EXPECT_TRUE(c_aperture.ap_secondary(3));
  EXPECT_TRUE(c_aperture.ap_secondary(0));
  EXPECT_FALSE(c_aperture.ap_secondary(4));
}

}  // namespace
}  // namespace kvora::elements
