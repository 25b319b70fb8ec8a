// Three-dimensional field maps on free grids: the interpolated field against the field the
// map was sampled from, the cell search and its tie rules, periodic maps, map pointers,
// scaling and the stops on bad files.
#include <cmath>
#include <random>
#include <string>

#include "tracking/cavities/map3d.hpp"
#include "tracking/cavities/tests/map_test_support.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::cavities {
namespace {

using test::Field;
using test::field_at;
using test::ScratchDir;

constexpr double c_si = 299792458.0;  // m/s
constexpr double nue = 1.3;           // GHz
constexpr double omega = test::two_pi * nue;

// Non-uniform transverse grids with the axis on a node, and a z grid of 0.1 m.
const std::vector<double> xs = {-0.01, -0.006, -0.003, 0.0, 0.002, 0.005, 0.01};
const std::vector<double> ys = {-0.008, -0.004, 0.0, 0.003, 0.008};
const std::vector<double> zs = test::nodes(0.0, 0.005, 21);

// A smooth RF field in file units (E in V/m, B in T): Ez peaks at 1 on the axis at z = 0.
constexpr double kz = 6.283185307179586 / 0.2;
constexpr double w2 = 0.02 * 0.02;
double f_ex(double x, double y, double z) { return 0.3 * x / 0.01 * std::sin(kz * z) * std::exp(-y * y / w2); }
double f_ey(double x, double y, double z) { return 0.2 * y / 0.01 * std::sin(kz * z); }
double f_ez(double x, double y, double z) { return std::cos(kz * z) * std::exp(-(x * x + y * y) / w2); }
double f_bx(double x, double y, double z) { return -y / 0.01 * std::cos(kz * z) / c_si; }
double f_by(double x, double y, double z) { return x / 0.01 * std::cos(kz * z) / c_si; }
double f_bz(double x, double y, double z) { return 0.1 * x * y / 1e-4 * std::sin(kz * z) / c_si; }

// Writes the six component files of `f` under `base` and returns the FILE_EFIELD text.
std::string write_map(const ScratchDir& dir, const std::string& base, const test::Func3 (&f)[6],
                      int per_line = 0) {
  static const char* const ext[6] = {".ex", ".ey", ".ez", ".bx", ".by", ".bz"};
  for (int k = 0; k < 6; ++k) dir.write(base + ext[k], test::component_text(xs, ys, zs, f[k], per_line));
  return dir.file(base);
}

// Cavity 1 as a 3D map of `f`, scaled to maxe MV/m, with n cavities and one map; `kind`
// sets the kind flags the deck reader derives from the name before it measures the files.
void map_cavity(const std::string& file, double maxe, int n_cavity = 1,
                const std::function<void(Cavity&)>& kind = nullptr) {
  test::start_run(n_cavity, 8);
  Cavity& c = cavity;
  c.FILE_EFIELD(1) = file;
  c.c_3d(1) = true;
  c.c_map3d(1) = 1;
  c.NUE(1) = nue;
  c.MAXE(1) = maxe;
  if (kind) kind(c);
  int nx, ny, nz, rows;
  get_maf_size(file, nx, ny, nz, rows, 1);
  EXPECT_EQ(rows, 3);
  test::allocate_maps(1, nx, ny, nz);
}

const test::Func3 smooth[6] = {f_ex, f_ey, f_ez, f_bx, f_by, f_bz};

TEST(Map3d, SmoothFieldBetweenNodesWithinTheInterpolationError) {
  ScratchDir dir;
  map_cavity(write_map(dir, "3D_cav", smooth), 25.0);
  test::setup(1);
  const double s = 25.0e6;  // the on-axis peak of Ez is 1 at z = 0
  // Trilinear error bound: (hx^2 |f_xx| + hy^2 |f_yy| + hz^2 |f_zz|)/8 with the largest
  // spacings (5 mm) and second derivatives of at most 2/w^2 across and kz^2 along.
  const double bound = 0.005 * 0.005 * (2.0 / w2 + 2.0 / w2 + kz * kz) / 8.0;
  for (double x : {-0.0071, 0.0013, 0.0042})
    for (double y : {-0.0055, 0.0011, 0.0061})
      for (double z : {0.0123, 0.0481, 0.0777})
        for (double t : {0.05, 0.31}) {
          const double sn = std::sin(omega * t), cs = std::cos(omega * t);
          const Field f = field_at(x, y, z, t);
          ASSERT_EQ(f.j, 1);
          EXPECT_NEAR(f.ex, s * sn * f_ex(x, y, z), s * bound);
          EXPECT_NEAR(f.ey, s * sn * f_ey(x, y, z), s * bound);
          EXPECT_NEAR(f.ez, s * sn * f_ez(x, y, z), s * bound);
          EXPECT_NEAR(f.bx, s * c_si * cs * f_bx(x, y, z), s * bound);
          EXPECT_NEAR(f.by, s * c_si * cs * f_by(x, y, z), s * bound);
          EXPECT_NEAR(f.bz, s * c_si * cs * f_bz(x, y, z), s * bound);
        }
}

// A field linear in each coordinate (with all cross terms) is reproduced exactly by the
// trilinear interpolation, whatever the spacing: any slip of a cell index shows.
double lin(double x, double y, double z, double a) {
  return 1.0 + a * x + 2.0 * y - 0.5 * z + 30.0 * x * y + 7.0 * a * x * z - 4.0 * y * z + 900.0 * x * y * z;
}

TEST(Map3d, MultilinearFieldIsExactEverywhereAndFollowsTheTimeFactor) {
  ScratchDir dir;
  const test::Func3 f[6] = {
      [](double x, double y, double z) { return lin(x, y, z, 3.0); },
      [](double x, double y, double z) { return lin(x, y, z, -5.0); },
      [](double x, double y, double z) { return lin(x, y, z, 1.0); },
      [](double x, double y, double z) { return lin(x, y, z, 2.0) / c_si; },
      [](double x, double y, double z) { return lin(x, y, z, -1.0) / c_si; },
      [](double x, double y, double z) { return lin(x, y, z, 4.0) / c_si; },
  };
  // Rows split over lines of three values: a read takes what it needs from further lines.
  map_cavity(write_map(dir, "3D_lin", f, 3), 10.0);
  cavity.c_phi_rad(1) = 0.3;
  test::setup(1);
  const double s = 10.0e6 / lin(0, 0, 0, 1.0);  // Ez on the axis falls with z: peak at z = 0
  for (double x : {-0.0099, -0.0049, 0.0, 0.0031, 0.01})
    for (double y : {-0.0079, 0.001, 0.008})
      for (double z : {0.0, 0.0333, 0.1}) {
        const double t = 0.2;
        const double sn = std::sin(omega * t + 0.3), cs = std::cos(omega * t + 0.3);
        const Field g = field_at(x, y, z, t);
        ASSERT_EQ(g.j, 1) << x << ' ' << y << ' ' << z;
        const double tol = 1e-12 * s * 10;
        EXPECT_NEAR(g.ex, s * sn * lin(x, y, z, 3.0), tol);
        EXPECT_NEAR(g.ey, s * sn * lin(x, y, z, -5.0), tol);
        EXPECT_NEAR(g.ez, s * sn * lin(x, y, z, 1.0), tol);
        EXPECT_NEAR(g.bx, s * cs * lin(x, y, z, 2.0), tol);
        EXPECT_NEAR(g.by, s * cs * lin(x, y, z, -1.0), tol);
        EXPECT_NEAR(g.bz, s * cs * lin(x, y, z, 4.0), tol);
      }
}

TEST(Map3d, CellSearchTieRules) {
  // Axis positions 1..3 hold x nodes 0, 1, 2; the remembered cell does not change results.
  core::DArray2<double> a;
  a.allocate(1, 9, 1, 1);
  const double xn[3] = {0.0, 1.0, 2.0}, yn[2] = {-1.0, 1.0}, zn[4] = {0.0, 0.1, 0.2, 0.3};
  int p = 1;
  for (double v : xn) a(p++, 1) = v;
  for (double v : yn) a(p++, 1) = v;
  for (double v : zn) a(p++, 1) = v;
  for (int start : {2, 3}) {
    EXPECT_EQ(lookupx(a, 1, start, 3, 0.0), 0);  // the first node is outside
    EXPECT_EQ(lookupx(a, 1, start, 3, 2.0), 3);  // the last node is inside
    EXPECT_EQ(lookupx(a, 1, start, 3, 1.0), 2);  // an interior node: the cell below it
    EXPECT_EQ(lookupx(a, 1, start, 3, 1.5), 3);
    EXPECT_EQ(lookupx(a, 1, start, 3, 2.0001), 0);
    EXPECT_EQ(lookupx(a, 1, start, 3, std::nan("")), 0);
  }
  EXPECT_EQ(lookupy(a, 1, 5, 3, 2, -1.0), 0);
  EXPECT_EQ(lookupy(a, 1, 5, 3, 2, 1.0), 5);
  for (int start : {7, 8, 9}) {
    EXPECT_EQ(lookupz(a, 1, start, 3, 2, 4, -5.0), 7);  // before the map: the first cell
    EXPECT_EQ(lookupz(a, 1, start, 3, 2, 4, 0.0), 7);
    EXPECT_EQ(lookupz(a, 1, start, 3, 2, 4, 0.15), 8);
    EXPECT_EQ(lookupz(a, 1, start, 3, 2, 4, 9.0), 9);  // beyond it: the last cell
  }
}

// Upper axis position of the cell that holds v on positions first..last of map 1's axis
// table a, by a search over the whole axis: a(i-1) < v <= a(i), the end cells outside.
int brute_cell(const core::DArray2<double>& a, int first, int last, double v) {
  for (int i = first + 1; i < last; ++i)
    if (v <= a(i, 1)) return i;
  return last;
}

// The remembered cells of one component of map 1, and the cell a full search finds there.
struct CellCheck {
  const core::DArray2<double>* axis;
  const core::DArray<int>*nx, *ny, *nz, *ix, *iy, *iz;
};

TEST(Map3d, RememberedCellsWalkOnEveryComponentsOwnGridOrShareTheCommonOne) {
  // Every component on a grid of its own (different x, y and z nodes, the Ez grid reaching
  // beyond the others in z), then E and B each on a common grid (COM_GRID = E,B), then one
  // grid for all (ALL).  The field is multilinear, so the interpolation is exact wherever
  // the right cell is used (extrapolation beyond the z nodes included); points jump up and
  // down across many cells so that the search walks both ways from its remembered cell.
  const std::vector<double> xs2 = {-0.012, -0.004, 0.0, 0.004, 0.012};
  const std::vector<double> ys2 = {-0.009, -0.002, 0.0, 0.001, 0.005, 0.009};
  const std::vector<double> zs2 = test::nodes(-0.01, 0.02, 7);
  struct Grid {
    const std::vector<double>*x, *y, *z;
  };
  const Grid g1{&xs, &ys, &zs}, g2{&xs2, &ys, &zs}, g3{&xs, &ys2, &zs2}, g4{&xs2, &ys2, &zs}, g5{&xs, &ys, &zs2},
      g6{&xs2, &ys2, &zs2}, g7{&xs, &ys2, &zs}, g8{&xs2, &ys, &zs2};
  struct Layout {
    const char* what;
    Grid grid[6];
    int eb_all;  // 0 own grids, 1 COM_GRID = E,B, 2 ALL
  };
  const Layout layouts[] = {
      {"own grids", {g1, g2, g3, g4, g5, g6}, 0},
      {"E,B", {g7, g7, g7, g8, g8, g8}, 1},  // the B grid no larger than the E grid
      {"ALL", {g4, g4, g4, g4, g4, g4}, 2},
  };
  const double a_of[6] = {3.0, -5.0, 1.0, 2.0, -1.0, 4.0};
  static const char* const ext[6] = {".ex", ".ey", ".ez", ".bx", ".by", ".bz"};
  const Cavity3d& d = cavity3d;
  const CellCheck check[6] = {
      {&d.maf3xyzex, &d.maf3exnx, &d.maf3exny, &d.maf3exnz, &d.exi_oldx, &d.exi_oldy, &d.exi_oldz},
      {&d.maf3xyzey, &d.maf3eynx, &d.maf3eyny, &d.maf3eynz, &d.eyi_oldx, &d.eyi_oldy, &d.eyi_oldz},
      {&d.maf3xyzez, &d.maf3eznx, &d.maf3ezny, &d.maf3eznz, &d.ezi_oldx, &d.ezi_oldy, &d.ezi_oldz},
      {&d.maf3xyzbx, &d.maf3bxnx, &d.maf3bxny, &d.maf3bxnz, &d.bxi_oldx, &d.bxi_oldy, &d.bxi_oldz},
      {&d.maf3xyzby, &d.maf3bynx, &d.maf3byny, &d.maf3bynz, &d.byi_oldx, &d.byi_oldy, &d.byi_oldz},
      {&d.maf3xyzbz, &d.maf3bznx, &d.maf3bzny, &d.maf3bznz, &d.bzi_oldx, &d.bzi_oldy, &d.bzi_oldz},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.what);
    ScratchDir dir;
    for (int k = 0; k < 6; ++k) {
      const double a = a_of[k], unit = k < 3 ? 1.0 : 1.0 / c_si;
      dir.write(std::string("3D_grid") + ext[k],
                test::component_text(*l.grid[k].x, *l.grid[k].y, *l.grid[k].z,
                                     [a, unit](double x, double y, double z) { return unit * lin(x, y, z, a); }));
    }
    // Cavity 2 points to the map of cavity 1, 1 m further on: it walks the same cells.
    map_cavity(dir.file("3D_grid"), 10.0, 2, [&](Cavity& c) {
      c.c_grid_eb(1) = l.eb_all == 1;
      c.c_grid_all(1) = l.eb_all == 2;
      c.FILE_EFIELD(2) = "3D_POINT@(1)";
      c.c_3d(2) = c.c_pointer(2) = true;
      c.c_pointer_target(2) = 1;
      c.c_map3d(2) = 1;
      c.c_grid_eb(2) = c.c_grid_eb(1);
      c.c_grid_all(2) = c.c_grid_all(1);
      c.NUE(2) = nue;
      c.MAXE(2) = 10.0;
      c.C_POS(2) = 1.0;
    });
    test::setup(1);
    test::setup(2);
    // Ez falls along the axis: its peak is at the first z node of its grid, which also
    // bounds the cavity; the other components may extrapolate beyond their own z nodes.
    const double z_first = l.grid[2].z->front(), z_last = l.grid[2].z->back();
    const double s = 10.0e6 / lin(0.0, 0.0, z_first, 1.0);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> ux(-0.0099, 0.0099), uy(-0.0079, 0.0079), uz(z_first, z_last);
    for (int n = 0; n < 300; ++n) {
      const double x = ux(gen), y = uy(gen), z = uz(gen);
      const int cav = 1 + n % 2;
      const double t = 0.2;
      const double sn = std::sin(omega * t), cs = std::cos(omega * t);
      const Field f = field_at(x, y, z + (cav - 1) * 1.0, t);
      ASSERT_EQ(f.j, cav) << x << ' ' << y << ' ' << z;
      const double got[6] = {f.ex, f.ey, f.ez, f.bx, f.by, f.bz};
      for (int k = 0; k < 6; ++k)
        ASSERT_NEAR(got[k], s * (k < 3 ? sn : cs) * lin(x, y, z, a_of[k]), 1e-9 * s)
            << ext[k] << " at " << x << ' ' << y << ' ' << z;
      // The remembered cells: each searched component holds the cell of the point on its own
      // grid; the components that share a grid hold the cell of the one searched.
      for (int k = 0; k < 6; ++k) {
        const int src = l.eb_all == 0 ? k : l.eb_all == 1 ? (k < 3 ? 0 : 3) : 0;
        const CellCheck& own = check[k];
        const CellCheck& grid = check[src];
        const int nx = (*grid.nx)(1), ny = (*grid.ny)(1), nz = (*grid.nz)(1);
        const core::DArray2<double>& a = *grid.axis;
        ASSERT_EQ((*own.ix)(1), brute_cell(a, 1, nx, x)) << ext[k];
        ASSERT_EQ((*own.iy)(1), brute_cell(a, nx + 1, nx + ny, y)) << ext[k];
        ASSERT_EQ((*own.iz)(1), brute_cell(a, nx + ny + 1, nx + ny + nz, z)) << ext[k];
      }
    }
  }
}

TEST(Map3d, OutsideTheTransverseMeshWarnsOnceAndGivesNoField) {
  ScratchDir dir;
  map_cavity(write_map(dir, "3D_cav", smooth), 25.0);
  test::setup(1);
  deck::input.n_warnings = 0;
  Field f;
  const std::string out = test::run([&] { f = field_at(-0.01, 0.0, 0.05, 0.1); }).text;  // first x node
  EXPECT_EQ(f.j, 0);
  EXPECT_NE(out.find("WARNING: Particles outside mesh of cavity number:"), std::string::npos) << out;
  EXPECT_NE(out.find("Direction: transverse x"), std::string::npos);
  EXPECT_NE(out.find("Program continues"), std::string::npos);
  EXPECT_EQ(deck::input.n_warnings, 1);
  EXPECT_TRUE(deck::contrl.l_phasing);
  // A second point outside prints and counts nothing; the caller's fields are zeroed.
  double ex = 7, ey = 7, ez = 7, bx = 7, by = 7, bz = 7;
  int j = 1;
  const std::string again = test::run([&] { three_dim(0.0, 0.02, 0.05, ex, ey, ez, bx, by, bz, 0.1, j); }).text;
  EXPECT_EQ(again, "");
  EXPECT_EQ(j, 0);
  EXPECT_EQ(ex, 0.0);
  EXPECT_EQ(bz, 0.0);
  EXPECT_EQ(deck::input.n_warnings, 1);
  // The last x node is inside.
  EXPECT_EQ(field_at(0.01, 0.0, 0.05, 0.1).j, 1);
}

TEST(Map3d, PeriodsFoldIntoTheFirstAndTheReportNamesTheSection) {
  ScratchDir dir;
  map_cavity(write_map(dir, "3D_cav", smooth), 25.0);
  cavity.C_NUMB(1) = 3;
  cavity.C_POS(1) = 1.0;
  const std::string rep = test::setup(1);
  EXPECT_NEAR(cavity.c_table(1, 1, 1), 1.0, 1e-15);
  EXPECT_NEAR(cavity.c_table(2, 1, 1), 1.1, 1e-15);
  EXPECT_NEAR(cavity.c_table(3, 1, 1), 1.3, 1e-15);
  EXPECT_NEAR(cavity.c_period(1), 0.1, 1e-15);
  EXPECT_NE(rep.find("     Number of periods                      3"), std::string::npos) << rep;
  EXPECT_NE(rep.find("     3D Section ends at                    1.300     m"), std::string::npos) << rep;
  EXPECT_NE(rep.find("     Max E-field                           25.00     MV/m"), std::string::npos) << rep;
  for (double dz : {0.0131, 0.0502, 0.0876}) {
    const Field a = field_at(0.001, 0.002, 1.0 + dz, 0.1);
    const Field b = field_at(0.001, 0.002, 1.2 + dz, 0.1);
    EXPECT_NEAR(b.ez, a.ez, 1e-9 * std::fabs(a.ez) + 1e-6);
    EXPECT_NEAR(b.bx, a.bx, 1e-9 * std::fabs(a.bx) + 1e-6);
  }
  // The end of the first period is not folded: the last z node.
  EXPECT_NEAR(field_at(0.0, 0.0, 1.1, 0.1).ez, field_at(0.0, 0.0, 1.0999999999, 0.1).ez, 1.0);
  EXPECT_EQ(field_at(0.0, 0.0, 1.3001, 0.1).j, 0);
}

TEST(Map3d, PointerSharesTheMapAtItsOwnPositionAndStrength) {
  ScratchDir dir;
  map_cavity(write_map(dir, "3D_cav", smooth), 20.0, 2);
  Cavity& c = cavity;
  c.C_POS(1) = 0.5;
  c.FILE_EFIELD(2) = "3D_POINT@(1)";
  c.c_3d(2) = c.c_pointer(2) = true;
  c.c_pointer_target(2) = 1;
  c.c_map3d(2) = 1;
  c.NUE(2) = nue;
  c.MAXE(2) = 50.0;
  c.C_POS(2) = 1.5;
  test::setup(1);
  const std::string rep = test::setup(2);
  EXPECT_NE(rep.find("     Field pointer to cavity no.            1"), std::string::npos) << rep;
  EXPECT_NE(rep.find("     field scaling factor                  2.500    \n"), std::string::npos) << rep;
  EXPECT_NEAR(c.c_table(1, 1, 2), 1.5, 1e-15);
  EXPECT_NEAR(c.c_table(3, 1, 2), 1.6, 1e-15);
  // A repeated set-up (scan point) gives the same strength: nothing compounds.
  test::setup(1);
  test::setup(2);
  EXPECT_DOUBLE_EQ(c.c_amp(2), 1.0);
  for (double z : {0.013, 0.061, 0.094}) {
    const Field own = field_at(0.002, -0.003, 0.5 + z, 0.2);
    const Field ptr = field_at(0.002, -0.003, 1.5 + z, 0.2);
    ASSERT_EQ(ptr.j, 2);
    EXPECT_NEAR(ptr.ez, 2.5 * own.ez, 1e-9 * std::fabs(own.ez) + 1e-6);
    EXPECT_NEAR(ptr.ex, 2.5 * own.ex, 1e-9 * std::fabs(own.ex) + 1e-6);
    EXPECT_NEAR(ptr.by, 2.5 * own.by, 1e-9 * std::fabs(own.by) + 1e-6);
  }
}

TEST(Map3d, PointerToAnotherKindOrALaterCavityStops) {
  ScratchDir dir;
  map_cavity(write_map(dir, "3D_cav", smooth), 20.0, 3);
  Cavity& c = cavity;
  test::setup(1);
  c.c_e3d(3) = true;  // an equidistant map
  c.c_pointer(2) = c.c_3d(2) = true;
  for (int target : {3, 2, 0}) {
    c.c_pointer_target(2) = target;
    const test::Outcome o = test::run([] { reade(2); });
    EXPECT_TRUE(o.stopped) << target;
    EXPECT_NE(o.text.find(" Error in field pointer definition"), std::string::npos) << o.text;
  }
}

TEST(Map3d, FillingCavityAtItsStartScalesFromTheMapNotFromZero) {
  ScratchDir dir;
  map_cavity(write_map(dir, "3D_cav", smooth), 25.0);
  Cavity& c = cavity;
  c.c_rising(1) = true;
  c.C_TAU(1) = 1.0;
  c.T_NULL(1) = 0.0;  // the amplitude starts at 0
  test::setup(1);
  EXPECT_EQ(c.c_amp(1), 0.0);
  EXPECT_DOUBLE_EQ(cavity3d.ezfld(4, 3, 1, 1), 25.0e6);  // the node on the axis at z = 0
  c.c_amp(1) = 1.0;
  const Field f = field_at(0.0, 0.0, 0.0, 0.5 * M_PI / omega);
  EXPECT_NEAR(f.ez, 25.0e6, 1e-3);
}

TEST(Map3d, StaticAndMagnetostaticMapsReadTheirFilesOnly) {
  ScratchDir dir;
  {
    // A static electric map: only E files exist, no time factor, no magnetic field.
    const std::string file = dir.file("DC_3D");
    for (const char* e : {".ex", ".ey", ".ez"})
      dir.write(std::string("DC_3D") + e, test::component_text(xs, ys, zs, f_ez));
    map_cavity(file, 2.0, 1, [](Cavity& c) {
      c.c_static(1) = true;
      c.NUE(1) = 0.0;
    });
    test::setup(1);
    const Field a = field_at(0.001, 0.002, 0.03, 0.0), b = field_at(0.001, 0.002, 0.03, 0.77);
    EXPECT_EQ(a.ez, b.ez);
    EXPECT_NEAR(a.ez, 2.0e6 * f_ez(0.001, 0.002, 0.03), 2.0e6 * 0.02);
    EXPECT_EQ(a.bx, 0.0);
  }
  {
    // BZ_STAT: only B files, scaled to MAXE in T without the 1e6, no electric field.
    const std::string file = dir.file("B3D_sol");
    for (const char* e : {".bx", ".by", ".bz"})
      dir.write(std::string("B3D_sol") + e, test::component_text(xs, ys, zs, f_ez));
    map_cavity(file, 0.5, 1, [](Cavity& c) {
      c.c_magnetostatic(1) = true;
      c.BZ_STAT(1) = true;
    });
    const std::string rep = test::setup(1);
    EXPECT_NE(rep.find("3D magnetic field length"), std::string::npos) << rep;
    EXPECT_NE(rep.find("maximum Bz field                     0.5000     T"), std::string::npos) << rep;
    EXPECT_EQ(rep.find("nominal phase"), std::string::npos);
    const Field f = field_at(0.0, 0.0, 0.0, 0.3);
    EXPECT_NEAR(f.bz, 0.5 * c_si, 1e-6);
    EXPECT_EQ(f.ez, 0.0);
  }
}

TEST(Map3d, CommonGridMustReallyBeShared) {
  ScratchDir dir;
  const std::string file = write_map(dir, "3D_cav", smooth);
  // Ey on a grid one node shorter in y, but declared to share the grid of Ex.
  dir.write("3D_cav.ey", test::component_text(xs, {-0.008, -0.004, 0.0, 0.003}, zs, f_ey));
  map_cavity(file, 20.0);
  cavity.c_grid_eb(1) = true;
  const test::Outcome o = test::run([] { reade(1); });
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.text.find("COM_GRID"), std::string::npos) << o.text;
}

struct BadMap {
  const char* what;
  std::string ez_text;   // replacement of the .ez file ("" keeps it)
  const char* message;   // part of the expected message
};

TEST(Map3d, BadFilesStopWithAMessageNamingTheFile) {
  const std::string good = test::component_text(xs, ys, zs, f_ez);
  std::string cut = good.substr(0, good.size() - 1);
  for (int k = 0; k < 3; ++k) cut = cut.substr(0, cut.rfind('\n'));  // the last three rows missing
  const BadMap cases[] = {
      {"truncated data", cut, "truncated"},
      {"truncated header", "7 -0.01 -0.006 -0.003 0.0\n", "truncated"},
      {"unreadable value", good.substr(0, good.find('\n', good.find('\n', good.find('\n') + 1) + 1) + 1) + "1.0 x2 3\n",
       "Error while reading file:"},
      {"one node in y", test::component_text(xs, {0.0}, zs, f_ez), "at least 2 nodes"},
      {"decreasing x", test::component_text({0.01, 0.0, -0.01}, ys, zs, f_ez), "do not increase"},
      {"zero peak", test::component_text(xs, ys, zs, [](double, double, double) { return 0.0; }), "cannot scale"},
      {"axis outside", test::component_text({0.001, 0.002}, ys, zs, f_ez), "outside the transverse mesh"},
  };
  for (const BadMap& b : cases) {
    ScratchDir dir;
    const std::string file = write_map(dir, "3D_cav", smooth);
    dir.write("3D_cav.ez", b.ez_text);
    const test::Outcome o = test::run([&] {
      map_cavity(file, 20.0);
      reade(1);
    });
    EXPECT_TRUE(o.stopped) << b.what;
    EXPECT_NE(o.text.find(b.message), std::string::npos) << b.what << '\n' << o.text;
    EXPECT_NE(o.text.find("3D_cav"), std::string::npos) << b.what << '\n' << o.text;
  }
}

TEST(Map3d, GridLargerThanTheAllocationStops) {
  ScratchDir dir;
  const std::string file = write_map(dir, "3D_cav", smooth);
  map_cavity(file, 20.0);
  test::allocate_maps(1, 7, 5, 10);  // sized for fewer z nodes than the files hold
  const test::Outcome o = test::run([] { reade(1); });
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.text.find("larger than the maps were sized for"), std::string::npos) << o.text;
}

TEST(Map3d, SizeQueryReportsTheLargestGridAndAMissingFile) {
  ScratchDir dir;
  const std::string file = write_map(dir, "3D_cav", smooth);
  dir.write("3D_cav.bz", test::component_text(xs, ys, test::nodes(0.0, 0.004, 26), f_bz));
  test::start_run(1, 8);
  int nx, ny, nz, rows;
  get_maf_size(file, nx, ny, nz, rows, 1);
  EXPECT_EQ(nx, 7);
  EXPECT_EQ(ny, 5);
  EXPECT_EQ(nz, 26);
  std::filesystem::remove(dir.file("3D_cav.by"));
  const test::Outcome o = test::run([&] { get_maf_size(file, nx, ny, nz, rows, 1); });
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.text.find("          File " + core::to_width(file, 80) + " not found"), std::string::npos) << o.text;
}

}  // namespace
}  // namespace kvora::cavities
