// The routines behind one wake kick, in the order wake_kick calls them:
//
//   1. line density of the bunch: the particles expressed in the element frame and sorted
//      along its axis (particle_projection, hpsort), cut into bins (binning), an
//      equidistant grid chosen from the bins (interval) and the bins' charge-weighted
//      sums spread over it as line moments (smooth_equi);
//   2. the wake functions: monopole_wake_z, dipole_wake_z or taylor_wake_f read their wake
//      file, sample it with the grid step (sample_wake), convolve it with the line moments
//      (convol, take_conv) and read the result at every particle (interpolate);
//   3. the kicks back into the laboratory frame (inv_tran) and onto the momenta (update).
//
// Frame of a wake element: s along its axis, x and y across it, measured from the line
// through (WK_X, WK_Y, WK_Z) along (WK_EX, WK_EY, WK_EZ).
//
// Arrays keep the bounds of the algorithms:
//   YPW    (1..NP, 1..3)     per particle row x, y, s (m) in the element frame; rows 1..N
//                            the active particles sorted by s; on return from a wake
//                            routine the kick (V) along x, y, s
//   QY     (1..NP)           macro charge of the row (C)
//   I1     (1..NP)           slot of the row's particle in the particle table, plus one
//   WB     (1..IBIN, 1..2)   left and right edge of each bin (m)
//   QB     (1..IBIN, 1..6)   per bin the sums of q, q x, q y, q x^2, q x y, q y^2 with the
//                            charge q taken as q / WK_SUB (C, C m, C m^2)
//   RMS    (1..IBIN)         Gauss width of each bin (m, Gaussian smoothing only)
//   LAMBDA (1..NEQUI, 1..6)  the six bin sums as densities per metre at the grid points
//                            s = A + (k - 1) DELTA, DELTA = (B - A) / (NEQUI - 1)
//   wake samples tw(IW1..IW2): tw(m) belongs to a source m DELTA ahead of the witness
//
// Kicks are in volts: the change of p c per unit charge.  Nothing is kept between calls.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tracking/core/farray.hpp"

namespace kvora::wakes {

namespace core = ::kvora::core;

constexpr double c_light_si = 299792458.0;  // m/s, speed of light in the wake formulas

// Transform into the element frame: rows EH, EV, EW; fourth column minus each row times
// the element origin P.  (x, y, s) = T (r, 1) for a laboratory point r.
using FrameTransform = core::FArray2<double, 1, 3, 1, 4>;
// Rotation back into the laboratory frame: columns EH, EV, EW (no translation).
using FrameRotation = core::FArray2<double, 1, 3, 1, 3>;

// ---------------------------------------------------------------------------------------
// Line density of the bunch

// Expresses every particle of slots 0..NP-1 in the element frame: particles with a status
// of 0 or more fill rows 1..N (charge nC -> C) and are sorted by s; the others fill rows
// N+1..NP from the back with their laboratory x, y, z untouched.  Collective: every
// process projects its own block and all end with the projection of the whole bunch.
void particle_projection(const FrameTransform& T, int NP, int& N, core::DArray2<double>& YPW,
                         core::DArray<double>& QY, core::DArray<int>& I1);

// Heap sort of rows 1..N of YPW by s (column 3), carrying x, y, QY and I1 along.
void hpsort(int N, int NP, core::DArray2<double>& YPW, core::DArray<double>& QY,
            core::DArray<int>& I1);

enum class BinningResult {
  ok,
  one_position,  // the active particles do not spread along s
  no_charge,     // their charge sum gives no equal-charge scale (and WK_EQUI_GRID is not 1)
};

// Cuts the N sorted active rows into n_bin main bins whose edges blend equal-charge (g = 0)
// and equal-length (g = 1) positions, plus n_sub - 1 blocks of n_bin - 1 bins shifted by
// one fine bin each, and fills WB and QB (IBIN = n_sub (n_bin - 1) + 1 rows).  Needs
// N >= 2, n_bin >= 1, n_sub >= 1.
BinningResult binning(const core::DArray2<double>& YPW, const core::DArray<double>& QY, double g,
                      int N, int n_bin, int n_sub, int IBIN, core::DArray2<double>& WB,
                      core::DArray2<double>& QB, int NP);

// Smoothing kinds of WK_IP_METHOD.
enum IpMethod : int { kUniform = 0, kTriangle = 1, kGauss = 2 };

// Stops with " Binning-parameter must be 0,1 or 2!" for any other smoothing kind.
void check_ip_method(int ip_method);

// Range A..B (m) and point count NEQUI of the equidistant grid for the smoothing kind;
// for the Gaussian the width of each bin, max(smooth d, sigma_min), goes to RMS.  The step
// is half the narrowest width.  Returns false when the bins give no usable grid (a width
// of zero, or more points than an integer counts).
bool interval(int IBIN, const core::DArray2<double>& WB, int ip_method, double smooth,
              double sigma_min, double& A, double& B, core::DArray<double>& RMS, int& NEQUI);

// Spreads every bin's six sums over the grid: uniformly over the bin (0), as a triangle of
// half-base the bin width (1), or as a Gaussian of the bin's RMS (2).  Kinds 0 and 1 keep
// the sums exactly: the weights of one bin add up to 1 / DELTA.
void smooth_equi(int IBIN, const core::DArray2<double>& WB, const core::DArray2<double>& QB,
                 int ip_method, double A, double B, const core::DArray<double>& RMS,
                 core::DArray2<double>& LAMBDA, int NEQUI);

// Primitive of the triangle of centre c, half-base d and area 1 (the two branches differ
// by (c/d)^2 at x = c).
double inttr(double x, double c, double d);

// Normal density of width sigma about c, cut to zero from |x - c| >= r.
double gauss(double x, double c, double r, double sigma);

// ---------------------------------------------------------------------------------------
// Convolution and kick

// Samples the table (s(0..n-1) increasing, w) at the distances k DELTA, k = IW1..IW2: the
// mean of the table with the triangular weight of linear interpolation over k DELTA +-
// DELTA, exact for the piecewise-linear table (0 before its first row, its last value
// after its last row).
void sample_wake(double DELTA, int IW1, int IW2, int n, std::span<const double> s,
                 std::span<const double> w, core::DArray<double>& tw);

// Primitive over the hat of sample k (x in hat units, -1..1) of the line E s + D times the
// hat 1 - |x|; 0 for |x| > 1.
double convintegral(double x, int k, double DELTA, double E, double D);

// out(n) = sum over m of lam(m, col) tw(m - n), n = IC..ID, m within IA..IB and
// n + IW1..n + IW2 (0 when no m is in reach).
void convol(const core::DArray2<double>& lam, int IA, int IB, const core::DArray<double>& tw,
            int IW1, int IW2, core::DArray<double>& out, int IC, int ID, int col);

// out(n) = f (convol of lam1 with tw1 - convol of lam2 with tw2), column col.
void take_conv(const core::DArray2<double>& lam1, const core::DArray2<double>& lam2,
               const core::DArray<double>& tw1, const core::DArray<double>& tw2,
               core::DArray<double>& out, int IW1, int IW2, int IC, int ID, int IA, int IB,
               int col, double f);

// The grid interval of a position x grid steps from the first grid point: the truncation
// of x toward zero (interval j runs from grid point j + 1 to j + 2), but a position within
// rounding of a grid point counts as on it.  Bins of equal length put the first and the
// last particle on grid points by construction, where the last bits of the positions
// (the order of the sums that moved the particles: kvora or kvora_mpi) would otherwise
// decide the interval, and with it which grid points the wake routines work on.
int grid_interval(double x);

// A grid array H (indexed like the grid) read at s by linear interpolation between the
// grid points that bracket s (those of grid_interval).
double interpolate(const core::DArray<double>& H, double s, double A, double DELTA);

// Rotates the kick of every row into laboratory components.
void inv_tran(core::DArray2<double>& YPW, const FrameRotation& TI, int NP);

// Adds the kick of every row, times `scaling`, to the momentum (beta gamma) of its particle,
// subtracted for a negative charge; particles with a negative status are left alone.  With
// `csr` the kick keeps its size but acts along the particle's momentum (along the element
// axis as computed for a particle at rest).  The Lorentz factor follows the momentum.
void update(const core::DArray2<double>& YPW, const core::DArray<int>& I1, int NP,
            const core::DArray<double>& QY, double scaling, bool csr);

// ---------------------------------------------------------------------------------------
// Wake functions.  Common arguments: the grid (A, B in m, NEQUI, LAMBDA), the wake file
// (first 80 characters of WK_FILENAME), YPW with its NP rows of which N are active, and the
// test file (first 80 characters of WK_TESTFILE; "undefined" writes none).  On return
// every row of YPW holds its kick (V) along x, y, s of the element frame.

// Longitudinal wake.  method_f: file of two tables with resistive, inductive and
// capacitive terms (MONOPOLE_METHOD_F and _CSR), the kick minus the convolutions; else
// one table of a wake potential (MONOPOLE_METHOD_P), the kick the convolution itself.
void monopole_wake_z(double A, double B, int NEQUI, const core::DArray2<double>& LAMBDA,
                     std::string_view wake_file, core::DArray2<double>& YPW, int NP, int N,
                     std::string_view test_file, bool method_f);

// Transverse dipole wake about the element axis (DIPOLE_METHOD_F / _P) with its
// longitudinal part in the witness offsets.
void dipole_wake_z(double A, double B, int NEQUI, const core::DArray2<double>& LAMBDA,
                   std::string_view wake_file, core::DArray2<double>& YPW, int NP, int N,
                   std::string_view test_file, bool method_f);

// Wake expanded to second order in the source and witness offsets (TAYLOR_METHOD_F).
void taylor_wake_f(double A, double B, int NEQUI, const core::DArray2<double>& LAMBDA,
                   std::string_view wake_file, core::DArray2<double>& YPW, int NP, int N,
                   std::string_view test_file);

}  // namespace kvora::wakes
