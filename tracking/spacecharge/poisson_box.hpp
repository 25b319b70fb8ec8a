// Poisson solver of the box space-charge method: the negative Laplacian on a rectangular
// box whose mesh lines need not be equally spaced, discretised by control volumes
// (seven-point stencil), each of the six faces either held at zero potential (Dirichlet)
// or open with a 1/R decay condition.  Four methods: multigrid V-cycles (MG), conjugate
// gradients preconditioned by V-cycles (MGCG), diagonally preconditioned conjugate
// gradients (CG) and successive over-relaxation (SOR).
//
// Units: the solver only forms differences of the mesh coordinates; the source is the
// control-volume integral of the right-hand side (charge per node), the result the
// potential that solves -lap(phi) = density, without any physical constant.
//
// Storage (matrix, hierarchy, work vectors) is kept between calls and grows only when
// a larger box comes; the solver is single-threaded and not re-entrant.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace kvora::spacecharge {

// Face codes (0 Dirichlet, 1 open) grouped by side, and the method.
struct PoissonCodes {
  int xlo{}, ylo{}, zlo{};  // low faces
  int xup{}, yup{}, zup{};  // high faces
  int solver{};             // 0 MG, 1 MGCG, 2 CG, 3 SOR
};

// Result codes of multigridpoisson.
constexpr int poisson_converged = 0;      // final relative residual below 1
constexpr int poisson_no_storage = 1;     // storage could not be obtained
constexpr int poisson_not_converged = 2;  // final relative residual 1 or more
constexpr int poisson_bad_method = 4;     // method code outside 0..3

// Solves for the potential on the nodes of the box with mesh lines `mesh` (x, y, z, each
// increasing; counts[a] lines on axis a).  Arrays over all nodes (`source`, `potential`)
// run x fastest.  Nodes of Dirichlet faces are not solved and keep their `potential`
// value; `rhs` and `solution` (at least the number of unknowns) lend their storage, and
// `solution` carries the start vector in and the result out.  `reset`: 0 first call, 2
// the node counts changed (storage released and made again), other values reuse; set to
// 1 after a solve with result 0 or 2.  `tolerance` is raised to at least 1e-6.
int multigridpoisson(const std::array<int, 3>& counts, const std::array<const double*, 3>& mesh,
                     const double* source, double* potential, double tolerance,
                     const PoissonCodes& codes, double* rhs, double* solution, int& reset);

// Final relative residual max|rhs - A x| / max|rhs| of the last solve.
double poisson_last_residual();
// Number of levels of the multigrid hierarchy of the last MG or MGCG solve.
int poisson_last_levels();
// Number of V-cycles of the last MG solve.
int poisson_last_cycles();

// ---- Building blocks, exposed for the tests and the multigrid hierarchy.
namespace poisson {

// Which end layers of the box are Dirichlet layers (not unknowns), from the face codes.
struct Cuts {
  bool open_any{};             // some face is open
  std::array<int, 3> lo{};     // 1: layer 0 of the axis is a Dirichlet layer
  std::array<int, 3> hi{};     // 1: the last layer of the axis is a Dirichlet layer
  std::array<int, 3> open_lo{};  // 1: low face open (1/R condition)
  std::array<int, 3> open_hi{};  // 1: high face open
};
Cuts make_cuts(const PoissonCodes& codes);

// Seven-point matrix of one grid level in compressed rows, the diagonal first in every
// row, then the neighbours z-below, y-below, x-below, x-above, y-above, z-above (those
// that are unknowns).
struct Matrix {
  std::array<int, 3> n{};     // mesh lines of the level per axis
  std::array<int, 3> nu{};    // unknown lines per axis
  std::array<int, 3> first{}; // first unknown line per axis
  long nxy{};                 // unknowns per z plane
  long rows{};                // unknowns
  std::vector<double> values;
  std::vector<int> columns;
  std::vector<long> starts;   // rows+1 entries
  std::vector<double> volumes;  // control volume of every unknown
};

// Assembles the matrix of a level whose line coordinates per axis are `lines`; `centre`
// is the centre of the whole box (open faces decay like 1/R from it).
void mg_matrix(const std::array<std::span<const double>, 3>& lines, const std::array<double, 3>& centre,
               const Cuts& cuts, Matrix& a);

// residual = b - A x over all rows.
void mg_resid(const Matrix& a, const double* b, const double* x, double* residual);

// Lines (indices into the box lines) of every level of the multigrid hierarchy that the
// coarsening makes for the box lines `mesh`; level 0 holds all lines.
std::vector<std::array<std::vector<int>, 3>> mg_levels(const std::array<std::span<const double>, 3>& mesh);

}  // namespace poisson

}  // namespace kvora::spacecharge
