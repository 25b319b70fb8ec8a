#include "tracking/elements/field_table.hpp"

#include <cmath>
#include <fstream>

#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::elements {

TableRead read_onaxis_table(const std::string& path, double z_shift, OnAxisTable& table) {
  table.z.clear();
  table.v.clear();
  table.problem.clear();
  std::ifstream in(path);
  if (!in) return TableRead::not_found;

  core::ListReader reader(in);
  while (reader.next_record()) {
    // A null value would leave its target unchanged: the NaN start value catches it.
    double z = std::nan(""), v = std::nan("");
    const core::ReadStatus st = reader.read(z, v);
    if (st == core::ReadStatus::end_of_file) break;  // blank lines or half a point at the end
    if (st == core::ReadStatus::error) {
      table.problem = reader.message();
      return TableRead::read_error;
    }
    if (!std::isfinite(z) || !std::isfinite(v)) {
      table.problem = "missing or non-finite value on line " + std::to_string(reader.line_number());
      return TableRead::read_error;
    }
    z += z_shift;
    if (!table.z.empty()) {
      if (z == table.z.back()) continue;  // repeated position: the first value stays
      if (z < table.z.back()) {
        table.problem = "z falls on line " + std::to_string(reader.line_number());
        return TableRead::not_rising;
      }
    }
    table.z.push_back(z);
    table.v.push_back(v);
  }
  if (table.z.size() < static_cast<std::size_t>(min_table_points)) return TableRead::too_few;
  return TableRead::ok;
}

void smooth_table(const std::vector<double>& z, std::vector<double>& v, int passes) {
  const std::size_t n = v.size();
  if (n < 3) return;
  std::vector<double> old(n);
  for (int pass = 0; pass < passes; ++pass) {
    old = v;
    for (std::size_t j = 1; j + 1 < n; ++j)
      v[j] = old[j - 1] + (old[j + 1] - old[j - 1]) * (z[j] - z[j - 1]) / (z[j + 1] - z[j - 1]);
  }
}

std::size_t signed_peak_index(const std::vector<double>& v) {
  std::size_t k = 0;
  for (std::size_t j = 1; j < v.size(); ++j)
    if (std::abs(v[j]) > std::abs(v[k])) k = j;
  return k;
}

namespace {

// Value at x0 of the least-squares parabola through the four points (x[i], y[i]).
double parabola_at(const double* x, const double* y, double x0) {
  // Abscissae relative to x0 and in units of their span keep the normal equations well
  // conditioned; the value at x0 is then the constant term.
  const double span = std::abs(x[3] - x[0]);
  double s[5] = {0, 0, 0, 0, 0}, t[3] = {0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const double u = (x[i] - x0) / span;
    double p = 1.0;
    for (int k = 0; k < 5; ++k) {
      s[k] += p;
      if (k < 3) t[k] += p * y[i];
      p *= u;
    }
  }
  // Cramer's rule for the constant term of [s0 s1 s2; s1 s2 s3; s2 s3 s4] (a b c) = t.
  auto det3 = [](double a11, double a12, double a13, double a21, double a22, double a23,
                 double a31, double a32, double a33) {
    return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) +
           a13 * (a21 * a32 - a22 * a31);
  };
  const double d = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
  const double da = det3(t[0], s[1], s[2], t[1], s[2], s[3], t[2], s[3], s[4]);
  return da / d;
}

}  // namespace

std::vector<double> derivative_rule(const std::vector<double>& z, const std::vector<double>& y) {
  const std::size_t n = z.size();
  // q[k], k = 0..n: q[1..n-1] the difference quotients at the midpoints m[k] of the
  // intervals (z[k-1], z[k]) (points numbered from 0), q[0] and q[n] extrapolated to half
  // an interval beyond the first and the last point.
  std::vector<double> q(n + 1), m(n + 1);
  for (std::size_t k = 1; k < n; ++k) {
    q[k] = (y[k] - y[k - 1]) / (z[k] - z[k - 1]);
    m[k] = 0.5 * (z[k] + z[k - 1]);
  }
  m[0] = z[0] - 0.5 * (z[1] - z[0]);
  m[n] = z[n - 1] + 0.5 * (z[n - 1] - z[n - 2]);
  q[0] = parabola_at(&m[1], &q[1], m[0]);
  q[n] = parabola_at(&m[n - 4], &q[n - 4], m[n]);
  std::vector<double> dy(n);
  for (std::size_t j = 0; j < n; ++j) dy[j] = 0.5 * (q[j] + q[j + 1]);
  return dy;
}

void table_stop(const std::string& path, const std::string& message) {
  const std::string indent(10, ' ');
  core::fatal({"", indent + core::to_width(path, 80), indent + message, indent + "Program stops", ""});
}

namespace {

// The stops of a table that was read but cannot serve as a profile.
[[noreturn]] void table_shape_stop(const std::string& path, TableRead status, const OnAxisTable& table) {
  if (status == TableRead::too_few)
    table_stop(path, "Error: At least 5 data points are needed in a field table");
  table_stop(path, "Error: z must rise from point to point in a field table: " + table.problem);
}

}  // namespace

OnAxisTable load_onaxis_table(const std::string& path, double z_shift, int name_width) {
  OnAxisTable t;
  const TableRead status = read_onaxis_table(path, z_shift, t);
  switch (status) {
    case TableRead::ok:
      break;
    case TableRead::not_found:
      core::fatal({"", "          File not found", "          " + path, "          Program stops", ""});
    case TableRead::read_error:
      core::fatal({"", "Error while reading file: " + core::to_width(path, name_width), "          " + t.problem,
                   "          Program stops", ""});
    case TableRead::too_few:
    case TableRead::not_rising:
      table_shape_stop(path, status, t);
  }
  return t;
}

void check_table_room(const std::string& path, const core::DArray3<double>& table, int rows, int slab) {
  if (!table.allocated() || table.lo1() > 1 || table.hi1() < rows || table.lo3() > slab || table.hi3() < slab)
    table_stop(path, "Error: The field table was allocated for fewer points than the file holds");
}

std::size_t nonzero_peak_index(const std::string& path, const std::vector<double>& v) {
  const std::size_t k = signed_peak_index(v);
  if (v[k] == 0.0) table_stop(path, "Error: The field table holds no non-zero value");
  return k;
}

std::string report_line(const std::string& label, double value, const std::string& unit) {
  constexpr std::size_t label_width = 36;
  return core::fline("(5x,A,1PG12.4,A)", {core::to_width(label, label_width), value, unit});
}

}  // namespace kvora::elements
