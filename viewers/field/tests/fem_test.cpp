// The plots and tables of a finite-element cavity mode on a small pillbox mesh: mesh and
// wall lines, the field map against the mesh's field routine, the wall trace, the on-axis
// field table and the aperture tables read back, the file information, and the refusal
// of names the deck reads.
#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "tracking/cavities/cavity.hpp"
#include "tracking/cavities/fem_field.hpp"
#include "tracking/core/input_files.hpp"
#include "viewers/field/fem_plots.hpp"
#include "viewers/field/fem_tables.hpp"
#include "viewers/field/tests/field_test_support.hpp"
#include "viewers/toolkit/written_files.hpp"

namespace kvora::fieldview {
namespace {

using kvora::test::Outcome;
using kvora::test::read_rows;
using kvora::test::write_file;

constexpr double length = 0.1, radius = 0.05;

// psi = r^2 (1 + z/L)/2, a cubic the mesh holds exactly: Ez ~ 1 + z/L on the whole
// cross-section (30 MV/m at the exit plate), Er ~ -r/(2L).
double psi(double r, double z) { return 0.5 * r * r * (1.0 + z / length); }

class Fem : public kvora::test::InWorkDir {
 protected:
  void SetUp() override {
    InWorkDir::SetUp();
    test::write_pillbox("pill", length, radius, 10, 5, psi);
    KVORA_READ_DECK("&NEWRUN ZSTART=0 ZSTOP=0.2 /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='FEM.pill' MODE(1)=1 MAXE(1)=30 /\n");
  }
};

TEST_F(Fem, GridShowsEveryTriangleAndTheWallOnlyTheMetalEdges) {
  MapWindow w;
  const std::vector<Polyline> grid = fem_mesh_lines(1, false, w);
  EXPECT_EQ(grid.size(), 100u);
  for (const Polyline& p : grid) {
    ASSERT_EQ(p.h.size(), 4u);
    EXPECT_EQ(p.h.front(), p.h.back());  // closed
  }
  EXPECT_FLOAT_EQ(w.hmin, -0.01f);
  EXPECT_FLOAT_EQ(w.hmax, 0.11f);
  EXPECT_FLOAT_EQ(w.vmax, 0.055f);
  const std::vector<Polyline> wall = fem_mesh_lines(1, true, w);
  // 5 + 5 cells on the end plates, 10 on the cylinder.
  ASSERT_EQ(wall.size(), 20u);
  for (const Polyline& p : wall) {
    ASSERT_EQ(p.h.size(), 2u);
    const bool plate = p.h[0] == p.h[1] && (p.h[0] == 0.0f || p.h[0] == float(length));
    const bool cylinder = p.v[0] == float(radius) && p.v[1] == float(radius);
    EXPECT_TRUE(plate || cylinder) << p.h[0] << ' ' << p.v[0] << ' ' << p.h[1] << ' ' << p.v[1];
  }
  EXPECT_EQ(fem_grid_title("  pillbox_long_name"), "FEM Grid No. pillbox");
}

TEST_F(Fem, FieldMapCellsAreTheMeshFieldAtTheirSamplePoints) {
  for (int sub : {1, 2, 3, 4}) {
    SCOPED_TRACE(sub);
    const ColourMap m = fem_field_map(1, sub, fem_extent(1));
    ASSERT_EQ(m.iz, 650);
    ASSERT_EQ(m.ir, 400);
    for (int j = 1; j <= m.ir; j += 57)
      for (int i = 1; i <= m.iz; i += 41) {
        // The cell is drawn where it was sampled.
        const double z = m.h_at(i), r = m.v_at(j);
        double er = 0, ez = 0, bphi = 0;
        bool in = false;
        cavities::fem_field_rz(r, z, er, ez, bphi, 1, in);
        ASSERT_TRUE(in);
        const double v[4] = {ez, er, bphi, std::sqrt(er * er + ez * ez)};
        EXPECT_EQ(m.at(i, j), static_cast<float>(v[sub - 1] * 1e-6)) << z << ' ' << r;
      }
    if (sub == 2 || sub == 3) {
      for (int i = 1; i <= m.iz; i += 13) EXPECT_EQ(m.at(i, 1), 0.0f);  // on the axis Er = c*B_phi = 0
    }
  }
  // Ez of the mode reaches the amplitude of the deck at the exit plate.
  const ColourMap ez = fem_field_map(1, 1, fem_extent(1));
  EXPECT_NEAR(ez.cmax, 30.0, 1e-3);
  EXPECT_NEAR(ez.cmin, 15.0, 1e-3);
  const std::vector<float> levels = fem_contour_levels(ez);
  ASSERT_EQ(levels.size(), 10u);
  EXPECT_NEAR(levels.back(), ez.cmax - std::fabs(0.1f * ez.cmax), 1e-4);
}

// A window that no triangle covers (a zoom above the wall) is drawn as a frame of
// background: every cell lies below the colour scale, and nothing is reported.
TEST_F(Fem, FieldMapOfAWindowBeyondTheMeshIsAllBackground) {
  ColourMap m;
  const Outcome o = kvora::test::run([&] { m = fem_field_map(1, 1, {0.02f, 0.08f, 0.06f, 0.09f}); });
  EXPECT_EQ(o.text, "");
  ASSERT_EQ(m.value.size(), std::size_t(650) * 400);
  EXPECT_EQ(m.n_inside, 0);
  EXPECT_LT(m.cmin, m.cmax);
  for (std::size_t k = 0; k < m.value.size(); k += 997) EXPECT_LT(m.value[k], m.cmin) << k;
}

TEST_F(Fem, WallTraceClimbsTheCathodePlateAndFollowsTheCylinder) {
  const WallTrace w = fem_wall_trace(1);
  ASSERT_GT(w.z.size(), 500u);
  // It starts on the axis at the cathode plate, where Er = c*B_phi = 0.
  EXPECT_EQ(w.r.front(), 0.0f);
  EXPECT_EQ(w.er.front(), 0.0f);
  EXPECT_EQ(w.bphi.front(), 0.0f);
  // Up the plate in 0.2 mm steps, then along the cylinder to the exit plate.
  for (std::size_t k = 1; k < 50; ++k) EXPECT_NEAR(w.r[k] - w.r[k - 1], 2e-4, 1e-6) << k;
  for (std::size_t k = 0; k < w.z.size(); ++k) {
    if (w.z[k] > 0.001f) {
      EXPECT_NEAR(w.r[k], radius - 1e-5, 1.1e-5) << w.z[k];  // within 0.02 mm
    }
  }
  EXPECT_NEAR(w.s.back(), radius + length, 5e-4);
  int sub = 5;
  const ProfilePage p = fem_surface_page(w, sub, "pill");
  EXPECT_EQ(sub, 1);
  EXPECT_EQ(p.title, "Longitudinal electric surface field of cavity:  pill");
  EXPECT_EQ(p.x, w.s);
  EXPECT_LT(p.ymin, p.ymax);
}

TEST_F(Fem, AxisTableReadsBackAsTheMeshField) {
  ASSERT_FALSE(table_step_problem(0.0125, length));
  const std::vector<TablePoint> t = fem_axis_table(1, 0.0125);
  ASSERT_EQ(t.size(), 9u);
  ASSERT_EQ(write_table("axis.dat", t, 1.0), "");
  const auto rows = read_rows("axis.dat");
  ASSERT_EQ(rows.size(), 9u);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    double er = 0, ez = 0, bphi = 0;
    bool in = false;
    cavities::fem_field_rz(0.0, rows[k][0], er, ez, bphi, 1, in);
    EXPECT_NEAR(rows[k][0], 0.0125 * k, 1e-15);
    EXPECT_EQ(rows[k][1], ez * 1e-6);
    EXPECT_NEAR(rows[k][1], 15.0 * (1.0 + rows[k][0] / length), 1e-6);
  }
  // A step that is not positive, not a number or far too fine is refused.
  for (double bad : {0.0, -0.01, std::nan(""), 1e-9}) EXPECT_TRUE(table_step_problem(bad, length)) << bad;
  // A step longer than the mesh gives its first line alone.
  EXPECT_EQ(fem_axis_table(1, 1.0).size(), 1u);
}

TEST_F(Fem, ApertureTablesGiveTheCylinderRadius) {
  const std::vector<TablePoint> mesh = fem_aperture_from_mesh(1);
  ASSERT_GE(mesh.size(), 3u);
  // The cathode plate as a radial face (the smaller radius first), then the cylinder.
  EXPECT_EQ(mesh[0].z, 0.0);
  EXPECT_EQ(mesh[0].v, 0.0);
  EXPECT_EQ(mesh[1].z, 0.0);
  EXPECT_DOUBLE_EQ(mesh[1].v, radius);
  for (std::size_t k = 2; k < mesh.size(); ++k) EXPECT_LE(mesh[k].z, length);
  ASSERT_EQ(write_table("aperture.dat", mesh, 1000.0), "");
  const auto rows = read_rows("aperture.dat");
  ASSERT_EQ(rows.size(), mesh.size());
  EXPECT_DOUBLE_EQ(rows[1][1], 50.0);  // mm

  ASSERT_FALSE(table_step_problem(1e-3, length));
  const std::vector<TablePoint> probes = fem_aperture_by_probes(1, 1e-3);
  ASSERT_GE(probes.size(), 100u);
  for (const TablePoint& p : probes) EXPECT_NEAR(p.v, radius, 1e-4 + 1e-9) << p.z;
  // A step beyond the mesh gives one point, at its start.
  EXPECT_EQ(fem_aperture_by_probes(1, 1.0).size(), 1u);
}

TEST_F(Fem, FileInformationListsExtentCountsAndModes) {
  const std::string info = fem_file_info("pill", 1);
  EXPECT_NE(info.find("     FEM file: pill                \n"), std::string::npos) << info;
  EXPECT_NE(info.find("     Cavity extends from            z =    0.000     m"), std::string::npos) << info;
  EXPECT_NE(info.find("      total number of triangles            100"), std::string::npos) << info;
  EXPECT_NE(info.find("      triangles with metal boundary         20"), std::string::npos) << info;
  // Two modes from the file's table, each with its frequency in GHz.
  EXPECT_NE(info.find("     Mode number                             1"), std::string::npos) << info;
  EXPECT_NE(info.find("     Mode number                             2"), std::string::npos) << info;
  EXPECT_NE(info.find("     Stored energy                        3.94784E-06 J"), std::string::npos) << info;
  EXPECT_NE(info.find("     Mode Frequency                 f =    2.4000     GHz"), std::string::npos) << info;
  ASSERT_EQ(toolkit::write_whole_file("info.txt", info), "");
  EXPECT_EQ(kvora::test::read_file("info.txt"), info);
}

// A table that the file system stops taking midway (here a file size limit of 64 bytes):
// the write names the system's reason; no new file is left, and a file that existed
// before keeps its whole content.
TEST_F(Fem, ATableCutShortNamesTheReasonAndLeavesNoNewFile) {
  const std::vector<TablePoint> t = fem_axis_table(1, 0.0125);
  write_file("old.dat", "kept\n");
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto saved_signal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string fresh = write_table("new.dat", t, 1.0);
  const std::string old = write_table("old.dat", t, 1.0);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, saved_signal);
  EXPECT_EQ(fresh, std::strerror(EFBIG));
  EXPECT_EQ(old, std::strerror(EFBIG));
  EXPECT_FALSE(std::filesystem::exists("new.dat"));
  EXPECT_EQ(kvora::test::read_file("old.dat"), "kept\n");
}

TEST_F(Fem, NamesTheDeckReadsAreRefused) {
  // The viewer's start-up notes the inputs of the deck as the tracking program does.
  EXPECT_NE(core::input_behind("vuzer.in"), "");
  EXPECT_NE(core::input_behind("./vuzer.in"), "");
  EXPECT_NE(core::input_behind("FEMOUT.pill"), "");
  EXPECT_NE(core::input_behind("COEFDAT.pill"), "");
  EXPECT_EQ(core::input_behind("table.dat"), "");
}

}  // namespace
}  // namespace kvora::fieldview
