// Records of the cylindrically symmetric ring grid of the space-charge field:
//   `grid`       deck settings of group CHARGE for the ring grid, the merge table and the
//                extent of the last grid
//   `merge_plot` the merge definitions MERGE_1..MERGE_10 as read, and a copy
//   `spch`       the ring grid itself: edges, node terms, charges, ring-field tables,
//                node fields and the rescale factors
// Lengths in m (z relative to the mean z of the bunch inside the grid), charges in nC,
// fields in V/m (magnetic as c*B).
#pragma once

#include <string>

#include "tracking/core/farray.hpp"

namespace kvora::spacecharge {

namespace core = ::kvora::core;

constexpr int max_merges = 10;

struct Grid {
  std::string CATHODE_CONTOUR;  // 150 characters, cathode contour file
  double R_ZERO{};              // m, reference radius of the curved cathode
  double Z_TRANS{};             // m, z of the transition to the 3D solver (absolute)
  double MIN_GRID_TRANS{};      // m, shortest ring-grid part kept during the transition
  double CELL_VAR{};            // ratio of the outermost to the innermost radial cell width
  double MIN_GRID{};            // m, smallest longitudinal cell length; 0: set at tracking start
  double D_BETA{};              // width of a velocity group when below 1
  double N_MIN{};               // particles emitted per step when H_MIN is 0
  double MAX_SCALE{};           // largest relative change of a scale factor for a rescale
  double EXP_CONTROL{};         // grid cells, rms size change per step the step length aims at
  int NRAD{};                   // radial cells
  int NLONG_IN{};               // longitudinal cells
  int MAX_COUNT{};              // steps, cap of the consecutive rescaled steps
  bool L_QSCALE{};              // rescale the stored field when the bunch charge changes
  // Checked merge triples (first slice, block width, number of blocks less one).
  core::FArray2<int, 1, 3, 1, max_merges> merge;
  int n_merge{};                // active merge triples
  double zmin{};                // m, lower end of the ring grid relative to the mean z
  double zmax{};                // m, upper end of the ring grid relative to the mean z
  double rmax{};                // m, grid radius
  int nlong{};                  // slices of the current calculation, at most NLONG_IN
  bool l_bunch_changed{};       // the bunch lost particles or left the 3D grid: skip one step suggestion
};

struct MergePlot {
  core::FArray<int, 1, 3> MERGE_1;   // first cell, last cell, merge factor (0: inactive)
  core::FArray<int, 1, 3> MERGE_2;
  core::FArray<int, 1, 3> MERGE_3;
  core::FArray<int, 1, 3> MERGE_4;
  core::FArray<int, 1, 3> MERGE_5;
  core::FArray<int, 1, 3> MERGE_6;
  core::FArray<int, 1, 3> MERGE_7;
  core::FArray<int, 1, 3> MERGE_8;
  core::FArray<int, 1, 3> MERGE_9;
  core::FArray<int, 1, 3> MERGE_10;
  core::FArray2<int, 1, 3, 1, max_merges> merge_copy;  // the ten definitions as read, in order
};

// The ring grid, allocated from NRAD and NLONG_IN (NR, NZ below).
struct Spch {
  core::DArray<double> r_bin;       // (1..NR+2) m, inner edge of ring i
  core::DArray<double> z_bin;       // (-2..NZ+3) m, lower edge of slice j
  core::DArray2<double> r_binc;     // (term 1..6, ring node 0..NR+2) radial node terms
  core::DArray2<double> z_binc;     // (term 1..6, slice node -3..NZ+3) longitudinal node terms
  core::DArray2<double> s_charge;   // (1..NR, 1..NZ) nC, signed charge of the ring cell
  core::DArray2<double> as_charge;  // (1..NR, 1..NZ) nC, absolute charge (velocity groups)
  core::DArray2<double> beta_z;     // (1..NR, 1..NZ) mean axial beta of the cell (velocity groups)
  core::DArray2<double> beta_r;     // mean radial beta
  core::DArray2<double> beta_fi;    // mean azimuthal beta
  core::DArray2<double> er_gen;     // (1..NR+2, -2..NZ+3) V/m, field table of one source ring, E_r
  core::DArray2<double> ez_gen;     // V/m, the same for E_z
  core::DArray2<double> mer_gen;    // (1..NR+2, -1..2NZ+3) V/m, mirror-image ring table, E_r (LMIRROR)
  core::DArray2<double> mez_gen;    // V/m, the same for E_z
  core::DArray<double> mel_mirror;  // (1..NR+2) V/m, summed cathode-plane E_z of the velocity groups
  core::DArray<int> msk;            // (-2..NZ+3) logical, non-zero: slice kept, zero: merged
  core::DArray2<double> er;         // (1..NR+2, -2..NZ+3) V/m, E_r at the nodes
  core::DArray2<double> ez;         // V/m, E_z at the nodes
  core::DArray2<double> bfi;        // V/m, c*B_phi at the nodes (velocity groups)
  core::DArray3<double> c_er;       // (1..4, 1..NR+2, -2..NZ+3) z-polynomial coefficients of er
  core::DArray3<double> c_ez;       // the same for ez
  core::DArray3<double> c_bfi;      // the same for bfi
  double er_scale{};                // rescale factor of E_r applied at lookup
  double ez_scale{};                // rescale factor of E_z
  double er_peak{};                 // V/m, largest |E_r| and |c*B_phi| at the nodes of the last full calculation
  double ez_peak{};                 // V/m, largest |E_z| at the nodes of the last full calculation
  double scale_time{};              // ns, clock of the last full calculation
  double cez{};                     // V/m, space-charge E_z at the emission point
};

extern Grid grid;
extern MergePlot merge_plot;
extern Spch spch;

// Back to the program-start state (zero, false, empty, nothing allocated).
void reset_ring_grid();

// Fewest particles with status above 1 from which a space-charge field is built; with
// fewer the field is absent ("no field": every lookup returns zero).  The per-step
// moments of the tracking loop and the full calculations use this one threshold.
constexpr int min_field_particles = 5;
// A bunch length, radius or rms size below this fraction of the bunch's coordinates is
// rounding noise: such a bunch has no field (its rescale factors would divide by it).
constexpr double degenerate_size_fraction = 1.0e-10;

// ---- Field at a particle (called for every particle and Runge-Kutta stage).

// Ring-grid field at z relative to the bunch centre and radius r (m): E_r, E_z and c*B_phi
// (V/m).  The cell search starts at the cells kept in flags 4 and 5 of the current-particle
// record (vector.iact_part) and stores the cells found there; a particle of status above 1
// outside the spline region requests a full calculation (l_rescale).  Zero while no field
// exists (l_no_field); nothing is allocated.
void getsp_chn(double z, double r, double& er, double& ez, double& cbphi);

// The same lookup with an explicit cell cache and status (used where no particle record
// is involved, e.g. the field at the cathode contour).
void ring_field_at(double z, double r, int& radial_cell, int& long_cell, int status, double& er,
                   double& ez, double& cbphi);

// Cubic coefficients c(1..4, i, j) of the polynomial in absolute z through the node values
// fb (node j) and fc (node j+1) with the mean-chord slopes from fa (node j-1) and fd
// (node j+2); radial node i, longitudinal cell j.  Node positions from spch.z_binc.
void z_spline(core::DArray3<double>& c, double fa, double fb, double fc, double fd, int i, int j);
// Quadratic coefficients (c4 = 0) from the node values of nodes j-1, j, j+1; for j = -2 the
// values of nodes -2, -1, 0, anchored at node -1.
void z_qspline(core::DArray3<double>& c, double fa, double fb, double fc, int i, int j);
// The radial spline of one field component at r through the node values f0..f3 of the
// radial nodes around cell i1 (i0, i2: the cells whose widths give the outer slopes).
void r_spline(double& result, double f0, double f1, double f2, double f3, int i0, int i1, int i2, double r);

// ---- Full calculation.

// Measures the bunch, lays the ring grid over it, deposits the charges, sums the fields of
// all charged ring cells (per velocity group, with the mirror charge at the cathode and the
// merged slices), builds the z coefficients, applies the curved-cathode correction and
// stores the reference values of the rescale law.  Sets l_no_field when the bunch cannot
// carry a field (too few particles, no length, no radius, zero rms size).
void setup_field();

// Exchanges the fields of the ring grid and the 3D grid in the transition zone (provided
// by the 3D solvers).
void add_fields_a();

// Once per step with space charge: rescale the stored field or recompute it; sets h_step
// (a check that leaves no field outside the transition zone: the step of
// take_field_free_step, scaling.hpp).
void set_scale();
// Starts the field scaling of a tracking run; the run keeps nothing of the decisions of an
// earlier one.
void ini_set_scale();
// Applies the charge change left in `emitt` to the stored field scales.
void q_scale();

// Checks the ring-grid settings of deck group CHARGE before anything is allocated from
// them: at least three slices, a positive CELL_VAR and a positive D_BETA.  A bad value
// stops the run with a message naming the variable.
void check_ring_grid_settings();

}  // namespace kvora::spacecharge
