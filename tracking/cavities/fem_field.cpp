// The field of a finite-element cavity mode at (r, z): triangle lookup through the hash,
// inversion of curved triangles, and the fields of the cubic mode polynomial.
#include "tracking/cavities/fem_field.hpp"

#include "tracking/cavities/cavity.hpp"
#include "tracking/cavities/fem_hash.hpp"
#include "tracking/cavities/newton2.hpp"

namespace kvora::cavities {

// Evaluates the fields of one mode by finding the mesh triangle around the point, turning (r, z)
// into that triangle's (xi, eta) and differentiating a cubic there. fem_field_rz drives this:
// ifind_triang tries the candidates of one hash cell, and the sign of its result picks the
// straight or the curved formula. The steps share state: in_curved leaves geometry and solution in
// act_par for cur_fields_fit, and both field routines load fitpar before polynomial reads it. A
// lookup and its evaluation must therefore not be interleaved with another.
int fem_solve_info = 0;

namespace {

constexpr double axis_radius = 1e-5;               // m, where the field on the axis is taken
// Close to the centroid, where xi, eta and zeta are each about a third, so the iteration starts
// well away from all three sides.
constexpr double solver_start = 0.33329999446868896;  // xi = eta at the start of the inversion
constexpr double solver_tol = 1e-6;                // residual (m) and relative step
constexpr int solver_max_evaluations = 200;

// act_par positions.
enum ActPar : int {
  // Numbering starts at 1 and ends at pEta = 18. pA1 to pA4 must stay consecutive, because
  // in_curved fills them through pA1 + k - 1.
  pR1 = 1, pR2, pR3, pZ1, pZ2, pZ3, pDR2, pDZ2, pDR3, pDZ3, pA1, pA2, pA3, pA4, pR, pZ, pXi, pEta
};

// psi and its derivatives in xi and eta from the coefficients in `fitpar`.
void polynomial(double xi, double eta, double& psi, double& dxi, double& deta) {
  const auto& c = fitpar;
  psi = c(1) + c(2) * xi + c(3) * eta + c(4) * xi * xi + c(5) * xi * eta + c(6) * eta * eta +
        c(7) * xi * xi * xi + c(8) * xi * xi * eta + c(9) * xi * eta * eta + c(10) * eta * eta * eta;
  dxi = c(2) + 2.0 * c(4) * xi + c(5) * eta + 3.0 * c(7) * xi * xi + 2.0 * c(8) * xi * eta + c(9) * eta * eta;
  deta = c(3) + c(5) * xi + 2.0 * c(6) * eta + c(8) * xi * xi + 2.0 * c(9) * xi * eta + 3.0 * c(10) * eta * eta;
}

}  // namespace

void fem_field_rz(double r, double z, double& er, double& ez, double& bphi, int m, bool& inside) {
  const bool on_axis = r == 0.0;
  // The field formulas divide by r, so an axis point is both looked up and evaluated at this small
  // radius.
  const double rr = on_axis ? axis_radius : r;
  const int k = ifind_triang(rr, z, m);
  if (k == 0) {
    er = ez = bphi = 0.0;
    inside = false;
    return;
  }
  // The curved branch takes no z: the in_curved call that accepted the point has already solved xi
  // and eta, so no other lookup may run in between.
  if (k < 0) cur_fields_fit(-k, m, rr, er, ez, bphi);
  else tri_fields_fit(k, m, rr, z, er, ez, bphi);
  inside = true;
  if (on_axis) {
    er = 0.0;
    bphi = 0.0;
  }
}

int ifind_triang(double r, double z, int m) {
  const Femcavity& f = femcavity;
  int iz, ir;
  point_cell(r, z, m, iz, ir);
  // mytri holds the first and last positions in myhash of the cell's candidates. A last of 0 or
  // less, or one below first, means an empty list.
  const int last = f.mytri(iz, ir, 2, m);
  if (last <= 0) return 0;
  const int first = f.mytri(iz, ir, 1, m);
  if (last < first) return 0;
  for (int p = first; p <= last; ++p) {
    const int e = f.myhash(p, m);
    if (e > 0 && in_triangle(e, r, z, m)) return e;
    if (e < 0 && in_curved(-e, r, z, m)) return e;
  }
  return 0;
}

bool in_triangle(int t, double r, double z, int m) {
  const Femcavity& f = femcavity;
  return point_in_triangle(f.fit_t_rpos(t, 1, m), f.fit_t_zpos(t, 1, m), f.fit_t_rpos(t, 2, m), f.fit_t_zpos(t, 2, m),
                           f.fit_t_rpos(t, 3, m), f.fit_t_zpos(t, 3, m), r, z);
}

bool in_curved(int c, double r, double z, int m) {
  const Femcavity& f = femcavity;
  auto& a = act_par;
  const double r1 = f.fit_c_rpos(c, 1, m), r2 = f.fit_c_rpos(c, 2, m), r3 = f.fit_c_rpos(c, 3, m);
  const double z1 = f.fit_c_zpos(c, 1, m), z2 = f.fit_c_zpos(c, 2, m), z3 = f.fit_c_zpos(c, 3, m);
  a(pR1) = r1;
  a(pR2) = r2;
  a(pR3) = r3;
  a(pZ1) = z1;
  a(pZ2) = z2;
  a(pZ3) = z3;
  a(pDR2) = r2 - r1;
  a(pDZ2) = z2 - z1;
  a(pDR3) = r3 - r1;
  a(pDZ3) = z3 - z1;
  for (int k = 1; k <= 4; ++k) a(pA1 + k - 1) = f.curvboun(c, k, m);
  a(pR) = r;
  a(pZ) = z;

  // Only the two straight sides can reject the point here: beyond the chord from vertex 1
  // to vertex 3 it may still lie inside the curved side.
  const double a12 = (z2 - z) * (r1 - r) - (z1 - z) * (r2 - r);
  const double a23 = (r2 - r) * (z3 - z) - (z2 - z) * (r3 - r);
  const double a31 = (z1 - z) * (r3 - r) - (z3 - z) * (r1 - r);
  const double s = a12 + a23 + a31;
  if (s > 0.0 && (a23 < 0.0 || a12 < 0.0)) return false;
  if (s < 0.0 && (a23 > 0.0 || a12 > 0.0)) return false;

  double x[2] = {solver_start, solver_start};
  auto residual = [](const double (&xv)[2], double (&fv)[2]) {
    mapp(2, xv, fv, 1);
    mapp(2, xv, fv, 2);
  };
  fem_solve_info = solve_nonlinear2(residual, x, solver_tol, solver_tol, solver_max_evaluations);
  a(pXi) = x[0];
  a(pEta) = x[1];
  // Acceptance is by numeric range, so a result class numbered between these two would also count
  // as converged.
  const bool converged = fem_solve_info >= solve_residual && fem_solve_info <= solve_both;
  return converged && x[0] >= 0.0 && x[1] >= 0.0 && x[1] < 1.0 && x[0] <= 1.0 - x[1];
}

void mapp(int n, const double* x, double* f, int k) {
  if (n > 2 || k > 2) return;
  const auto& a = act_par;
  const double xi = x[0], eta = x[1];
  const double zeta = 1.0 - xi - eta;
  if (k == 1)
    f[0] = a(pR1) + xi * a(pDR2) + eta * a(pDR3) + zeta * eta * (a(pA1) + a(pA2) * eta) - a(pR);
  else
    f[1] = a(pZ1) + xi * a(pDZ2) + eta * a(pDZ3) + zeta * eta * (a(pA3) + a(pA4) * eta) - a(pZ);
}

void tri_fields_fit(int t, int m, double r, double z, double& er, double& ez, double& bphi) {
  const Femcavity& f = femcavity;
  const double r1 = f.fit_t_rpos(t, 1, m), z1 = f.fit_t_zpos(t, 1, m);
  const double dr2 = f.fit_t_rpos(t, 2, m) - r1, dz2 = f.fit_t_zpos(t, 2, m) - z1;
  const double dr3 = f.fit_t_rpos(t, 3, m) - r1, dz3 = f.fit_t_zpos(t, 3, m) - z1;
  const double d = dr2 * dz3 - dr3 * dz2;
  if (d == 0.0) {
    er = ez = bphi = 0.0;
    return;
  }
  // Cramer's rule for the straight map. With (r, z) vertices (1, 0), (3, 0), (1, 2), d = 4, and
  // the point (2, 0.5) gives xi = 2 / 4 = 0.5 and eta = 1 / 4 = 0.25.
  const double xi = ((r - r1) * dz3 - (z - z1) * dr3) / d;
  const double eta = ((z - z1) * dr2 - (r - r1) * dz2) / d;
  for (int k = 1; k <= 10; ++k) fitpar(k) = f.fit_triang(t, k, m);
  double psi, pxi, peta;
  polynomial(xi, eta, psi, pxi, peta);
  const double e = f.fem_enorm(m);
  bphi = psi * f.fem_bnorm(m) / r;
  er = (dr3 * pxi - dr2 * peta) / (r * d * e);
  ez = (dz3 * pxi - dz2 * peta) / (r * d * e);
}

void cur_fields_fit(int c, int m, double r, double& er, double& ez, double& bphi) {
  const Femcavity& f = femcavity;
  const auto& a = act_par;
  const double xi = a(pXi), eta = a(pEta), zeta = 1.0 - xi - eta;
  const double a1 = a(pA1), a2 = a(pA2), a3 = a(pA3), a4 = a(pA4);
  // Derivatives of the curved map. As zeta falls by one for each unit of xi or eta, the xi
  // derivative of the bulge term is -eta (a1 + a2 eta), while the eta derivative also gains the
  // zeta part.
  const double r_xi = a(pDR2) - eta * (a1 + a2 * eta);
  const double r_eta = a(pDR3) + zeta * (a1 + 2.0 * a2 * eta) - eta * (a1 + a2 * eta);
  const double z_xi = a(pDZ2) - eta * (a3 + a4 * eta);
  const double z_eta = a(pDZ3) + zeta * (a3 + 2.0 * a4 * eta) - eta * (a3 + a4 * eta);
  const double jac = r_xi * z_eta - r_eta * z_xi;
  if (jac == 0.0) {
    er = ez = bphi = 0.0;
    return;
  }
  for (int k = 1; k <= 10; ++k) fitpar(k) = f.fit_curves(c, k, m);
  double psi, pxi, peta;
  polynomial(xi, eta, psi, pxi, peta);
  const double e = f.fem_enorm(m);
  bphi = psi * f.fem_bnorm(m) / r;
  er = (r_eta * pxi - r_xi * peta) / (jac * r * e);
  ez = (z_eta * pxi - z_xi * peta) / (jac * r * e);
}

}  // namespace kvora::cavities
