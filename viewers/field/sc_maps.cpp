/*
 * Turns the particles and the ring grid of the space-charge computation into images over z and r
 * and into a line-density curve, and draws them. An image starts empty over the grid window, takes
 * each sample from the ring and slice that hold it, and is finished with a colour scale that puts
 * empty samples below its minimum. The density map bins the particles itself, while the line
 * density and the velocity maps read arrays stored with the grid. The grid edges are shared state,
 * so they must still belong to the bunch being shown. The computations return an empty result
 * while the no-field flag is set.
 */
#include "viewers/field/sc_maps.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>

#include "tracking/core/numerics.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "viewers/field/draw.hpp"
#include "viewers/field/sc_records.hpp"
#include "viewers/toolkit/curves.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/windows.hpp"
#include "viewers/toolkit/binning.hpp"

namespace kvora::fieldview {

namespace {

namespace sc = ::kvora::spacecharge;
namespace pg = toolkit::pg;

// The ring-cell volume of the density map takes pi as 3.141, as the density reports of
// this viewer always have.
constexpr double pi_of_density_map = 3.141;
constexpr double coulomb_per_nc = 1.0e-9;

// Image window of the ring grid: r from the axis to the outer guard edge, z from guard
// edge 0 to guard edge Nlong + 2 (one slice beyond the bunch on either side).
MapWindow grid_window() {
  const sc::Spch& s = sc::spch;
  const sc::Grid& g = sc::grid;
  MapWindow w;
  w.vmin = 0.0f;
  w.vmax = static_cast<float>(s.r_bin(g.NRAD + 2));
  w.hmin = static_cast<float>(s.z_bin(0));
  w.hmax = static_cast<float>(s.z_bin(g.nlong + 2));
  toolkit::check(w.vmax, w.vmin);
  toolkit::check(w.hmax, w.hmin);
  return w;
}

// An empty image of the grid window: every sample 0 and outside.
ColourMap empty_image() {
  ColourMap m;
  m.iz = ring_map_iz;
  m.ir = ring_map_ir;
  m.sampled = grid_window();
  m.window = m.sampled;
  // Samples from edge to edge leave one gap fewer than their number: 101 samples over 100 mm are 1
  // mm apart.
  m.dh = std::abs(m.sampled.hmax - m.sampled.hmin) / (m.iz - 1);
  m.dv = std::abs(m.sampled.vmax - m.sampled.vmin) / (m.ir - 1);
  m.value.assign(std::size_t(m.iz) * m.ir, 0.0f);
  m.inside.assign(m.value.size(), 0);
  return m;
}

// Both indices count from 1 and i runs fastest, so sample (1, 2) is stored at element iz. Calling
// it twice for one sample would count that sample twice in n_inside.
void set_sample(ColourMap& m, int i, int j, float v) {
  const std::size_t k = std::size_t(i - 1) + std::size_t(m.iz) * std::size_t(j - 1);
  m.value[k] = v;
  m.inside[k] = 1;
  ++m.n_inside;
}

// Ring cell c with r_bin(c) <= r < r_bin(c + 1) (1 below r_bin(2), NRAD at the outer edge).
int ring_of(double r) {
  const sc::Spch& s = sc::spch;
  const int nr = sc::grid.NRAD;
  // With edges at 0, 1, 2 and 3 mm, r = 1 mm falls in ring 2, as a lower edge belongs to its ring.
  // A radius of 5 mm stops the scan at ring 3, so callers that must leave out points beyond the
  // grid test for them first.
  int c = 1;
  while (c < nr && r >= s.r_bin(c + 1)) ++c;
  return c;
}

// Slice l with z_bin(l) <= z < z_bin(l + 1) (1 below z_bin(2), Nlong at the upper edge).
int slice_of(double z) {
  const sc::Spch& s = sc::spch;
  const int n = sc::grid.nlong;
  // Points before the first slice or after the last one are likewise given to the end slices.
  int l = 1;
  while (l < n && z >= s.z_bin(l + 1)) ++l;
  return l;
}

// The colour scale of an image whose empty samples hold 0: `empty_below` marks them
// below it; a constant scale is spread around its value after `report_constant` said so.
void finish_image(ColourMap& m, float cmin, float cmax, const std::function<void(float)>& report_constant) {
  // The spread has to come before the empty samples are marked, because it can move cmin.
  if (cmin == cmax) {
    report_constant(cmin);
    spread_constant_scale(cmin, cmax);
  }
  m.cmin = cmin;
  m.cmax = cmax;
  // With cmin = 2 the empty samples become 1. The test is on the value and not on the inside flag,
  // so a filled sample that is exactly 0 is marked as well.
  for (float& v : m.value)
    if (v == 0.0f) v = cmin - 1.0f;
  const MapWindow& r = m.sampled;
  m.tr = {r.hmin, std::abs(r.hmax - r.hmin) / m.iz, 0.0f, r.vmin, 0.0f, std::abs(r.vmax - r.vmin) / m.ir};
}

}  // namespace

DensityMap charge_density_map(bool report) {
  DensityMap d;
  if (deck::contrl.l_no_field) return d;
  const sc::Spch& s = sc::spch;
  const sc::Grid& g = sc::grid;
  const diagnostics::Emitt& em = diagnostics::emitt;
  d.nrad = g.NRAD;
  d.nlong = g.nlong;
  std::vector<double> q(static_cast<std::size_t>(d.nrad) * d.nlong, 0.0);
  const auto& p = core::vector.particles;
  const auto& ip = core::vector.iparticles;
  for (int i = 0; i < deck::input.n_particles; ++i) {
    if (ip(core::kStatus, i) <= 1) continue;
    // Positions are taken relative to the bunch centre, as the grid edges are.
    const double dx = p(core::kX, i) - em.cen_x(0), dy = p(core::kY, i) - em.cen_y(0);
    const double r = core::srt(dx * dx + dy * dy, "charge 4");
    const int c = ring_of(r), l = slice_of(p(core::kZ, i) - em.cen_z0);
    // Each particle gives its whole charge to one cell, with nothing shared between neighbours.
    // The ring index runs fastest, and d.cell keeps the same order.
    q[std::size_t(c - 1) + std::size_t(d.nrad) * std::size_t(l - 1)] += p(core::kCharge, i);
  }
  d.cell.resize(q.size());
  d.largest = 0.0f;
  d.smallest = 1.0e10f;
  for (int l = 1; l <= d.nlong; ++l)
    for (int c = 1; c <= d.nrad; ++c) {
      const std::size_t k = std::size_t(c - 1) + std::size_t(d.nrad) * std::size_t(l - 1);
      // Difference of the squared edge radii, which with pi and the slice length gives the cell
      // volume. A ring from 1 to 2 mm in a slice of 1 mm has 3.141 * 3e-6 * 1e-3 = 9.423e-9 m^3,
      // so 1 nC in it makes about 0.106 C/m^3.
      const double ring = s.r_bin(c + 1) * s.r_bin(c + 1) - s.r_bin(c) * s.r_bin(c);
      d.cell[k] = q[k] * coulomb_per_nc / (pi_of_density_map * ring * (s.z_bin(l + 1) - s.z_bin(l)));
      d.largest = std::max(d.largest, static_cast<float>(d.cell[k]));
      d.smallest = std::min(d.smallest, static_cast<float>(d.cell[k]));
    }
  if (report)
    std::cout << "\n     Maximum charge density is :" << core::fmt_g(d.largest, 12, 4, 1) << " C/m^3\n"
              << "     Minimum charge density is :" << core::fmt_g(d.smallest, 12, 4, 1) << " C/m^3\n";
  // Without any contrast no image is made, but the caller still gets the cells and both extremes.
  if (d.largest == d.smallest) return d;

  ColourMap m = empty_image();
  // The slice of every column (0 outside the grid), found once.
  std::vector<int> slice(static_cast<std::size_t>(m.iz) + 1, 0);
  for (int i = 1; i <= m.iz; ++i) {
    const float z = static_cast<float>(m.h_at(i));
    // Columns over the guard slices keep 0; slice_of alone would give them the density of an end
    // slice.
    if (!(z < s.z_bin(1) || z > s.z_bin(g.nlong + 1))) slice[i] = slice_of(z);
  }
  // Samples of 0, 0, 5, 0 and 3 in turn give a scale from 3 to 5: the 5 replaces the starting
  // zeros, and the later 0 is passed over.
  float cmin = 0.0f, cmax = 0.0f;
  bool nonzero = false;
  for (int j = 1; j <= m.ir; ++j) {
    const float r = static_cast<float>(m.v_at(j));
    if (r > s.r_bin(g.NRAD + 1)) continue;
    const int c = ring_of(r);
    for (int i = 1; i <= m.iz; ++i) {
      if (slice[i] == 0) continue;
      const float v = static_cast<float>(d.density(c, slice[i]));
      set_sample(m, i, j, v);
      // The colour scale spans the samples that hold charge (the first sample sets it
      // until one with charge comes).
      if (v != 0.0f && nonzero) {
        cmin = std::min(cmin, v);
        cmax = std::max(cmax, v);
      } else if (!nonzero) {
        cmin = cmax = v;
        nonzero = v != 0.0f;
      }
    }
  }
  finish_image(m, cmin, cmax, [](float v) {
    std::cout << "     Constant density: " << core::fmt_g(v, 12, 4, 1) << "\\fiC/m\\u3\\d\n";
  });
  d.image = std::move(m);
  return d;
}

std::optional<LineDensity> line_charge_density() {
  if (deck::contrl.l_no_field) return std::nullopt;
  const sc::Spch& s = sc::spch;
  const sc::Grid& g = sc::grid;
  const int n = g.nlong;
  LineDensity line;
  // The curve begins and ends with an added point of density 0, so n slices give n + 2 points and
  // the line drops to the axis on both sides of the bunch.
  line.z.push_back(static_cast<float>(s.z_binc(1, 0)));
  line.q.push_back(0.0f);
  float largest = 0.0f;
  for (int i = 1; i <= n; ++i) {
    float charge = 0.0f;  // nC, the slice's absolute charge
    // The absolute value is taken per ring cell, so cells of +2 and -1 nC add up to 3 nC instead
    // of cancelling.
    for (int j = 1; j <= g.NRAD; ++j) charge += std::abs(static_cast<float>(s.s_charge(j, i)));
    // 3 nC in a slice of 2 mm give 1500 nC/m.
    const float density = static_cast<float>(charge / (s.z_bin(i + 1) - s.z_bin(i)));
    line.z.push_back(static_cast<float>(s.z_binc(1, i)));
    line.q.push_back(density);
    largest = std::max(largest, density);
  }
  line.z.push_back(static_cast<float>(s.z_binc(1, n + 1)));
  line.q.push_back(0.0f);
  line.zmin = static_cast<float>(s.z_binc(1, -2));
  line.zmax = static_cast<float>(s.z_binc(1, n + 3));
  line.qmin = 0.0f;
  line.qmax = toolkit::plus_part(largest, 0.2f);
  toolkit::check(line.zmax, line.zmin);
  toolkit::check(line.qmax, line.qmin);
  return line;
}

// The page numbers must stay paired with the choice of array in velocity_map: 2 for beta_r, 3 for
// beta_fi, any other for beta_z.
std::string velocity_title(int page) {
  switch (page) {
    case 2: return "longitudinal velocity \\gb\\dr\\u";
    case 3: return "longitudinal velocity \\gb\\d\\gf\\u";
    default: return "longitudinal velocity \\gb\\dz\\u";
  }
}

std::optional<ColourMap> velocity_map(int page) {
  const sc::Spch& s = sc::spch;
  const sc::Grid& g = sc::grid;
  if (deck::contrl.l_no_field) return std::nullopt;
  // The maps exist only while velocity groups are in use; otherwise nothing holds a velocity.
  if (!deck::contrl.l_velocity_groups || !s.beta_z.allocated()) {
    std::cout << core::list_line({"No valid Data"}) << '\n';
    return std::nullopt;
  }
  const core::DArray2<double>& map = page == 2 ? s.beta_r : page == 3 ? s.beta_fi : s.beta_z;
  // Slices beyond the stored columns show the last one: with 20 slices and 15 columns, slices 16
  // to 20 read column 15. The bound comes from beta_z but also limits reads of beta_r and beta_fi,
  // which must be at least as wide.
  const int columns = std::min(g.nlong, static_cast<int>(s.beta_z.hi2()));
  ColourMap m = empty_image();
  std::vector<int> slice(static_cast<std::size_t>(m.iz) + 1, 0);
  for (int i = 1; i <= m.iz; ++i) {
    const float z = static_cast<float>(m.h_at(i));
    // A sample exactly on the upper z edge counts as outside here, unlike in charge_density_map;
    // the outer radius is treated the same way below.
    if (!(z < s.z_bin(1) || z >= s.z_bin(g.nlong + 1))) slice[i] = std::min(slice_of(z), columns);
  }
  bool valid = false;
  float cmin = 0.0f, cmax = 0.0f;
  for (int j = 1; j <= m.ir; ++j) {
    const float r = static_cast<float>(m.v_at(j));
    if (r >= s.r_bin(g.NRAD + 1)) continue;
    const int c = ring_of(r);
    for (int i = 1; i <= m.iz; ++i) {
      if (slice[i] == 0) continue;
      const int l = slice[i];
      const float v = static_cast<float>(map(c, l));
      set_sample(m, i, j, v);
      // A cell counts where it holds a velocity: where its beta_z is not 0.
      if (s.beta_z(c, l) == 0.0) continue;
      // Here v is the page's own quantity, so a beta_r of 0 in a cell that moves along z still
      // takes part in the scale.
      cmin = valid ? std::min(cmin, v) : v;
      cmax = valid ? std::max(cmax, v) : v;
      valid = true;
    }
  }
  if (!valid) {
    std::cout << core::list_line({"No valid Data"}) << '\n';
    return std::nullopt;
  }
  finish_image(m, cmin, cmax,
               [](float v) { std::cout << "     Constant beta: " << core::fmt_g(v, 12, 4, 1) << '\n'; });
  // In double precision, held to the single-precision range.
  const double span_z = std::abs(static_cast<double>(m.sampled.hmax) - m.sampled.hmin),
               span_r = std::abs(static_cast<double>(m.sampled.vmax) - m.sampled.vmin);
  // Only the drawn window gets the 5 % margins, the sampled area stays as it is: z from -10 to 10
  // mm is shown from -11 to 11 mm.
  m.window = {toolkit::within_single(m.sampled.hmin - 0.05 * span_z), toolkit::within_single(m.sampled.hmax + 0.05 * span_z),
              toolkit::within_single(m.sampled.vmin - 0.05 * span_r), toolkit::within_single(m.sampled.vmax + 0.05 * span_r)};
  return m;
}

void draw_ring_map(const ColourMap& m, const std::string& title, const std::string& wedge_label) {
  const sc::Spch& s = sc::spch;
  const sc::Grid& g = sc::grid;
  MapStyle style;
  style.texts = {title, wedge_label, "\\gD\\fiz m", "\\fir m"};
  style.second_title = true;
  if (logo3(logo3_word::grid_lines)) {
    const float z1 = static_cast<float>(s.z_bin(1)), z2 = static_cast<float>(s.z_bin(g.nlong + 1));
    const float r_out = static_cast<float>(s.r_bin(g.NRAD + 1));
    // Starting at edge 2 leaves the innermost edge without a line. The lines cover the rings and
    // slices that hold the bunch and stop short of the guard cells.
    for (int e = 2; e <= g.NRAD + 1; ++e) {
      const float r = static_cast<float>(s.r_bin(e));
      style.overlays.push_back({{z1, z2}, {r, r}});
    }
    for (int e = 1; e <= g.nlong + 1; ++e) {
      const float z = static_cast<float>(s.z_bin(e));
      style.overlays.push_back({{z, z}, {0.0f, r_out}});
    }
  }
  if (vel_profile.known) {
    const float cathode = vel_profile.cathode;
    // With the mirror on, the region from the left window edge to the cathode is marked as an
    // area. This needs a cathode to the right of that edge, or the area would have no width;
    // otherwise a line marks the cathode.
    if (deck::contrl.LMIRROR && cathode > m.window.hmin)
      style.marker_area = std::array<float, 4>{m.window.hmin, cathode, 0.0f, m.window.vmax};
    else
      style.marker_lines.push_back({{cathode, cathode}, {0.0f, m.window.vmax}});
  }
  draw_colour_map(m, style);
}

void draw_line_density(const LineDensity& line) {
  // The buffer and the saved attributes are opened and closed in pairs; an early return between
  // them would leave output held back and the colour changed.
  pg::bbuf();
  pg::save();
  pg::sci(1);
  pg::env(line.zmin, line.zmax, line.qmin, line.qmax, 0, 0);
  pg::lab("\\gD\\fiz m", "\\fiq nC/m", "Line Charge density");
  pg::sci(1);
  // The length of z serves for q too, which holds because line_charge_density appends to both
  // together.
  pg::line(static_cast<int>(line.z.size()), line.z.data(), line.q.data());
  pg::unsa();
  pg::ebuf();
  pg::updt();
  toolkit::titlez();
  pg::updt();
}

}  // namespace kvora::fieldview
