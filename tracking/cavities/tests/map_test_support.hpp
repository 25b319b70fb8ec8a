// Helpers of the field-map tests: writers of 3D map files sampled from a function, and the
// allocation of the map arrays as the deck reader makes it.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tracking/cavities/map_common.hpp"
#include "tracking/cavities/tests/cavity_test_support.hpp"
#include "tracking/input/alloc.hpp"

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

// Sizes the map arrays (allocation category 4) for `maps` maps of at most nx x ny x nz nodes.
inline void allocate_maps(int maps, int nx, int ny, int nz) {
  deck::alloc_values.n_x = nx;
  deck::alloc_values.n_y = ny;
  deck::alloc_values.n_z = nz;
  cavity3d.m_maf = maps;
  deck::alloc(4);
}

}  // namespace kvora::cavities::test
