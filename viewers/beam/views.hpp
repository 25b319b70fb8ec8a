// Where the particles are: the front, top and side views against z or against the arrival
// time, and the z-plot of x and y against the longitudinal position of every particle.
#pragma once

#include <optional>
#include <vector>

namespace kvora::beamview {

// The points of the front, top and side views.
struct ViewPoints {
  std::vector<float> x, y;   // mm
  std::vector<float> l;      // z - <z> in mm, or the arrival time in ps
  std::vector<float> q;      // nC
  std::vector<int> cls;      // particle classes
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0, lmin = 0, lmax = 0;  // axis ranges before the range check
  bool time_mode = false;    // times are emission times (the reference waits at the cathode)
  int dropped = 0;           // emitted particles without arrival time (pz = 0)
};

// The views against z of the selected particles: windows mean +- 2.5 rms in x, y and z.
// Prints "No particles on stack !!" and gives nothing when no particle is selected.
std::optional<ViewPoints> views_z();

// The views against time: the arrival times of the selected particles, the time window
// +- 2.5 times their charge-weighted rms spread about their mean (the window of the last
// drawing stays when they carry no charge), which is also kept as the bunch's rms
// emission time.  Emitted particles with pz = 0 are left out and counted.
std::optional<ViewPoints> views_t();

// The z-plot of every particle, whatever its status.
struct ZPlotPoints {
  std::vector<float> z;      // m, or z - <z> beyond <z> = 100 m
  std::vector<float> x, y;   // mm
  std::vector<int> cls;
  bool relative = false;     // z is taken from the mean
  float zmin = 0, zmax = 0, xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};
ZPlotPoints z_plot();

}  // namespace kvora::beamview
