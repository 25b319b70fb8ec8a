// Finite-element cavities: a pillbox TM010 mode sampled on triangles against the analytic
// mode, the triangle lookup through the hash against a brute-force search, curved
// triangles, the geometry of the hash, the two file forms and the stops on bad files.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "tracking/cavities/fem_field.hpp"
#include "tracking/cavities/fem_files.hpp"
#include "tracking/cavities/fem_hash.hpp"
#include "tracking/cavities/fem_setup.hpp"
#include "tracking/cavities/newton2.hpp"
#include "tracking/cavities/tests/fem_test_support.hpp"
#include "tracking/cavities/tests/map_test_support.hpp"

namespace kvora::cavities {
namespace {

using test::FemMesh;
using test::FemMode;
using test::Field;
using test::field_at;

constexpr double z0_ohm = 376.73031346;  // impedance of free space
constexpr double f_mhz = 1300.0;
const double k_tm = 2.0 * M_PI * f_mhz * 1e6 / 299792458.0;  // 1/m
const double radius = 2.404825557695773 / k_tm;               // first zero of J0
constexpr double length = 0.1;
const double omega = f_mhz * 0.00628318530718;  // rad/ns, as the set-up derives it

// TM010: psi = r H_phi with H_phi = J1(kr)/Z0 for Ez = J0(kr) (V/m) and the electric
// normalisation k/Z0, so that Ez = (d psi/dr)/(r e) = J0(kr) and c B_phi = J1(kr).
double psi_tm010(double r, double) { return r * std::cyl_bessel_j(1.0, k_tm * r) / z0_ohm; }

std::vector<FemMode> pillbox_modes() {
  FemMode other{1, 900.0, 3.0, [](double r, double z) { return 7.0 + r * z; }};
  FemMode tm{2, f_mhz, k_tm / z0_ohm, psi_tm010};
  return {other, tm};
}

// FEM cavity 1 (map 1) with the files of `mesh` and `modes` under the FEM name "pill", in
// text or unformatted form, in the current directory.
void fem_cavity_files(const FemMesh& mesh, const std::vector<FemMode>& modes, bool text, int mode = 2,
                      bool info = false) {
  test::write_file("FEMOUT.pill", text ? test::fem_mesh_text(mesh, modes) : test::fem_mesh_binary(mesh, modes));
  test::write_file("COEFDAT.pill", text ? test::fem_coef_text(mesh, modes) : test::fem_coef_binary(mesh, modes));
  test::start_run(1, 8);
  Cavity& c = cavity;
  c.FILE_EFIELD(1) = "FEM.pill";
  c.c_fem(1) = true;
  c.c_fem_map(1) = 1;
  c.n_fem_map = 1;
  c.MODE(1) = mode;
  c.MAXE(1) = 30.0;
  fem_cavity.fem_read_info = info;
  int n_tri, n_cur, n_met;
  get_fem_size(c.FILE_EFIELD(1), n_tri, n_cur, n_met);
  deck::alloc_values.n_tri = n_tri;
  deck::alloc_values.n_curved = n_cur;
  deck::alloc_values.n_metal = n_met;
  deck::alloc(5);
}

// The pillbox in 20 slices; in r rows that grow geometrically from 0.1 mm at the axis to
// 6 mm, then 14 equal rows.  Near the axis the fields divide the derivative of psi by r, so
// the elements there must be small to keep the interpolation error of Ez bounded.
FemMesh pillbox_mesh() {
  std::vector<double> zs, rs = {0.0};
  for (int i = 0; i <= 20; ++i) zs.push_back(length * i / 20);
  for (double r = 1e-4; r < 6e-3; r *= 2.0) rs.push_back(r);
  const double r0 = rs.back();
  for (int j = 1; j <= 14; ++j) rs.push_back(r0 + (radius - r0) * j / 14);
  return test::grid_mesh(zs, rs, true);
}

class FemPillbox : public ::testing::TestWithParam<bool> {};

TEST_P(FemPillbox, Tm010ModeWithinTheInterpolationErrorOfTheCubicElements) {
  test::WorkDir work;
  fem_cavity_files(pillbox_mesh(), pillbox_modes(), GetParam());
  cavity.C_POS(1) = 0.5;
  cavity.c_phi_rad(1) = 0.2;
  const std::string rep = test::setup(1);
  EXPECT_DOUBLE_EQ(cavity.NUE(1), 1.3);
  EXPECT_NE(rep.find("     Mode Frequency                 f =    1.300     GHz"), std::string::npos) << rep;
  EXPECT_NE(rep.find("     Cathode is at                  z  =   0.5000     m"), std::string::npos) << rep;
  EXPECT_DOUBLE_EQ(deck::zdump.Z_CATHODE, 0.5);
  EXPECT_DOUBLE_EQ(deck::input.ZOFF, 0.5);
  EXPECT_DOUBLE_EQ(cavity.c_table(2, 1, 1), 0.6);

  // Cubic elements of up to h = 6.1 mm: the fields, derivatives of psi, are good to about
  // (k h)^3 / 2 of the peak.
  const double e0 = 30e6, h = (radius - 3.2e-3) / 14;
  const double tol = 0.5 * std::pow(k_tm * h, 3) * e0;
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> ur(0.0, 0.999 * radius), uz(0.0, length), ua(0.0, 2.0 * M_PI);
  for (int n = 0; n < 200; ++n) {
    const double r = ur(gen), z = uz(gen), a = ua(gen), t = 0.05 * n;
    const double phase = omega * t + 0.2;
    const Field f = field_at(r * std::cos(a), r * std::sin(a), 0.5 + z, t);
    ASSERT_EQ(f.j, 1);
    const double ez = e0 * std::cyl_bessel_j(0.0, k_tm * r) * std::sin(phase);
    const double cb = e0 * std::cyl_bessel_j(1.0, k_tm * r) * std::cos(phase);
    EXPECT_NEAR(f.ez, ez, tol) << r << ' ' << z;
    EXPECT_NEAR(f.ex * std::cos(a) + f.ey * std::sin(a), 0.0, tol) << r << ' ' << z;  // no Er in TM010
    EXPECT_NEAR(-f.bx * std::sin(a) + f.by * std::cos(a), cb, tol) << r << ' ' << z;
    EXPECT_NEAR(f.bx * std::cos(a) + f.by * std::sin(a), 0.0, 1e-6 * e0);  // purely azimuthal
    EXPECT_EQ(f.bz, 0.0);
  }
  // On the axis only Ez remains.
  const Field axis = field_at(0.0, 0.0, 0.53, 0.1);
  EXPECT_EQ(axis.ex, 0.0);
  EXPECT_EQ(axis.bx, 0.0);
  EXPECT_NEAR(axis.ez, e0 * std::sin(omega * 0.1 + 0.2), tol);
}

INSTANTIATE_TEST_SUITE_P(TextAndUnformatted, FemPillbox, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "text" : "unformatted"); });

TEST(FemFiles, BothFormsLoadTheSameMeshAndModeTable) {
  test::WorkDir work;
  const FemMesh mesh = pillbox_mesh();
  double freq[2];
  std::vector<double> coef[2];
  std::vector<int> metal[2];
  for (int form = 0; form < 2; ++form) {
    fem_cavity_files(mesh, pillbox_modes(), form == 0, 2, true);
    read_fem("pill", 2, 1, freq[form], true);
    const Femcavity& f = femcavity;
    EXPECT_EQ(f.ntriangle(1), 760);
    EXPECT_EQ(f.ncurvelin(1), 40);
    EXPECT_EQ(f.nmetal(1), 20);
    EXPECT_DOUBLE_EQ(f.fem_enorm(1), k_tm / z0_ohm);
    EXPECT_EQ(f.fem_info(1, 2, 1), 2.0);
    EXPECT_DOUBLE_EQ(f.fem_info(2, 2, 1), 1.3);
    EXPECT_EQ(f.fem_info(14, 2, 1), 214.0);
    for (int t = 1; t <= f.ntriangle(1); ++t)
      for (int k = 1; k <= 10; ++k) coef[form].push_back(f.fit_triang(t, k, 1));
    for (int e = 1; e <= f.nmetal(1); ++e) metal[form].push_back(f.imetal(e, 1));
    EXPECT_DOUBLE_EQ(fem_cavity.fem_rmax(1), radius);
    EXPECT_DOUBLE_EQ(fem_cavity.fem_zmax(1), length);
    EXPECT_EQ(fem_cavity.fem_zmin(1), 0.0);
  }
  EXPECT_EQ(freq[0], f_mhz);
  EXPECT_EQ(freq[1], f_mhz);
  EXPECT_EQ(coef[0], coef[1]);
  EXPECT_EQ(metal[0], metal[1]);
  // Metal entries become positions among the straight triangles; the outer row is curved
  // in this mesh, so none of its printed numbers has a straight position.
  for (int e : metal[0]) EXPECT_EQ(e, 0);
}

TEST(FemFiles, WideTriangleNumbersAndMetalEntriesBecomePositions) {
  // Straight triangles printed with numbers around 90000: in the text coefficient file a
  // number above 89999 is followed by four more lines in every mode block, 89999 is not.
  // Metal entries name printed numbers and become positions; one that names no triangle
  // becomes 0.
  FemMesh mesh = test::rectangle_mesh(0.0, 0.1, 0.0, 0.05, 4, 3, false);
  std::vector<int> metal;
  for (std::size_t k = 0; k < mesh.straight.size(); ++k) {
    const int printed = 89987 + 2 * static_cast<int>(k);  // 89999 and 90001 among them
    for (int e : mesh.metal)
      if (e == mesh.straight[k].number) metal.push_back(printed);
    mesh.straight[k].number = printed;
  }
  ASSERT_EQ(metal.size(), 4u);
  metal.push_back(5);
  mesh.metal = metal;
  for (int form = 0; form < 2; ++form) {
    SCOPED_TRACE(form == 0 ? "text" : "unformatted");
    test::WorkDir work;
    fem_cavity_files(mesh, pillbox_modes(), form == 0, 2, true);
    double f = 0.0;
    read_fem("pill", 2, 1, f, true);
    const Femcavity& fc = femcavity;
    ASSERT_EQ(fc.ntriangle(1), 24);
    for (int t = 1; t <= 24; ++t) {
      const auto c = test::cubic_fit(mesh.straight[static_cast<std::size_t>(t) - 1], false, psi_tm010);
      for (int k = 1; k <= 10; ++k) ASSERT_EQ(fc.fit_triang(t, k, 1), c[static_cast<std::size_t>(k) - 1]) << t;
      EXPECT_EQ(fc.fit_t_zpos(t, 2, 1), mesh.straight[static_cast<std::size_t>(t) - 1].z[1]);
    }
    ASSERT_EQ(fc.nmetal(1), 5);
    for (int e = 1; e <= 4; ++e) EXPECT_EQ(fc.imetal(e, 1), (metal[static_cast<std::size_t>(e) - 1] - 89987) / 2 + 1);
    EXPECT_EQ(fc.imetal(5, 1), 0);
  }
}

TEST(FemFiles, ColonFieldsAndMarkers) {
  EXPECT_EQ(extr_field("MATRIX SIZE : N :  4321 :", 2), "  4321 ");
  EXPECT_EQ(extr_field("A:B:C", 1), "B");
  EXPECT_EQ(extr_field("A:B:C", 2), "C");  // no ":" after it: its first character alone
  EXPECT_EQ(extr_field("A:B:CDE", 2), "C");
  EXPECT_EQ(extr_field("A:B:C", 5), "C");
  EXPECT_EQ(extr_field("ABC", 1), "A");
  EXPECT_EQ(extr_field("A:B", 0), "");
  test::WorkDir work;
  test::write_file("lines.txt", "xFIRST\n*** only in column one\nxSECOND marker\n");
  FemLines f("lines.txt");
  std::string line;
  EXPECT_TRUE(skip_until(f, "marker", line));
  EXPECT_EQ(line, "SECOND marker");
  EXPECT_FALSE(skip_until(f, "***", line));  // the first column is never looked at
  EXPECT_EQ(line, "");
  EXPECT_TRUE(skip_until(f, "FIRST", line));  // the file was rewound
}

// Replaces every occurrence of `from` in `text` by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size())) text.replace(p, from.size(), to);
  return text;
}

TEST(FemFiles, TextMeshMarkersThatLocateTheListsMustBeThere) {
  const FemMesh mesh = pillbox_mesh();
  const std::string good = test::fem_mesh_text(mesh, pillbox_modes());
  struct Case {
    const char* what;
    std::string text;
    const char* message;  // "" when the file reads as the unchanged one
  };
  const Case cases[] = {
      {"no MIDPOINT line", replaced(good, "MIDPOINT", "CENTRE"), "no line holding \"MIDPOINT\""},
      {"no OTHER line", replaced(good, "OTHER", "MORE"), "no line holding \"OTHER\""},
      {"no LAST  RES line", replaced(good, "LAST  RES", "LAST RES"), "no line holding \"LAST  RES\""},
      // Markers whose absence leaves the following searches on the right lines.
      {"no CURVILINEAR BOUN line", replaced(good, "CURVILINEAR BOUNDARY", "EDGE"), ""},
      {"no MATRIX SIZE line", replaced(good, "MATRIX SIZE", "MATRIX ORDER"), ""},
      {"no INPUT DATA line", replaced(good, "INPUT DATA", "INPUT"), ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    test::WorkDir work;
    fem_cavity_files(mesh, pillbox_modes(), true);
    test::write_file("FEMOUT.pill", k.text);
    double f = 0.0;
    const test::Outcome o = test::run([&] { read_fem("pill", 2, 1, f, false); });
    if (*k.message != '\0') {
      EXPECT_TRUE(o.stopped);
      EXPECT_NE(o.text.find(k.message), std::string::npos) << o.text;
      EXPECT_NE(o.text.find("Error while reading file: FEMOUT.pill"), std::string::npos) << o.text;
      continue;
    }
    ASSERT_FALSE(o.stopped) << o.text;
    EXPECT_EQ(f, f_mhz);
    ASSERT_EQ(femcavity.ntriangle(1), static_cast<int>(mesh.straight.size()));
    ASSERT_EQ(femcavity.ncurvelin(1), static_cast<int>(mesh.curved.size()));
    double er, ez, bphi;
    bool in = false;
    fem_field_rz(0.02, 0.05, er, ez, bphi, 1, in);
    EXPECT_TRUE(in);
    EXPECT_NEAR(ez, std::cyl_bessel_j(0.0, k_tm * 0.02), 1e-3);
  }
}

TEST(FemGeometry, MinimumAndMaximumOfACubic) {
  const double cases[][4] = {{0, 1, 0, 0}, {1, -3, 2, 0}, {0.2, 1.5, -4, 2.1}, {0, 0, 0, 0}, {1, 0, -3, 2}, {0, 3, -3, 1}};
  for (const auto& c : cases) {
    const double coef[4] = {c[0], c[1], c[2], c[3]};
    double lo, hi;
    get_minmax3(lo, hi, coef, 0.0, 1.0);
    double slo = 1e300, shi = -1e300;
    for (int k = 0; k <= 100000; ++k) {
      const double x = k / 100000.0;
      const double p = c[0] + x * (c[1] + x * (c[2] + x * c[3]));
      slo = std::min(slo, p);
      shi = std::max(shi, p);
    }
    EXPECT_NEAR(lo, slo, 1e-9);
    EXPECT_NEAR(hi, shi, 1e-9);
  }
}

TEST(FemGeometry, OverlapAreasOfTrianglesAndBoxes) {
  const double zv[3] = {0.2, 0.7, 0.3}, rv[3] = {0.1, 0.3, 0.8};
  const double area = 0.5 * std::fabs((zv[1] - zv[0]) * (rv[2] - rv[0]) - (zv[2] - zv[0]) * (rv[1] - rv[0]));
  // A triangle inside the box: its own area; a box inside the triangle: the box's area.
  EXPECT_NEAR(cross_area(0.0, 1.0, 0.0, 1.0, zv, rv), area, 1e-12);
  EXPECT_NEAR(cross_area(0.35, 0.4, 0.3, 0.34, zv, rv), 0.05 * 0.04, 1e-12);
  EXPECT_EQ(cross_area(2.0, 3.0, 0.0, 1.0, zv, rv), 0.0);
  // Cutting the box in two halves splits the area.
  EXPECT_NEAR(cross_area(0.0, 0.45, 0.0, 1.0, zv, rv) + cross_area(0.45, 1.0, 0.0, 1.0, zv, rv), area, 1e-9);
  EXPECT_NEAR(cross_area(0.0, 1.0, 0.0, 0.5, zv, rv) + cross_area(0.0, 1.0, 0.5, 1.0, zv, rv), area, 1e-9);
  EXPECT_NEAR(under_area(0.0, 1.0, 0.5, 0.5), 0.5, 1e-15);
  EXPECT_NEAR(under_area(-1.0, 2.0, 2.0, 2.0), 1.0, 1e-15);
  EXPECT_NEAR(under_area(0.0, 1.0, -1.0, 1.0), 0.25, 1e-15);
  // Meeting: the box in the triangle, the triangle in the box, an edge through the box.
  EXPECT_TRUE(is_cross(0.35, 0.4, 0.3, 0.34, zv, rv));
  EXPECT_TRUE(is_cross(0.0, 1.0, 0.0, 1.0, zv, rv));
  EXPECT_TRUE(is_cross(0.4, 0.5, 0.0, 0.2, zv, rv));
  EXPECT_FALSE(is_cross(0.6, 0.7, 0.6, 0.7, zv, rv));
  EXPECT_FALSE(is_cross(0.0, 0.1, 0.0, 1.0, zv, rv));
}

// Map 1 read from the files of a 13 x 7 cell rectangle over -0.02..0.08 m in z and
// 0..0.05 m in r, psi = r (Ez = 1/(r e), no Er); its top row curved when asked.
void read_rectangle(bool curved_top) {
  const FemMesh mesh = test::rectangle_mesh(-0.02, 0.08, 0.0, 0.05, 13, 7, curved_top);
  fem_cavity_files(mesh, {FemMode{1, f_mhz, 1.0, [](double r, double) { return r; }}}, false, 1);
  double f = 0.0;
  read_fem("pill", 1, 1, f, false);
}

TEST(FemLookup, HashFindsTheTriangleHoldingThePointInsideOnEdgesAndOutside) {
  test::WorkDir work;
  read_rectangle(false);
  const Femcavity& fc = femcavity;
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> ur(-0.01, 0.06), uz(-0.03, 0.09);
  int inside = 0;
  for (int n = 0; n < 3000; ++n) {
    const double r = ur(gen), z = uz(gen);
    int brute = 0;
    for (int t = 1; t <= fc.ntriangle(1) && brute == 0; ++t)
      if (in_triangle(t, r, z, 1)) brute = t;
    const int found = ifind_triang(r, z, 1);
    if (brute == 0) {
      EXPECT_EQ(found, 0) << r << ' ' << z;
    } else {
      ++inside;
      ASSERT_GT(found, 0) << r << ' ' << z;
      EXPECT_TRUE(in_triangle(found, r, z, 1)) << r << ' ' << z;
    }
  }
  EXPECT_GT(inside, 1000);
  // Nodes and edges of the mesh (shared by several triangles) are found in one that holds them.
  for (int i = 0; i <= 13; ++i)
    for (int j = 0; j <= 7; ++j) {
      // The nodes as the mesh computes them.
      const double z = -0.02 + (0.08 - -0.02) * i / 13, r = 0.0 + (0.05 - 0.0) * j / 7;
      for (const auto& p : {std::pair{r, z}, std::pair{r + 0.5 * 0.05 / 7, z}, std::pair{r, z + 0.5 * 0.1 / 13}}) {
        if (p.first > 0.05 || p.second > 0.08) continue;
        const int t = ifind_triang(p.first, p.second, 1);
        ASSERT_GT(t, 0) << p.first << ' ' << p.second;
        EXPECT_TRUE(in_triangle(t, p.first, p.second, 1));
      }
    }
  // Every cell list starts with the triangle covering most of the cell.
  int sorted_cells = 0;
  for (int iz = 1; iz <= hash_nz; ++iz)
    for (int ir = 1; ir <= hash_nr; ++ir) {
      const int first = fc.mytri(iz, ir, 1, 1), last = fc.mytri(iz, ir, 2, 1);
      if (last <= first) continue;
      ++sorted_cells;
      const double zl = fem_cavity.fem_zmin(1) + (iz - 1) * hashsteps.hash_dz(1), rb = (ir - 1) * hashsteps.hash_dr(1);
      double before = 1e300;
      for (int p = first; p <= last; ++p) {
        const int t = fc.myhash(p, 1);
        ASSERT_GT(t, 0);
        const double zv[3] = {fc.fit_t_zpos(t, 1, 1), fc.fit_t_zpos(t, 2, 1), fc.fit_t_zpos(t, 3, 1)};
        const double rv[3] = {fc.fit_t_rpos(t, 1, 1), fc.fit_t_rpos(t, 2, 1), fc.fit_t_rpos(t, 3, 1)};
        const double area = cross_area(zl, zl + hashsteps.hash_dz(1), rb, rb + hashsteps.hash_dr(1), zv, rv);
        EXPECT_LE(area, before);
        before = area;
      }
    }
  EXPECT_GT(sorted_cells, 1000);
  // psi = r gives Ez = 1/(r e) and no Er; outside the mesh nothing.
  double er, ez, bphi;
  bool in = false;
  fem_field_rz(0.013, 0.031, er, ez, bphi, 1, in);
  EXPECT_TRUE(in);
  EXPECT_NEAR(ez, 1.0 / 0.013, 1e-9);
  EXPECT_NEAR(er, 0.0, 1e-9);
  fem_field_rz(0.051, 0.031, er, ez, bphi, 1, in);
  EXPECT_FALSE(in);
  EXPECT_EQ(ez, 0.0);
}

TEST(FemLookup, ASecondLargerMapGrowsTheListsAndKeepsThoseOfTheFirst) {
  test::WorkDir work;
  const FemMode mode{1, f_mhz, 1.0, [](double r, double) { return r; }};
  const FemMesh small = test::rectangle_mesh(0.0, 0.1, 0.0, 0.05, 4, 3, false);
  const FemMesh large = test::rectangle_mesh(-0.2, 0.3, 0.0, 0.1, 26, 14, true);
  test::write_file("FEMOUT.a", test::fem_mesh_binary(small, {mode}));
  test::write_file("COEFDAT.a", test::fem_coef_binary(small, {mode}));
  test::write_file("FEMOUT.b", test::fem_mesh_binary(large, {mode}));
  test::write_file("COEFDAT.b", test::fem_coef_binary(large, {mode}));
  test::start_run(2, 8);
  cavity.n_fem_map = 2;
  fem_cavity.fem_read_info = false;
  int n_tri[2], n_cur[2], n_met[2];
  get_fem_size("FEM.a", n_tri[0], n_cur[0], n_met[0]);
  get_fem_size("FEM.b", n_tri[1], n_cur[1], n_met[1]);
  deck::alloc_values.n_tri = std::max(n_tri[0], n_tri[1]);
  deck::alloc_values.n_curved = std::max({n_cur[0], n_cur[1], 1});
  deck::alloc_values.n_metal = std::max(n_met[0], n_met[1]);
  deck::alloc(5);
  double f = 0.0;
  read_fem("a", 1, 1, f, false);
  const long rows_small = femcavity.myhash.hi1();
  std::vector<std::pair<double, double>> points;
  std::vector<int> before;
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> ur(0.0, 0.06), uz(-0.01, 0.11);
  for (int n = 0; n < 500; ++n) {
    points.emplace_back(ur(gen), uz(gen));
    before.push_back(ifind_triang(points.back().first, points.back().second, 1));
  }
  read_fem("b", 1, 2, f, false);
  EXPECT_GT(femcavity.myhash.hi1(), rows_small);
  for (std::size_t n = 0; n < points.size(); ++n)
    ASSERT_EQ(ifind_triang(points[n].first, points[n].second, 1), before[n]) << n;
  // The second map finds its own triangles.
  double er, ez, bphi;
  bool in = false;
  fem_field_rz(0.031, 0.17, er, ez, bphi, 2, in);
  EXPECT_TRUE(in);
  EXPECT_NEAR(ez, 1.0 / 0.031, 1e-9);
  // Building the small map again leaves the larger table and the second map's lists.
  const long rows_large = femcavity.myhash.hi1();
  read_fem("a", 1, 1, f, false);
  EXPECT_EQ(femcavity.myhash.hi1(), rows_large);
  fem_field_rz(0.031, 0.17, er, ez, bphi, 2, in);
  EXPECT_TRUE(in);
  EXPECT_NEAR(ez, 1.0 / 0.031, 1e-9);
}

TEST(FemLookup, PointOnASharedSideGoesToTheTriangleCoveringMoreOfItsCell) {
  // Two triangles share the side z = e, 0 <= r <= 1, of a mesh over 0..1 in z and r (hash
  // cells of 0.002 m in z).  Both hold a point on that side; it goes to the first of its
  // cell's list, the one that covers more of the cell, whatever the triangle numbers.
  struct Case {
    double e;     // z of the shared side
    int winner;   // 1: the triangle before the side, 2: the one after it
  };
  const double dz = 0.002;
  const Case cases[] = {
      {0.5 + 0.3 * dz, 2},  // triangle 2 covers 0.7 of the cell
      {0.5 + 0.7 * dz, 1},  // triangle 1 covers 0.7 of the cell
      {0.5, 2},             // the side is the lower edge of the cell: triangle 1 only touches it
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.e);
    test::WorkDir work;
    FemMesh mesh;
    mesh.straight.push_back(test::FemTriangle{{0.0, 0.0, 1.0}, {0.0, k.e, k.e}, {0, 0, 0, 0}, 1});
    mesh.straight.push_back(test::FemTriangle{{0.0, 0.0, 1.0}, {k.e, 1.0, k.e}, {0, 0, 0, 0}, 2});
    fem_cavity_files(mesh, {FemMode{1, f_mhz, 1.0, [](double r, double) { return r; }}}, false, 1);
    double f = 0.0;
    read_fem("pill", 1, 1, f, false);
    ASSERT_DOUBLE_EQ(hashsteps.hash_dz(1), dz);
    for (double r : {0.05, 0.3, 0.45}) {
      EXPECT_TRUE(in_triangle(1, r, k.e, 1) && in_triangle(2, r, k.e, 1));
      EXPECT_EQ(ifind_triang(r, k.e, 1), k.winner) << r;
      // Both are in the cell's list, the winner first.
      int iz, ir;
      point_cell(r, k.e, 1, iz, ir);
      const int first = femcavity.mytri(iz, ir, 1, 1), last = femcavity.mytri(iz, ir, 2, 1);
      ASSERT_EQ(last - first, 1);
      EXPECT_EQ(femcavity.myhash(first, 1), k.winner);
    }
  }
}

TEST(FemLookup, CellListsSortByOverlapAndEqualOverlapsKeepTheirOrder) {
  // A list of straight and curved triangles sorted against one box: by decreasing area of
  // overlap, and those with equal overlap (here the ones that miss the box, 0) in the order
  // the list had: straight and curved alike.
  test::WorkDir work;
  read_rectangle(true);
  const double zl = 0.004, zr = 0.019, rb = 0.038, rt = 0.05;  // across the curved top row
  // Straight triangles 47, 48, 59, 60, 71, 72 and curved ones 7 to 12 lie in the columns
  // and rows of the box, the others away from it.
  const std::vector<int> list = {3, -1, 47, -7, 150, -9, 59, 60, -2, 23, 72, -12, -20, 48, 71, -10};
  std::vector<std::pair<double, int>> expected;
  for (int e : list) {
    double zv[3], rv[3];
    for (int i = 0; i < 3 && e > 0; ++i) {
      zv[i] = femcavity.fit_t_zpos(e, i + 1, 1);
      rv[i] = femcavity.fit_t_rpos(e, i + 1, 1);
    }
    expected.emplace_back(e > 0 ? cross_area(zl, zr, rb, rt, zv, rv) : cross_area_cur(zl, zr, rb, rt, -e, 1), e);
  }
  int zeros = 0, positive = 0;
  for (const auto& [area, e] : expected) (area == 0.0 ? zeros : positive) += 1;
  ASSERT_GE(zeros, 4);
  ASSERT_GE(positive, 4);
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  ASSERT_GE(femcavity.myhash.hi1(), static_cast<long>(list.size()));
  for (std::size_t p = 0; p < list.size(); ++p) femcavity.myhash(static_cast<long>(p) + 1, 1) = list[p];
  sort_hash(zl, zr, rb, rt, 1, static_cast<int>(list.size()), 1);
  for (std::size_t p = 0; p < list.size(); ++p)
    EXPECT_EQ(femcavity.myhash(static_cast<long>(p) + 1, 1), expected[p].second) << p;
  // A cell holds at most 999 triangles.
  if (femcavity.myhash.hi1() >= 1000) {
    const test::Outcome o = test::run([&] { sort_hash(zl, zr, rb, rt, 1, 1000, 1); });
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.text.find("Array S it too small"), std::string::npos) << o.text;
  }
}

TEST(FemLookup, CurvedTriangleHoldsPointsBeyondItsChord) {
  test::WorkDir work;
  // One curved triangle: vertex 2 on the axis, the side from vertex 1 to vertex 3 at
  // r = 0.5 bulging out to r = 0.6 at its middle; psi = r(xi, eta) exactly.
  test::FemTriangle t{{0.5, 0.0, 0.5}, {0.0, 0.5, 1.0}, {0.4, 0.0, 0.0, 0.0}, 1};
  FemMesh mesh;
  mesh.curved.push_back(t);
  fem_cavity_files(mesh, {FemMode{1, f_mhz, 2.0, [](double r, double) { return r; }}}, true, 1);
  double f = 0.0;
  read_fem("pill", 1, 1, f, false);
  EXPECT_NEAR(fem_cavity.fem_rmax(1), 0.6, 1e-12);
  femcavity.fem_bnorm(1) = 1.0;
  EXPECT_EQ(ifind_triang(0.3, 0.5, 1), -1);
  EXPECT_EQ(ifind_triang(0.55, 0.5, 1), -1);  // beyond the chord, inside the curved side
  EXPECT_GE(fem_solve_info, solve_residual);
  EXPECT_LE(fem_solve_info, solve_both);
  EXPECT_EQ(ifind_triang(0.62, 0.5, 1), 0);
  EXPECT_EQ(ifind_triang(0.3, 0.9, 1), 0);  // outside the straight side 2-3
  double er, ez, bphi;
  bool in = false;
  fem_field_rz(0.55, 0.5, er, ez, bphi, 1, in);
  ASSERT_TRUE(in);
  EXPECT_NEAR(ez, 1.0 / (0.55 * 2.0), 1e-6);
  EXPECT_NEAR(er, 0.0, 1e-6);
  EXPECT_NEAR(bphi, 1.0, 1e-6);
  // The solved reference coordinates map back onto the point.
  double x[2] = {act_par(17), act_par(18)}, res[2];
  mapp(2, x, res, 1);
  mapp(2, x, res, 2);
  EXPECT_NEAR(res[0], 0.0, 1e-6);
  EXPECT_NEAR(res[1], 0.0, 1e-6);
}

TEST(FemSetup, NegativePeakTurnsTheModeOverAndNoScaleKeepsTheFile) {
  test::WorkDir work;
  std::vector<FemMode> modes = pillbox_modes();
  modes[1].psi = [](double r, double z) { return -psi_tm010(r, z); };
  fem_cavity_files(pillbox_mesh(), modes, false);
  const std::string rep = test::setup(1);
  EXPECT_NE(rep.find("     maximum gradient                      30.00     MV/m"), std::string::npos) << rep;
  EXPECT_NEAR(field_at(0.0, 0.0, 0.05, 0.5 * M_PI / omega).ez, 30e6, 0.01 * 30e6);
  fem_cavity_files(pillbox_mesh(), pillbox_modes(), false);
  cavity.C_NOSCALE(1) = true;
  cavity.c_field_factor(1) = 2.0;
  test::setup(1);
  // The file's peak of 1 V/m read as MV/m, times the field factor.
  EXPECT_NEAR(field_at(0.0, 0.0, 0.05, 0.5 * M_PI / omega).ez, 2e6, 0.01 * 2e6);
}

struct BadFem {
  const char* what;
  std::function<void()> make;  // writes the files and prepares the cavity
  const char* message;
};

TEST(FemSetup, BadFilesAndMeshesStop) {
  const BadFem cases[] = {
      {"missing mesh", [] { fem_cavity_files(pillbox_mesh(), pillbox_modes(), true); std::filesystem::remove("FEMOUT.pill"); reade(1); },
       "File not found"},
      {"mode not in the file", [] { fem_cavity_files(pillbox_mesh(), pillbox_modes(), false, 3); reade(1); },
       "     Mode number   3 is not in the data file."},
      {"truncated coefficients",
       [] {
         fem_cavity_files(pillbox_mesh(), pillbox_modes(), false);
         const std::string c = test::fem_coef_binary(pillbox_mesh(), pillbox_modes());
         test::write_file("COEFDAT.pill", c.substr(0, c.size() / 2));
         reade(1);
       },
       "Error while reading file: COEFDAT.pill"},
      {"mesh away from the axis",
       [] {
         fem_cavity_files(test::rectangle_mesh(0.0, 0.1, 0.01, 0.05, 10, 4, false), pillbox_modes(), false);
         reade(1);
       },
       "does not reach the axis"},
      {"mesh without extent",
       [] {
         fem_cavity_files(test::rectangle_mesh(0.0, 0.0, 0.0, 0.05, 3, 3, false), pillbox_modes(), false);
         reade(1);
       },
       "has no extent"},
      {"zero field on the axis",
       [] {
         std::vector<FemMode> modes = pillbox_modes();
         modes[1].psi = [](double, double) { return 0.0; };
         fem_cavity_files(pillbox_mesh(), modes, false);
         reade(1);
       },
       "cannot scale"},
  };
  for (const BadFem& b : cases) {
    test::WorkDir work;
    const test::Outcome o = test::run(b.make);
    EXPECT_TRUE(o.stopped) << b.what;
    EXPECT_NE(o.text.find(b.message), std::string::npos) << b.what << '\n' << o.text;
  }
}

TEST(FemSetup, SizeQueryOfBothForms) {
  test::WorkDir work;
  const FemMesh mesh = pillbox_mesh();
  fem_cavity_files(mesh, pillbox_modes(), true);
  int n_tri, n_cur, n_met;
  get_fem_size("FEM.pill", n_tri, n_cur, n_met);
  EXPECT_EQ(n_tri, 10000);
  EXPECT_EQ(n_cur, 1000);
  EXPECT_EQ(n_met, 1000);
  fem_cavity_files(mesh, pillbox_modes(), false);
  get_fem_size("FEM.pill", n_tri, n_cur, n_met);
  EXPECT_EQ(n_tri, 760);
  EXPECT_EQ(n_cur, 40);
  EXPECT_EQ(n_met, 20);
  EXPECT_EQ(fem_name("dir/FEM.pillbox_with_a_long_name tail"), "pillbox_with_a_long_");
  EXPECT_EQ(fem_name("FEM.cav 7"), "cav");
  EXPECT_EQ(fem_name("FEM.  cav 7"), "cav");  // the name is left-adjusted before the cut
  EXPECT_EQ(fem_name("FEM.   abcdefghijklmnopqrstuvwxyz"), "abcdefghijklmnopqrst");
}

}  // namespace
}  // namespace kvora::cavities
