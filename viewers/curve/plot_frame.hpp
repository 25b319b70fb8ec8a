// What the plots of the curve viewer share: reading the lines of one or more tables in
// step (one line of each per cycle) up to the point capacity of the plot, the points and
// statistics of up to five curves, the range rules, the frame and the curves drawn through
// the plotting layer, the fit protocol, the aperture outline drawn over a plot in a window
// of its own, and the page title.
//
// A plot first reads its tables into a PlotData (its curves computed from the columns),
// then draws it; the tests check both the computed points and the drawing calls.
#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tracking/core/textio.hpp"
#include "viewers/toolkit/curves.hpp"

namespace kvora::curveview {

// Point capacity of the plots of the emittance tables and of the lost-and-found table.
constexpr int PKT = 9102;

// Abscissa label of every plot against z.
inline constexpr std::string_view z_label = "\\fiz m";

// How a table of a cycle is read: through a fixed-width layout, or `n` numbers in free
// format (layout nullptr).
struct TableRead {
  int unit;
  const core::Layout* layout;
  int n;  // numbers of a line (fixed: as many as the layout's fields to read)
};

// The numbers of one cycle: values[t][c] is column c (from 0) of table t of the cycle.
using Cycle = std::vector<std::vector<double>>;

// Reads cycles (the next line of each table in order) until any table ends or `capacity`
// cycles have been kept; `keep` returns true when it kept the cycle as a point.  Nothing
// is read when a table is not open or the capacity is below 1.  When the capacity ends the
// reading while a table still holds lines, a note says so (nothing is dropped silently).
// Returns the number of cycles kept.
int read_cycles(std::span<const TableRead> tables, int capacity, const std::function<bool(const Cycle&)>& keep);
int read_cycles(std::initializer_list<TableRead> tables, int capacity, const std::function<bool(const Cycle&)>& keep);

// The note printed when a table holds more lines than a plot can keep.
void note_capacity(int capacity, int u);

// Rewinds every table of the list.
void rewind_all(std::initializer_list<int> units);

// Points of a plot: the abscissae and the curves (row k - 1 is curve k), with the running
// statistics of curves 1 and 2 (toolkit `mami`).
struct PlotData {
  std::vector<float> x;
  std::vector<std::vector<float>> y;
  toolkit::CurveStats stats;
  int stat_curves = 0;  // curves entered into the statistics (0, 1 or 2)

  explicit PlotData(int ncurves = 1, int stat_curves = 1);
  int np() const { return static_cast<int>(x.size()); }
  int ncurves() const { return static_cast<int>(y.size()); }
  std::span<const float> curve(int k) const { return y[static_cast<std::size_t>(k - 1)]; }
  // Appends a point; the first stat_curves values enter the statistics.
  void add(float xv, std::initializer_list<float> values);
  void add(float xv, std::span<const float> values);
  // The statistics report (toolkit `out_mami`) of the statistics curves.
  void report();
  // The largest and the smallest value of the curves first..last over all points
  // (`none` when there is no point).
  float max_of(int first, int last, float none = 0.0f) const;
  float min_of(int first, int last, float none = 0.0f) const;

 private:
  template <class F>
  void for_values(int first, int last, F f) const {
    for (int k = first; k <= last; ++k)
      for (float v : curve(k)) f(v);
  }
};

// v plus (up) or minus (down) a fraction of its magnitude, held to the single-precision
// range (toolkit curves.hpp).
using toolkit::minus_part;
using toolkit::plus_part;

// World window of a plot.
struct Ranges {
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  // Widens collapsed ranges (toolkit `check`).
  void check();
};

// The abscissa range of the points (0, 0 without a point).
Ranges x_range(const PlotData& d);

// Colour index 1, the frame with axes through zero (pgenv with independent scales) and the
// labels; the caller has started buffering.
void draw_frame(const Ranges& r, std::string_view xlabel, std::string_view ylabel, std::string_view title);

// Buffered, with the attributes saved: the frame and curve 1 in colour index 1, curve 2
// in colour index 2 on a colour device, else dashed; more curves through poly_line.
void draw_plot(const PlotData& d, const Ranges& r, std::string_view xlabel, std::string_view ylabel,
               std::string_view title);

// The fit protocol: while fits are requested, the fit menu (not during a hard copy) sets
// the plot's remembered choice `id_f`, the fit runs on curve 1 (and curve 2 when
// `ncurves` is 2) and the curves it hands back are drawn dashed, curve 1 in `colour1`,
// curve 2 in colour index 2.
void fit_protocol(int& id_f, const PlotData& d, int ncurves, int colour1 = 1);
void fit_protocol(int& id_f, std::span<const float> x, std::span<const float> y1,
                  std::span<const float> y2, int colour1 = 1);

// The aperture outline over a plot.
enum class Outline { none, once, mirrored };

// Loads the outline once (from Geometry.dat or a file named on the terminal; logo word 10
// records it).
void load_outline();

// While the outline is switched on (logo word 9): loads it, draws it (and its mirror image
// at the axis) dashed in colour index 1 in the window xmin..xmax, -1.05..1.05 times its
// largest radius, labels that scale on the right edge (toolkit outline_scale), and
// restores the plot's window `r`.
void outline_overlay(const Ranges& r, Outline mode);

// The page title unless an overview page is being produced (always with `always`), and
// an update of the display.
void page_title(bool always = false);

}  // namespace kvora::curveview
