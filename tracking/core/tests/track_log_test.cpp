// The probe lines of a time step: numbered by the countdown over the probe particles in
// the order the loop visits the stack (from the last row down), whatever order they were
// collected in, and written at the end of the step; outside the loop at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tracking/core/particles.hpp"
#include "tracking/core/pusher.hpp"
#include "tracking/core/track_log.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/units.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {
namespace {

ProbeLine line_at(double z) {
  ProbeLine l;
  l.status = 3;
  l.values = {z, 1.0, 2.0, 0.0, 0.0, 0.0, 0.0};
  return l;
}

class TrackLog : public test::InWorkDir {
 protected:
  void SetUp() override {
    InWorkDir::SetUp();
    deck::reset_run_state();
    reset_particle_records();
    reset_track_log();
    ASSERT_TRUE(open_unit(track_unit, "beam.track.001", OpenMode::replace));
  }
  std::vector<std::string> lines() {
    close_unit(track_unit);
    return test::read_lines("beam.track.001");
  }
};

TEST_F(TrackLog, OutsideTheLoopALineIsWrittenAtOnce) {
  deck::input.probe_left = 4;
  tracks_line(0, line_at(0.5));
  tracks_pass(1);
  tracks_line(2, line_at(0.7));
  EXPECT_EQ(deck::input.probe_left, 1);
  const auto l = lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].substr(0, 10), "    4    3");
  EXPECT_EQ(l[1].substr(0, 10), "    2    3");
}

TEST_F(TrackLog, LinesOfAStepAreNumberedInStackOrder) {
  // Stack rows 0..4 hold particles 4, 2, 0, 3, 1; the loop visits rows 4 down to 0,
  // that is particles 1, 3, 0, 2, 4.  Lines arrive out of that order (pushed in lanes).
  const int order[5] = {4, 2, 0, 3, 1};
  deck::input.n_particles = 5;
  vector.iparticles.allocate(1, 5, 0, 4);
  for (int row = 0; row < 5; ++row) vector.iparticles(kNumber, row) = order[row];
  deck::input.n_probe = deck::input.probe_left = 5;
  tracks_begin_step();
  tracks_line(0, line_at(0.0));
  tracks_pass(3);                 // a waiting or lost probe: a number, no line
  tracks_line(4, line_at(4.0));
  tracks_line(1, line_at(1.0));
  tracks_line(2, line_at(2.0));
  EXPECT_TRUE(test::read_file("beam.track.001").empty()) << "nothing before the end of the step";
  tracks_write();
  const auto l = lines();
  ASSERT_EQ(l.size(), 4u);
  // Visit order 1, 3, 0, 2, 4 takes the numbers 5, 4, 3, 2, 1; particle 3 has no line.
  const std::string expected[4] = {"    5    3  1.0000E+00", "    3    3  0.0000E+00", "    2    3  2.0000E+00",
                                   "    1    3  4.0000E+00"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(l[i].substr(0, 22), expected[i]) << i;
}

}  // namespace
}  // namespace kvora::core
