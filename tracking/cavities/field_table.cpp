#include "tracking/cavities/field_table.hpp"

#include <cmath>
#include <iostream>

#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::cavities {

// ---------------------------------------------------------------------------------------
// Stops and report lines

void stop_setup(std::initializer_list<std::string_view> lines) {
  std::cout << '\n';
  for (std::string_view l : lines) std::cout << l << '\n';
  std::cout << indent10 << "Program stops\n\n";
  core::exit_prog();
}

void report_value(std::string_view label, double value, std::string_view unit, int label_width) {
  static const core::Layout layout("(5X,A,1PG12.4,A)");
  std::cout << layout(core::to_width(label, label_width), value, unit) << '\n';
}

void report_count(std::string_view label, int value, std::string_view unit) {
  static const core::Layout layout("(5X,A,I5,A)");
  std::cout << layout(core::to_width(label, report_label_width), value, unit) << '\n';
}

void report_text(std::string_view text) { std::cout << "     " << text << '\n'; }

// ---------------------------------------------------------------------------------------
// Field files

FieldFile::FieldFile(const std::string& name, ReadErrorStyle style)
    : name_(name), style_(style), in_(name) {
  if (!in_.is_open()) {
    const std::string line = std::string(indent10) + "File " + core::to_width(name, 80) + " not found";
    stop_setup({line});
  }
  reader_ = std::make_unique<core::ListReader>(in_);
  reader_->limit_line_length(core::record_line_limit);
}

FieldFile::~FieldFile() = default;

long FieldFile::line() const { return reader_->line_number(); }

void FieldFile::read_error(const std::string& detail) const {
  const std::string head = std::string(style_.indented ? indent10 : "") +
                           "Error while reading file: " + core::to_width(name_, style_.name_width);
  const std::string where = std::string(indent10) + detail;
  stop_setup({head, where});
}

void FieldFile::data_error(std::string_view message) const {
  const std::string head = std::string(indent10) + core::to_width(name_, 80);
  const std::string text = std::string(indent10) + std::string(message);
  stop_setup({head, text});
}

bool FieldFile::read(std::span<double> values) {
  if (!reader_->next_record()) return false;
  long first_line = 0;  // line of the point's first number
  for (std::size_t k = 0; k < values.size(); ++k) {
    // A null value ("," or "/") would leave the number unset: it counts as no number.
    values[k] = std::nan("");
    const core::ReadStatus st = reader_->read(values[k]);
    if (st == core::ReadStatus::end_of_file) {
      if (k == 0) return false;
      read_error("the file ends inside a point: " + std::to_string(k) + " of " +
                 std::to_string(values.size()) + " numbers on line " + std::to_string(line()));
    }
    if (st == core::ReadStatus::error) read_error(reader_->message());
    if (!std::isfinite(values[k]))
      read_error("no finite number in item " + std::to_string(k + 1) + " on line " +
                 std::to_string(line()));
    if (k == 0) first_line = line();
  }
  // A point may be written across lines, but then it ends with its last line: a line that
  // lost a number would otherwise take the first numbers of the next line, and every
  // later point would be read from the wrong columns.
  if (line() != first_line && reader_->record_has_values())
    read_error("line " + std::to_string(first_line) + " holds fewer than " + std::to_string(values.size()) +
               " numbers: its point would take numbers of line " + std::to_string(line()));
  return true;
}

// ---------------------------------------------------------------------------------------
// Tables

TableColumns read_table(FieldFile& file, const TableRules& rules) {
  TableColumns t;
  t.v.assign(static_cast<std::size_t>(rules.n_values), {});
  std::vector<double> point(static_cast<std::size_t>(rules.n_values) + 1);
  while (file.read(point)) {
    const double z = point[0] + rules.z_shift;
    if (!t.z.empty()) {
      if (z < t.z.back())
        file.data_error("Error: z decreases from one point to the next at line " +
                        std::to_string(file.line()) + " of the field table");
      if (z == t.z.back() && rules.drop_equal_z) continue;  // the earlier point stays
    }
    t.z.push_back(z);
    for (int k = 0; k < rules.n_values; ++k) t.v[static_cast<std::size_t>(k)].push_back(point[static_cast<std::size_t>(k) + 1]);
    t.line.push_back(file.line());
  }
  if (t.size() < rules.min_points) {
    const std::string head = std::string(indent10) + core::to_width(file.name(), 80);
    const std::string text = std::string(indent10) + "Error: At least 5 data points are needed in a field table";
    const std::string found = std::string(indent10) + "(the file holds " + std::to_string(t.size()) +
                              (rules.drop_equal_z ? " points of distinct z)" : " points)");
    stop_setup({head, text, found});
  }
  return t;
}

void check_derived_values(const FieldFile& file, const TableColumns& tab,
                          std::initializer_list<std::span<const double>> columns) {
  for (std::span<const double> c : columns)
    for (std::size_t j = 0; j < c.size(); ++j)
      if (!std::isfinite(c[j]))
        file.data_error("Error: the field derived from the table is not a finite number at line " +
                        std::to_string(j < tab.line.size() ? tab.line[j] : 0) +
                        " (z steps too small or values too large)");
}

void check_table_rows(int i, int rows, const std::string& file) {
  const core::DArray3<double>& t = cavity.c_table;
  if (!t.allocated() || t.lo1() > 1 || t.hi1() < rows || t.lo3() > i || t.hi3() < i) {
    const std::string head = std::string(indent10) + core::to_width(file, 80);
    const std::string text = std::string(indent10) + "Error: the table of cavity " +
                             std::to_string(i) + " has no room for " + std::to_string(rows) +
                             " rows (the file changed after it was sized?)";
    stop_setup({head, text});
  }
}

void smooth_pass(std::span<const double> z, std::span<double> y) {
  const std::size_t n = y.size();
  if (n < 3) return;
  double before = y[0];  // value of point j-1 before the pass
  for (std::size_t j = 1; j + 1 < n; ++j) {
    const double old = y[j];
    const double span = z[j + 1] - z[j - 1];
    if (span != 0.0) y[j] = before + (y[j + 1] - before) * (z[j] - z[j - 1]) / span;
    before = old;
  }
}

int peak_index(std::span<const double> y) {
  int k = 0;
  for (std::size_t j = 1; j < y.size(); ++j)
    if (std::fabs(y[j]) > std::fabs(y[static_cast<std::size_t>(k)])) k = static_cast<int>(j);
  return k;
}

namespace {

// Value at u = 0 of the least-squares parabola a + b u + c u^2 through four points
// (u measured from the evaluation point).  With fewer than three distinct abscissae the
// parabola is not defined: the straight line, or the mean, takes its place.
double parabola_at_zero(const double (&u)[4], const double (&d)[4]) {
  double s[5] = {0, 0, 0, 0, 0}, r[3] = {0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    double p = 1.0;
    for (int m = 0; m < 5; ++m) {
      s[m] += p;
      if (m < 3) r[m] += p * d[k];
      p *= u[k];
    }
  }
  // Normal equations [s0 s1 s2; s1 s2 s3; s2 s3 s4] (a b c) = (r0 r1 r2), by Cramer's rule.
  const double det3 = s[0] * (s[2] * s[4] - s[3] * s[3]) - s[1] * (s[1] * s[4] - s[3] * s[2]) +
                      s[2] * (s[1] * s[3] - s[2] * s[2]);
  const double scale3 = s[0] * s[2] * s[4];
  if (std::fabs(det3) > 1e-12 * std::fabs(scale3)) {
    const double deta = r[0] * (s[2] * s[4] - s[3] * s[3]) - s[1] * (r[1] * s[4] - s[3] * r[2]) +
                        s[2] * (r[1] * s[3] - s[2] * r[2]);
    return deta / det3;
  }
  const double det2 = s[0] * s[2] - s[1] * s[1];
  if (std::fabs(det2) > 1e-12 * std::fabs(s[0] * s[2])) return (r[0] * s[2] - s[1] * r[1]) / det2;
  return r[0] / s[0];
}

}  // namespace

void derivative_rule(std::span<const double> z, std::span<const double> y, std::span<double> dy) {
  const int n = static_cast<int>(z.size());
  // d[k], m[k], k = 0..n: quotients at the midpoints of the intervals 1..n-1 (points
  // numbered from 1), d[0] and d[n] extrapolated half an interval beyond the ends.
  std::vector<double> d(static_cast<std::size_t>(n) + 1), m(static_cast<std::size_t>(n) + 1);
  for (int k = 1; k <= n - 1; ++k) {
    const double h = z[k] - z[k - 1];
    m[k] = 0.5 * (z[k - 1] + z[k]);
    if (h != 0.0) d[k] = (y[k] - y[k - 1]) / h;
    else d[k] = k > 1 ? d[k - 1] : 0.0;  // fixed below when the first interval is empty
  }
  if (n >= 2 && z[1] == z[0]) {
    int k = 1;
    while (k <= n - 1 && z[k] == z[k - 1]) ++k;
    const double first = k <= n - 1 ? d[k] : 0.0;
    for (int j = 1; j < k; ++j) d[j] = first;
  }
  const double m0 = z[0] - 0.5 * (z[1] - z[0]);
  const double mn = z[n - 1] + 0.5 * (z[n - 1] - z[n - 2]);
  double u[4], q[4];
  for (int k = 0; k < 4; ++k) { u[k] = m[k + 1] - m0; q[k] = d[k + 1]; }
  d[0] = parabola_at_zero(u, q);
  for (int k = 0; k < 4; ++k) { u[k] = m[n - 4 + k] - mn; q[k] = d[n - 4 + k]; }
  d[n] = parabola_at_zero(u, q);
  for (int j = 1; j <= n; ++j) dy[j - 1] = 0.5 * (d[j - 1] + d[j]);
}

}  // namespace kvora::cavities
