// The phase-space pages of `beam_viewer`: the transverse phase spaces with the horizontal
// and vertical distributions, and the longitudinal phase space against z or against the
// arrival time with the momentum spread and the line charge density or the current.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace kvora::beamview {

// A projection: equal-charge bins (narrow where the particles are dense) with their
// centres and heights, charge per unit of the axis.
struct Histogram {
  std::vector<float> centre;
  std::vector<float> height;
  int nb = 0;        // bins
  float peak = 0;    // largest height
};

// The projection of `values` weighted with |q| on [lo, hi], nbin(values) bins asked.
Histogram projection(std::span<const float> values, std::span<const float> q, float hi, float lo);
// The same divided by its peak, so that the peak is 1 (unchanged without bins or peak).
Histogram normalised_projection(std::span<const float> values, std::span<const float> q, float hi, float lo);

// The transverse page: x against x' and y against y' (mrad; px and py in eV/c for a bunch
// at rest), windows the mean +- 2.5 rms of every coordinate.
struct TransversePhaseSpace {
  std::vector<float> x, xp, y, yp;  // mm, mrad (or eV/c)
  std::vector<float> q;             // nC
  std::vector<int> cls;             // particle classes
  bool at_rest = false;             // <pz> <= 1e-17: transverse momenta instead of angles
  int ignored = 0;                  // particles with pz = 0 left out
  float xmin = 0, xmax = 0, xpmin = 0, xpmax = 0, ymin = 0, ymax = 0, ypmin = 0, ypmax = 0;  // checked windows
  Histogram hx, hy;                 // the distributions in x and y, peak 1
};

// The points, windows and distributions of the selected particles (species without a colour of their own
// left out while custom colours are on); prints "No particles on stack !!" and gives
// nothing without particles, and the count of particles left out for pz = 0.
std::optional<TransversePhaseSpace> transverse_phase_space();

// The longitudinal page against z (mm) or against the arrival time (ps).
struct LongitudinalPhaseSpace {
  std::vector<float> l;      // z - <z> in mm, or the arrival time in ps
  std::vector<float> e;      // (pz - <pz>) / <pz>, or pz in eV/c for a bunch at rest
  std::vector<float> q;      // nC
  std::vector<int> cls;
  bool at_rest = false;      // <pz> <= 1e-17
  bool time_mode = false;    // arrival times are emission times (reference at the cathode)
  int ignored = 0;           // emitted particles without arrival time (pz = 0)
  float lmin = 0, lmax = 0;  // the window of l: +- 2.5 rms (checked)
  float emin = 0, emax = 0;  // the window of e: +- 2.5 times its rms about zero (checked)
  Histogram he;              // momentum spread, peak 1
  Histogram hl;              // line charge density (nC/m) or current (A)
};

// Against z: prints nothing and gives nothing without particles.
std::optional<LongitudinalPhaseSpace> longitudinal_phase_space_z();
// Against time: prints "No particles on stack !!" and gives nothing without particles;
// the rms time spread is kept as the bunch's rms emission time.
std::optional<LongitudinalPhaseSpace> longitudinal_phase_space_t();

}  // namespace kvora::beamview
