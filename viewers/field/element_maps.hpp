// Colour maps of the laser pulses and of the dipole magnets, with the overlays that show
// where the elements stand: the beam envelopes, focus markers and waist circles of the
// lasers, and the outlines of the magnets and of their fringe zones.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "viewers/field/cavity_maps.hpp"
#include "viewers/field/colour_map.hpp"

namespace kvora::fieldview {

// A polyline of an overlay in map coordinates (h, v).
struct Polyline {
  std::vector<float> h, v;
};

// ---- Lasers (planes x-z at y = 0, y-z at x = 0, x-y at a chosen z).

MapFrame laser_map_frame(CavityMapKind k);
MapTexts laser_map_texts(CavityMapKind k, int component);

// Start ranges of an x-z or y-z laser map: from the first window start to the last
// window end along z, and across the widest laser (its map, or its analytic beam at the
// ends of that range), about the largest offset, with a margin factor of 5.25 for the
// electric x-z map and 1.05 for the others.
MapWindow laser_plane_start(CavityMapKind k);
// Start ranges of an x-y laser map in the plane z: the extent of every laser there
// (its map, or twice its analytic beam size), moved by the offsets and turned with the
// laser, each end times 1.05.
MapWindow laser_xy_start(double z);

// Sets the timing of every pulse so that at t = 0 its centre stands in the middle of its
// own window, measured from its focus along its axis.
void time_laser_pulses();

// Samples component `component` (1 x, 2 y, 3 z) of E or c*B (MV/m) of the lasers at t = 0
// over `range` (the x-y map in the plane `plane_z`).  Times the pulses first.
ColourMap laser_field_map(CavityMapKind k, int component, const MapWindow& range, double plane_z = 0.0);

// The overlays of an analytic first laser over a map of `sampled` (the range before the
// margins): envelopes and focus markers of every laser on the x-z and y-z maps, waist
// circles on the x-y map in the plane plane_z.  Empty when laser 1 is a map laser.
std::vector<Polyline> laser_overlays(CavityMapKind k, const MapWindow& sampled, double plane_z = 0.0);

// ---- Dipoles.

// The picture (1, 3 or 5) that a sub-page number shows: 6 and above fold to 1, 2 to 3 and
// 4 to 5.
int dipole_map_picture(int subpage);
MapFrame dipole_map_frame();
MapTexts dipole_map_texts(bool vertical, int picture);
// The field regions of all dipoles; nothing when the deck holds no dipole.
std::optional<MapWindow> dipole_map_start();
// Samples the picture over `range` in the horizontal plane y = 1 mm (vertical plane
// x = 1 mm), showing only the dipoles of that orientation, in T.
ColourMap dipole_field_map(bool vertical, int picture, const MapWindow& range);
// The outlines of the magnets of the plane's orientation (each magnet, then its two
// fringe-zone limits), in deck order.
std::vector<Polyline> dipole_outlines(bool vertical, bool magnets_only);

}  // namespace kvora::fieldview
