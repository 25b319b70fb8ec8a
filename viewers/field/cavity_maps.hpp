// Colour maps of the cavity fields over the x-z plane (y = 0), the y-z plane (x = 0) and
// an x-y plane at a chosen z.  Every cavity kind the cavity field routine knows shows
// where it has field; each cavity is evaluated at the crest of the component shown.
#pragma once

#include <optional>

#include "viewers/field/colour_map.hpp"
#include "viewers/field/profile_frame.hpp"

namespace kvora::fieldview {

enum class MapPlane { xz, yz, xy };

struct CavityMapKind {
  MapPlane plane = MapPlane::xz;
  bool magnetic = false;
};

// Number of components a map offers: five for the electric x-z map (Ez, Ex, Ey, and the
// effective transverse fields Ex - c By, Ey + c Bx), three for the others.
int cavity_map_components(CavityMapKind k);

// The frame, the texts and the value of a component (1..components) of the field.
MapFrame cavity_map_frame(CavityMapKind k);
struct MapTexts {
  std::string title, wedge, hlabel, vlabel;
};
MapTexts cavity_map_texts(CavityMapKind k, int component);
// The title "<element> Field Map x-z" (y-z, x-y) and the axis labels of a plane.
MapTexts plane_texts(const std::string& element, MapPlane plane, const std::string& wedge);
float cavity_component(CavityMapKind k, int component, const CavityField& f);

// Instant (ns) at which cavity j shows the crest of the component family of a map at the
// position zl (m) of its own frame: a quarter period for the E field of a TM cavity and
// for the B field of a TE or dipole-mode cavity, 0 otherwise; a travelling-wave structure
// adds the flight time from its entrance, and a plasma cavity takes zl/c.
double cavity_map_time(int j, bool magnetic, double zl);

// Start ranges of an x-z or y-z map: the profile range `z` along z and, across, the
// extents of the cavities' 3D and plasma maps (turned by a tilt, moved by the offsets).
MapWindow cavity_plane_start(CavityMapKind k, int component, const ZRange& z);

// Start ranges and instant of an x-y map in the plane z: the cavity holding the axis
// there decides both (its map's transverse extent or +-1 cm); nothing when no cavity
// holds the axis at z.
struct PlaneStart {
  MapWindow range;
  double time = 0.0;  // ns
};
std::optional<PlaneStart> cavity_xy_start(bool magnetic, int component, double z);

// Samples component `component` of the map over `range`; for the x-y map in the plane
// `plane_z` at the instant `time`.  Every cavity phase is set to 0 before.
ColourMap cavity_field_map(CavityMapKind k, int component, const MapWindow& range, double plane_z = 0.0,
                     double time = 0.0);

}  // namespace kvora::fieldview
