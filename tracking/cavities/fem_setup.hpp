// Finite-element cavities (base name of FILE_EFIELD beginning with "FEM"): a rotationally
// symmetric standing-wave mode computed beforehand on a triangle mesh in the (r, z) half
// plane.  The FEM name is the text after the first "." of FILE_EFIELD (at most 20
// characters, cut at a blank); the files are "FEMOUT."<name> and "COEFDAT."<name> in the
// current directory (fem_files.hpp).  The electric field follows sin(wt + phi), the
// magnetic field cos(wt + phi).
//
// Routines: `get_fem_size` (with the cavity records), `setup_fem` and `fem_field`
// (cavity_kinds.hpp).
#pragma once

#include <string>

namespace kvora::cavities {

// FEM name of a FILE_EFIELD text.
std::string fem_name(const std::string& file_efield);

// Cathode z of map m (mesh frame): the first point on the axis from fem_zmin, in steps of
// 1e-6 m (single precision), where the mesh holds the axis.  Stops when the axis meets the
// mesh nowhere up to fem_zmax.
void fem_cathode(int m, double& zc);

}  // namespace kvora::cavities
