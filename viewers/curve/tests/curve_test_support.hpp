// What the curve viewer's tests share: a test of the run "t,1" in a working directory of
// its own with small tables written by the test through the tracking program's own line
// layouts, and the tables of real runs of kvora (the photo-injector example with every
// table it can write, a phase scan, a parameter scan and an error study), made once per
// build tree and copied into the working directory of each test that uses them.
#pragma once

#include <string>
#include <vector>

#include "tracking/core/textio.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::test {

// A test of the run "t,1": chara names it, the plot device takes colour.
class CurveTest : public ViewerTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the table t<extension>.001, one line per row through `layout` (the layout the
  // tracking program writes it with, e.g. "(1P,7E12.4)").
  static void write_table(const std::string& extension, const std::string& layout,
                          const std::vector<std::vector<core::Item>>& rows);
  // Writes t<extension>.001 as it stands.
  static void write_text(const std::string& extension, const std::string& text);
  // Probes and opens the tables of the run (curveview::open_tables).
  static bool open();
  // Opens a hard-copy device as the selected one (for plots that behave differently there).
  int open_device(const std::string& devspec = "/NULL");
};

// The rows of numbers of a table as the tracking program wrote them (blank-separated).
std::vector<std::vector<double>> table_rows(const std::string& file);

// The real runs.
enum class RealRun {
  photoinjector,  // photoinjector,1: the example to z = 0.3 m with probes, losses and every table
  phase_scan,     // phasescan,1: the gun's phase scan (reference particle only)
  parameter_scan, // solscan,4: a solenoid scan with figures of merit
  error_study,    // errstudy,1: three error runs of the solenoid line
};
// Copies the files of the run into the working directory (making the runs first where the
// build tree does not hold them yet) and returns the viewer's argument ("photoinjector,1").
std::string copy_real_run(RealRun run);

}  // namespace kvora::test
