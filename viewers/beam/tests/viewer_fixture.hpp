// The beam viewer's test frame: a test in a working directory of its own with the viewer
// records fresh and the recording plotter installed (the toolkit's viewer test), with the
// viewer's reader presets, that writes a distribution and loads it as the viewer does.
#pragma once

#include <string>
#include <vector>

#include "tracking/core/tests/support/test_support.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/load.hpp"
#include "viewers/beam/plot_particles.hpp"
#include "viewers/beam/tests/bunch_fixture.hpp"

namespace kvora::beamview::testing {

class ViewerTest : public test::ViewerTest {
 protected:
  void SetUp() override {
    test::ViewerTest::SetUp();
    preset_reader();
  }

  // Writes the records to `name` and loads them as the viewer does (its printout
  // captured); true when the file was read.
  bool load(const std::vector<core::ParticleFileRecord>& recs, const std::string& name = "bunch.ini",
            float bz_tesla = 0.0f) {
    write_distribution(name, recs);
    return load_file(name, bz_tesla);
  }
  bool load_file(const std::string& name, float bz_tesla = 0.0f) {
    LoadResult r = LoadResult::missing;
    printed = test::output_of([&] { r = load_distribution(name, bz_tesla); });
    reset_time_state();
    return r == LoadResult::read;
  }

  std::string printed;  // what the last load printed
};

}  // namespace kvora::beamview::testing
