// Run-time allocation of every array whose size depends on the deck, the field files or
// the particle distribution.  The arrays are grouped in numbered categories, one per
// element family or stage (the aperture profiles, the 3D cavity maps, the ring grid of
// the space charge, the particle tables, ...).  A caller writes the sizes into
// `alloc_values` and the element count into the family's record, then calls
// `alloc(category)`; alloc releases what the category held (and, for the space-charge
// solvers, the solvers it replaces) and allocates the arrays anew.
//
// Categories, the arrays (owners) and their shapes; N = n_points, NR = NRAD, NZ = NLONG_IN:
//    1 laser maps (`laser_map`), L = laser.n_laser_map maps          when L != 0
//    2 aperture profiles ap_profile (1..N, 1..2, 0..A), A apertures  when A != 0 or L_CURVED_CATHODE
//    3 cavity tables c_table (1..N+1, 1..5, 1..C)                    when C != 0
//    4 3D cavity maps (`cavity3d`), M = m_maf maps, n_axes := n_x+n_y+n_z  when M >= 1
//    5 finite-element cavity meshes (`femcavity`, `fem_cavity`), F maps     when F > 0
//    6 quadrupole profiles q_table (1..N, 1..3, 1..Q)                when Q != 0
//    7 solenoid tables s_table (1..N, 1..5, 1..S)                    when S != 0
//    8 curved-cathode contour (`curve_cath`), P = np_caco points     when P != 0
//    9 ring grid (`spch`): node fields, bins, charges                always; releases 12, 13, 14
//   10 ring grid velocity groups                                     with l_velocity_groups
//   11 ring grid mirror-charge tables                                with LMIRROR
//   12 3D node fields (`spch3d`)                                     always; releases 8, 9, 10, 11
//      (np_caco becomes 0 with the contour's arrays)
//   13 FFT solver work arrays (`spch3d`)                             always; releases 14
//   14 box-solver arrays (`mg_fields`)                               always; releases 13
//   15 the arrays of 12 without its releases (2D-to-3D transition)   always
//   19 particle tables (`vector`); kept when the shape is unchanged  always
//   20 output-plane copies cparticles (1..8, 0..N-1)                 with LOCAL_EMIT
//   21 core-emittance arrays (`coreemit`, 1..N)                      with C_EMITS or l_core_emit
//   22 secondary-emission status sec_status (0..N-1)                 with l_secondary
//   23 cross-over marks (`crossover`, 0..N-1)                        with l_cross
//   24 3D particle positions r_part (1..3, 0..N-1)                   always
//   25 plasma a0 maps (`plasmacavity`), Pm = n_plasma_map maps       when Pm != 0
// Categories 16 to 18 and numbers outside 1..25 do nothing.  Whenever the box-solver
// arrays are released, the reset code of `mg_fields` becomes 2 so that the solver rebuilds
// its matrix and mesh tables.
//
// A request that the memory cannot satisfy (or whose size does not fit a 64-bit byte
// count) ends the run with a message naming the category.
#pragma once

#include "tracking/core/farray.hpp"

namespace kvora::deck {

namespace core = ::kvora::core;

constexpr int n_alloc_categories = 25;

// Record `alloc_values`: the sizes the categories read, and which categories hold arrays.
struct AllocValues {
  int n_points{};   // entries per profile table (2, 3, 6, 7), or particle slots (19 to 24)
  int n_x{};        // largest map size along x (3D cavity maps, laser maps)
  int n_y{};        // largest map size along y
  int n_z{};        // largest map size along z
  int n_freq{};     // largest number of frequencies of a laser field map
  int n_axes{};     // n_x + n_y + n_z, written by category 4 itself
  int n_tri{};      // largest number of straight triangles of a finite-element mesh
  int n_curved{};   // largest number of curved triangles of a finite-element mesh
  int n_metal{};    // largest metal-boundary count of a finite-element mesh
  core::FArray<bool, 1, n_alloc_categories> allocated;  // category k holds its arrays
  int n_px{};       // largest plasma-map size along x
  int n_py{};       // largest plasma-map size along y
  int n_pz{};       // largest plasma-map size along z
};
extern AllocValues alloc_values;

// Record `temp_file`: the reading buffer of the element set-ups.  The set-up sequence
// raises L to the longest profile file of the families read so far, allocates `work`
// (from index 0 or 1, as the family needs) before a family's set-up routines run and
// releases it afterwards; the routines read their files through it.
struct TempFile {
  int L{};                    // highest index of the buffer
  core::DArray<double> work;  // buffer, indices 0..L or 1..L
};
extern TempFile temp_file;

// Allocates category `kind` (see above) to the sizes in `alloc_values` and in the owning
// records; releases first what the category (and the solvers it replaces) held.
void alloc(int kind);

// The reading buffer with indices first..temp_file.L, and its release.
void allocate_temp_file(int first);
void release_temp_file();

// Back to the program-start state of `alloc_values` and `temp_file` (every size zero, no
// category marked); the arrays themselves are cleared by the reset of their records.
void reset_alloc();

}  // namespace kvora::deck
