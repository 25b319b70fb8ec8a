// Removal of the x-px correlation ("correlation fit", row 12 of the editing menu): px of
// the selected particles is fitted as the odd polynomial px = a x^5 + b x^3 + c x + d
// (x in m, px the normalised momentum; every particle of equal weight) by the
// Levenberg-Marquardt engine of the toolkit, the coefficients are printed, the fitted
// function is subtracted from px of every selected particle, the corrected x-px phase
// space is drawn (x in mm, px in eV/c) and the new moments are reported.  The change is
// for good: reject does not undo it.  Repeated into a hard copy the tool only draws the
// phase space as it stands (no second fit); repeated after an accept it fits and subtracts
// what correlation the particles still selected have left.
#pragma once

#include <array>
#include <optional>
#include <span>

namespace kvora::beamview {

// Coefficients of px = a x^5 + b x^3 + c x + d and the chi-square of the fit.
struct OddFit {
  double a = 0, b = 0, c = 0, d = 0;
  double chisq = 0;
  double operator()(double x) const { return ((a * x * x + b) * x * x + c) * x + d; }
};

// The fit of py against x (x in m); none when the fit has no solution.  Prints the
// engine's messages.
std::optional<OddFit> fit_odd_polynomial(std::span<const double> x, std::span<const double> px);

void pgex_r12();

}  // namespace kvora::beamview
