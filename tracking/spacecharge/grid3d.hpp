// Records of the three-dimensional space-charge solvers:
//   `spch3d`    grid sizes and smoothing from deck group CHARGE, the doubled FFT grid,
//               the node fields and the lookup matrices shared by both 3D solvers
//   `mg_fields` settings and arrays of the box solver on a non-equidistant mesh
// Lengths in m relative to the bunch mean, charges in nC, fields in V/m.
#pragma once

#include <complex>
#include <string>

#include "tracking/core/farray.hpp"

namespace kvora::spacecharge {

namespace core = ::kvora::core;

struct Spch3d {
  int NXF{}, NYF{}, NZF{};            // field nodes along x, y, z
  int NX0{}, NY0{}, NZ0{};            // node spacings of empty space at each end of the grid
  int nx2{}, ny2{}, nz2{};            // cells of the doubled grid, 2 NXF, 2 NYF, 2 NZF
  int SMOOTH_X{}, SMOOTH_Y{}, SMOOTH_Z{};  // passes, smoothing of the potential along each axis
  double grid3hx{}, grid3hy{}, grid3hz{};     // m, grid spacings (box estimates or box-solver spacings)
  double grid3hxi{}, grid3hyi{}, grid3hzi{};  // 1/m, inverse spacings of the grid solved
  double xgmi{}, ygmi{}, zgmi{};      // m, position of field node (1,1,1)
  double xgma{}, ygma{}, zgma{};      // m, upper ends of the box
  // (nx2, ny2, nz2), x fastest: charge per cell (nC, real part); then the potential at the
  // cell centres (real part, cells up to NXF+1, NYF+1, NZF+1).
  core::DArray3<std::complex<double>> rho;
  // Transforms, stored x fastest like rho in the storage the allocation gives them (its
  // bounds are not used):
  // rhoxtr: the spectrum of the charge, x frequencies 0 .. NXF of the real-to-complex
  // transform (NXF+1, ny2, nz2); then its product with the Green's function spectrum.
  core::DArray3<std::complex<double>> rhoxtr;
  // grnxtr, as (NXF+1, NYF+1, NZF+1) reals: the cell means of the Green's function over one
  // octant of offsets; then in place their cosine transform, the (real, even) spectrum of
  // the doubled grid's table.  Kept for the next calculation while the spacings stay.
  core::DArray3<std::complex<double>> grnxtr;
  double green_h[3]{};                // m, spacings of the spectrum held in grnxtr; 0: none
                                      // (a new allocation of grnxtr holds none)
  core::DArray3<double> sc3exg;       // (NXF+1, NYF+1, NZF+1) V/m, E_x at the field nodes
  core::DArray3<double> sc3eyg;       // V/m, E_y at the field nodes
  core::DArray3<double> sc3ezg;       // V/m, E_z at the field nodes
  core::FArray2<double, 1, 6, 1, 3> field_mat;  // node field to laboratory E (rows 1-3) and c*B (rows 4-6)
  core::FArray2<double, 1, 3, 1, 3> b_mat;      // laboratory offset into the grid frame
  core::FArray2<double, 1, 3, 1, 3> g_mat;      // grid-frame offset into fractional node coordinates, 1/m
  core::DArray2<double> r_part;       // (1..3, particle 0..) m, rest-frame principal-axis positions
  core::DArray<double> rtmp;          // (1..2 max(nx2, ny2, nz2)) work line of the transforms
  double ex_scale{}, ey_scale{}, ez3_scale{};  // rescale factors of the stored field
  double e3_peak[3]{};                // V/m, largest |E_x|, |E_y|, |E_z| at the nodes of the last full calculation
  double scale3_time{};               // ns, clock of the last full calculation
  bool l_empty{};                     // while the ring grid shares the bunch: no 3D field yet
                                      // (too few particles ahead of Z_TRANS), lookups give zero
};

struct MgFields {
  double MG_ERROR{};                  // relative residual at which the solver stops
  core::DArray<double> solver_rhs;    // (n_nodes) right-hand side of the solved nodes
  core::DArray<double> solver_solution;  // (n_nodes) solution; start value of the next solve
  core::DArray<double> box_lines;     // (n_lines) m, mesh-line coordinates: x lines, y lines, z lines
  core::DArray<double> node_potential;  // (n_nodes) potential on every mesh node, x fastest
  core::DArray<double> node_charge;   // (n_nodes) nC, charge collected on every mesh node
  std::string SOLVER;                 // 8 characters: MG, MGCG, CG or SOR
  std::string XLOW_MG, XUPP_MG;       // 10 characters each: lower and upper x face (D: Dirichlet)
  std::string YLOW_MG, YUPP_MG;       // lower and upper y face
  std::string ZLOW_MG, ZUPP_MG;       // lower and upper z face
  core::FArray<int, 1, 6> face_codes; // x-low, x-upp, y-low, y-upp, z-low, z-upp: 0 Dirichlet, 1 open
  int solver_code{};                  // 0 MG, 1 MGCG, 2 CG, 3 SOR
  int reset_flag{};                   // 0 storage never made, 1 reuse, 2 sizes changed
  int n_lines{};                      // mesh lines, 2 (NXF + NYF + NZF) + 3
  int n_nodes{};                      // mesh nodes
};

extern Spch3d spch3d;
extern MgFields mg_fields;

// Back to the program-start state (zero, empty, nothing allocated).
void reset_grid3d();

// 3D grid field at (x, y, z) relative to the bunch centre (m): laboratory E and c*B
// (V/m), by trilinear interpolation of the node fields of the last full calculation with
// the amplitude factors of the rescale law.  Zero without a field and outside the grid;
// outside, an active particle (status of the current particle 2 or more) outside a
// transition gets a warning and asks for a full calculation at the next check.
void scgridinterpolate(double x, double y, double z, double& ex, double& ey, double& ez,
                       double& bx, double& by, double& bz);

// One full calculation of the 3D field with the FFT solver on the doubled grid: rest
// frame and principal axes of the bunch, integrated Green's function, node fields,
// lookup matrices and reference values of the rescale law.
void setup_3dfield();

// Forgets the transforms planned for the storage of the doubled grid and the transformed
// Green's function kept in it.  Called whenever that storage is released: storage made
// anew may lie at the same addresses, but it holds no Green's function.
void forget_fft_tables();

// The table of the FFT solver's Green's function for the spacings h (m): the cell means of
// one octant of the doubled grid (offsets 0..NXF, 0..NYF, 0..NZF, x fastest) in the
// storage of `grnxtr`, its rows divided between the processes of the run and joined.
// Collective.  (setup_3dfield fills the rows the same way but moves on each process only
// those its share of the transform needs.)
void green_table(Spch3d& s, const double h[3]);

// The node fields of the FFT solver in the node planes k_first .. k_last (1 .. NZF+1) from
// the potential in the real parts of `rho` (nodes up to NXF+1, NYF+1, in the planes
// k_first - SMOOTH_Z .. k_last + 1 + SMOOTH_Z that lie within 1 .. NZF+1): the
// smoothing passes (along z, then x, then y), the field on the grid edges from the
// potential differences of spacings h (m), its mean onto the nodes, and the node field
// turned back onto the unrotated rest-frame axes by the rotation turn = {sin, cos} of
// the x-z angle, {sin, cos} of the y-z angle.  Each plane comes out as the whole grid
// computed at once gives it, bit for bit; the smoothed potential is exact in these planes
// (others may be left part-way), and `sc3*g` elsewhere hold partial values.  Local to
// the calling process; setup_3dfield gives each process a slab and joins the node fields
// (the potential stays with each process in its own planes only).
void fft_node_fields(Spch3d& s, const double h[3], const double turn[4], int k_first, int k_last);

// One full calculation of the 3D field with the box solver: box mesh over the bunch with
// its z axis stretched into the rest frame, charge per node, Poisson solve with the face
// conditions and method of `mg_fields`, node fields, lookup matrices, reference values.
// A solve that fails warns and keeps the previous field.
void setup_3dfield_mg();

// The box solver as a tracking run starts it: its arrays cleared (the first solve starts
// its iteration from zero potential, Dirichlet faces hold zero) and its face and method
// codes taken from their deck texts again (a run turns every face to Dirichlet when the
// box gets too long), so that a run gives what it gives after a fresh set-up.
void restart_box_solver();

// Ring-to-3D transition: called by the ring-grid solver at the end of every full
// calculation while the two grids share the bunch.  Computes the 3D field of the
// particles ahead of Z_TRANS and exchanges the fields: the 3D field at the ring nodes,
// the ring field at the 3D nodes ahead of the plane.
void add_fields_a();

// Once per time step while a 3D solver is on: rescale the stored field (amplitude
// factors; grid spacings and lookup stretched with the rms sizes about the bunch centre)
// or compute it anew; proposes the step h_step and writes the `.tcheck` line of a full
// calculation.  FFT grid and box grid.
void set_scale3d();
void set_scale3d_mg();
// Start of the field scaling of a tracking run with a 3D solver: the rescale decisions
// keep nothing of an earlier run, and the box solver restarts (restart_box_solver).
void ini_set_scale3d();

// Entry of the box Poisson solver: mesh lines x, then y, then z in `box_lines`
// (nx + ny + nz values, kept by the entry for the run), charge per node in, potential
// out, face codes in the order x-low, x-upp, y-low, y-upp, z-low, z-upp.  Returns the
// solver's result code (poisson_box.hpp).
int mginterface(int nx, int ny, int nz, const double* box_lines, const double* node_charge, double* node_potential,
                int solver_code, int xlo, int xup, int ylo, int yup, int zlo, int zup, double tolerance, double* rhs,
                double* solution, int& reset);

}  // namespace kvora::spacecharge
