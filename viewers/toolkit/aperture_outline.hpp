// The outline of the beam pipe and its apertures, drawn by the field and curve viewers
// over their profiles against z: a list of (z, r) points.
#pragma once

#include <span>
#include <string>

namespace kvora::toolkit {

struct Geometry;

// Points of an outline, filled up to the capacity of the arrays.
struct OutlineBuffer {
  std::span<float> z;  // m
  std::span<float> r;  // m
  int count = 0;
  float zmin = 0.0f, zmax = 0.0f;  // m, z range of the points
  float rmax = 0.0f;               // m, largest radius
  bool full = false;               // a point was refused for want of room

  // Stores a point and widens the ranges; false (and a message, once) when full.
  bool add(float zp, float rp);
};

// The points of an outline file: one point per line, z and r in m, free format, up to the
// end of the file.  A line that cannot be read, or that holds a number that is not finite,
// stops the program ("Error reading aperture file", the file and the line); points beyond
// the capacity are left out with "Aperture files too large".
void read_outline_file(const std::string& name, OutlineBuffer& out);

// The apertures of the input deck as the deck reader has set them up: a pipe ("RAD")
// becomes the rectangle of its wall from its radius out to twice its radius over its z
// range, a profile aperture its points (z and r in m); screens, slits and ring apertures
// have no radial wall and are left out.
void outline_from_deck(OutlineBuffer& out);

// Loads the outline into `g` (the viewers pass the record `geometry`): with `deck_switch`
// set (the field viewer) and the deck's apertures switched on (LAPERT), from the deck;
// otherwise from the outline file "Geometry.dat" of the working directory, or, when there
// is none, from a file whose name is asked for (again while the named file does not
// exist).  RMAX becomes 0.1 m when no radius is above 0.
void load_geom(Geometry& g, bool deck_switch);

// The vertical scale of an outline drawn over a plot in a window of its own, whose world
// y range (the current window) spans -reach_m to +reach_m of outline radius (m): an axis
// along the right edge of the viewport, its ticks pointing out of the frame, numbered in
// mm, and beyond the numbers the label "aperture radius  mm (dashed)".  The plot's own
// scale stays on the left edge.
inline constexpr const char* outline_scale_label = "aperture radius  mm (dashed)";
void outline_scale(float reach_m);

}  // namespace kvora::toolkit
