// Waves whose phase velocity changes along z: the dielectric-lined waveguide and the
// tapered travelling-wave structure both read a table of the phase velocity beta_p c
// against z, accumulate the phase of the wave over it and build their radial field
// profiles from modified Bessel functions (slow wave), Bessel functions (fast wave) or
// their common limit at beta_p = 1.
#pragma once

#include <span>
#include <string_view>

#include "tracking/cavities/field_table.hpp"

namespace kvora::cavities {

// The table of cavity i read from its field file: z (shifted by C_POS) and three values
// per point, the first of them beta_p.  The program stops where the cavity has no
// frequency (`structure` names the kind in the message), where the file fails the rules
// of field tables, or where the cavity's table has no room for the points.
TableColumns read_phase_velocity_table(int i, ReadErrorStyle style, std::string_view structure);

// The end of the set-up of cavity i's table of z (m) and beta_p, once its other columns
// are filled: the accumulated phase Phi(z) = integral of omega / (beta_p c) dz (rad) by the
// trapezoid rule over the rows, Phi = 0 at the first row, into column `phase_col`; the
// report of the rows of the smallest and of the largest |beta_p| (the first of equals)
// with their signed beta_p (in `unit`) and their z, labels in `label_width` columns; the
// row count.  omega in rad/ns; no beta_p may be zero.
void close_phase_velocity_table(int i, int phase_col, std::span<const double> z, std::span<const double> beta,
                                double omega, std::string_view unit, int label_width);

// Radial functions of a wave of azimuthal order n whose phase velocity is beta c
// (beta != 0), free-space wave number k0 (1/m), at radius r (m):
//   kz  = k0 / |beta|                          (1/m), longitudinal wave number,
//   fn  = Z_n(kr r) / kr^n,   fn1 = Z_(n+1)(kr r) / kr^(n+1),   kr^2 = |k0^2 - kz^2|,
// with Z = I (|beta| < 1), Z = J (|beta| > 1), and at |beta| = 1 their common limit
// fn = (r/2)^n / n!, fn1 = (r/2)^(n+1) / (n+1)!.
struct RadialTerms {
  double kz;   // 1/m
  double fn;   // m^n
  double fn1;  // m^(n+1)
};
RadialTerms radial_terms(int n, double beta, double k0, double r);

}  // namespace kvora::cavities
