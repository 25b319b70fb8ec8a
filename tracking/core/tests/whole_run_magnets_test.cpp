// Magnets inside whole runs of the tracking loop: pencil beams through quadrupoles (single,
// doublet and triplet, the latter two with overlapping fringes in their gaps) against the
// thick-lens transfer matrices of the hard-edge magnets, and through horizontal and
// vertical dipoles against the circular orbit of radius p / (q B), which leaves the field
// at the bend angle asin(L / rho).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tracking/core/tests/whole_run.hpp"

namespace kvora::test {
namespace {

constexpr double p_ref = 20.0e6;  // eV/c

// ---------------------------------------------------------------------------------------
// Quadrupoles

// A 2 x 2 transfer matrix of (u, u') along z.
using Matrix = std::array<double, 4>;  // m11, m12, m21, m22

Matrix multiply(const Matrix& b, const Matrix& a) {  // b after a
  return {b[0] * a[0] + b[1] * a[2], b[0] * a[1] + b[1] * a[3], b[2] * a[0] + b[3] * a[2],
          b[2] * a[1] + b[3] * a[3]};
}

// Hard-edge magnet of strength k (1/m^2; > 0 focusing, < 0 defocusing, 0 a drift) and length l.
Matrix magnet(double k, double l) {
  if (k > 0.0) {
    const double s = std::sqrt(k);
    return {std::cos(s * l), std::sin(s * l) / s, -s * std::sin(s * l), std::cos(s * l)};
  }
  if (k < 0.0) {
    const double s = std::sqrt(-k);
    return {std::cosh(s * l), std::sinh(s * l) / s, s * std::sinh(s * l), std::cosh(s * l)};
  }
  return {1.0, l, 0.0, 1.0};
}

// One magnet of a quadrupole kind: its gradient in units of Q_GRAD (0 for a gap) and length.
struct Piece {
  double sign;
  double length;  // m
};

struct QuadLine {
  const char* name;
  const char* type;    // Q_TYPE
  double length;       // Q_LENGTH, m
  double gap;          // Q_DIST, m
  std::vector<Piece> pieces;  // from the entrance on
};

// The kinds as laid out about Q_POS: a doublet of +G and -G magnets, a triplet of +G, -G
// (twice as long) and +G.  The gaps are shorter than the fringes are wide (1.5 bore on
// either side of each edge), so the fringes of neighbouring magnets overlap in them.
constexpr double q_bore = 0.004, q_grad = 1.0, q_pos = 0.3;
const QuadLine quad_lines[] = {
    {"single", "", 0.2, 0.0, {{1.0, 0.2}}},
    {"doublet", "doublet", 0.12, 0.006, {{1.0, 0.12}, {0.0, 0.006}, {-1.0, 0.12}}},
    {"triplet", "triplet", 0.08, 0.008, {{1.0, 0.08}, {0.0, 0.008}, {-1.0, 0.16}, {0.0, 0.008}, {1.0, 0.08}}},
};

class QuadrupoleInARun : public WholeRun, public ::testing::WithParamInterface<QuadLine> {};

TEST_P(QuadrupoleInARun, PencilBeamFollowsTheThickLensMatrices) {
  const QuadLine& line = GetParam();
  double total = 0.0;
  for (const Piece& p : line.pieces) total += p.length;
  const double z_out = q_pos + 0.5 * total;
  const double zstop = z_out + 0.15;

  // Particles parallel to the axis, on the axis, on both transverse axes and off both.
  std::vector<FileParticle> start;
  const double offsets[][2] = {{0, 0}, {1e-3, 0}, {-1e-3, 0}, {0, 1e-3}, {0, -0.5e-3}, {0.7e-3, 0.6e-3}};
  for (const auto& o : offsets) {
    FileParticle p;
    p.x = o[0];
    p.y = o[1];
    p.pz = p_ref;
    p.q = -1e-4;
    start.push_back(p);
  }
  write_distribution("quad.ini", start);
  write_file("quad.in", "&NEWRUN Distribution='quad.ini' Auto_Phase=F H_max=2e-4 High_res=T\n"
                        "  ZSTART=0.0 ZSTOP=" + num(zstop) + " Zphase=1 PhaseS=T /\n"
                        "&QUADRUPOLE LQuad=T Q_Type(1)='" + std::string(line.type) + "' Q_Length(1)=" +
                        num(line.length) + " Q_Bore(1)=" + num(q_bore) + " Q_Grad(1)=" + num(q_grad) +
                        " Q_Pos(1)=" + num(q_pos) + " Q_Dist(1)=" + num(line.gap) + " /\n");
  run_to_end("quad");

  // Electrons in a positive gradient are focused in x and defocused in y:
  // k = q G / p = G c / (p / e) with p in eV/c.
  const double k = q_grad * c_si / p_ref;
  Matrix mx = magnet(0.0, 0.0), my = mx;
  for (const Piece& p : line.pieces) {
    mx = multiply(magnet(p.sign * k, p.length), mx);
    my = multiply(magnet(-p.sign * k, p.length), my);
  }

  const std::vector<FileParticle> end = last_dump("quad");
  ASSERT_EQ(end.size(), start.size());
  for (std::size_t i = 0; i < end.size(); ++i) {
    SCOPED_TRACE(i);
    const FileParticle& s = start[i];
    const FileParticle& e = end[i];
    ASSERT_EQ(e.status, 5);
    ASSERT_GT(e.z, z_out + 10 * q_bore);  // beyond the fringe
    // Slopes and positions at the particle's own z, from the matrices at the exit.
    const double xs = mx[2] * s.x, ys = my[2] * s.y;
    const double xe = mx[0] * s.x + xs * (e.z - z_out), ye = my[0] * s.y + ys * (e.z - z_out);
    // The fringes of a few bore radii make the hard-edge matrices good to about 1e-4 of
    // the kick one magnet gives (k L r).
    const double tol_slope = 2e-4 * k * total * 1e-3;
    EXPECT_NEAR(e.px / e.pz, xs, tol_slope);
    EXPECT_NEAR(e.py / e.pz, ys, tol_slope);
    EXPECT_NEAR(e.x, xe, tol_slope * total);
    EXPECT_NEAR(e.y, ye, tol_slope * total);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, QuadrupoleInARun, ::testing::ValuesIn(quad_lines),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Dipoles

struct DipoleLine {
  const char* name;
  const char* type;  // D_TYPE
  bool vertical;
};

class DipoleInARun : public WholeRun, public ::testing::WithParamInterface<DipoleLine> {};

// A rectangular dipole 0.2 m long with its edges across the axis and short fringes: each
// electron moves on a circle of radius rho = p / (c B) and leaves the field at the bend
// angle theta = asin(L / rho), displaced by rho (1 - cos theta) towards the bend; its
// momentum keeps its size.  A positive field bends electrons towards +x (horizontal) or
// +y (vertical, whose main field points along -x).
TEST_P(DipoleInARun, EachMomentumBendsByAsinOfLengthOverRadius) {
  const DipoleLine& line = GetParam();
  const double b_tesla = 0.1, z1 = 0.1, z2 = 0.3, gap = 2e-3, zstop = 0.45;
  std::vector<FileParticle> start;
  for (double f : {1.0, 0.85, 1.2, 1.5}) {
    FileParticle p;
    p.pz = f * p_ref;
    p.q = -1e-4;
    start.push_back(p);
  }
  write_distribution("bend.ini", start);
  write_file("bend.in", "&NEWRUN Distribution='bend.ini' Auto_Phase=F H_max=2e-4 High_res=T\n"
                        "  ZSTART=0.0 ZSTOP=" + num(zstop) + " Zphase=1 PhaseS=T /\n"
                        "&DIPOLE LDipole=T D_Type(1)='" + std::string(line.type) + "'\n"
                        "  D1(1)=(-0.5," + num(z1) + ") D2(1)=(0.5," + num(z1) + ")\n"
                        "  D3(1)=(-0.5," + num(z2) + ") D4(1)=(0.5," + num(z2) + ")\n"
                        "  D_Gap(1,1)=" + num(gap) + " D_Gap(2,1)=" + num(gap) +
                        " D_Strength(1)=" + num(b_tesla) + " /\n");
  run_to_end("bend");

  const std::vector<FileParticle> end = last_dump("bend");
  ASSERT_EQ(end.size(), start.size());
  for (std::size_t i = 0; i < end.size(); ++i) {
    SCOPED_TRACE(i);
    const FileParticle& e = end[i];
    ASSERT_EQ(e.status, 5);
    const double p = start[i].pz;
    const double rho = p / (c_si * b_tesla);
    const double theta = std::asin((z2 - z1) / rho);
    const double bend = line.vertical ? e.y : e.x;       // in the bending plane
    const double across = line.vertical ? e.x : e.y;     // out of it
    const double p_bend = line.vertical ? e.py : e.px;
    const double p_across = line.vertical ? e.px : e.py;
    EXPECT_NEAR(std::atan2(p_bend, e.pz), theta, 2e-5 * theta);
    EXPECT_NEAR(std::hypot(e.px, std::hypot(e.py, e.pz)), p, 1e-9 * p);
    ASSERT_GT(e.z, z2 + 5 * gap);
    EXPECT_NEAR(bend, rho * (1.0 - std::cos(theta)) + std::tan(theta) * (e.z - z2), 2e-6);
    EXPECT_EQ(across, 0.0);
    EXPECT_EQ(p_across, 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Planes, DipoleInARun,
                         ::testing::Values(DipoleLine{"horizontal", "hor", false}, DipoleLine{"vertical", "ver", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvora::test
