// Helpers of the field-map tests: writers of 3D map files sampled from a function
// (map_files.hpp), and the allocation of the map arrays as the deck reader makes it.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tracking/cavities/map_common.hpp"
#include "tracking/cavities/tests/map_files.hpp"
#include "tracking/cavities/tests/cavity_test_support.hpp"
#include "tracking/input/alloc.hpp"

namespace kvora::cavities::test {

// Sizes the map arrays (allocation category 4) for `maps` maps of at most nx x ny x nz nodes.
inline void allocate_maps(int maps, int nx, int ny, int nz) {
  deck::alloc_values.n_x = nx;
  deck::alloc_values.n_y = ny;
  deck::alloc_values.n_z = nz;
  cavity3d.m_maf = maps;
  deck::alloc(4);
}

}  // namespace kvora::cavities::test
