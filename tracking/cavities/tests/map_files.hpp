// Writers of 3D field-map files sampled from a function, for the tests and for the
// generators of example field files (no test framework needed).
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kvora::cavities::test {

using Func3 = std::function<double(double, double, double)>;

// The nodes first, first + step, ... (n of them).
inline std::vector<double> nodes(double first, double step, int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(first + i * step);
  return v;
}

// One component file of a free-grid 3D map: count and coordinates of x, y, z, then the
// rows of values, x fastest.  `per_line` values per line (0: a whole row on one line).
inline std::string component_text(const std::vector<double>& xs, const std::vector<double>& ys,
                                  const std::vector<double>& zs, const Func3& f, int per_line = 0) {
  std::ostringstream os;
  os.precision(17);
  for (const auto* axis : {&xs, &ys, &zs}) {
    os << axis->size();
    for (double v : *axis) os << ' ' << v;
    os << '\n';
  }
  for (double z : zs)
    for (double y : ys) {
      int k = 0;
      for (double x : xs) {
        os << f(x, y, z);
        ++k;
        os << ((per_line > 0 && k % per_line == 0) ? '\n' : ' ');
      }
      os << '\n';
    }
  return os.str();
}

}  // namespace kvora::cavities::test
