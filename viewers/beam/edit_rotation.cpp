/*
 * Turns the whole particle table in one coordinate plane and shows the beam before and after.
 * pgex_r1 maps the plane number to table columns, gathers the selected particles as offsets from
 * the centre held in emitt, prints the turn that would level their principal axis, plots them and
 * asks for an angle. rotate_particles then changes core::vector in place, and gathering, printing
 * and plotting run again on the new coordinates. The printed angle is advice; the typed one is
 * applied.
 */
#include "viewers/beam/edit_rotation.hpp"

#include <cmath>
#include <iostream>
#include <numbers>
#include <vector>

#include "tracking/core/particles.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/edit_particles.hpp"
#include "viewers/beam/edit_plot.hpp"
#include "viewers/beam/edit_status.hpp"
#include "viewers/beam/plot_particles.hpp"
#include "viewers/toolkit/binning.hpp"

namespace kvora::beamview {

namespace {

using diagnostics::emitt;

// Largest turn that may be typed, degrees either way.
constexpr double max_turn_deg = 360.0;

// The coordinates of a plane: horizontal a, vertical b (table columns) and the labels.
struct Plane {
  // pa and pb must pair with a and b in the same order, or the momenta would turn against the
  // positions.
  int a, b, pa, pb;
  const char* xlabel;
  const char* ylabel;
};
Plane plane_of(int plane) {
  switch (plane) {
    case rotation_plane::zx: return {core::kZ, core::kX, core::kPz, core::kPx, "\\gD\\fi z mm ", "\\gD\\fi x mm "};
    case rotation_plane::zy: return {core::kZ, core::kY, core::kPz, core::kPy, "\\gD\\fi z mm ", "\\gD\\fi y mm "};
    default: return {core::kX, core::kY, core::kPx, core::kPy, "\\gD\\fi x mm ", "\\gD\\fi y mm "};
  }
}

double mean_of(int column) {
  switch (column) {
    case core::kX: return emitt.cen_x(1);
    case core::kY: return emitt.cen_y(1);
    default: return emitt.cen_z;
  }
}

// The selected particles as offsets (mm) from the centre (mean_a, mean_b), with |q|.
ToolPoints collect(const Plane& pl, double mean_a, double mean_b, std::vector<double>& w) {
  ToolPoints p;
  p.from_origin = false;
  w.clear();
  const auto& t = core::vector.particles;
  for (int i = 0; i < deck::input.n_particles; ++i) {
    const int st = core::vector.iparticles(core::kStatus, i);
    if (!tool_selected(st)) continue;
    // The mean is subtracted in double before narrowing: near z = 10 m single precision steps by
    // about a micrometre, which would swamp small offsets.
    p.add(st, i, toolkit::within_single(1000.0 * (t(pl.a, i) - mean_a)), toolkit::within_single(1000.0 * (t(pl.b, i) - mean_b)));
    // Pushed along with the point, because principal_axis_turn reads w[k] for h[k].
    w.push_back(std::fabs(t(core::kCharge, i)));
  }
  return p;
}

void print_angle(const ToolPoints& p, std::span<const double> w) {
  const std::optional<double> a = principal_axis_turn(p.h, p.v, w);
  if (a)
    std::cout << core::fline("(/,5x,'Rotation angle is [deg]: ',1PE12.4)", *a) << '\n';
  else
    std::cout << core::fline("(/,5x,'Rotation angle is [deg]: ',A)", "undefined") << '\n';
}

}  // namespace

std::optional<double> principal_axis_turn(std::span<const float> h, std::span<const float> v,
                                          std::span<const double> w) {
  double sw = 0, sh = 0, sv = 0, shv = 0, shh = 0, svv = 0;
  for (std::size_t k = 0; k < h.size(); ++k) {
    sw += w[k];
    sh += w[k] * h[k];
    sv += w[k] * v[k];
    shv += w[k] * h[k] * v[k];
    shh += w[k] * h[k] * h[k];
    svv += w[k] * v[k] * v[k];
  }
  if (sw == 0.0) return std::nullopt;
  // c and d stay undivided by sw: atan2 needs only their ratio and signs. Taking out the means
  // lets the points lie off the origin.
  const double c = shv - sh * sv / sw;                            // covariance
  const double d = (shh - sh * sh / sw) - (svv - sv * sv / sw);  // var h - var v
  // atan2(0, 0) would give 0 and pass a round distribution off as already level.
  if (c == 0.0 && d == 0.0) return std::nullopt;
  // Direction of the principal axis, -90 < theta <= 90 degrees from the horizontal; the
  // counter-clockwise turn that lays it down is 180 - theta (theta > 0) or -theta.
  const double theta = 0.5 * std::atan2(2.0 * c, d) * 180.0 / std::numbers::pi;
  // Points (-1,-1) and (1,1) of weight 1 give c = 2, d = 0, theta = 45 and a turn of 135, which
  // lays the axis along 180 degrees.
  return theta > 0.0 ? 180.0 - theta : -theta;
}

void rotate_particles(int plane, double angle, double centre_a, double centre_b) {
  const Plane pl = plane_of(plane);
  const double c = std::cos(angle), s = std::sin(angle);
  auto& t = core::vector.particles;
  for (int i = 0; i < deck::input.n_particles; ++i) {
    // Both offsets are read before either column is written, since each new coordinate needs both
    // old ones.
    const double da = t(pl.a, i) - centre_a, db = t(pl.b, i) - centre_b;
    t(pl.a, i) = centre_a + da * c - db * s;
    t(pl.b, i) = centre_b + da * s + db * c;
    const double pa = t(pl.pa, i), pb = t(pl.pb, i);
    t(pl.pa, i) = pa * c - pb * s;
    t(pl.pb, i) = pa * s + pb * c;
  }
}

void pgex_r1(int plane) {
  const Plane pl = plane_of(plane);
  const double mean_a = mean_of(pl.a), mean_b = mean_of(pl.b);
  std::vector<double> w;
  ToolPoints p = collect(pl, mean_a, mean_b, w);
  if (p.empty()) {
    no_particles();
    end_of_tool();
    return;
  }
  print_angle(p, w);
  tool_plot(p, pl.xlabel, pl.ylabel);

  const double angle = ask_number("Rotate by [deg]: ", -max_turn_deg, max_turn_deg) / 180.0 * std::numbers::pi;
  // About the centre of the plane: the bunch turns where it is, its centre stays.
  rotate_particles(plane, angle, mean_a, mean_b);

  // Gathered about the same means as before, the fixed point of the turn, so both plots share one
  // origin.
  p = collect(pl, mean_a, mean_b, w);
  print_angle(p, w);
  erase_unless_hardcopy();
  tool_moments();
  tool_plot(p, pl.xlabel, pl.ylabel);
  end_of_tool();
}

}  // namespace kvora::beamview
