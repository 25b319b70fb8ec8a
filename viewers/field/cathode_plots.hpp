// The curved cathode: its contour with the charge points of the curved-cathode model in
// the z-r plane, and the RF field on the cathode surface as a colour map over x-y.
#pragma once

#include <vector>

#include "viewers/field/cavity_maps.hpp"
#include "viewers/field/colour_map.hpp"

namespace kvora::fieldview {

// The deck's curved cathode, kept by the viewer when it has read the deck: its contour and
// the charge points of the curved-cathode model as the deck reader set them up.  The
// space-charge view's switch to a 3D solver releases the tracking program's contour
// arrays (a 3D solver has no use for them); the two cathode pages show the kept copy, so
// they draw the same cathode after any setting of that view.  Nothing is kept when the
// deck's L_CURVED_CATHODE is off.
void keep_deck_cathode();
bool deck_has_cathode();

// The contour as read (z, r in file order), the charge point of every contour point, and
// the plot limits.
struct CathodeContour {
  std::vector<float> z, r;    // m, contour points
  std::vector<float> zc, rc;  // m, charge points
  float zmin = 0, zmax = 0, rmax = 0;
};
CathodeContour cathode_contour();

// The surface field map: components 1 Ez, 2 Ex, 3 Ey (MV/m), square frame of 400 x 400
// cells.
MapFrame cathode_map_frame();
MapTexts cathode_map_texts(int component);
// The largest contour radius (m): the map spans +-r_max in x and y.
float cathode_radius();
// The z (m) of the cathode surface at the radius r (m): linear between the contour points
// that bracket r (extrapolated from the first two inside the first point); segments of no
// radial length are passed over.
double cathode_surface_z(double r);
// The cavity holding the contour (tried from its second point on) and its quarter period
// (ns); the time keeps `previous` when no cavity holds it or the cavity is static.
double cathode_field_time(double previous);
// Samples the component over `range` at the instant `time`.
ColourMap cathode_field_map(int component, const MapWindow& range, double time);

}  // namespace kvora::fieldview
