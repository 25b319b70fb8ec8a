/*
 * Turns finished profiles, field maps and meshes into plot calls on the current device. Each
 * drawing buffers its output between bbuf and ebuf and brackets its pen settings with save and
 * unsa, then adds the page title; the aperture outline goes on after the main picture. The
 * switches in logo decide on the outline, colour, fitting and hard copy. A map or mesh drawing
 * returns its viewport, which cursor_zoom needs, together with the map's window, to turn clicks
 * into a new range for the caller's redraw.
 */
#include "viewers/field/draw.hpp"

#include <cmath>
#include <iostream>

#include "tracking/input/run_state.hpp"
#include "viewers/toolkit/aperture_outline.hpp"
#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/cursor.hpp"
#include "viewers/toolkit/curves.hpp"
#include "viewers/toolkit/fit_menu.hpp"
#include "viewers/toolkit/image.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::fieldview {

namespace pg = toolkit::pg;
using toolkit::logo;
namespace lw = toolkit::logo_word;

namespace {

void polyline(const Polyline& p) {
  if (!p.h.empty()) pg::line(static_cast<int>(p.h.size()), p.h.data(), p.v.data());
}

// The outline and its mirror image below the axis, dashed, over z from zmin to zmax.
void outline_overlay(float zmin, float zmax, bool independent_scale) {
  load_outline();
  const toolkit::Geometry& g = toolkit::geometry;
  // This return stands before bbuf and save, so a run without outline points leaves no buffer or
  // saved state open.
  if (g.NG <= 0) return;
  std::vector<float> z(g.ZG.v.begin(), g.ZG.v.begin() + g.NG), r(g.RG.v.begin(), g.RG.v.begin() + g.NG), mr(r);
  for (float& v : mr) v = -v;
  // The outline's half height, 1.05 times its largest radius, held to the single-precision
  // range (a radius near 3.4e38 with that margin lies beyond it).
  const float half_height = toolkit::within_single(1.05f * static_cast<double>(g.RMAX));
  pg::bbuf();
  pg::save();
  // Only the vertical scale changes here: z keeps the range of the profile, so the outline stays
  // aligned with the curves along the beam. Without an independent scale the caller must have set
  // the window already, as draw_colour_map does.
  if (independent_scale) pg::swin(zmin, zmax, -half_height, half_height);
  pg::sci(1);
  pg::sls(independent_scale ? 2 : 1);
  pg::line(g.NG, z.data(), r.data());
  pg::line(g.NG, z.data(), mr.data());
  pg::sls(1);
  // Over a profile the outline has a window of its own: label its scale on the right edge.
  if (independent_scale) toolkit::outline_scale(half_height);
  pg::unsa();
  pg::ebuf();
  pg::updt();
}

}  // namespace

// The flag is raised after the load and tested before it, so later calls keep the geometry already
// held until something clears the flag.
void load_outline() {
  if (logo(lw::outline_loaded)) return;
  toolkit::load_geom(toolkit::geometry, true);
  logo(lw::outline_loaded) = true;
}

void draw_profile(const ProfilePage& p, int& fit_choice) {
  pg::bbuf();
  pg::save();
  pg::sci(1);
  pg::env(p.xmin, p.xmax, p.ymin, p.ymax, 0, p.env_axis);
  pg::lab(p.xlabel, p.ylabel, p.title);
  const int n = static_cast<int>(p.x.size());
  for (std::size_t k = 0; k < p.y.size(); ++k) {
    // Curve k takes colour k + 1, so the second curve is normally colour 2. On a device without
    // colour it falls back to a dashed line in colour 1, and the solid style is restored after
    // each curve.
    if (k == 1 && p.mono_dashed && !logo(lw::colour)) {
      pg::sci(1);
      pg::sls(2);
    } else {
      pg::sci(static_cast<int>(k) + 1);
    }
    if (n > 0) pg::line(n, p.x.data(), p.y[k].data());
    pg::sls(1);
  }
  pg::sci(1);
  if (!p.legend.empty()) {
    std::vector<int> styles;
    for (std::size_t k = 0; k < p.legend.size(); ++k) styles.push_back(static_cast<int>(k) + 1);
    float x = p.legend_x;
    toolkit::legend(p.legend, styles, x, "TR");
  }
  pg::unsa();
  pg::ebuf();
  pg::updt();
  if (p.fit_menu && logo(lw::fit_mode)) {
    if (p.fit_curves <= 0) {
      // The page offers the menu but fits none of its curves.
      if (!logo(lw::hardcopy)) toolkit::fit_menu(fit_choice);
    } else {
      const std::span<const float> none;
      // The second curve is handed over only when the page allows two fits and really holds two
      // curves; otherwise the span is empty. A page with fit_curves above zero must hold at least
      // one curve, because y[0] is read untested.
      toolkit::fit_overlay(fit_choice, p.x, p.y[0], p.fit_curves >= 2 && p.y.size() >= 2 ? std::span<const float>(p.y[1]) : none);
    }
  }
  if (logo(lw::outline_shown) && p.outline) outline_overlay(p.xmin, p.xmax, true);
  toolkit::title();
  pg::updt();
}

std::array<float, 4> draw_colour_map(const ColourMap& m, const MapStyle& s) {
  pg::eras();
  pg::bbuf();
  pg::save();
  // The viewport is first opened to the whole surface so that qvp, asked in inches, reports the
  // surface size. The margins then follow the character height c.
  pg::svp(0.0f, 1.0f, 0.0f, 1.0f);
  float x1, x2, y1, y2;
  pg::qvp(1, x1, x2, y1, y2);
  const float c = pg::qch();
  if (s.square) {
    // Half the height serves as half the width, which makes the viewport square. On a surface 10
    // by 8 inches with c = 1, x runs from 1.7 to 8.3 and y from 0.7 to 7.3, 6.6 inches each way.
    const float xc = 0.5f * (x1 + x2), h = 0.5f * (y2 - y1);
    pg::vsiz(xc - h + 0.7f * c, xc + h - 0.7f * c, y1 + 0.7f * c, y2 - 0.7f * c);
  } else {
    pg::vsiz(x1 + 0.7f * c, x2 - 0.7f * c, y1 + 1.5f * c, y2 - 0.7f * c);
  }
  pg::swin(m.window.hmin, m.window.hmax, m.window.vmin, m.window.vmax);
  // The image is confined to colour indices 16 to 255, which leaves the low indices 0, 1 and 3
  // free for the lines and markers below.
  pg::scir(16, 255);
  const toolkit::WinConfig& wc = toolkit::win_config;
  toolkit::palett(wc.COLOR_MODE, wc.CONTRA, wc.BRIGHT);
  toolkit::pgimag_s(m.value.data(), m.iz, m.ir, 1, m.iz, 1, m.ir, m.cmin, m.cmax, m.tr.data());
  // Cells that equal cmin - 1000 exactly count as missing, so no contour runs through them.
  if (!s.contours.empty())
    pg::conb(m.value.data(), m.iz, m.ir, 1, m.iz, 1, m.ir, s.contours.data(), static_cast<int>(s.contours.size()),
             m.tr.data(), m.cmin - 1000.0f);
  if (!s.backdrop.empty() || !s.dashed.empty()) {
    // The backdrop must come first: it paints in the background colour, and the dashed lines then
    // stand out on the cleared strip instead of on the image.
    pg::slw(1);
    pg::sci(0);
    for (const Polyline& p : s.backdrop) polyline(p);
    pg::sci(1);
    pg::sls(2);
    for (const Polyline& p : s.dashed) polyline(p);
    pg::sls(1);
    pg::slw(wc.LINE_WIDTH);
  }
  if (!s.overlays.empty()) {
    pg::slw(1);
    pg::sci(1);
    for (const Polyline& p : s.overlays) polyline(p);
  }
  if (s.marker_area || !s.marker_lines.empty()) {
    pg::sci(3);
    if (s.marker_area) pg::rect((*s.marker_area)[0], (*s.marker_area)[1], (*s.marker_area)[2], (*s.marker_area)[3]);
    pg::sls(1);
    pg::slw(wc.LINE_WIDTH);
    for (const Polyline& p : s.marker_lines) polyline(p);
  }
  pg::sci(1);
  pg::box("bcnts", 0.0f, 0, "bcnts", 0.0f, 0);
  pg::mtxt("t", 1.5f, 0.5f, 0.5f, s.texts.title);
  pg::mtxt("l", 2.5f, 0.5f, 0.5f, s.texts.vlabel);
  pg::mtxt("b", 2.5f, 0.5f, 0.5f, s.texts.hlabel);
  pg::wedg(s.square ? "LI" : "BI", 4.0f, 4.0f, m.cmin, m.cmax, s.texts.wedge);
  std::array<float, 4> vp{};
  // Unit 0 asks for normalised device coordinates, the form that svp takes back below and that
  // cursor_zoom expects.
  pg::qvp(0, vp[0], vp[1], vp[2], vp[3]);
  pg::unsa();
  pg::ebuf();
  pg::updt();
  if (s.outline && logo(lw::outline_shown)) {
    pg::save();
    // The outline is drawn here in the map's own coordinates, so the viewport and window of the
    // map are set again before the overlay, which keeps them when its scale is not independent.
    pg::svp(vp[0], vp[1], vp[2], vp[3]);
    pg::swin(m.window.hmin, m.window.hmax, m.window.vmin, m.window.vmax);
    outline_overlay(m.window.hmin, m.window.hmax, false);
    pg::unsa();
  }
  if (s.second_title)
    toolkit::titlez();
  else
    toolkit::title();
  pg::updt();
  return vp;
}

std::array<float, 4> draw_mesh(const std::vector<Polyline>& lines, const MapWindow& w, const std::string& title,
                               int width) {
  pg::bbuf();
  pg::save();
  pg::sci(1);
  pg::slw(width);
  // The first 0 after the limits lets the two axes scale independently, so angles and proportions
  // of the mesh are not true to life.
  pg::env(w.hmin, w.hmax, w.vmin, w.vmax, 0, 0);
  pg::lab("\\fiz m", "\\fir m", title);
  for (const Polyline& p : lines) polyline(p);
  std::array<float, 4> vp{};
  pg::qvp(0, vp[0], vp[1], vp[2], vp[3]);
  pg::unsa();
  pg::ebuf();
  pg::updt();
  toolkit::title();
  pg::updt();
  return vp;
}

void cursor_zoom(std::array<float, 4> vp, MapWindow window, const MapWindow& start,
                 const std::function<void(const MapWindow&, std::array<float, 4>&, MapWindow&)>& redraw) {
  // vp and window are working copies that describe the picture on the screen, while start stays
  // fixed as the limit of each zoom.
  float x = 1.0f, y = 0.5f;  // the cursor starts at the middle of the right edge
  for (;;) {
    const toolkit::CursorEvent first = toolkit::read_cursor(0, 1, 0.0f, 0.0f, x, y);
    // A null character is what a device without a usable cursor gives back; ending on it keeps the
    // loop from spinning.
    if (first.ch == 'X' || first.ch == '\0') return;  // the right button ends the dialogue
    if (first.ch != 'A') continue;                      // only the left button takes a corner
    // Mode 2 stretches a rectangle from the first corner to the moving cursor.
    const toolkit::CursorEvent second = toolkit::read_cursor(2, 1, first.x, first.y, first.x, first.y);
    const std::optional<MapWindow> r = zoom_rectangle(first.x, first.y, second.x, second.y, vp, window, start);
    if (!r) {
      x = first.x, y = first.y;  // refused: the first corner again
      continue;
    }
    // redraw has to overwrite vp and window with those of the new picture, or the next clicks
    // would be converted with the old scale.
    redraw(*r, vp, window);
    x = 1.0f, y = 0.5f;
  }
}

}  // namespace kvora::fieldview
