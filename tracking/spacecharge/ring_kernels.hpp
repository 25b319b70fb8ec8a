// Closed-form electric fields of charged rings about the beam axis, the building blocks
// of the cylindrically symmetric space-charge solver and of the curved-cathode
// correction.  All are pure functions: nothing is kept, allocated or printed.
//
// Fields are per unit charge with 1/(4 pi eps0) = 1, so they come out in 1/m^2 for
// lengths in m; the caller multiplies by the charge and the Coulomb constant.  E_r is
// positive away from the axis, E_z positive towards +z.
//
// The complete elliptic integrals come from Gauss's arithmetic-geometric mean (AGM):
//   K(k) = pi / (2 a),  E(k) = K S                     from k_e(M),       M = 1 - k^2
//   Pi(n, k) = pi/(4a) (2 + n/(1-n) (1 + T)),  n = 1 - N   from k_e_pi(N, M)
#pragma once

namespace kvora::spacecharge {

// Coulomb constant for charges in nC: field in V/m of 1 nC at 1 m.
constexpr double coulomb_v_m_per_nc = 8.98758002;

// AGM of the complete elliptic integrals of the first and second kind.  M is the
// complementary parameter 1 - k^2 (0 < M <= 1); a is the final mean and S = E/K.
void k_e(double M, double& a, double& S);

// The same AGM with the series of the third kind: N > 0, 0 < M <= 1; T is the sum of
// the third-kind series.
void k_e_pi(double N, double M, double& a, double& S, double& T);

// Primitive of the ring field, integrated over radius and axial distance, at one corner
// of a ring cell.  rho and zeta are the corner's radius and axial distance (corner minus
// observation point) divided by the observation radius; rho2 = rho^2, zeta2 = zeta^2,
// s = sqrt(zeta^2 + 1).
void n_int_ring(double rho, double rho2, double zeta, double zeta2, double s, double& fr, double& fz);

// Field (E_r, E_z) at (r, z) of a ring cell r1 <= r' <= r2, z1 <= z' <= z2 filled
// uniformly with the total charge 1.  Exact also inside the cell.  The caller keeps r > 0
// and different from r1 and r2 (when r1 > 0).
void new_int_r_3(double r1, double r2, double z1, double z2, double r, double z, double& er, double& ez);

// Twice the field (G_r = 2 E_r, G_z = 2 E_z) at radius r of a thin ring of charge 1 and
// radius R lying dz = z_ring - z above the observation point.  r > 0, point off the ring.
void greensfctn(double R, double dz, double r, double& gr, double& gz);

}  // namespace kvora::spacecharge
