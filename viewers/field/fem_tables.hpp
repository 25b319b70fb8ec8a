// Text made from a finite-element cavity mode: the longitudinal field on the axis as an
// on-axis field table, the radius of the wall as an aperture table, and the extent, mesh
// counts and mode information of its files.  Files are written whole once their content
// is ready (toolkit::write_whole_file; the caller asks whether the name may be written).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kvora::fieldview {

struct TablePoint {
  double z = 0.0;  // m
  double v = 0.0;  // the tabulated quantity
};

// Why a longitudinal step (m) over a length (m) cannot make a table: not a positive
// number, or so small that the table would exceed a million lines.  Nothing when it can.
std::optional<std::string> table_step_problem(double step, double length);

// Ez on the axis of map jf (MV/m) at fem_zmin, fem_zmin + step, ... (the positions summed
// step by step) up to fem_zmax; 0 in a gap of the axis.  `step` must pass the check above.
std::vector<TablePoint> fem_axis_table(int jf, double step);

// The wall radius (m) against z from the mesh itself: the metal edges of the straight
// triangles and ten points of each curved side, in ascending z, with a radial face as two
// points at one z (the smaller radius first) and a run of equal radii as its first point.
std::vector<TablePoint> fem_aperture_from_mesh(int jf);
// The wall radius (m) against z by probes of the mesh in steps of `res` (m) along z, to a
// tenth of `res` across; radius 0 where the axis lies outside the mesh.  `res` must pass
// the check above.
std::vector<TablePoint> fem_aperture_by_probes(int jf, double res);

// The extent, the triangle counts and the mode information of map jf named `name`, as the
// terminal and the information file show them.
std::string fem_file_info(const std::string& name, int jf);

// Writes the points as lines of two free-form numbers in full precision, z and v times
// `scale`.  Empty when every byte reached the file, else the system's reason (a file the
// failed write created is removed again).
std::string write_table(const std::string& path, const std::vector<TablePoint>& points, double scale);

}  // namespace kvora::fieldview
