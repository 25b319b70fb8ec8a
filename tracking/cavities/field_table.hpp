// On-axis field tables: the text files of the cavity set-ups, the rules that turn them into
// profiles (duplicate points, minimum size, smoothing, peak, derivatives), the table search
// of the field routines and the lines of the set-up reports.
//
// A field file is plain text read list-directed: every point is one read of a fixed count
// of numbers that starts on a new record; a point on one record ignores the rest of it, a
// point written across records takes its numbers from them and must end with the last of
// them; the points end at the end of the file.  A missing file, a value that is not a
// finite number, a record short of numbers that would take those of the next record, a
// point cut short by the end of the file, z values that go backwards and too few points
// stop the program with a message that names the file (and the line where the reader
// found the fault).
#pragma once

#include <array>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tracking/cavities/cavity.hpp"

namespace kvora::core {
class ListReader;
}

namespace kvora::cavities {

// How a kind words its read-error line: "Error while reading file: " with the first
// `name_width` characters of the file name, indented by ten blanks or not.
struct ReadErrorStyle {
  int name_width = 40;
  bool indented = true;
};

// An open field file.  The constructor stops the program with "File <name> not found"
// when the file cannot be opened.
class FieldFile {
 public:
  FieldFile(const std::string& name, ReadErrorStyle style);
  ~FieldFile();
  FieldFile(const FieldFile&) = delete;
  FieldFile& operator=(const FieldFile&) = delete;

  // One read of values.size() numbers starting on a new record.  Returns false at the end
  // of the file before the first number; stops the program on a value that is no finite
  // number, on a read cut short by the end of the file and on a read that took numbers
  // across records and leaves numbers on its last record (a record short of numbers).
  bool read(std::span<double> values);

  const std::string& name() const { return name_; }
  long line() const;  // line of the record read last (from 1)

  // "Error while reading file: ..." in the kind's style, then `detail` (what and where).
  [[noreturn]] void read_error(const std::string& detail) const;
  // The file name in 80 characters, then `message`, both indented by ten blanks.
  [[noreturn]] void data_error(std::string_view message) const;

 private:
  std::string name_;
  ReadErrorStyle style_;
  std::ifstream in_;
  std::unique_ptr<core::ListReader> reader_;
};

// Columns of a table as read: z (m, shifted) and the values of every point.
struct TableColumns {
  std::vector<double> z;
  std::vector<std::vector<double>> v;  // v[k][p]: value k of point p (0-based)
  std::vector<long> line;              // line of the file where point p ended
  int size() const { return static_cast<int>(z.size()); }
};

struct TableRules {
  int n_values = 1;           // numbers per point after z
  double z_shift = 0.0;       // m, added to every z
  bool drop_equal_z = true;   // a point with the z of the point kept before it is dropped
  int min_points = 5;         // fewer points stop the program
};

// Reads the points of `file` until its end.  z must not decrease from point to point
// (equal z: dropped or kept by the rules); otherwise, or with fewer than min_points
// points, the program stops ("Error: At least 5 data points are needed in a field table").
TableColumns read_table(FieldFile& file, const TableRules& rules);

// Stops the program (data_error of `file`) when a value derived from the table `tab` is
// not a finite number: the scaled field or one of its derivatives along z that the field
// routine uses (each column holds one value per point of `tab`).  A profile over z steps
// near the smallest doubles, or with values near the largest, has no usable field.
void check_derived_values(const FieldFile& file, const TableColumns& tab,
                          std::initializer_list<std::span<const double>> columns);

// Stops the program unless cavity i's table (allocated by the deck reader) has room for
// `rows` rows.
void check_table_rows(int i, int rows, const std::string& file);

// One smoothing pass over y(1..n) at z(1..n): every interior point takes the value of the
// straight line through its two neighbours at its own z, from the values before the pass;
// the first and last points keep theirs.
void smooth_pass(std::span<const double> z, std::span<double> y);

// Index (0-based) of the value of largest magnitude, the first of equal magnitudes.
int peak_index(std::span<const double> y);

// Derivative of y over the points z (n >= 5): difference quotients at the interval
// midpoints, two more at half an interval beyond each end from a least-squares parabola
// through the four nearest quotients, and the derivative at a point as the mean of the
// quotients on either side.  Exact for a quadratic on an equidistant grid.  An interval of
// zero length (two points at one z) takes the quotient of the interval before it.
void derivative_rule(std::span<const double> z, std::span<const double> y, std::span<double> dy);

// Row j of cavity `cav`'s table, 1 <= j <= n - 1, with z(j) <= zq <= z(j+1) for zq inside
// z(1)..z(n), walking up or down from `start` (a start outside 1..n-1 begins at row 1).
inline int find_row(const core::DArray3<double>& t, int cav, int n, double zq, int start) {
  int j = (start >= 1 && start <= n - 1) ? start : 1;
  while (j < n - 1 && zq > t(j + 1, 1, cav)) ++j;
  while (j > 1 && zq < t(j, 1, cav)) --j;
  return j;
}

// Weight of z(j+1) for a linear interpolation at zq in the interval j; 0 for an interval
// of zero length.
inline double row_weight(const core::DArray3<double>& t, int cav, int j, double zq) {
  const double z0 = t(j, 1, cav);
  const double h = t(j + 1, 1, cav) - z0;
  return h != 0.0 ? (zq - z0) / h : 0.0;
}

// Column `col` of cavity `cav`'s table interpolated in the interval j with the weight w of
// z(j+1) (row_weight).
inline double row_value(const core::DArray3<double>& t, int cav, int j, double w, int col) {
  return t(j, col, cav) + w * (t(j + 1, col, cav) - t(j, col, cav));
}

// Every column of cavity `cav`'s table (index 0: column 1, the z itself) interpolated
// linearly at zq inside the table's z range, the row search starting from `row` (a
// remembered interval) and leaving the interval found there.
inline std::array<double, 5> table_at(int cav, double zq, int& row) {
  const core::DArray3<double>& t = cavity.c_table;
  row = find_row(t, cav, cavity.c_npts(cav), zq, row);
  const double w = row_weight(t, cav, row, zq);
  std::array<double, 5> v;
  for (int col = 1; col <= 5; ++col) v[col - 1] = row_value(t, cav, row, w, col);
  return v;
}

// ---- Set-up report lines: five blanks, the label padded to a common width, the value in
// the form 1PG12.4 (a count in five digits) and the unit.
constexpr int report_label_width = 36;  // label column of the set-up reports
void report_value(std::string_view label, double value, std::string_view unit,
                  int label_width = report_label_width);
void report_count(std::string_view label, int value, std::string_view unit = "");
// A text line of the report: five blanks and the text.
void report_text(std::string_view text);

// Prints an empty line, each line, "Program stops" (all as given: callers indent), an
// empty line, and ends the program.
[[noreturn]] void stop_setup(std::initializer_list<std::string_view> lines);

// Ten blanks, the indentation of the set-up's error lines.
constexpr std::string_view indent10 = "          ";

}  // namespace kvora::cavities
