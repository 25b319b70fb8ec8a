// The field of a finite-element cavity mode at a point (r, z) of the mesh frame.
//
// Every triangle has reference coordinates (xi, eta), zeta = 1 - xi - eta, with vertex 1
// at (0, 0), vertex 2 at (1, 0) and vertex 3 at (0, 1):
//   straight: r = r1 + xi (r2 - r1) + eta (r3 - r1), likewise z;
//   curved:   the same plus zeta eta (a1 + a2 eta) in r and zeta eta (a3 + a4 eta) in z.
// In a triangle the mode is the complete cubic
//   psi = c1 + c2 xi + c3 eta + c4 xi^2 + c5 xi eta + c6 eta^2 + c7 xi^3 + c8 xi^2 eta
//         + c9 xi eta^2 + c10 eta^3,
// proportional to r B_phi, and the fields follow with e = fem_enorm, b = fem_bnorm:
//   Er = -(d psi/dz)/(r e),  Ez = (d psi/dr)/(r e),  B_phi = psi b / r.
// Once the set-up has scaled the map, E is in V/m and B_phi is c*B in V/m.
#pragma once

namespace kvora::cavities {

// Er, Ez, B_phi of map m at (r, z).  Outside the mesh: zero fields, inside = false.  On
// the axis (r = 0) the fields of r = 1e-5 m with Er = B_phi = 0.
void fem_field_rz(double r, double z, double& er, double& ez, double& bphi, int m, bool& inside);

// The triangle of map m holding (r, z): t > 0 straight triangle t, -c curved triangle c
// (then `act_par` holds it with the solved xi, eta), 0 none in the point's hash cell.  The
// first of the cell's list that holds the point wins.
int ifind_triang(double r, double z, int m);

// Whether straight triangle t (curved triangle c) of map m holds (r, z); sides count as
// inside.  in_curved fills `act_par` with the triangle and the solved (xi, eta).
bool in_triangle(int t, double r, double z, int m);
bool in_curved(int c, double r, double z, int m);

// Fields of straight triangle t at (r, z), and of the curved triangle that in_curved
// accepted last (its (xi, eta) and geometry from `act_par`).  A degenerate triangle gives
// zero fields.
void tri_fields_fit(int t, int m, double r, double z, double& er, double& ez, double& bphi);
void cur_fields_fit(int c, int m, double r, double& er, double& ez, double& bphi);

// Residual of the curved-triangle inversion for x = (xi, eta): k = 1 sets f[0] = r(xi, eta)
// - r, k = 2 sets f[1] = z(xi, eta) - z, with the triangle and the point in `act_par`.
void mapp(int n, const double* x, double* f, int k);

// Result class of the last curved-triangle inversion (see newton2.hpp).
extern int fem_solve_info;

}  // namespace kvora::cavities
