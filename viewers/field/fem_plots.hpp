// The plots of a finite-element cavity mode (one FEM map at a time): its triangle mesh or
// its metal wall, the field over the (z, r) half plane, and the fields along the wall.
#pragma once

#include <string>
#include <vector>

#include "viewers/field/colour_map.hpp"
#include "viewers/field/element_maps.hpp"
#include "viewers/field/profile_frame.hpp"

namespace kvora::fieldview {

// The extent of map jf: z from fem_zmin to fem_zmax, r from 0 to fem_rmax (m).
MapWindow fem_extent(int jf);

// The mesh of map jf: the outline of every straight triangle (or, with `metal`, only the
// metal edge of the triangles on the wall list, from vertex 1 to vertex 3) and the curved
// side of every curved triangle as ten points.  `window` gets the mesh with a margin of a
// tenth of its length on both ends and above.
std::vector<Polyline> fem_mesh_lines(int jf, bool metal, MapWindow& window);
// Points of the curved side of curved triangle c of map jf at the parameters t (0 at
// vertex 1, 1 at vertex 3).
Polyline fem_curved_side(int c, int jf, const std::vector<double>& t);
// "FEM Grid No. " and the name, cut to 20 characters.
std::string fem_grid_title(const std::string& name);

// The field map of map jf: sub-page 1 Ez, 2 Er, 3 c*B_phi, 4 |E| (MV/m), 5 to 8 the same
// with contour lines (sub-pages above 8 fold to 1).
MapFrame fem_map_frame();
MapTexts fem_map_texts(const std::string& name, int subpage);
ColourMap fem_field_map(int jf, int subpage, const MapWindow& range);
// The ten contour levels between the ends of the colour scale.
std::vector<float> fem_contour_levels(const ColourMap& m);

// The fields along the metal wall of map jf, traced by probing the mesh in steps of
// 0.2 mm along z: the largest radius inside the mesh (to 0.02 mm) at every z, points every
// 0.2 mm up or down the radial faces, and on the axis where the wall meets it.
struct WallTrace {
  std::vector<float> z, r, s;                // m: the wall point and the length along the wall
  std::vector<float> ez, er, bphi, e_abs;    // MV/m at the wall
};
WallTrace fem_wall_trace(int jf);
// The page of the surface fields: sub-page 1 Ez, 2 Er, 3 c*B_phi, 4 |E| against the wall
// length.  Empty (no curve) when the axis meets the mesh nowhere.
ProfilePage fem_surface_page(const WallTrace& w, int& subpage, const std::string& name);

}  // namespace kvora::fieldview
