/*
 * Runs a 3D space-charge computation for the particles in memory and turns its field into line
 * plots. compute_3d_field leaves the field in the solver's shared state and returns the box around
 * the bunch; sample_3d_lines then interpolates that field along lines through the box, and
 * draw_3d_lines draws the stored samples without touching the solver. The box must belong to the
 * computation whose field is still in memory, since sampling takes the geometry from one and the
 * field from the other.
 */
#include "viewers/field/sc_field3d.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "tracking/core/particles.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/scaling.hpp"
#include "viewers/field/sc_records.hpp"
#include "viewers/field/sc_ring_field.hpp"
#include "viewers/field/sc_settings.hpp"
#include "viewers/toolkit/curves.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::fieldview {

namespace {

namespace sc = ::kvora::spacecharge;
namespace pg = toolkit::pg;

constexpr float kv_per_v = 0.001f;  // plot unit kV/m

struct Texts3d {
  const char* ordinate;
  const char* title_x;
  const char* title_y;
  const char* title_z;
};
// Row q - 1 belongs to value q of Quantity3d, so both must keep the same order.
constexpr Texts3d texts3d[8] = {
    {"\\fiEx kV/m", "transverse electric field", "transverse electric field", "transverse electric field"},
    {"\\fiEy   kV/m", "transverse electric field", "transverse electric field", "transverse electric field"},
    {"\\fiEz kV/m", "longitudinal electric field", "longitudinal electric field", "longitudinal electric field"},
    {"\\fic*Bx kV/m", "transverse magnetic field", "transverse magnetic field", "transverse magnetic field"},
    {"\\fic*By   kV/m", "transverse magnetic field", "transverse magnetic field", "transverse magnetic field"},
    {"\\fic*Bz kV/m", "longitudinal magnetic field", "longitudinal magnetic field", "longitudinal magnetic field"},
    {"\\fiEx\\deff\\u kV/m", "effective transverse field Ex-\\gb*c*By", "effective transverse  field Ex-\\gb*c*By",
     "effective transverse field Ex-\\gbxc*By"},
    {"\\fiEy\\deff\\u kV/m", "effective transverse field Ey+\\gb*c*Bx", "effective transverse field Ey+\\gb*c*Bx",
     "effective transverse field Ey+\\gbxc*Bx"},
};
constexpr const char* abscissa_labels[3] = {"\\fix m", "\\fiy m", "\\gD\\fiz m"};

}  // namespace

Box3d compute_3d_field() {
  deck::Contrl& c = deck::contrl;
  const diagnostics::Emitt& em = diagnostics::emitt;
  Box3d box;
  box.beta = mean_beta();
  sc::ini_set_scale3d();
  if (c.LSPCH3D)
    sc::set_scale3d();
  else
    sc::set_scale3d_mg();
  const auto& p = core::vector.particles;
  const auto& ip = core::vector.iparticles;
  const float centre[3] = {static_cast<float>(em.cen_x(0)), static_cast<float>(em.cen_y(0)),
                           static_cast<float>(em.cen_z0)};
  for (int i = 0; i < deck::input.n_particles; ++i) {
    if (ip(core::kStatus, i) <= 1) continue;
    // Relies on the rows kX, kX + 1 and kX + 2 holding x, y and z.
    for (int a = 0; a < 3; ++a) {
      const float d = static_cast<float>(p(core::kX + a, i)) - centre[a];
      // The extents start at 0, so they take in the bunch centre even if every particle lies on
      // one side of it.
      box.ext_min[a] = std::min(box.ext_min[a], d);
      box.ext_max[a] = std::max(box.ext_max[a], d);
    }
  }
  const sc::Spch3d& s = sc::spch3d;
  const int nodes[3] = {s.NXF, s.NYF, s.NZF};
  const int over[3] = {s.NX0, s.NY0, s.NZ0};
  for (int a = 0; a < 3; ++a) {
    box.nodes[a] = nodes[a];
    // The set-up keeps at least two cells between the oversizes (one for the bunch).
    const int cells = std::max(nodes[a] - 2 * over[a] - 1, 1);
    // For example 33 nodes with 2 oversize cells per side leave 33 - 4 - 1 = 28 cells for the
    // bunch: an extent of 28 mm gives h = 1 mm, and the box reaches 2 mm beyond the particles at
    // both ends.
    box.h[a] = (box.ext_max[a] - box.ext_min[a]) / static_cast<float>(cells);
    box.lo[a] = box.ext_min[a] - static_cast<float>(over[a]) * box.h[a];
    box.hi[a] = box.ext_max[a] + static_cast<float>(over[a]) * box.h[a];
  }
  // The samples are no particle: points outside the grid give no warning.
  core::vector.iact_part(core::kStatus) = 1;
  box.no_field = c.l_no_field;
  return box;
}

LineFamily3d sample_3d_lines(const Box3d& box, int lines, LineAxis axis) {
  const diagnostics::Emitt& em = diagnostics::emitt;
  LineFamily3d fam;
  fam.axis = axis;
  fam.start(lines);
  const int K = fam.lines;
  const int a = static_cast<int>(axis);
  const double sx = em.rms_x(0), sy = em.rms_y(0), sz = em.rms_z(0);
  // The step divides by the number of points, not by one less, so the last sample lies one step
  // short of the upper box end.
  for (int i = 1; i <= LineFamily3d::points; ++i)
    fam.abscissa[i - 1] = box.lo[a] + static_cast<float>(i - 1) * (box.hi[a] - box.lo[a]) / LineFamily3d::points;
  core::vector.iact_part(core::kStatus) = 1;
  for (int k = 1; k <= K; ++k) {
    double x = 0, y = 0, z = 0;
    if (axis == LineAxis::z) {
      // Four lines lie at 0, 0.5, 1 and 1.5 sigma in x and y alike, so the legend's ratio takes
      // the same four values.
      x = K > 1 ? (k - 1) * 1.5 * sx / (K - 1) : sx;
      y = K > 1 ? (k - 1) * 1.5 * sy / (K - 1) : sy;
      const double s2 = sx * sx + sy * sy;
      fam.legend.push_back(line_legend("r/\\gs\\dr\\u =", s2 > 0.0 ? std::sqrt((x * x + y * y) / s2) : 0.0));
    } else {
      // Five lines lie at -2, -1, 0, 1 and 2 sigma_z.
      z = K > 1 ? -2.0 * sz + (k - 1) * 4.0 * sz / (K - 1) : sz;
      // Lines outside the box are moved to its ends or a tiny fraction of its length inside them.
      // This comes before the legend is written, so the legend gives the z really sampled.
      if (K > 1) {
        const double lo = box.lo[2], hi = box.hi[2], length = hi - lo;
        if (axis == LineAxis::x) {
          if (z < lo) z = lo + 1e-8 * length;
          if (z > hi) z = hi - 1e-8 * length;
        } else {
          if (z < lo) z = lo;
          if (z > hi) z = hi - 1e-10 * length;
        }
      }
      fam.legend.push_back(line_legend("z/\\gs\\dz\\u =", sz > 0.0 ? z / sz : 0.0));
    }
    for (int i = 1; i <= LineFamily3d::points; ++i) {
      double px = x, py = y, pz = z;
      (axis == LineAxis::x ? px : axis == LineAxis::y ? py : pz) = fam.abscissa[i - 1];
      double f[6] = {0, 0, 0, 0, 0, 0};
      sc::scgridinterpolate(px, py, pz, f[0], f[1], f[2], f[3], f[4], f[5]);
      float v[8];
      for (int q = 0; q < 6; ++q) v[q] = static_cast<float>(f[q]) * kv_per_v;
      // The transverse force per charge on a particle moving along z with the bunch's beta: Ex =
      // 100 kV/m, c*By = 90 kV/m and beta = 0.9 leave 100 - 81 = 19 kV/m. In y the magnetic term
      // has the opposite sign.
      v[6] = v[0] - box.beta * v[4];
      v[7] = v[1] + box.beta * v[3];
      fam.store(k, i, v, true);
    }
  }
  fam.finish();
  return fam;
}

std::vector<float> grid_nodes(const Box3d& box, LineAxis axis) {
  const int a = static_cast<int>(axis);
  std::vector<float> nodes(static_cast<std::size_t>(std::max(box.nodes[a], 0)));
  // Multiplying the index by h, rather than adding h repeatedly, keeps rounding from building up
  // along the axis.
  for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i] = box.lo[a] + static_cast<float>(i) * box.h[a];
  return nodes;
}

void draw_3d_lines(const LineFamily3d& fam, const Box3d& box, int q) {
  LinesPage page = lines_page(fam, q, fam.abscissa.front(), fam.abscissa.back());
  const int a = static_cast<int>(fam.axis);
  const Texts3d& t = texts3d[q - 1];
  page.xlabel = abscissa_labels[a];
  page.ylabel = t.ordinate;
  page.title = fam.axis == LineAxis::x ? t.title_x : fam.axis == LineAxis::y ? t.title_y : t.title_z;
  page.grid = grid_nodes(box, fam.axis);
  page.bar_lo = box.ext_min[a];
  page.bar_hi = box.ext_max[a];
  draw_lines_page(page);
}

}  // namespace kvora::fieldview
