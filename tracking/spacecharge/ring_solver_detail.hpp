// Steps of the full ring-grid calculation, exposed for the tests and the benchmarks.
// Everything works on the records `spch`, `grid`, `scalefac` and the run flags.
#pragma once

#include <vector>

namespace kvora::spacecharge::detail {

// Prepares the ring-cell tables of one velocity group for the rings marked in rings[h]
// (h = 1 .. NRAD): the corner primitives of their edges on every plane the tables need.
// z2 rest-frame slice length, z_mir rest-frame distance of the grid's lower end from its
// mirror image.
void prepare_ring_tables(const std::vector<char>& rings, int nlong, double z2, double z_mir, bool mirror,
                         bool emitting);

// Field tables of source ring h (prepared above): er_gen/ez_gen(m, J) for every ring node m
// and the slice offsets J = 1 .. nlong+3 (the field of a unit-charge cell J - 1 slices
// below the node), and with the mirror charge mer_gen/mez_gen(m, J), J = -1 .. 2 nlong+3
// (its image (J - 1) slices plus z_mir below).
void build_ring_tables(int h, int nlong, double z2, double z_mir, bool mirror, bool emitting);

// Inputs of the field summation of one velocity group.
struct GroupFrame {
  double gamma = 1.0;    // Lorentz factor of the group's mean motion
  double pz = 0.0;       // beta*gamma, charge-weighted mean axial momentum
  double delta_z = 0.0;  // m, laboratory slice length
  double t_cathode = 0;  // m, distance of the grid's lower end from the cathode (0 while emitting)
};

// Sums the fields of the charged ring cells of one group into er, ez (and bfi) at every
// node, with the mirror charges (LMIRROR); writes field_ratio; then the cathode guard
// nodes.  nlong slices.  Returns the shift applied to z_bin(-2) and z_bin(0) for the
// cathode guard nodes (0 when none).
double sum_group_fields(const GroupFrame& frame, int nlong);

// After the last velocity group: the guard nodes at the cathode from mel_mirror.
void cathode_guards_from_groups();

// Block averaging of the merged slices of one group, right after its deposition: the
// charge (and velocity sums) of every merge block are shared equally by its valid slices
// (those from slice 1 up), and msk marks all but the first valid slice of a block.
void merge_block_average(int nlong);

// Compaction after all groups: each merge block becomes one slice whose node holds the
// field at the block centre and whose charge is the block's total.  Returns the new
// number of slices.
int merge_compact(int nlong);

// Longitudinal node terms z_binc from z_bin for the slices -2 .. nlong+3.
void build_z_node_terms(int nlong);

// z coefficients of every radial node from the node fields.
void build_z_coefficients(int nlong);

}  // namespace kvora::spacecharge::detail
