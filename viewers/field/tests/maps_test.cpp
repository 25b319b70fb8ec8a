// Colour maps of cavities, lasers, dipoles and the cathode surface: every cell inside a
// field region holds the field routine's value at its sample point in plot units, the
// cells outside lie below the colour scale, the start ranges follow the elements, and a
// cursor rectangle becomes the same zoomed range whichever way it is drawn.
#include <cmath>
#include <string>

#include "tracking/cavities/cavity.hpp"
#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/cavities/tests/map_test_support.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/elements/dipole.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/spacecharge/curved_cathode.hpp"
#include "viewers/field/cathode_plots.hpp"
#include "viewers/field/cavity_maps.hpp"
#include "viewers/field/draw.hpp"
#include "viewers/field/element_maps.hpp"
#include "viewers/field/tests/field_test_support.hpp"
#include "viewers/toolkit/cursor.hpp"

namespace kvora::fieldview {
namespace {

using kvora::test::Outcome;
using kvora::test::write_file;

class Maps : public kvora::test::InWorkDir {};

// The sample point of cell (i, j), which is where the image transform centres it.
void cell_point(const ColourMap& m, int i, int j, double& h, double& v) {
  h = m.h_at(i);
  v = m.v_at(j);
  EXPECT_NEAR(m.tr[0] + m.tr[1] * i, h, 1e-6 * (m.sampled.hmax - m.sampled.hmin));
  EXPECT_NEAR(m.tr[3] + m.tr[5] * j, v, 1e-6 * (m.sampled.vmax - m.sampled.vmin));
}

// Every 37th cell (and the corners) of a map against `expect` (nothing: outside).
template <class Expect>
void check_cells(const ColourMap& m, Expect expect) {
  ASSERT_FALSE(m.value.empty());
  int inside = 0;
  for (int j = 1; j <= m.ir; j += (j == m.ir - 1 ? 1 : 37))
    for (int i = 1; i <= m.iz; i += (i == m.iz - 1 ? 1 : 37)) {
      double h, v;
      cell_point(m, i, j, h, v);
      const std::optional<float> e = expect(h, v);
      ASSERT_EQ(m.held(i, j), e.has_value()) << h << ' ' << v;
      if (e) {
        ++inside;
        ASSERT_EQ(m.at(i, j), *e) << h << ' ' << v;
      } else {
        ASSERT_LT(m.at(i, j), m.cmin);
      }
    }
  EXPECT_GT(inside, 10);
}

TEST_F(Maps, CavityMapsShowEveryCavityAtItsCrest) {
  // A 3D map at 0..0.1 m (x, y within +-1 cm) and an on-axis TM cell at 0.2 m.
  const auto xs = cavities::test::nodes(-0.01, 0.005, 5), zs = cavities::test::nodes(0.0, 0.01, 11);
  const auto zero = [](double, double, double) { return 0.0; };
  for (const char* e : {".ex", ".ey", ".bx", ".by", ".bz"}) write_file(std::string("3D_cav") + e, cavities::test::component_text(xs, xs, zs, zero));
  write_file("3D_cav.ez", cavities::test::component_text(xs, xs, zs, [](double x, double, double z) { return std::sin(31.4 * z) * (1 + 10 * x); }));
  write_file("tm.dat", test::half_wave_table(0.1, 201));
  KVORA_READ_DECK(
      "&NEWRUN ZSTART=0 ZSTOP=0.4 /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='3D_cav' NUE(1)=1.3 MAXE(1)=20 C_POS(1)=0\n"
      " FILE_EFIELD(2)='tm.dat' NUE(2)=1.3 MAXE(2)=10 C_POS(2)=0.2 C_XOFF(2)=0.002 PHI(2)=40 /\n");
  const ZRange profile{0.0f, 0.4f};
  const CavityMapKind xz{MapPlane::xz, false};
  const MapWindow start = cavity_plane_start(xz, 1, profile);
  EXPECT_EQ(start.hmin, 0.0f);
  EXPECT_EQ(start.hmax, 0.4f);
  EXPECT_FLOAT_EQ(start.vmin, -0.01f);
  EXPECT_FLOAT_EQ(start.vmax, 0.01f);
  const double t_crest = 1.5707963f / cavities::cavity.c_omega(1);
  for (int comp : {1, 2, 4}) {
    SCOPED_TRACE(comp);
    const ColourMap m = cavity_field_map(xz, comp, start);
    EXPECT_EQ(cavities::cavity.PHI(2), 0.0);  // every phase 0
    check_cells(m, [&](double z, double x) -> std::optional<float> {
      const CavityField f = cavity_field(x, 0.0, z, t_crest);
      if (f.index == 0) return std::nullopt;
      const double v[5] = {f.ez, f.ex, f.ey, f.ex - f.by, f.ey + f.bx};
      return static_cast<float>(v[comp - 1] * 1e-6);
    });
    // The window shows the sampled range with 5 % margins.
    EXPECT_NEAR(m.window.hmin, -0.02f, 1e-6);
    EXPECT_NEAR(m.window.vmax, 0.011f, 1e-6);
  }
  // The magnetic map of a TM cavity peaks at t = 0.
  const ColourMap b = cavity_field_map({MapPlane::xz, true}, 3, start);
  check_cells(b, [&](double z, double x) -> std::optional<float> {
    const CavityField f = cavity_field(x, 0.0, z, 0.0);
    if (f.index == 0) return std::nullopt;
    return static_cast<float>(static_cast<double>(static_cast<float>(f.by)) / 299792458.0);
  });

  // The x-y plane: the map's transverse extent where the map holds the axis, +-1 cm
  // about the offset axis of the on-axis cell, nothing between the cavities.
  const std::optional<PlaneStart> in_map = cavity_xy_start(false, 1, 0.05);
  ASSERT_TRUE(in_map);
  EXPECT_FLOAT_EQ(in_map->range.hmin, -0.01f);
  EXPECT_FLOAT_EQ(in_map->range.vmax, 0.01f);
  EXPECT_DOUBLE_EQ(in_map->time, t_crest);
  const std::optional<PlaneStart> in_cell = cavity_xy_start(false, 1, 0.25);
  ASSERT_TRUE(in_cell);
  EXPECT_FLOAT_EQ(in_cell->range.hmin, -0.008f);
  EXPECT_FLOAT_EQ(in_cell->range.hmax, 0.012f);
  EXPECT_FALSE(cavity_xy_start(false, 1, 0.15));
  const ColourMap xy = cavity_field_map({MapPlane::xy, false}, 1, in_cell->range, 0.25, in_cell->time);
  check_cells(xy, [&](double x, double y) -> std::optional<float> {
    const CavityField f = cavity_field(x, y, 0.25, in_cell->time);
    if (f.index == 0) return std::nullopt;
    return static_cast<float>(f.ez * 1e-6);
  });
}

TEST_F(Maps, AMapWithoutFieldOrWithAConstantFieldSaysSo) {
  write_file("E3D_map", "-0.01 0.01 2\n-0.01 0.01 2\n0 0.1 4\n1 0 0\n0 0 0\n" + [] {
    std::string s;
    for (int n = 0; n < 3 * 3 * 5; ++n) s += "0 0 1\n";
    return s;
  }());
  KVORA_READ_DECK("&NEWRUN ZSTART=0 ZSTOP=0.4 /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='E3D_map' NUE(1)=0 MAXE(1)=10 C_POS(1)=0.1 /\n");
  const CavityMapKind yz{MapPlane::yz, false};
  ColourMap m;
  Outcome o = kvora::test::run([&] { m = cavity_field_map(yz, 1, {0.12f, 0.18f, -0.005f, 0.005f}); });
  ASSERT_TRUE(o.prints("     Constant field value: ")) << o.text;
  EXPECT_TRUE(o.prints(" MV/m\n"));
  // The colour scale spreads 10 % of the value to either side of it: the wedge shows the
  // value, in the middle of the colours, and no range far away from it.
  float value = 0.0f;
  int held = 0;
  for (int j = 1; j <= m.ir; ++j)
    for (int i = 1; i <= m.iz; ++i)
      if (m.held(i, j)) value = m.at(i, j), ++held;
  ASSERT_GT(held, 0);
  ASSERT_NE(value, 0.0f);
  EXPECT_FLOAT_EQ(0.5f * (m.cmin + m.cmax), value);
  EXPECT_FLOAT_EQ(m.cmax - m.cmin, 0.2f * std::abs(value));
  o = kvora::test::run([&] { m = cavity_field_map(yz, 1, {0.25f, 0.35f, -0.005f, 0.005f}); });
  EXPECT_TRUE(o.prints(" All Points outside mesh\n")) << o.text;
  EXPECT_TRUE(m.value.empty());
}

// A scale of one value is spread around it; a scale of 0 gets +-0.1.
TEST(ConstantColourScale, SpreadsAroundTheValue) {
  const struct {
    float v, lo, hi;
  } cases[] = {{10.0f, 9.0f, 11.0f}, {-2.5f, -2.75f, -2.25f}, {0.0f, -0.1f, 0.1f}, {3e-20f, 2.7e-20f, 3.3e-20f}};
  for (const auto& c : cases) {
    float lo = c.v, hi = c.v;
    spread_constant_scale(lo, hi);
    EXPECT_FLOAT_EQ(lo, c.lo) << c.v;
    EXPECT_FLOAT_EQ(hi, c.hi) << c.v;
  }
}

TEST(ZoomRectangle, CornersInEitherOrderGiveTheSameRangeCutAtTheStart) {
  const std::array<float, 4> viewport = {0.1f, 0.9f, 0.2f, 0.8f};
  const MapWindow window{0.0f, 1.0f, -1.0f, 1.0f}, start{0.0f, 1.0f, -0.5f, 1.0f};
  const auto a = zoom_rectangle(0.3f, 0.35f, 0.5f, 0.65f, viewport, window, start);
  const auto b = zoom_rectangle(0.5f, 0.65f, 0.3f, 0.35f, viewport, window, start);
  ASSERT_TRUE(a && b);
  EXPECT_FLOAT_EQ(a->hmin, 0.25f);
  EXPECT_FLOAT_EQ(a->hmax, 0.5f);
  EXPECT_FLOAT_EQ(a->vmin, -0.5f);
  EXPECT_FLOAT_EQ(a->vmax, 0.5f);
  EXPECT_EQ(a->hmin, b->hmin);
  EXPECT_EQ(a->vmax, b->vmax);
  // Beyond the start ranges: cut there; a rectangle wholly below them has no height.
  const auto c = zoom_rectangle(0.0f, 0.0f, 1.0f, 1.0f, viewport, window, start);
  EXPECT_FLOAT_EQ(c->hmin, 0.0f);
  EXPECT_FLOAT_EQ(c->vmin, -0.5f);
  EXPECT_FALSE(zoom_rectangle(0.3f, 0.2f, 0.5f, 0.3f, viewport, window, start));
}

// The cursor dialogue of a map: the left button ("A") takes a corner, the right button
// ("X") ends it, and every other key is read past.
TEST(CursorZoom, OnlyTheLeftButtonTakesACornerAndOnlyTheRightButtonEnds) {
  const std::array<float, 4> viewport = {0.1f, 0.9f, 0.2f, 0.8f};
  const MapWindow window{0.0f, 1.0f, -1.0f, 1.0f};
  const toolkit::CursorEvent corner1{0.3f, 0.35f, 'A'}, corner2{0.5f, 0.65f, 'A'}, end{0.5f, 0.5f, 'X'};
  const struct {
    char key;     // pressed before the rectangle
    int redraws;  // zoomed drawings made before the dialogue ends at "X"
  } cases[] = {{'x', 1}, {'a', 1}, {'D', 1}, {' ', 1}};
  for (const auto& c : cases) {
    toolkit::ScriptedClicks clicks({{0.3f, 0.35f, c.key}, corner1, corner2, end});
    int redraws = 0;
    MapWindow zoomed;
    cursor_zoom(viewport, window, window, [&](const MapWindow& r, std::array<float, 4>&, MapWindow&) {
      ++redraws;
      zoomed = r;
    });
    EXPECT_EQ(redraws, c.redraws) << "key '" << c.key << "'";
    EXPECT_EQ(clicks.clicks_left(), 0u) << "key '" << c.key << "'";
    EXPECT_FLOAT_EQ(zoomed.hmin, 0.25f) << "key '" << c.key << "'";
    EXPECT_FLOAT_EQ(zoomed.vmax, 0.5f) << "key '" << c.key << "'";
  }
  // "X" first: no zoom at all.
  toolkit::ScriptedClicks clicks({end, corner1, corner2});
  int redraws = 0;
  cursor_zoom(viewport, window, window, [&](const MapWindow&, std::array<float, 4>&, MapWindow&) { ++redraws; });
  EXPECT_EQ(redraws, 0);
  EXPECT_EQ(clicks.clicks_left(), 2u);
}

TEST_F(Maps, LaserMapsSpanTheWindowsAndShowThePulsesAtTheirCentres) {
  KVORA_READ_DECK(
      "&NEWRUN ZSTART=0 ZSTOP=0.4 /\n"
      "&LASER LLASER=T L_TYPE(1)='GLB' L_Z1(1)=0.0 L_Z2(1)=0.1 L_F(1)=0.05 L_LAM(1)=1e-6 L_W0(1)=2e-3\n"
      " L_TAU(1)=1e-10 L_EPEAK(1)=1e9\n"
      " L_TYPE(2)='GLB' L_Z1(2)=0.2 L_Z2(2)=0.3 L_F(2)=0.25 L_LAM(2)=1e-6 L_W0(2)=1e-3 L_TAU(2)=1e-10 L_EPEAK(2)=1e9 /\n");
  const CavityMapKind xz{MapPlane::xz, false};
  const MapWindow start = laser_plane_start(xz);
  EXPECT_EQ(start.hmin, 0.0f);
  EXPECT_FLOAT_EQ(start.hmax, 0.3f);
  // The widest beam at the ends of the range: laser 1 at z = 0.3, 0.25 m from its focus.
  const elements::Laser& L = elements::laser;
  const double w = L.L_SIG0(1) * std::sqrt(1 + std::pow(0.25 / L.l_zr(1), 2));
  EXPECT_NEAR(start.vmax, 5.25 * w, 1e-6 * w);
  EXPECT_NEAR(laser_plane_start({MapPlane::xz, true}).vmax, 1.05 * w, 1e-6 * w);
  const MapWindow near{0.0f, 0.3f, -0.004f, 0.004f};
  const ColourMap m = laser_field_map(xz, 1, near);
  // The pulse centres stand at the middle of their windows at t = 0.
  EXPECT_DOUBLE_EQ(L.l_t0(1), 0.0);
  check_cells(m, [&](double z, double x) -> std::optional<float> {
    if ((z > 0.1 && z < 0.2) || z > 0.3) return std::nullopt;
    double f[6] = {0, 0, 0, 0, 0, 0};
    int j = 0;
    elements::getl(x, 0.0, z, f[0], f[1], f[2], f[3], f[4], f[5], 0.0, j);
    return static_cast<float>(f[0] * 1e-6);
  });
  // The envelopes and focus markers of both lasers.
  const std::vector<Polyline> o = laser_overlays(xz, near);
  EXPECT_EQ(o.size(), 6u);
  const Polyline& marker = o[2];
  ASSERT_EQ(marker.h.size(), 2u);
  EXPECT_FLOAT_EQ(marker.h[0], 0.05f);
  EXPECT_FLOAT_EQ(marker.v[0], float(2 * L.L_SIG0(1)));
}

TEST_F(Maps, DipoleMapsShowTheMagnetsOfTheirPlaneOverTheRegionsOfAll) {
  KVORA_READ_DECK(
      "&NEWRUN ZSTART=0 ZSTOP=2 /\n"
      "&DIPOLE LDIPOLE=T D_TYPE(1)='hor' D1(1)=(-0.1,0.2) D2(1)=(0.1,0.2) D3(1)=(-0.1,0.4) D4(1)=(0.1,0.4)\n"
      " D_STRENGTH(1)=0.05 D_GAP(1,1)=0.01 D_GAP(2,1)=0.01\n"
      " D_TYPE(2)='ver' D1(2)=(-0.05,0.8) D2(2)=(0.05,0.8) D3(2)=(-0.05,1.0) D4(2)=(0.05,1.0) D_RADIUS(2)=2.0\n"
      " D_GAP(1,2)=0.01 D_GAP(2,2)=0.01 /\n");
  core::vector.act_part(core::kPz) = 9.0;
  const std::optional<MapWindow> start = dipole_map_start();
  ASSERT_TRUE(start);
  EXPECT_LT(start->hmin, 0.2f);
  EXPECT_GT(start->hmax, 1.0f);
  ColourMap hor, ver;
  const Outcome o = kvora::test::run([&] {
    hor = dipole_field_map(false, 1, *start);
    ver = dipole_field_map(true, 1, *start);
  });
  EXPECT_TRUE(o.prints("field strength of dipole no.: ")) << o.text;
  EXPECT_EQ(core::vector.act_part(core::kPz), 9.0);  // the particle record is given back
  const auto expect = [](bool vertical) {
    return [vertical](double z, double t) -> std::optional<float> {
      double b[3] = {0, 0, 0};
      int j = 0;
      if (vertical) elements::getd(0.001, t, z, b[0], b[1], b[2], j);
      else elements::getd(t, 0.001, z, b[0], b[1], b[2], j);
      if (j != (vertical ? 2 : 1)) return std::nullopt;
      return static_cast<float>(b[vertical ? 0 : 1] / 299792458.0);
    };
  };
  check_cells(hor, expect(false));
  check_cells(ver, expect(true));
  // Inside the horizontal magnet the field is its strength.
  EXPECT_NEAR(std::fabs(hor.cmax), 0.05, 1e-9);
  EXPECT_EQ(dipole_map_picture(2), 3);
  EXPECT_EQ(dipole_map_picture(6), 1);
  EXPECT_EQ(dipole_outlines(false, false).size(), 3u);
  EXPECT_EQ(dipole_outlines(true, true).size(), 1u);
}

// The cathode plot's frame holds the contour and its charge points, for a concave and a
// convex cathode (the charge points lie off the surface, behind or before it).
TEST_F(Maps, CathodePlotFrameHoldsTheContourAndItsChargePoints) {
  for (double curvature : {2.0, -2.0}) {
    SCOPED_TRACE(curvature);
    std::string contour;
    for (int m = 0; m <= 10; ++m) {
      const double r = 0.0005 * m, tz = 2 * curvature * r, n = std::hypot(tz, 1.0);
      contour += std::to_string(curvature * r * r) + ' ' + std::to_string(r) + ' ' + std::to_string(tz / n) + ' ' +
                 std::to_string(1 / n) + '\n';
    }
    write_file("contour.dat", contour);
    KVORA_READ_DECK("&NEWRUN ZSTART=0 ZSTOP=0.2 /\n&CHARGE LSPCH=T L_CURVED_CATHODE=T CATHODE_CONTOUR='contour.dat' /\n");
    const CathodeContour c = cathode_contour();
    ASSERT_EQ(c.z.size(), 11u);
    ASSERT_EQ(c.zc.size(), 11u);
    EXPECT_LT(c.zmin, c.zmax);
    EXPECT_GT(c.rmax, 0.0f);
    for (std::size_t i = 0; i < c.z.size(); ++i) {
      EXPECT_GE(c.z[i], c.zmin);
      EXPECT_LE(c.z[i], c.zmax);
      EXPECT_LE(c.r[i], c.rmax);
      EXPECT_GE(c.zc[i], c.zmin) << i;
      EXPECT_LE(c.zc[i], c.zmax) << i;
      EXPECT_GE(c.rc[i], 0.0f) << i;
      EXPECT_LE(c.rc[i], c.rmax) << i;
    }
  }
}

TEST_F(Maps, CathodeSurfaceMapFollowsTheContourInsideItsRadius) {
  // A concave cathode z = 2 r^2 out to 5 mm, one flat step at 3 mm, in a static gun gap.
  std::string contour;
  for (double r : {0.0, 0.001, 0.002, 0.003}) {
    const double tz = 4 * r, n = std::hypot(tz, 1.0);
    contour += std::to_string(2 * r * r) + ' ' + std::to_string(r) + ' ' + std::to_string(tz / n) + ' ' + std::to_string(1 / n) + '\n';
  }
  contour += "0.0000180 0.004 0 1\n0.0000180 0.005 0 1\n";
  write_file("contour.dat", contour);
  write_file("gun.dat", test::half_wave_table(0.2, 101));
  KVORA_READ_DECK(
      "&NEWRUN ZSTART=0 ZSTOP=0.2 /\n&CHARGE LSPCH=T L_CURVED_CATHODE=T CATHODE_CONTOUR='contour.dat' /\n"
      "&CAVITY LEFIELD=T FILE_EFIELD(1)='gun.dat' NUE(1)=1.3 MAXE(1)=60 C_POS(1)=-0.1 /\n");
  ASSERT_EQ(spacecharge::curve_cath.np_caco, 6);
  EXPECT_FLOAT_EQ(cathode_radius(), 0.005f);
  EXPECT_NEAR(cathode_surface_z(0.0015), 0.5 * (2e-6 + 8e-6), 1e-9);
  EXPECT_NEAR(cathode_surface_z(0.0045), 1.8e-5, 1e-9);
  const double t = cathode_field_time(7.0);
  EXPECT_DOUBLE_EQ(t, 1.5707963f / cavities::cavity.c_omega(1));
  const float r = cathode_radius();
  const ColourMap m = cathode_field_map(1, {-r, r, -r, r}, t);
  check_cells(m, [&](double x, double y) -> std::optional<float> {
    const float r2 = float(x * x + y * y);
    if (!(r2 < r * r)) return std::nullopt;
    return static_cast<float>(cavity_field(x, y, cathode_surface_z(std::sqrt(r2)), t).ez * 1e-6);
  });
  const CathodeContour c = cathode_contour();
  EXPECT_EQ(c.z.size(), 6u);
  EXPECT_FLOAT_EQ(c.rmax, 0.00525f);
}

}  // namespace
}  // namespace kvora::fieldview
