// The test frame of the slice analysis and the editing mode: the beam viewer's test (own
// working directory, fresh viewer records, the recording plotter, a distribution written
// and loaded as the viewer loads it) with the records of the slice analysis and of the
// editing mode fresh, and bunches described by their Twiss parameters.
#pragma once

#include <cmath>
#include <vector>

#include <functional>
#include <string>

#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/edit_mode.hpp"
#include "viewers/beam/edit_status.hpp"
#include "viewers/beam/output_files.hpp"
#include "viewers/beam/slice_menu.hpp"
#include "viewers/beam/slices.hpp"
#include "viewers/beam/tests/viewer_fixture.hpp"
#include "viewers/toolkit/cursor.hpp"
#include "viewers/toolkit/run_list.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::beamview::testing {

class EditTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    reset_slice_mode();
    reset_edit_mode();
    reset_written_files();
    toolkit::bzlog = 0.0f;
  }

  // Runs `f` with the terminal answers and the clicks given (every click must be used);
  // its printout goes to `printed`.
  void interact(const std::function<void()>& f, const std::string& answers = "",
                std::vector<toolkit::CursorEvent> clicks = {}) {
    toolkit::TerminalAnswers a(answers);
    toolkit::ScriptedClicks c(std::move(clicks));
    printed = test::output_of(f);
    EXPECT_EQ(c.clicks_left(), 0u) << printed;
    EXPECT_EQ(a.lines_left(), 0u) << printed;
  }
};

// A tool of the editing mode: the particles of pending cuts are selected, as while the
// mode runs.
class ToolTest : public EditTest {
 protected:
  bool load_for_tool(const std::vector<core::ParticleFileRecord>& recs, const std::string& name = "bunch.ini") {
    const bool ok = load(recs, name);
    deck::steer.STAT(2, cut_status::pending) = true;
    return ok;
  }
};

inline int status_of_particle(int i) { return core::vector.iparticles(core::kStatus, i); }
inline double table_value(int column, int i) { return core::vector.particles(column, i); }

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
