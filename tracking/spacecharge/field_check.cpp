/*
 * Guards the run against space-charge fields that are NaN or infinite. After a full calculation,
 * check_ring_fields or check_3d_fields scans the node values into FieldPeak accumulators, stops on
 * a non-finite one and stores the peaks in spch or spch3d. check_rescaled_fields later multiplies
 * those stored peaks by the current amplitude factors, so it relies on a full calculation having
 * filled them. Failures end in stop_field_not_finite, which prints the solver, position and
 * charge, then exits.
 */
#include "tracking/spacecharge/field_check.hpp"

#include <algorithm>
#include <iostream>
#include <string>

#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::spacecharge {

void stop_field_not_finite(std::string_view solver, std::string_view what) {
  const auto& em = diagnostics::emitt;
  std::cout << '\n'
            << "          The space-charge field of the " << solver << " is not finite"
            << core::fline("(A,1PG12.4,A)", " at z =", em.cen_z0, " m:") << '\n'
            << "          " << what << '\n'
            << "          " << core::fline("(A,1PG12.4,A)", "the bunch charge is", em.q_total(0), " nC") << '\n'
            << "          Program stops\n\n";
  core::exit_prog();
}

// An accumulator that received no values passes and yields a peak of 0.
double require_finite(const FieldPeak& values, std::string_view solver, std::string_view quantity) {
  if (!values.finite)
    stop_field_not_finite(solver, std::string(quantity) + ": a value at a node of the grid is " +
                                      (values.nan ? "NaN" : "infinite"));
  return values.peak;
}

void require_finite_layout(std::initializer_list<double> values, std::string_view solver) {
  FieldPeak p;
  for (double v : values) p.add(v);
  if (!p.finite)
    stop_field_not_finite(solver, "the charge-weighted sums over the bunch that lay out its grid are not finite");
}

void require_finite_rescale(double factor, double peak, std::string_view solver, std::string_view quantity) {
  // Two finite numbers can still overflow as a product: a factor of 1e200 on a peak of 1e200 V/m
  // gives infinity. Testing the largest node value covers the smaller ones too.
  const double largest = factor * peak;
  if (std::isfinite(factor) && std::isfinite(largest)) return;
  stop_field_not_finite(solver, std::string(quantity) + " rescaled by the factor" + core::fline("(1PG12.4)", factor) +
                                    " from up to" + core::fline("(1PG12.4)", peak) + " V/m is not finite");
}

void check_ring_fields(int nlong) {
  Spch& s = spch;
  // Each span starts at radial node 1 and runs over NRAD+2 consecutive doubles, so the radial
  // index must be the contiguous one in storage.
  const int n_nodes = grid.NRAD + 2;
  const bool groups = deck::contrl.l_velocity_groups && s.bfi.allocated() && s.c_bfi.allocated();
  FieldPeak er, ez, bfi, coefficients;
  for (int j = -2; j <= nlong + 3; ++j) {
    er.add(std::span<const double>(&s.er(1, j), n_nodes));
    ez.add(std::span<const double>(&s.ez(1, j), n_nodes));
    if (groups) bfi.add(std::span<const double>(&s.bfi(1, j), n_nodes));
  }
  // Coefficients have one layer fewer than the nodes: for nlong = 64, 69 against 70. Each node
  // holds four, hence the spans of 4 * n_nodes.
  for (int j = -2; j <= nlong + 2; ++j) {
    coefficients.add(std::span<const double>(&s.c_er(1, 1, j), 4 * n_nodes));
    coefficients.add(std::span<const double>(&s.c_ez(1, 1, j), 4 * n_nodes));
    if (groups) coefficients.add(std::span<const double>(&s.c_bfi(1, 1, j), 4 * n_nodes));
  }
  s.er_peak = require_finite(er, ring_solver_name, "E_r");
  s.ez_peak = require_finite(ez, ring_solver_name, "E_z");
  // Folding c*B_phi into er_peak lets the single er_scale test in check_rescaled_fields cover
  // both. Without velocity groups bfi is empty, its peak is 0 and er_peak stays as it was.
  s.er_peak = std::max(s.er_peak, require_finite(bfi, ring_solver_name, "c*B_phi"));
  require_finite(coefficients, ring_solver_name, "the z-interpolation coefficients of the field");
}

void check_3d_fields(std::string_view solver) {
  Spch3d& s = spch3d;
  FieldPeak e[3];
  // The order x, y, z must match names and the indices of e3_peak read in check_rescaled_fields.
  core::DArray3<double>* const fields[3] = {&s.sc3exg, &s.sc3eyg, &s.sc3ezg};
  for (int c = 0; c < 3; ++c)
    for (int k = 1; k <= s.NZF; ++k)
      for (int j = 1; j <= s.NYF; ++j) e[c].add(std::span<const double>(&(*fields[c])(1, j, k), s.NXF));
  static constexpr std::string_view names[3] = {"E_x", "E_y", "E_z"};
  for (int c = 0; c < 3; ++c) s.e3_peak[c] = require_finite(e[c], solver, names[c]);
}

void check_rescaled_fields() {
  const deck::Contrl& ctl = deck::contrl;
  if (ctl.l_no_field) return;
  if (ctl.LSPCH3D || ctl.LSPCH3DMG) {
    const Spch3d& s = spch3d;
    // With both 3D flags set, the FFT name is reported.
    const std::string_view solver = ctl.LSPCH3D ? fft_solver_name : box_solver_name;
    require_finite_rescale(s.ex_scale, s.e3_peak[0], solver, "E_x");
    require_finite_rescale(s.ey_scale, s.e3_peak[1], solver, "E_y");
    require_finite_rescale(s.ez3_scale, s.e3_peak[2], solver, "E_z");
  } else {
    const Spch& s = spch;
    require_finite_rescale(s.er_scale, s.er_peak, ring_solver_name, "E_r");
    require_finite_rescale(s.ez_scale, s.ez_peak, ring_solver_name, "E_z");
  }
}

}  // namespace kvora::spacecharge
