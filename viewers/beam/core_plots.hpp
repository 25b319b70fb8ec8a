// The plots of the beam core: the core emittance (how the rms emittance of each plane
// builds up when the particles are added from the core outwards, ranked by their own
// Courant-Snyder amplitude), the transverse core brightness and the core bunch length
// against the charge of the core.
#pragma once

#include <array>
#include <optional>
#include <vector>

namespace kvora::beamview {

// The core emittance curves of the selected particles (row 1 of the steering table).
struct CoreEmittance {
  int n = 0;                          // selected particles
  std::vector<float> perc;            // %, share of the particles of point k (1-based in k - 1)
  std::vector<float> cemitx, cemity;  // pi mrad mm, emittance of the core of that share
  std::vector<float> cemitz;          // pi keV mm
  std::vector<float> ratio;           // cemitx / cemity (1 where cemity is 0)
  float r_max = 0.0f;                 // largest ratio (from point 20 on, of all points below 20)
  std::array<double, 4> x{}, y{}, z{};  // the core emittances at 100, 95, 90 and 80 %
};

// The core emittance curves from the tracking program's core-emittance routine, with the
// run log's axial field (c*B in V/m, used while LBFIELD is on).  Prints
// "EMITTANCES NOT DEFINED !!" (no rms emittance in any plane) or "No active particles"
// (no selected charge) and gives nothing in those cases; otherwise prints the table of the
// core emittances at 100, 95, 90 and 80 %.  The moments record is left as it was.
std::optional<CoreEmittance> core_emittance(double bz);

// Points of a quantity of the core against the charge it holds.
struct CoreCurve {
  std::vector<float> charge;  // nC, charge of the core of point k
  std::vector<float> value;   // the quantity of that core
  float maximum = 0.0f;       // brightness: largest value of a core of at least 1/50 of the charge
};

// Transverse core brightness: the particles ranked by their distance from the beam axis
// through the centre and taken in steps of ten; each point is the charge of the particles
// taken so far over the product of their horizontal and vertical normalised emittances
// about the beam centre, in nC / (pi mrad mm)^2, with canonical momenta in the run log's
// axial field bz (c*B, V/m) unless the beam is marked magnetized (as in the moments).  Prints
// "EMITTANCES NOT DEFINED !!" or "No active particles" and gives nothing in those cases.
std::optional<CoreCurve> core_brightness(double bz);

// Core bunch length: the particles ranked by their distance from the mean z; once ten are
// taken, each further particle adds a point with the rms length (mm) of all taken so far
// against their charge.  The first nine points (all of them with fewer than ten
// particles) stay at the origin.  Prints "No active particles" and gives nothing without
// selected charge.
std::optional<CoreCurve> core_bunch_length();

}  // namespace kvora::beamview
