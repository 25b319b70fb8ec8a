// The test frame of the slice analysis and the editing mode: the beam viewer's test (own
// working directory, fresh viewer records, the recording plotter, a distribution written
// and loaded as the viewer loads it) with the records of the slice analysis and of the
// editing mode fresh, and bunches described by their Twiss parameters.
#pragma once

#include <cmath>
#include <vector>

#include "tracking/core/species.hpp"
#include "viewers/beam/output_files.hpp"
#include "viewers/beam/slices.hpp"
#include "viewers/beam/tests/viewer_fixture.hpp"
#include "viewers/toolkit/run_list.hpp"

namespace kvora::beamview::testing {

class EditTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    reset_slice_records();
    reset_written_files();
    toolkit::bzlog = 0.0f;
  }
};

// Electron rest energy, eV.
inline double electron_e0() { return 510998.95; }

// A Gaussian bunch with the Twiss parameters beta (m) and alpha and the geometric rms
// emittance eps (m rad) in x, and beta_y with alpha 0 in y (same emittance): px is drawn
// as p0 x' with x' = -alpha/beta x + a spread of sqrt(eps/beta).
inline GaussianBunch twiss_bunch(double beta, double alpha, double beta_y, double eps, int n, unsigned seed = 11) {
  GaussianBunch b;
  b.n = n;
  b.seed = seed;
  b.sx = std::sqrt(beta * eps);
  b.kx = -alpha / beta * b.p0;
  b.spx = b.p0 * std::sqrt(eps / beta);
  b.sy = std::sqrt(beta_y * eps);
  b.spy = b.p0 * std::sqrt(eps / beta_y);
  return b;
}

}  // namespace kvora::beamview::testing
