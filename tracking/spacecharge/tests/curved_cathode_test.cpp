// The curved cathode: reading and checking of the contour file, the placement of the
// rings, the matrix inversion, and the correction that makes the cathode an equipotential.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>

#include "sc_test_support.hpp"

namespace kvora::spacecharge::test {
namespace {

// Writes a contour file and allocates the contour arrays for `capacity` points (the number
// of lines the set-up counts).
std::string contour_file(const ScratchDir& dir, const std::string& text, int capacity) {
  const std::string path = dir.write("cathode.dat", text);
  grid.CATHODE_CONTOUR = path;
  curve_cath.np_caco = capacity;
  deck::alloc(8);
  return path;
}

// A flat cathode at z = z0 from the axis outwards: n points spaced by dr, tangents (0, 1).
std::string flat_contour(double z0, double dr, int n) {
  std::ostringstream s;
  s.precision(17);
  for (int i = 0; i < n; ++i) s << z0 << " " << dr * i << " 0 1\n";
  return s.str();
}

TEST(InvertA, InverseTimesMatrixIsTheIdentity) {
  const int n = 5;
  core::DArray2<double> a, orig;
  a.allocate(1, n, 1, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) a(i, j) = 1.0 / (i + j - 1) + (i == j ? 1.0 : 0.0) + 0.3 * ((i * 7 + j * 3) % 5);
  orig = a;
  invert_a(a, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0;
      for (int k = 1; k <= n; ++k) s += a(i, k) * orig(k, j);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << " " << j;
    }
}

TEST(InvertA, SingularMatrixStops) {
  core::DArray2<double> a;
  a.allocate(1, 3, 1, 3);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) a(i, j) = i == 3 ? 1.0 : i * j;  // row 2 is twice row 1
  CaptureStdout out;
  EXPECT_THROW(invert_a(a, 3), core::ProgramStop);
  EXPECT_EQ(out.str(), " Error in matrix inversion\n singular matrix\n");
}

TEST(CurvedCathode, FlatContourPutsTheRingsBehindTheSurface) {
  reset_all();
  ScratchDir dir;
  // Evenly spaced points, d = 1 mm; the file has more lines than points (a blank line at
  // the end): the contour holds the points read.
  contour_file(dir, "0.0 0.0 0 1\n0.0 1e-3 0 1\n0.0 2e-3 0 2\n0.0 3e-3 0 0.5\n\n", 5);
  CaptureStdout out;
  ini_curvcath();
  EXPECT_EQ(out.str().substr(0, 42), "     Reading cathode contour data from:   ");
  EXPECT_EQ(curve_cath.np_caco, 4);
  EXPECT_TRUE(deck::contrl.LAPERT);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_NEAR(curve_cath.zc(i), -0.65e-3, 1e-15) << i;
    EXPECT_NEAR(curve_cath.rc(i), i == 1 ? 0.0 : (i - 1) * 1e-3, 1e-15) << i;
    EXPECT_DOUBLE_EQ(curve_cath.cath_con(4, i), 1.0) << "tangents normalised";
  }
}

TEST(CurvedCathode, BadContourFilesStopWithAMessage) {
  struct Case {
    const char* what;
    const char* text;
    int capacity;
    const char* message;
  };
  const Case cases[] = {
      {"one point", "0 0 0 1\n", 1, "needs at least 2 points"},
      {"zero tangent", "0 0 0 1\n0 1e-3 0 0\n", 2, "zero length"},
      {"bad number", "0 0 0 1\n0 1e-3 x 1\n", 2, "Error while reading file: "},
      {"cut short", "0 0 0 1\n0 1e-3 0 1\n0 2e-3 0\n", 3, "contour point 3 has fewer than four numbers"},
      {"coincident points", "0 0 0 1\n0 1e-3 0 1\n0 1e-3 0 1\n", 3, "coincide"},
      {"point on the axis", "0 0 0 1\n0.001 0 0 1\n", 2, "lies on the axis"},
  };
  for (const Case& c : cases) {
    reset_all();
    ScratchDir dir;
    contour_file(dir, c.text, c.capacity);
    CaptureStdout out;
    EXPECT_THROW(ini_curvcath(), core::ProgramStop) << c.what;
    EXPECT_NE(out.str().find(c.message), std::string::npos) << c.what << ":\n" << out.str();
    EXPECT_NE(out.str().find("Program stops"), std::string::npos) << c.what;
  }
  reset_all();
  grid.CATHODE_CONTOUR = "no_such_contour.dat";
  curve_cath.np_caco = 3;
  deck::alloc(8);
  CaptureStdout out;
  EXPECT_THROW(ini_curvcath(), core::ProgramStop);
  EXPECT_NE(out.str().find("          File not found\n          no_such_contour.dat\n          Program stops"),
            std::string::npos)
      << out.str();
}

// Total field (bunch cells plus, unless left out, cathode rings) at a point, summed
// directly.
Field total_field(double z, double r, bool with_rings = true) {
  Field f;
  const double zm = diagnostics::emitt.cen_z0;
  for (int J = 1; J <= grid.nlong; ++J)
    for (int I = 1; I <= grid.NRAD; ++I) {
      const double q = spch.s_charge(I, J);
      if (q == 0) continue;
      double er, ez;
      new_int_r_3(spch.r_bin(I), spch.r_bin(I + 1), spch.z_bin(J) + zm, spch.z_bin(J + 1) + zm, r, z, er, ez);
      f.er += k_coulomb * q * er;
      f.ez += k_coulomb * q * ez;
    }
  const auto& cc = curve_cath;
  for (int k = 1; with_rings && k <= cc.np_caco; ++k) {
    double gr, gz;
    greensfctn(cc.rc(k), cc.zc(k) - z, r, gr, gz);
    f.er += cc.qc(k) * gr;
    f.ez += cc.qc(k) * gz;
  }
  return f;
}

// A flat contour makes the cathode plane an equipotential: the tangential field vanishes
// at the contour points, also to first order at the axis (E_r / r -> 0), stays small
// between the points away from the axis, and near the bunch the field is that of the
// mirror charge.
TEST(CurvedCathode, FlatCathodeActsAsTheGroundedPlane) {
  const double R = 1.0e-3, zc = 2.0e-3, z0 = 0.0;
  ScratchDir dir;
  // Reference: the mirror charge.
  make_ring_grid({.nrad = 12, .nlong = 24, .mirror = true});
  deck::zdump.Z_CATHODE = z0;
  scalefac.field_ratio = 1.0;
  load_particles(uniform_sphere(1.0, R, zc, 96));
  setup_field();
  const double pts[4][2] = {{0.0, 0.3e-3}, {-0.7e-3, 0.2e-3}, {0.5e-3, 0.6e-3}, {-0.3e-3, 0.9e-3}};
  Field mirror[4];
  for (int k = 0; k < 4; ++k) mirror[k] = lookup(pts[k][0], pts[k][1]);

  make_ring_grid({.nrad = 12, .nlong = 24, .mirror = false});
  deck::zdump.Z_CATHODE = z0;
  deck::contrl.L_CURVED_CATHODE = true;
  const int n_pts = 61;
  contour_file(dir, flat_contour(z0, 0.25e-3, n_pts), n_pts);
  {
    CaptureStdout out;
    ini_curvcath();
  }
  load_particles(uniform_sphere(1.0, R, zc, 96));
  setup_field();
  ASSERT_FALSE(deck::contrl.l_no_field);

  // The bunch's own field on the plane, for scale.
  const double e_plane = k_coulomb * 1.0 / (zc * zc);
  for (int i = 2; i <= n_pts; ++i) {
    const double r = curve_cath.cath_con(2, i);
    EXPECT_NEAR(total_field(z0, r).er, 0.0, 1e-6 * e_plane) << "contour point " << i;
  }
  for (int i = 5; i < 40; ++i) {
    const double r = 0.5 * (curve_cath.cath_con(2, i) + curve_cath.cath_con(2, i + 1));
    EXPECT_NEAR(total_field(z0, r).er, 0.0, 0.01 * e_plane) << "between points " << i << " and " << i + 1;
  }
  // At the axis the tangential field of the bunch alone grows as k q r / zc^3; with the
  // rings it vanishes to first order in r.
  for (double r : {1.0e-6, 3.0e-6}) {
    const double bunch_er = k_coulomb * r / (zc * zc * zc);
    EXPECT_LT(std::abs(total_field(z0, r).er), 0.01 * bunch_er) << r;
  }
  // The diagnostic of the boundary: one line per contour point after the first inside the
  // grid radius.
  ASSERT_TRUE(core::open_unit(57, dir.file("check.dat"), core::OpenMode::replace));
  {
    CaptureStdout out;
    check_cathode_field();
    EXPECT_EQ(out.str(), " Check Cathode Field, number of points:           61\n");
  }
  core::close_unit(57);
  int inside = 0;
  for (int i = 2; i <= n_pts; ++i) inside += curve_cath.cath_con(2, i) <= spch.r_binc(1, grid.NRAD + 1);
  const std::vector<std::string> lines = read_lines(dir.file("check.dat"));
  for (const std::string& line : lines) EXPECT_EQ(line.size(), 63u) << line;
  EXPECT_EQ(static_cast<int>(lines.size()), inside);

  // Near the bunch the rings act as the image charge.
  for (int k = 0; k < 4; ++k) {
    const Field f = lookup(pts[k][0], pts[k][1]);
    const double z = zc + pts[k][0], r = pts[k][1], d = std::hypot(z + zc, r);
    const double e_img = k_coulomb / (d * d);
    EXPECT_NEAR(f.er, mirror[k].er, 0.03 * e_img) << k;
    EXPECT_NEAR(f.ez, mirror[k].ez, 0.03 * e_img) << k;
  }
}

// A concave spherical cathode of radius Rc (centre on the axis, on the side of the bunch):
// z(r) = Rc - sqrt(Rc^2 - r^2).  With R_ZERO = Rc the surface is an equipotential: the
// tangential field vanishes at the contour points and, near the axis, to first order in r.
// R_ZERO = 0 would treat the axis as flat and leave a tangential field there.
TEST(CurvedCathode, SphericalCathodeIsAnEquipotential) {
  const double R = 1.0e-3, zc = 3.0e-3, Rc = 10.0e-3;
  auto surface_z = [&](double r) { return Rc - std::sqrt(Rc * Rc - r * r); };
  auto tangent = [&](double r) {  // unit (t_z, t_r) along the contour, outwards
    const double tz = r, tr = std::sqrt(Rc * Rc - r * r);
    return std::array<double, 2>{tz / Rc, tr / Rc};
  };
  std::ostringstream text;
  text.precision(17);
  const int n_pts = 25;
  for (int i = 0; i < n_pts; ++i) {
    const double r = 0.25e-3 * i;
    const auto t = tangent(r);
    text << surface_z(r) << " " << r << " " << t[0] << " " << t[1] << "\n";
  }
  // Tangential field at small r on the surface, over the bunch's own there.
  auto axis_residual = [&](double r) {
    const auto t = tangent(r);
    const Field all = total_field(surface_z(r), r), bunch = total_field(surface_z(r), r, false);
    return std::abs(all.ez * t[0] + all.er * t[1]) / std::abs(bunch.ez * t[0] + bunch.er * t[1]);
  };
  double residual_flat_axis = 0.0;
  for (double r_zero : {Rc, 0.0}) {
    ScratchDir dir;
    make_ring_grid({.nrad = 12, .nlong = 24, .mirror = false});
    deck::zdump.Z_CATHODE = 0.0;
    deck::contrl.L_CURVED_CATHODE = true;
    grid.R_ZERO = r_zero;
    contour_file(dir, text.str(), n_pts);
    {
      CaptureStdout out;
      ini_curvcath();
    }
    for (int i = 2; i <= n_pts; ++i) EXPECT_LT(curve_cath.zc(i), curve_cath.cath_con(1, i)) << "ring behind point " << i;
    load_particles(uniform_sphere(1.0, R, zc, 96));
    setup_field();
    ASSERT_FALSE(deck::contrl.l_no_field);
    const double e_plane = k_coulomb / (zc * zc);
    for (int i = 2; i <= n_pts; ++i) {
      const double z = curve_cath.cath_con(1, i), r = curve_cath.cath_con(2, i);
      const Field f = total_field(z, r);
      EXPECT_NEAR(f.ez * curve_cath.cath_con(3, i) + f.er * curve_cath.cath_con(4, i), 0.0, 1e-6 * e_plane)
          << "R_ZERO = " << r_zero << ", contour point " << i;
    }
    if (r_zero != 0.0) {
      for (double r : {1.0e-6, 3.0e-6}) EXPECT_LT(axis_residual(r), 0.01) << r;
    } else {
      residual_flat_axis = axis_residual(1.0e-6);
    }
  }
  EXPECT_GT(residual_flat_axis, 0.05) << "the curvature term of the axis condition matters";
}

}  // namespace
}  // namespace kvora::spacecharge::test
