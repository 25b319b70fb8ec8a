// Steps of the full ring-grid calculation, exposed for the tests and the benchmarks.
// Everything works on the records `spch`, `grid`, `scalefac` and the run flags.
#pragma once

namespace kvora::spacecharge::detail {

// Fields (per unit charge, 1/m^2) of the source cell r1..r2 x 0..z2 at radius rp and the
// heights (J - 0.5) z2 + shift above its lower face, J = jlo..jhi, into er[J - jlo] and
// ez[J - jlo].  Neighbouring heights share their corner planes, so a column costs about
// half of the separate cell evaluations; the values equal new_int_r_3 to rounding.
void cell_column(double r1, double r2, double z2, double rp, double shift, int jlo, int jhi, double* er,
                 double* ez);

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
