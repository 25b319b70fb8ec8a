// On-axis profile tables of the solenoids and the quadrupole gradient profiles: reading
// the text file, smoothing, the signed peak and the numerical derivative.
//
// The file holds one point (z in m, field value) per read: a list-directed read of two
// numbers that starts on a new record, continues onto the next record when the first has
// fewer numbers and ignores what follows them.  A point whose z equals that of the point
// kept before it is dropped (the earlier one stays); the table position is added to
// every z.
#pragma once

#include <string>
#include <vector>

#include "tracking/core/farray.hpp"

namespace kvora::elements {

namespace core = ::kvora::core;

enum class TableRead {
  ok,
  not_found,     // the file cannot be opened
  read_error,    // a record that is not a pair of finite numbers
  too_few,       // fewer than min_table_points points
  not_rising,    // z falls from one point to the next
};

constexpr int min_table_points = 5;  // the end derivatives fit through four midpoints

struct OnAxisTable {
  std::vector<double> z;  // m, with the table position added
  std::vector<double> v;  // field value as in the file
  std::string problem;    // what was wrong, for the stop message (read errors)
};

// Reads `path`, adding `z_shift` (m) to every z.  Checks what the field routines rely on:
// at least min_table_points points and z rising from point to point.
TableRead read_onaxis_table(const std::string& path, double z_shift, OnAxisTable& table);

// `passes` smoothing passes: every interior value becomes that of the straight line
// through its two neighbours, evaluated at its own z, all from the values before the pass;
// the first and last values stay.
void smooth_table(const std::vector<double>& z, std::vector<double>& v, int passes);

// Index of the value of largest magnitude (the first of equal magnitudes).
std::size_t signed_peak_index(const std::vector<double>& v);

// dy/dz at every point: difference quotients at the interval midpoints, averaged at each
// point; at the two ends the quotient beyond the table comes from a least-squares parabola
// through the four nearest midpoint quotients.  Needs at least min_table_points points.
std::vector<double> derivative_rule(const std::vector<double>& z, const std::vector<double>& y);

// read_onaxis_table for a magnet's set-up: every fault of the file stops the run.  The
// read-error line names the first `name_width` characters of the file name.
OnAxisTable load_onaxis_table(const std::string& path, double z_shift, int name_width);

// Stops the run unless `table` (rows, columns, slabs) has room for `rows` rows in slab
// `slab` (the deck reader sized it by counting the file's records).
void check_table_room(const std::string& path, const core::DArray3<double>& table, int rows, int slab);

// signed_peak_index, stopping the run when every value is zero (nothing to scale to).
std::size_t nonzero_peak_index(const std::string& path, const std::vector<double>& v);

// Stops the run after the frame of the table errors: an empty line, the file name in 80
// characters, the message, "Program stops" (each indented by ten blanks), an empty line.
[[noreturn]] void table_stop(const std::string& path, const std::string& message);

// The report line of a set-up: five blanks, the label padded to a common width, the value
// in 1PG12.4 and the unit (which begins with a blank).
std::string report_line(const std::string& label, double value, const std::string& unit);

}  // namespace kvora::elements
