// Module `coreemit`: the work arrays of the core emittance, one entry per counted
// particle (indices 1 .. particle count).  The distribution reader borrows `i_arrx` as the
// index array of its sort by emission time.
#pragma once

#include "tracking/core/farray.hpp"

namespace kvora::diagnostics {

namespace core = ::kvora::core;

struct CoreEmit {
  core::DArray<double> epsix, epsiy, epsiz;     // pi mrad mm (x, y), pi keV mm (z): charge-weighted single-particle emittance
  core::DArray<int> i_arrx, i_arry, i_arrz;     // rank order: epsix(i_arrx(1..n)) ascends
  core::DArray<double> cemitx, cemity, cemitz;  // accumulated emittance of the i smallest values over the total charge
  core::DArray<double> percx, percy, percz;     // %, share of the counted particles up to rank i (percx serves all planes)
};

extern CoreEmit coreemit;

// Allocates every array of `coreemit` with indices 1 .. n_slots (run-time allocation of
// the core emittance, done with the particle table when C_EMITS is set).
void allocate_coreemit(int n_slots);
void deallocate_coreemit();

}  // namespace kvora::diagnostics
