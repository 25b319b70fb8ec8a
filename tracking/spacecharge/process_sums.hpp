// Whole grids of the space-charge solvers combined over the processes of the run: every
// process deposits its own particles, and the element-wise sum of all processes' grids
// replaces each process's grid.  With one process the grid is left as it is.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <type_traits>

#include "tracking/core/processes.hpp"

namespace kvora::spacecharge {

// A run-time array of doubles or of double-precision complex values (summed as their
// real and imaginary parts).
template <class A>
void sum_over_processes(A& a) {
  using T = std::remove_cvref_t<decltype(*a.data())>;
  static_assert(std::is_same_v<T, double> || std::is_same_v<T, std::complex<double>>);
  constexpr std::size_t parts = sizeof(T) / sizeof(double);
  core::procs().sum(std::span<double>(reinterpret_cast<double*>(a.data()), static_cast<std::size_t>(a.size()) * parts));
}

}  // namespace kvora::spacecharge
