// The map kinds through a whole deck: classification by file name, measuring, allocation
// and set-up by the deck reader, the summed field, and a second loop pass that must give
// the same fields (nothing derived at set-up compounds).
#include <cmath>
#include <string>

#include "tracking/cavities/tests/fem_test_support.hpp"
#include "tracking/cavities/tests/map_test_support.hpp"
#include "tracking/input/deck_reader.hpp"
#include "tracking/input/tests/setup_test_support.hpp"

namespace kvora::cavities {
namespace {

using test::Field;
using test::field_at;

constexpr double c_si = 299792458.0;

double ez_map(double x, double y, double z) { return std::cos(31.4 * z) * (1.0 + 10.0 * x - 5.0 * y); }
double zero(double, double, double) { return 0.0; }

// psi = r^2/2: a uniform Ez of 1/e over the mesh.
double psi_r(double r, double) { return 0.5 * r * r; }

void write_files(const test::ScratchDir& dir) {
  const std::vector<double> xs = test::nodes(-0.01, 0.005, 5), ys = test::nodes(-0.01, 0.005, 5);
  const std::vector<double> zs = test::nodes(0.0, 0.01, 11);
  for (const char* e : {".ex", ".ey", ".bx", ".by", ".bz"}) dir.write(std::string("3D_cav") + e, test::component_text(xs, ys, zs, zero));
  dir.write("3D_cav.ez", test::component_text(xs, ys, zs, ez_map));
  dir.write("E3D_map",
            "-0.01 0.01 2\n-0.01 0.01 2\n0 0.1 4\n1 0 0\n0 0 0\n" + [] {
              std::string s;
              for (int n = 0; n < 3 * 3 * 5; ++n) s += "0 0 1\n";
              return s;
            }());
  const test::FemMesh mesh = test::rectangle_mesh(0.0, 0.1, 0.0, 0.05, 10, 5, false);
  const std::vector<test::FemMode> modes = {test::FemMode{1, 1300.0, 1.0, psi_r}};
  test::write_file(dir.file("FEMOUT.pill"), test::fem_mesh_binary(mesh, modes));
  test::write_file(dir.file("COEFDAT.pill"), test::fem_coef_binary(mesh, modes));
}

TEST(MapDeck, EveryMapKindThroughTheDeckReaderAndASecondPass) {
  test::WorkDir work;
  const test::ScratchDir& dir = work;
  write_files(dir);
  const std::string deck_text =
      "&NEWRUN ZSTOP=2.0 /\n"
      "&CAVITY LEFIELD=T\n"
      " FILE_EFIELD(1)='" + dir.file("3D_cav") + "' NUE(1)=1.3 MAXE(1)=20.0 C_POS(1)=0.0\n"
      " FILE_EFIELD(2)='3D_POINT@(1)' NUE(2)=1.3 MAXE(2)=40.0 C_POS(2)=0.2\n"
      " FILE_EFIELD(3)='E3D_map' NUE(3)=0.0 MAXE(3)=10.0 C_POS(3)=0.4\n"
      " FILE_EFIELD(4)='PLASMA_LENS' C_POS(4)=0.6 P_Z1(4)=0.05 P_Z2(4)=0.15 P_R1(4)=0.01 P_R2(4)=0.01\n"
      "   P_I0(4)=500.0 P_RC(4)=1e-3\n"
      " FILE_EFIELD(5)='FEM.pill' MODE(5)=1 MAXE(5)=30.0 C_POS(5)=0.9\n"
      "/\n";
  Field first[5];
  const double at[5][3] = {{0.002, -0.003, 0.043}, {0.002, -0.003, 0.243}, {0.003, 0.001, 0.45},
                           {0.0006, 0.0008, 0.7}, {0.01, 0.02, 0.95}};
  for (int pass = 1; pass <= 2; ++pass) {
    deck::testing::fresh_pass();
    deck::fnames.project = "vuzer";
    deck::fnames.deck = dir.write("vuzer.in", deck_text);
    deck::contrl.l_log = false;
    deck::input.loop_pass = pass;
    const deck::testing::Outcome o = deck::testing::run([] { deck::read_parameters(); });
    ASSERT_FALSE(o.stopped) << o.text;
    const Cavity& c = cavity;
    ASSERT_EQ(c.n_cavity, 5);
    EXPECT_EQ(cavity3d.m_maf, 2);
    EXPECT_TRUE(c.c_pointer(2));
    EXPECT_TRUE(c.c_e3d(3) && c.c_static(3));
    EXPECT_TRUE(c.c_lens(4));
    EXPECT_TRUE(c.c_fem(5));
    const double t = 0.5 * M_PI / (6.28318530718 * 1.3);  // the RF factor of the 1.3 GHz cavities is 1
    for (int k = 0; k < 5; ++k) {
      const Field f = field_at(at[k][0], at[k][1], at[k][2], t);
      ASSERT_EQ(f.j, k + 1) << k;
      if (pass == 1) first[k] = f;
      else {
        // The second pass reads and scales everything afresh: the same fields.
        EXPECT_EQ(f.ez, first[k].ez) << k;
        EXPECT_EQ(f.by, first[k].by) << k;
      }
    }
    // The map: trilinear in x and y, so exact there; cos(31.4 z) between z nodes.
    EXPECT_NEAR(first[0].ez, 20e6 * ez_map(0.002, -0.003, 0.043), 20e6 * 0.01 * 0.01 * 31.4 * 31.4 / 8);
    EXPECT_NEAR(first[1].ez, 2.0 * first[0].ez, 1e-6);                  // the pointer: twice, 0.2 m on
    EXPECT_NEAR(first[2].ez, 10e6 / std::sqrt(2.0), 1e-3);              // a static equidistant map
    EXPECT_NEAR(std::hypot(first[3].bx, first[3].by) / c_si, 2e-7 * 500 / 1e-6 * 1e-3, 1e-9);  // mu0 I r/(2 pi rc^2)
    EXPECT_NEAR(first[4].ez, 30e6 * std::sin(6.28318530718 * 1.3 * t), 1e-3);  // a uniform Ez
    EXPECT_DOUBLE_EQ(deck::zdump.Z_CATHODE, 0.9);
  }
}

}  // namespace
}  // namespace kvora::cavities
