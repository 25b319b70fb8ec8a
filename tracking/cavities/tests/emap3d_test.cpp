// Equidistant 3D field maps: exact reproduction of multilinear sine and cosine parts, the
// RF time factor, periodic maps, pointers, points outside the grid and bad files.
#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include "tracking/cavities/emap3d.hpp"
#include "tracking/cavities/tests/map_test_support.hpp"

namespace kvora::cavities {
namespace {

using test::Field;
using test::field_at;
using test::ScratchDir;

constexpr double c_si = 299792458.0;
constexpr double nue = 3.0;  // GHz
constexpr double omega = test::two_pi * nue;

using Vec3 = std::array<double, 3>;
using VecField = std::function<Vec3(double, double, double)>;

struct Grid {
  double x0 = -0.01, x1 = 0.01;
  int nx_int = 4;
  double y0 = -0.005, y1 = 0.015;
  int ny_int = 5;
  double z0 = 0.0, z1 = 0.06;
  int nz_int = 12;
};

// The map file: header, block switches and the present blocks (nullptr: absent).
std::string e3d_text(const Grid& g, const VecField (&blocks)[4]) {
  std::ostringstream os;
  os.precision(17);
  os << g.x0 << ' ' << g.x1 << ' ' << g.nx_int << '\n'
     << g.y0 << ' ' << g.y1 << ' ' << g.ny_int << '\n'
     << g.z0 << ' ' << g.z1 << ' ' << g.nz_int << '\n'
     << (blocks[0] ? 1 : 0) << ' ' << (blocks[1] ? 1 : 0) << " 0\n"
     << (blocks[2] ? 1 : 0) << ' ' << (blocks[3] ? 1 : 0) << " 0\n";
  for (const VecField& f : blocks) {
    if (!f) continue;
    for (int iz = 0; iz <= g.nz_int; ++iz)
      for (int iy = 0; iy <= g.ny_int; ++iy)
        for (int ix = 0; ix <= g.nx_int; ++ix) {
          const double x = g.x0 + ix * (g.x1 - g.x0) / g.nx_int;
          const double y = g.y0 + iy * (g.y1 - g.y0) / g.ny_int;
          const double z = g.z0 + iz * (g.z1 - g.z0) / g.nz_int;
          const Vec3 v = f(x, y, z);
          os << v[0] << ' ' << v[1] << ' ' << v[2] << " 99\n";  // extra values are ignored
        }
  }
  return os.str();
}

// A vector field with every component in the span of 1, x, y, z, xy, xz, yz, xyz.
Vec3 lin3(double x, double y, double z, double a) {
  auto f = [&](double b) { return b + a * x - 3.0 * y + 2.0 * z + 50.0 * x * y - 8.0 * a * y * z + 400.0 * x * y * z; };
  return {f(0.5), f(-1.0), f(1.0)};
}

// Cavity 1 (of n) as an equidistant map in `file`, scaled to maxe.
void e3d_cavity(const std::string& file, double maxe, int n_cavity = 1) {
  test::start_run(n_cavity, 8);
  Cavity& c = cavity;
  c.FILE_EFIELD(1) = file;
  c.c_e3d(1) = true;
  c.c_map3d(1) = 1;
  c.NUE(1) = nue;
  c.MAXE(1) = maxe;
  int nx, ny, nz, rows;
  get_eqd_size(file, nx, ny, nz, rows, 1);
  EXPECT_EQ(rows, 3);
  test::allocate_maps(1, nx, ny, nz);
}

const VecField e_sin = [](double x, double y, double z) { return lin3(x, y, z, 2.0); };
const VecField e_cos = [](double x, double y, double z) { return lin3(x, y, z, -1.0); };
const VecField b_sin = [](double x, double y, double z) {
  const Vec3 v = lin3(x, y, z, 5.0);
  return Vec3{v[0] / c_si, v[1] / c_si, v[2] / c_si};
};
const VecField b_cos = [](double x, double y, double z) {
  const Vec3 v = lin3(x, y, z, -4.0);
  return Vec3{v[0] / c_si, v[1] / c_si, v[2] / c_si};
};

// The on-axis amplitude sqrt(Ez_sin^2 + Ez_cos^2) peaks at the z node where it is largest.
double axis_peak(const Grid& g) {
  double best = 0.0;
  for (int iz = 0; iz <= g.nz_int; ++iz) {
    const double z = g.z0 + iz * (g.z1 - g.z0) / g.nz_int;
    best = std::max(best, std::hypot(e_sin(0, 0, z)[2], e_cos(0, 0, z)[2]));
  }
  return best;
}

TEST(EquidistantMap, MultilinearPartsAreExactAndCombineWithTheRfPhase) {
  ScratchDir dir;
  const Grid g;
  e3d_cavity(dir.write("E3D_map", e3d_text(g, {e_sin, e_cos, b_sin, b_cos})), 15.0);
  cavity.c_phi_rad(1) = 0.7;
  test::setup(1);
  const double s = 15.0e6 / axis_peak(g);
  for (double x : {-0.01, -0.0033, 0.0051, 0.01})
    for (double y : {-0.005, 0.0007, 0.0149})
      for (double z : {0.0, 0.0217, 0.06})
        for (double t : {0.01, 0.13}) {
          const double sn = std::sin(omega * t + 0.7), cs = std::cos(omega * t + 0.7);
          const Field f = field_at(x, y, z, t);
          ASSERT_EQ(f.j, 1);
          const Vec3 es = e_sin(x, y, z), ec = e_cos(x, y, z), bs = b_sin(x, y, z), bc = b_cos(x, y, z);
          const double tol = 1e-11 * s * 10;
          EXPECT_NEAR(f.ex, s * (es[0] * sn + ec[0] * cs), tol);
          EXPECT_NEAR(f.ey, s * (es[1] * sn + ec[1] * cs), tol);
          EXPECT_NEAR(f.ez, s * (es[2] * sn + ec[2] * cs), tol);
          EXPECT_NEAR(f.bx, s * c_si * (bs[0] * sn + bc[0] * cs), tol);
          EXPECT_NEAR(f.by, s * c_si * (bs[1] * sn + bc[1] * cs), tol);
          EXPECT_NEAR(f.bz, s * c_si * (bs[2] * sn + bc[2] * cs), tol);
        }
}

TEST(EquidistantMap, SineBlockAloneHasNoMagneticFieldAndFollowsTheSine) {
  ScratchDir dir;
  const Grid g;
  e3d_cavity(dir.write("E3D_map", e3d_text(g, {e_sin, nullptr, nullptr, nullptr})), 8.0);
  test::setup(1);
  EXPECT_EQ(cavity3d.leco(1), 0);
  double peak = 0.0;
  for (int iz = 0; iz <= g.nz_int; ++iz) peak = std::max(peak, std::fabs(e_sin(0, 0, iz * 0.005)[2]));
  for (double t : {0.0, 0.021, 0.05}) {
    const Field f = field_at(0.002, 0.003, 0.031, t);
    EXPECT_EQ(f.bx, 0.0);
    EXPECT_EQ(f.by, 0.0);
    EXPECT_EQ(f.bz, 0.0);
    EXPECT_NEAR(f.ez, 8.0e6 / peak * std::sin(omega * t) * e_sin(0.002, 0.003, 0.031)[2], 1e-3);
  }
}

TEST(EquidistantMap, PeriodsPointersAndTheStaticPeak) {
  ScratchDir dir;
  const Grid g;
  const std::string file = dir.write("E3D_map", e3d_text(g, {e_sin, e_cos, b_sin, b_cos}));
  e3d_cavity(file, 15.0, 2);
  Cavity& c = cavity;
  c.C_NUMB(1) = 3;
  c.c_e3d(2) = c.c_pointer(2) = true;
  c.c_pointer_target(2) = 1;
  c.c_map3d(2) = 1;
  c.NUE(2) = nue;
  c.MAXE(2) = 7.5;
  c.C_POS(2) = 1.0;
  test::setup(1);
  test::setup(2);
  EXPECT_NEAR(c.c_table(3, 1, 1), 0.18, 1e-15);
  for (double t : {0.02, 0.07}) {
    // The third period repeats the first.
    const Field a = field_at(0.001, 0.002, 0.03, t), b = field_at(0.001, 0.002, 0.03 + 2 * 0.06, t);
    EXPECT_NEAR(b.ez, a.ez, 1e-7 * std::fabs(a.ez) + 1e-6);
    // The pointer, 1 m further on at half the strength.
    const Field p = field_at(0.001, 0.002, 1.03, t);
    ASSERT_EQ(p.j, 2);
    EXPECT_NEAR(p.ez, 0.5 * a.ez, 1e-9 * std::fabs(a.ez) + 1e-6);
    EXPECT_NEAR(p.bx, 0.5 * a.bx, 1e-9 * std::fabs(a.bx) + 1e-6);
  }
  // A static map peaks at sqrt(2)|Ez| in the search, so its largest |Ez| is MAXE/sqrt(2).
  e3d_cavity(file, 10.0);
  c.c_static(1) = true;
  c.NUE(1) = 0.0;
  const std::string rep = test::setup(1);
  EXPECT_NE(rep.find("     Max E-field                           10.00     MV/m"), std::string::npos) << rep;
  double peak = 0.0;
  for (int iz = 0; iz <= g.nz_int; ++iz) peak = std::max(peak, std::fabs(field_at(0, 0, iz * 0.005, 0.3).ez));
  EXPECT_NEAR(peak, 10.0e6 / std::sqrt(2.0), 1e-3);
  EXPECT_EQ(field_at(0.001, 0.002, 0.03, 0.3).bz, 0.0);
}

TEST(EquidistantMap, AnOverlappingMapThatMissesThePointKeepsTheFieldsSummedBefore) {
  // Cavity 2 reuses the map half a map further on and shifted sideways by 5 cm: at the point
  // both z ranges hold, cavity 2's mesh does not reach, so the sum is cavity 1's field and
  // still counts as a field.
  ScratchDir dir;
  const std::string file = dir.write("E3D_map", e3d_text(Grid{}, {e_sin, e_cos, b_sin, b_cos}));
  e3d_cavity(file, 15.0, 2);
  Cavity& c = cavity;
  c.c_e3d(2) = c.c_pointer(2) = true;
  c.c_pointer_target(2) = 1;
  c.c_map3d(2) = 1;
  c.NUE(2) = nue;
  c.MAXE(2) = 15.0;
  c.C_POS(2) = 0.03;
  c.C_XOFF(2) = 0.05;
  test::setup(1);
  test::setup(2);
  ASSERT_TRUE(c_overlap(1));
  c.n_cavity = 1;
  const Field alone = field_at(0.001, 0.002, 0.05, 0.02);
  c.n_cavity = 2;
  Field both;
  test::run([&] { both = field_at(0.001, 0.002, 0.05, 0.02); });
  EXPECT_NE(both.j, 0);
  EXPECT_EQ(both.ez, alone.ez);
  EXPECT_EQ(both.bx, alone.bx);
}

TEST(EquidistantMap, FillingCavityAtItsStartScalesFromTheMapNotFromZero) {
  // A filling cavity at its default start time has amplitude 0 at the set-up; the map is
  // scaled all the same, and at full amplitude its on-axis amplitude peaks at MAXE.
  ScratchDir dir;
  const Grid g;
  e3d_cavity(dir.write("E3D_map", e3d_text(g, {e_sin, e_cos, b_sin, b_cos})), 15.0);
  Cavity& c = cavity;
  c.c_rising(1) = true;
  c.C_TAU(1) = 1.0;
  c.T_NULL(1) = 0.0;
  test::setup(1);
  EXPECT_EQ(c.c_amp(1), 0.0);
  EXPECT_EQ(c.MAXE(1), 15.0);
  const Field zero = field_at(0.001, 0.002, 0.03, 0.1);
  EXPECT_EQ(zero.ez, 0.0);  // no amplitude yet, and no NaN
  c.c_amp(1) = 1.0;
  const double s = 15.0e6 / axis_peak(g);
  for (double t : {0.01, 0.04}) {
    const double sn = std::sin(omega * t), cs = std::cos(omega * t);
    const Field f = field_at(0.001, 0.002, 0.03, t);
    EXPECT_NEAR(f.ez, s * (sn * e_sin(0.001, 0.002, 0.03)[2] + cs * e_cos(0.001, 0.002, 0.03)[2]), 1e-6 * s);
    EXPECT_NEAR(f.bx, s * c_si * (sn * b_sin(0.001, 0.002, 0.03)[0] + cs * b_cos(0.001, 0.002, 0.03)[0]), 1e-6 * s);
  }
}

TEST(EquidistantMap, OutsideTheGridGivesNoFieldAndRaisesTheStopFlag) {
  ScratchDir dir;
  e3d_cavity(dir.write("E3D_map", e3d_text(Grid{}, {e_sin, e_cos, b_sin, b_cos})), 15.0);
  test::setup(1);
  double ex = 5, ey = 5, ez = 5, bx = 5, by = 5, bz = 5;
  int j = 1;
  const std::string out =
      test::run([&] { ethree_dim(0.0, 0.016, 0.03, ex, ey, ez, bx, by, bz, 0.1, j); }).text;
  EXPECT_EQ(j, 0);
  for (double v : {ex, ey, ez, bx, by, bz}) EXPECT_EQ(v, 0.0);
  EXPECT_TRUE(deck::contrl.l_stop);
  EXPECT_NE(out.find(" Error: Particle outside mesh of cavity number:"), std::string::npos) << out;
  EXPECT_NE(out.find(" Direction: transverse y"), std::string::npos) << out;
  // The quiet flag silences the message, not the stop.
  deck::contrl.l_stop = false;
  deck::contrl.l_phasing = true;
  j = 1;
  EXPECT_EQ(test::run([&] { ethree_dim(-0.02, 0.0, 0.03, ex, ey, ez, bx, by, bz, 0.1, j); }).text, "");
  EXPECT_TRUE(deck::contrl.l_stop);
  // The first and the last node are inside.
  EXPECT_EQ(field_at(-0.01, -0.005, 0.0, 0.1).j, 1);
  EXPECT_EQ(field_at(0.01, 0.015, 0.06, 0.1).j, 1);
}

struct BadE3d {
  const char* what;
  std::string text;
  const char* message;
};

TEST(EquidistantMap, BadFilesStop) {
  const std::string good = e3d_text(Grid{}, {e_sin, e_cos, nullptr, nullptr});
  Grid flat;
  flat.x1 = flat.x0;
  Grid single;
  single.nz_int = 0;
  const BadE3d cases[] = {
      {"truncated", good.substr(0, good.size() / 2), "truncated"},
      {"short header", "-0.01 0.01 4\n-0.005 0.015\n", "truncated"},
      {"empty x range", e3d_text(flat, {e_sin, nullptr, nullptr, nullptr}), "minimum below its maximum"},
      {"one z node", e3d_text(single, {e_sin, nullptr, nullptr, nullptr}), "at least one interval"},
      {"no electric part", e3d_text(Grid{}, {nullptr, nullptr, b_sin, nullptr}), "cannot scale"},
  };
  for (const BadE3d& b : cases) {
    ScratchDir dir;
    const std::string file = dir.write("E3D_bad", b.text);
    const test::Outcome o = test::run([&] {
      e3d_cavity(file, 10.0);
      reade(1);
    });
    EXPECT_TRUE(o.stopped) << b.what;
    EXPECT_NE(o.text.find(b.message), std::string::npos) << b.what << '\n' << o.text;
    EXPECT_NE(o.text.find("E3D_bad"), std::string::npos) << b.what << '\n' << o.text;
  }
}

}  // namespace
}  // namespace kvora::cavities
