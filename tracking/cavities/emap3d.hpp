// Equidistant three-dimensional cavity field maps (base name of FILE_EFIELD beginning with
// "E3D"): one text file with the sine and cosine parts of E and B on a regular grid.
//
// File (list-directed, every record one read):
//   records 1-3   xmin xmax nx_int / ymin ymax ny_int / zmin zmax nz_int (m; z relative to
//                 C_POS); the node count of an axis is trunc(n_int) + 1, at least 2, with
//                 min < max
//   record 4      e_sin e_cos (third value ignored): electric sine / cosine part present when > 0
//   record 5      b_sin b_cos (third value ignored): the same for the magnetic parts
//   then          the present blocks in the order E sine, E cosine, B sine, B cosine, each
//                 nx*ny*nz records "Fx Fy Fz", x fastest, z slowest
// The map is scaled so that the on-axis amplitude sqrt(Ez(sin)^2 + Ez(cos)^2) peaks at MAXE
// (E in V/m and B in T in the file, or any common normalisation); with C_NOSCALE the file
// gives E in MV/m.  The field is E = a (E_sin sin(wt+phi) + E_cos cos(wt+phi)), likewise B;
// a static cavity takes a*E_sin and no B.
//
// Routines: `get_eqd_size` (with the cavity records), `setup_ethreedim` and `ethree_dim`
// (cavity_kinds.hpp).  The cell gathering is shared with the free-grid maps (map3d.hpp).
#pragma once

#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/cavities/map3d.hpp"
