// The drawings of the field viewer through the toolkit's plotting layer: a profile page
// with its fits and aperture outline, a colour map with its overlays, its colour wedge
// and the cursor zoom, and the polylines of the meshes.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "viewers/field/cavity_maps.hpp"
#include "viewers/field/colour_map.hpp"
#include "viewers/field/element_maps.hpp"
#include "viewers/field/profile_frame.hpp"

namespace kvora::fieldview {

// Draws a profile page in the selected device: box and labels, the curves in colours 1,
// 2, 3 (a dashed second curve in colour 1 where the page asks for it on a device without
// colour), its legend, then, while fitting is on, the fits of its curves (`fit_curves`)
// with the page's remembered choice `fit_choice` (asked in the fit menu unless the output
// goes to a hard copy), the aperture outline when it is switched on, and the page title.
void draw_profile(const ProfilePage& page, int& fit_choice);

// The aperture outline in `toolkit::geometry`, loaded at its first use (the deck's
// apertures, else an outline file).
void load_outline();

// How a colour map is framed on the page.
struct MapStyle {
  MapTexts texts;
  bool square = false;        // a square viewport, the wedge at the left (cathode map)
  bool outline = false;       // the aperture outline over the map when it is switched on
  std::vector<Polyline> overlays;   // drawn in colour 1 over the image
  std::vector<Polyline> backdrop;   // drawn in colour 0 (background) over the image first
  std::vector<Polyline> dashed;     // drawn dashed in colour 1 after the backdrop
  std::vector<float> contours;      // contour levels over the image
  // A marker in colour 3 after the overlays (the cathode of the space-charge maps): a
  // filled rectangle (h1, h2, v1, v2), or lines in the line width of the window settings.
  std::optional<std::array<float, 4>> marker_area;
  std::vector<Polyline> marker_lines;
  bool second_title = false;        // the page title with the second title line (titlez)
};

// Draws the map (which must hold values) in the selected device and keeps the viewport of
// the map in normalised device coordinates for the cursor.
std::array<float, 4> draw_colour_map(const ColourMap& m, const MapStyle& style);

// Draws the polylines of a mesh plot: box, labels and lines in colour 1 with line width
// `width`, the page title; returns the viewport in normalised device coordinates.
std::array<float, 4> draw_mesh(const std::vector<Polyline>& lines, const MapWindow& window,
                               const std::string& title, int width);

// The cursor zoom of a map after its drawing: the left button takes a corner, a second
// click the opposite corner of a rectangle; the rectangle, turned into map coordinates
// through `viewport` and `window` and cut at `start`, goes to `redraw`, which draws the
// map again and hands back its new viewport and window.  A rectangle without height is
// refused and the first corner asked for again; the right button ends the dialogue.
void cursor_zoom(std::array<float, 4> viewport, MapWindow window, const MapWindow& start,
                 const std::function<void(const MapWindow& range, std::array<float, 4>& viewport,
                                          MapWindow& window)>& redraw);

}  // namespace kvora::fieldview
