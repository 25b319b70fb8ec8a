// The space-charge viewer's computations on the ring grid: the loading of a run's
// distribution through the tracking program's distribution reader, the field of the
// particles in memory by the tracking program's ring-grid solver, and the families of
// field lines sampled from it (against r at several z, or against z at several r).
// Fields in kV/m, lengths in m, z relative to the bunch centre (the mean z of the
// particles the solver takes).
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "viewers/toolkit/curves.hpp"

namespace kvora::fieldview {

// ---- Loading

// The file a full load reads: the deck's DISTRIBUTION when no name was typed, when the
// name typed was a distribution file itself or when the run list supplied the name;
// otherwise the name composed from project, position and run.
std::string distribution_file(bool name_typed, bool typed_direct);

// Reads `file` with the tracking program's distribution reader (which reports the beam),
// after the reading switches of prepare_reading.  Sets the second title line to the mean
// z of the bunch unless the run list gave it, and the cathode position relative to the
// bunch centre (known when the mirror charge is in force).  A file that does not exist is
// not read (the particles in memory stay) and is named on the terminal; false then.
bool load_distribution(const std::string& file);

// ---- The ring-grid field

// What the drawings need of a field computation.
struct RingField {
  bool no_field = true;  // too few active particles: no field, nothing to draw
  bool went_3d = false;  // the solver handed the bunch to a 3D solver (2D-to-3D transition)
  float beta = 0.0f;     // beta of the bunch's mean energy (the effective field)
  float r_max = 0.0f;    // m, upper end of the radial lines
  double z_low = 0.0;    // m, lower end of the longitudinal lines
  double z_up = 0.0;     // m, upper end
};

// Beta of the bunch's mean energy (from the beta gamma of the moments): the velocity of
// the frame in which the effective fields are felt.
float mean_beta();

// The field of the particles in memory with the ring-grid solver (computed in full), the
// velocity maps packed onto the slices kept by merging, the running sums cleared, the notes
// on an adjusted slice count and on particles still at the cathode, and the ranges of the
// line plots.  With no active charge it says so ("no active charge in the bunch!").
RingField compute_ring_field();

// Where merged slices were compacted, the velocity maps of the ring cells (beta_z, beta_r,
// beta_fi) are moved onto the kept slices, so that column k belongs to slice k.  Nothing
// when no merging is in force, no field exists or the maps were not made (no velocity
// groups).  Never reads or writes beyond the maps' columns.
void pack_velocity_maps();

// ---- Families of field lines

// The seven quantities of the 2D line plots (window word 7).
enum RingQuantity : int { q_er = 1, q_ephi, q_ez, q_cbr, q_cbphi, q_cbz, q_eeff };

// Up to 10 lines of 200 points of Q field quantities, with their plot limits and legend.
template <int Q>
struct FieldLines {
  static constexpr int max_lines = 10;
  static constexpr int points = 200;
  int lines = 0;                         // K
  std::array<float, points> abscissa{};  // m, the sample positions along the lines
  // Per quantity (index q - 1) a table of max_lines x points values, line first:
  // value of line k at point i in [(k - 1) + max_lines (i - 1)], kV/m.
  std::array<std::vector<float>, Q> value;
  std::array<float, Q> vmax{}, vmin{};   // plot limits per quantity (widened by 20 %)
  std::vector<std::string> legend;       // one text per line
  float at(int q, int k, int i) const { return value[q - 1][(k - 1) + max_lines * (i - 1)]; }

  // No line yet, `k` lines to come (cut to 0 .. 10), the limits open.
  void start(int k) {
    lines = k < 0 ? 0 : k > max_lines ? max_lines : k;
    for (auto& v : value) v.assign(max_lines * points, 0.0f);
    vmax.fill(-1.0e10f);
    vmin.fill(1.0e10f);
  }
  // The Q values of line k at point i; `limits`: they count for the plot limits.
  void store(int k, int i, const float* v, bool limits) {
    for (int q = 0; q < Q; ++q) {
      value[q][(k - 1) + max_lines * (i - 1)] = v[q];
      if (!limits) continue;
      if (v[q] > vmax[q]) vmax[q] = v[q];
      if (v[q] < vmin[q]) vmin[q] = v[q];
    }
  }
  // The limits widened by a fifth of their size; a quantity that set none (no line, or
  // every point behind the cathode) gets an empty frame about 0.
  void finish() {
    for (int q = 0; q < Q; ++q) {
      if (vmax[q] < vmin[q]) vmax[q] = vmin[q] = 0.0f;
      vmax[q] = toolkit::plus_part(vmax[q], 0.2f);
      vmin[q] = toolkit::minus_part(vmin[q], 0.2f);
    }
  }
};

struct LineFamily : FieldLines<7> {
  bool radial = true;  // lines against r at fixed z; else against z (relative to the centre) at fixed r
};

// Samples `lines` lines (at most 10; none for 0 or fewer) of the field in memory: against
// r (0 .. r_max) at z from -2 sigma_z to +2 sigma_z (one line at +sigma_z), or against z
// (z_low .. z_up) at r from 0 to 2 sigma_r (one line at sqrt(sigma_x^2 + sigma_y^2)).  Where
// the 3D grid holds the bunch beyond the transition plane, its field is sampled there.
// Values behind the cathode do not set the plot limits while the mirror charge is on.
LineFamily sample_ring_lines(const RingField& field, int lines, bool radial);

// A page of field lines, what the ring grid's and the 3D view's line plots draw alike: the
// frame with its labels, the lines (10 x 200 values, line first), the grid lines (dashed,
// red) where the grid lines are switched on, the cathode (filled up to it with the mirror
// charge, else a line), the bunch bar, the legend and the page title with the second line.
struct LinesPage {
  int lines = 0;
  const float* abscissa = nullptr;
  const float* values = nullptr;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  std::string xlabel, ylabel, title;
  std::vector<float> grid;          // abscissae of the grid lines
  std::optional<float> cathode;     // abscissa of the cathode, where it is shown
  bool cathode_area = false;        // fill from xmin to the cathode
  float bar_lo = 0, bar_hi = 0;     // the bunch's extent along the abscissa
  const std::vector<std::string>* legend = nullptr;
};
void draw_lines_page(const LinesPage& page);

// The page of quantity q of `lines` over the abscissae xmin .. xmax (widened where they
// are equal), its limits widened where they are equal; labels, grid and bar to be added.
// A quantity the lines do not hold (left by the other view) shows the first.
template <int Q>
LinesPage lines_page(const FieldLines<Q>& lines, int& q, float xmin, float xmax) {
  if (q < 1 || q > Q) q = 1;
  LinesPage p;
  p.lines = lines.lines;
  p.abscissa = lines.abscissa.data();
  p.values = lines.value[q - 1].data();
  p.xmin = xmin;
  p.xmax = xmax;
  toolkit::check(p.xmax, p.xmin);
  p.ymin = lines.vmin[q - 1];
  p.ymax = lines.vmax[q - 1];
  toolkit::check(p.ymax, p.ymin);
  p.legend = &lines.legend;
  return p;
}

// Legend text of a line: `label` ("z/\\gs\\dz\\u =") and the ratio in F5.2.
std::string line_legend(const char* label, double ratio);

// Draws quantity q of the family of a field in the selected device: the frame with its
// labels, the lines, the grid lines (when switched on), the cathode (longitudinal lines),
// the bunch bar, the legend and the page title with the second title line.
void draw_ring_lines(const LineFamily& family, int q);

}  // namespace kvora::fieldview
