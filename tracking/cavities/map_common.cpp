/*
 * Carries the steps that the field-map set-ups have in common, from reading text to printing the
 * report. A MapText read returns a status and keeps the reason in what(); the stop functions print
 * such a text and end the program. For a 3D map, set_map_z_range and map_scale_factor write the z
 * range and, with C_NOSCALE, MAXE into the shared cavity records. setup_map_pointer later reads
 * these records from the target, so the owner of a map must be set up before the cavities that
 * point to it.
 */
#include "tracking/cavities/map_common.hpp"

#include <climits>
#include <cmath>
#include <iostream>

#include "tracking/cavities/fem_field.hpp"
#include "tracking/cavities/field_table.hpp"
#include "tracking/cavities/plasma.hpp"
#include "tracking/cavities/plasma_lens.hpp"
#include "tracking/core/input_files.hpp"
#include "tracking/core/stop.hpp"

namespace kvora::cavities {

core::FArray<double, 1, max_cavities> map_strength;

namespace {
constexpr int map_label_width = 35;  // label column of the map set-up reports
}

void map_report(std::string_view label, double value, std::string_view unit) {
  static const core::Layout layout("(5X,A,1PG12.4,A)");
  std::cout << layout(core::to_width(label, map_label_width), value, unit) << '\n';
}

void map_report_count(std::string_view label, int value, std::string_view unit) {
  static const core::Layout layout("(5X,A,I5,A)");
  std::cout << layout(core::to_width(label, map_label_width), value, unit) << '\n';
}

// ---------------------------------------------------------------------------------------
// Text map files

MapText::MapText(const std::string& path) : path_(path), in_(path) {
  open_ = in_.is_open();
  core::note_input_file(path, "field map");
  // Without an open file reader_ stays null: next_record() and line() allow for that, the read
  // functions do not, so is_open() has to be checked before reading. The member order in the class
  // matters too: reader_ is declared after in_ and is therefore destroyed before the stream it was
  // built on.
  if (open_) reader_ = std::make_unique<core::ListReader>(in_);
}

MapText::~MapText() = default;

bool MapText::next_record() { return open_ && reader_->next_record(); }

long MapText::line() const { return reader_ ? reader_->line_number() : 0; }

core::ReadStatus MapText::failed(core::ReadStatus st) {
  what_ = st == core::ReadStatus::end_of_file ? "the file ends on line " + std::to_string(line()) : reader_->message();
  return st;
}

// Ends at the first bad value: the entries before it are already overwritten and those after it
// keep their old content. An empty span returns ok without touching the reader.
core::ReadStatus MapText::read(std::span<double> values) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    // A null value ("," or "/") would leave the number unset: it counts as no number.
    values[k] = std::nan("");
    const core::ReadStatus st = reader_->read(values[k]);
    if (st != core::ReadStatus::ok) return failed(st);
    if (!std::isfinite(values[k])) {
      what_ = "no finite number on line " + std::to_string(line());
      return core::ReadStatus::error;
    }
  }
  return core::ReadStatus::ok;
}

// Reads into a long first, so that a count beyond the int range is reported instead of narrowed;
// value is assigned only on success.
core::ReadStatus MapText::read(int& value) {
  long v = LONG_MIN;  // stays when the value is null
  const core::ReadStatus st = reader_->read(v);
  if (st != core::ReadStatus::ok) return failed(st);
  if (v < INT_MIN || v > INT_MAX) {
    what_ = "no integer count on line " + std::to_string(line());
    return core::ReadStatus::error;
  }
  value = static_cast<int>(v);
  return core::ReadStatus::ok;
}

core::ReadStatus MapText::read_statement(std::span<double> values) {
  if (!next_record()) {
    what_ = "the file ends after line " + std::to_string(line());
    return core::ReadStatus::end_of_file;
  }
  return read(values);
}

// ---------------------------------------------------------------------------------------
// Stops

void stop_map_read(std::string_view file, std::string_view detail, bool extra_blank) {
  const std::string indent = std::string(indent10) + (extra_blank ? " " : "");
  std::cout << '\n'
            << indent << "Error while reading file: " << core::to_width(file, 40) << '\n'
            << indent10 << detail << '\n'
            << indent << "Program stops\n\n";
  core::exit_prog();
}

void stop_map_truncated(std::string_view file, std::string_view where) {
  stop_map_read(file, "Error: the map file is truncated: " + std::string(where));
}

void stop_map_content(std::string_view file, std::string_view message) {
  stop_setup({std::string(indent10) + core::to_width(file, 80), std::string(indent10) + std::string(message)});
}

void stop_cannot_scale(int i, std::string_view file) {
  stop_setup({std::string(indent10) + "Error: the on-axis field of cavity " + std::to_string(i) +
                   " is zero: cannot scale the map to MAXE",
              std::string(indent10) + "Map: " + std::string(core::trim_right(file))});
}

// ---------------------------------------------------------------------------------------
// Map pointers

void setup_map_pointer(int J, PerCavity<bool> Cavity::*kind) {
  Cavity& c = cavity;
  const int w = c.c_pointer_target(J);
  // The range test on w comes first because the flags are looked up with it. Refusing a target
  // that is itself a pointer keeps the lookup to one step, as map_local_z moves z only once.
  if (!(w >= 1 && w < J && (c.*kind)(w) && !c.c_pointer(w)))
    core::fatal({" Error in field pointer definition",
                 " Cavity no.: " + std::to_string(w) + " is not a valid target (cavity " + std::to_string(J) +
                     " needs an earlier cavity with its own map of the same kind)",
                 " Program stops"});
  check_table_rows(J, 3, c.FILE_EFIELD(J));
  c.c_npts(J) = 3;
  // For a target at C_POS 1 with rows 1, 1.5 and 2.5, a pointer at C_POS 4 gets 4, 4.5 and 5.5.
  // The number of periods is thus the target's, not C_NUMB(J).
  for (int r = 1; r <= 3; ++r) c.c_table(r, 1, J) = c.c_table(r, 1, w) - c.C_POS(w) + c.C_POS(J);
  // Copied unshifted because map_local_z moves z into the target's frame before it folds: with the
  // numbers above, z = 4.7 becomes 1.7, which lies beyond 1 + 0.5 and folds to 1.2.
  c.c_zstart(J) = c.c_zstart(w);
  c.c_zend(J) = c.c_zend(w);
  c.c_period(J) = c.c_period(w);
  // A target scaled to nothing leaves nothing to point to.
  if (c.MAXE(w) == 0.0 || c.c_field_factor(w) == 0.0) stop_cannot_scale(w, c.FILE_EFIELD(w));
  // With equal field factors, MAXE 10 here and 20 at the target give a strength of 0.5, or 1 with
  // C_NOSCALE(J). The stop above tests MAXE(w) in both cases, since the report below divides by
  // it.
  double num = c.c_field_factor(J), den = c.c_field_factor(w);
  if (!c.C_NOSCALE(J)) {
    num *= c.MAXE(J);
    den *= c.MAXE(w);
  }
  map_strength(J) = num / den;
  map_report_count("Field pointer to cavity no.", w);
  map_report("Section starts at", c.c_table(1, 1, J), " m");
  map_report("Section ends at", c.c_table(3, 1, J), " m");
  map_report("field scaling factor", c.MAXE(J) / c.MAXE(w), "");
  map_report("nominal phase", c.PHI(J) * deg_per_rad, " deg");
}

void reset_map_records() {
  map_strength = {};
  lens_coefficients = LensCoefficients{};
  plasma_phase = PlasmaPhase{};
  fem_solve_info = 0;
}

std::string component_name(int i, std::string_view ext) {
  return std::string(core::trim_right(cavity.FILE_EFIELD(i))) + std::string(ext);
}

// ---------------------------------------------------------------------------------------
// 3D maps

void check_map_grid_fits(std::string_view file, int nx, int ny, int nz, const core::DArray4<double>& field,
                         const core::DArray2<double>& axes) {
  // The axis table holds the x, y and z nodes end to end, so a grid of 10 x 20 x 30 nodes needs 60
  // rows there, a limit separate from the three extents of the field array.
  if (nx > field.hi(1) || ny > field.hi(2) || nz > field.hi(3) || long(nx) + ny + nz > axes.hi1())
    stop_map_content(file, "Error: the grid of " + std::to_string(nx) + " x " + std::to_string(ny) + " x " +
                               std::to_string(nz) + " nodes is larger than the maps were sized for (" +
                               std::to_string(field.hi(1)) + " x " + std::to_string(field.hi(2)) + " x " +
                               std::to_string(field.hi(3)) + ")");
}

void stop_axis_outside_mesh(std::string_view file, int axis) {
  stop_map_content(file, std::string("Error: the axis x = y = 0 lies outside the transverse mesh (") +
                             (axis == 1 ? "x" : "y") + " range) of this map");
}

void set_map_z_range(int J, double z1, double zn, const std::string& file) {
  Cavity& c = cavity;
  check_table_rows(J, 3, file);
  c.c_npts(J) = 3;
  c.c_table(1, 1, J) = z1;
  c.c_table(2, 1, J) = zn;
  c.c_zstart(J) = z1;
  c.c_period(J) = zn - z1;
  // With z1 = 2, zn = 2.5 and C_NUMB = 4 the period is 0.5 and the section ends at 4, which gives
  // the rows 2, 2.5 and 4.
  c.c_zend(J) = z1 + c.C_NUMB(J) * c.c_period(J);
  c.c_table(3, 1, J) = c.c_zend(J);
}

double map_scale_factor(int J, double peak, std::string_view file) {
  Cavity& c = cavity;
  const double f = c.c_field_factor(J);
  // Returns before the test for a zero peak, so an unscaled map of zero field passes here; MAXE is
  // then 0, and a later pointer to this cavity stops in setup_map_pointer.
  if (c.C_NOSCALE(J)) {
    c.MAXE(J) = peak;
    return f;
  }
  if (peak == 0.0) stop_cannot_scale(J, file);
  return f * c.MAXE(J) / peak;
}

void report_map3d(int J, std::string_view length_label, std::string_view peak_label, double peak,
                  std::string_view unit, double z_peak, bool rf) {
  const Cavity& c = cavity;
  map_report(length_label, c.c_period(J), " m");
  map_report_count("Number of periods", c.C_NUMB(J));
  map_report("3D Section starts at", c.c_zstart(J), " m");
  map_report("3D Section ends at", c.c_zend(J), " m");
  map_report(peak_label, peak, unit);
  map_report("at", z_peak, " m");
  if (rf) map_report("nominal phase", c.PHI(J) * deg_per_rad, " deg");
}

}  // namespace kvora::cavities
