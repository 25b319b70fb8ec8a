// The space-charge viewer's pictures of the ring grid of the last field computation: the
// charge density of the ring cells as a colour map over (z, r), the line charge density
// against z, and the mean velocities of the ring cells (beta_z, beta_r, beta_phi) as colour
// maps.  Positions in m (z relative to the bunch centre), densities in C/m^3 and nC/m.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "viewers/field/colour_map.hpp"

namespace kvora::fieldview {

// The images of the (z, r) plane of the ring grid have 650 x 400 samples (a ColourMap
// whose empty samples lie 1 below the colour scale, so that they stay unpainted).
constexpr int ring_map_iz = 650;  // samples along z
constexpr int ring_map_ir = 400;  // samples along r

// The charge density of the ring cells and its image.
struct DensityMap {
  int nrad = 0, nlong = 0;          // ring cells
  std::vector<double> cell;         // C/m^3 of cell (ring j, slice i) at [(j - 1) + nrad (i - 1)]
  float largest = 0, smallest = 0;  // C/m^3, over all cells (empty ones count)
  std::optional<ColourMap> image;   // nothing when every cell holds the same density
  double density(int j, int i) const { return cell[std::size_t(j - 1) + std::size_t(nrad) * std::size_t(i - 1)]; }
};

// The charge of the active particles summed per ring cell of the last ring-grid
// computation (particles beyond the grid count in its outermost cells), divided by the
// cell volume; on the screen the largest and smallest cell density are reported.  The
// image samples each cell's density; a constant image is reported ("Constant density: ").
// Nothing (no cells) without a field.
DensityMap charge_density_map(bool report);

// The line charge density: the absolute charge of each slice over its length (nC/m), from
// the ring charges the solver deposited, with a zero one slice before and after the bunch.
struct LineDensity {
  std::vector<float> z, q;                 // m, nC/m
  float zmin = 0, zmax = 0, qmin = 0, qmax = 0;  // plot limits
};
std::optional<LineDensity> line_charge_density();

// The mean velocity of the particles of each ring cell (page 1 beta_z, 2 beta_r, 3
// beta_phi, in units of c), as the solver computed it with velocity groups, as an image
// with 5 % margins.  Nothing when no cell holds a velocity (no velocity groups, or a bunch
// at rest); the caller reports " No valid Data".  A constant map is reported.
std::optional<ColourMap> velocity_map(int page);

// Title of a velocity page.
std::string velocity_title(int page);

// Draws an image of the ring grid in the selected device: the cells, the grid lines (when
// switched on), the cathode (when known), the box, `title` above, the axis labels and a
// colour wedge labelled `wedge_label` below, then the page title with the second line.
void draw_ring_map(const ColourMap& map, const std::string& title, const std::string& wedge_label);

// Draws the line charge density in the selected device.
void draw_line_density(const LineDensity& line);

}  // namespace kvora::fieldview
