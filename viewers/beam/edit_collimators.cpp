/*
 * Cuts the selected particles to a circle, either of transverse positions about the beam centre or
 * of transverse angles about zero. The tool draws the particles, takes the squared radius from the
 * user or from the last call, lets collimate() write the cut flags and has update_status() take
 * them up before the particles are collected and drawn again. The squared radii outlive the call,
 * which is what a repeat after an accept relies on.
 */
#include "viewers/beam/edit_collimators.hpp"

#include <cmath>
#include <string>

#include "tracking/core/particles.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/edit_particles.hpp"
#include "viewers/beam/edit_plot.hpp"
#include "viewers/beam/edit_status.hpp"
#include "viewers/beam/load.hpp"
#include "viewers/beam/plot_particles.hpp"
#include "viewers/toolkit/binning.hpp"

namespace kvora::beamview {

CollimatorRadii collimator_radii;

namespace {

// Largest collimator radius that may be typed, mm or mrad (a negative radius acts like
// its magnitude).
constexpr double max_radius = 1.0e6;

using diagnostics::emitt;

// The selected particles: offsets from the centre (mm) or angles (mrad); particles
// without longitudinal momentum have no angle and are left out of the angle plot (the
// count is reported).
ToolPoints collect(bool divergence) {
  ToolPoints p;
  const auto& t = core::vector.particles;
  const double xc = emitt.cen_x(1), yc = emitt.cen_y(1);
  int no_angle = 0;
  for (int i = 0; i < deck::input.n_particles; ++i) {
    const int st = core::vector.iparticles(core::kStatus, i);
    if (!tool_selected(st)) continue;
    if (!divergence) {
      p.add(st, i, toolkit::within_single(1000.0 * (t(core::kX, i) - xc)), toolkit::within_single(1000.0 * (t(core::kY, i) - yc)));
    } else if (t(core::kPz, i) == 0.0) {
      ++no_angle;
    } else {
      const double pz = t(core::kPz, i);
      p.add(st, i, toolkit::within_single(1000.0 * t(core::kPx, i) / pz), toolkit::within_single(1000.0 * t(core::kPy, i) / pz));
    }
  }
  report_ignored(no_angle, ignored_divergence);
  return p;
}

void plot(ToolPoints& p, bool divergence) {
  if (divergence)
    tool_plot(p, "\\fi px/pz mrad ", "\\fi py/pz mrad ");
  else
    tool_plot(p, "\\gD\\fi x mm ", "\\gD\\fi y mm ");
}

// Asked apart from the collected points, because the angle plot can be empty although particles
// are selected: if all of them have pz = 0, collect(true) returns no point.
bool any_selected() {
  for (int i = 0; i < deck::input.n_particles; ++i)
    if (tool_selected(core::vector.iparticles(core::kStatus, i))) return true;
  return false;
}

void collimator(bool divergence) {
  if (!any_selected()) {
    no_particles();
    end_of_tool();
    return;
  }
  ToolPoints p = collect(divergence);
  if (loc_reduce.hardcopy) {
    plot(p, divergence);
    end_of_tool();
    return;
  }
  // A reference into the kept radii, so the square written below is what the next call after an
  // accept applies.
  double& rr = divergence ? collimator_radii.angle : collimator_radii.position;
  if (!loc_reduce.after_accept) {
    plot(p, divergence);
    const double r = ask_number(divergence ? "Specify collimator radius [mrad]: " : "Specify collimator radius [mm]: ",
                                -max_radius, max_radius);
    // From mm^2 to m^2, or mrad^2 to rad^2, as collimate() expects; a radius of 5 gives 25e-6, and
    // so does -5.
    rr = r * r * 1.0e-6;
  }
  collimate(divergence, rr);
  update_status(true);
  // Each point carries the status it was collected with, so the points are gathered again to show
  // the new marks.
  p = collect(divergence);
  erase_unless_hardcopy();
  plot(p, divergence);
  end_of_tool();
}

}  // namespace

void collimate(bool divergence, double rr) {
  const auto& t = core::vector.particles;
  const double xc = emitt.cen_x(1), yc = emitt.cen_y(1);
  for (int i = 0; i < deck::input.n_particles; ++i) {
    if (!tool_selected(core::vector.iparticles(core::kStatus, i))) continue;
    bool outside = false;
    if (divergence) {
      const double px = t(core::kPx, i), py = t(core::kPy, i), pz = t(core::kPz, i);
      // Multiplied out instead of divided by pz: at pz = 0 the right side is 0 and the test holds,
      // and the sign of pz plays no part.
      outside = px * px + py * py >= rr * pz * pz;
    } else {
      const double dx = t(core::kX, i) - xc, dy = t(core::kY, i) - yc;
      outside = dx * dx + dy * dy >= rr;
    }
    // Written for inside and outside alike, so an older mark in this row is replaced; the
    // emittance cut uses the same row for eps_x.
    cut_arrays.CUT(cut_row::emit_x, i) = outside;
  }
}

void pgex_r5() { collimator(false); }
void pgex_r6() { collimator(true); }

}  // namespace kvora::beamview
