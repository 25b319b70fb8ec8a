// The space-charge viewer's computations on the ring grid: the loading of a run's
// distribution through the tracking program's distribution reader, the field of the
// particles in memory by the tracking program's ring-grid solver, and the families of
// field lines sampled from it (against r at several z, or against z at several r).
// Fields in kV/m, lengths in m, z relative to the bunch centre (the mean z of the
// particles the solver takes).
#pragma once

#include <array>
#include <string>
#include <vector>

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

struct LineFamily {
  static constexpr int max_lines = 10;
  static constexpr int points = 200;
  bool radial = true;           // lines against r at fixed z; else against z at fixed r
  int lines = 0;                // K
  std::array<float, points> abscissa{};  // m: r, or z relative to the bunch centre
  // Per quantity (index q - 1) a table of max_lines x points values, line first:
  // value of line k at point i in [(k - 1) + max_lines (i - 1)], kV/m.
  std::array<std::vector<float>, 7> value;
  std::array<float, 7> vmax{}, vmin{};   // plot limits per quantity (widened by 20 %)
  std::vector<std::string> legend;       // one text per line
  float at(int q, int k, int i) const { return value[q - 1][(k - 1) + max_lines * (i - 1)]; }
};

// Samples `lines` lines (at most 10; none for 0 or fewer) of the field in memory: against
// r (0 .. r_max) at z from -2 sigma_z to +2 sigma_z (one line at +sigma_z), or against z
// (z_low .. z_up) at r from 0 to 2 sigma_r (one line at sqrt(sigma_x^2 + sigma_y^2)).  Where
// the 3D grid holds the bunch beyond the transition plane, its field is sampled there.
// Values behind the cathode do not set the plot limits while the mirror charge is on.
LineFamily sample_ring_lines(const RingField& field, int lines, bool radial);

// Legend text of a line: `label` ("z/\\gs\\dz\\u =") and the ratio in F5.2.
std::string line_legend(const char* label, double ratio);

// Draws quantity q of the family in the selected device: the frame with its labels, the
// lines, the grid lines (when switched on), the cathode (longitudinal lines), the bunch
// bar, the legend and the page title with the second title line.
void draw_ring_lines(const LineFamily& family, const RingField& field, int q);

}  // namespace kvora::fieldview
