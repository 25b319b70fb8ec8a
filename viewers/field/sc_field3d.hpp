// The space-charge viewer's computations with the tracking program's 3D solvers (the FFT
// solver with its integrated Green's function, LSPCH3D, and the box solver, LSPCH3DMG):
// the field of the particles in memory, the grid box the lines are laid through, and the
// families of field lines along x, y or z with their eight quantities.  Fields in kV/m
// (magnetic ones as c B), positions in m relative to the bunch centre.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "viewers/field/sc_ring_field.hpp"

namespace kvora::fieldview {

// The eight quantities of the 3D line plots (window word 7).
enum Quantity3d : int { q3_ex = 1, q3_ey, q3_ez, q3_cbx, q3_cby, q3_cbz, q3_ex_eff, q3_ey_eff };

// Direction of the lines: along x (logo3 word 2), along y (word 3), else along z.
enum class LineAxis : int { x = 0, y = 1, z = 2 };

// The field computation and the grid box of the view.
struct Box3d {
  bool no_field = true;        // too few active particles: no field, nothing to draw
  float beta = 0.0f;           // beta of the bunch's mean energy (the effective fields)
  std::array<float, 3> lo{}, hi{}, h{};           // m, box ends and node spacing per axis
  std::array<float, 3> ext_min{}, ext_max{};      // m, particle extents (they hold the centre)
  std::array<int, 3> nodes{};                      // NXF, NYF, NZF of the computation
};

// Computes the field of the particles in memory with the 3D solver that is on, anew, and
// lays the box: per axis the particle extent (status above 1, about the bunch centre)
// spread over NXF - 2 NX0 - 1 cells with NX0 empty cells beyond it on either side.
Box3d compute_3d_field();

struct LineFamily3d : FieldLines<8> {
  LineAxis axis = LineAxis::x;  // the abscissa: m along the axis, relative to the centre
};

// Samples `lines` lines (at most 10) of the field in memory along `axis`, 200 points from
// the lower box end in steps of 1/200 of the box: along x and y at z from -2 sigma_z to
// +2 sigma_z (kept inside the box; one line at +sigma_z), along z at x, y from the axis to
// 1.5 sigma_x, 1.5 sigma_y (one line at sigma_x, sigma_y).
LineFamily3d sample_3d_lines(const Box3d& box, int lines, LineAxis axis);

// The grid node positions along the axis of the lines (m), for the grid lines: as many as
// the grid has nodes along that axis now.
std::vector<float> grid_nodes(const Box3d& box, LineAxis axis);

// Draws quantity q of the family of a field in the selected device: frame and labels, the
// lines, the grid lines (when switched on), the bunch bar, the legend and the page title
// with the second title line.
void draw_3d_lines(const LineFamily3d& family, const Box3d& box, int q);

}  // namespace kvora::fieldview
