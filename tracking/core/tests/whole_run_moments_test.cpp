// The moments of every step inside whole runs of the tracking loop, for bunches whose size
// is far below their distance from the axis: a bunch a nanometre wide 10 mm off the axis,
// and a bunch of identical particles off the axis.  Without fields, and with no spread of
// the transverse momenta, every particle drifts parallel to the axis: the rms sizes stay
// those of the start, and the run ends normally.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tracking/core/tests/whole_run.hpp"

namespace kvora::test {
namespace {

TEST_F(WholeRun, NarrowBunchesFarOffTheAxisDriftWithTheirRmsSizes) {
  struct Case {
    const char* name;
    double x0, sig_x;  // m, offset and rms width
  };
  for (const Case& c : {Case{"narrow", 0.01, 1e-9}, Case{"identical", 3e-3, 0.0}}) {
    SCOPED_TRACE(c.name);
    std::mt19937 gen(5);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<FileParticle> bunch(50);
    double mean = 0.0;
    for (FileParticle& p : bunch) {
      p.x = c.x0 + c.sig_x * g(gen);
      p.y = -2e-3;
      p.pz = 5e6;
      p.q = -1e-3;
      mean += p.x / static_cast<double>(bunch.size());
    }
    double var = 0.0;
    for (const FileParticle& p : bunch) var += std::pow(p.x - mean, 2) / static_cast<double>(bunch.size());
    write_distribution(std::string(c.name) + ".ini", bunch);
    write_file(std::string(c.name) + ".in", "&NEWRUN Distribution='" + std::string(c.name) +
                                                ".ini' Auto_Phase=F H_max=0.002\n"
                                                "  ZSTART=0.0 ZSTOP=0.1 Zemit=4 Zphase=1 EmitS=T PhaseS=T /\n");
    const std::string out = run_to_end(c.name);
    EXPECT_EQ(out.find("Square root of a negative value"), std::string::npos) << out;
    const auto rows = read_rows(std::string(c.name) + ".Xemit.001");
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows) {
      // Four digits in the table.
      EXPECT_NEAR(row.at(2), 1e3 * mean, 1e-3 * 1e3 * mean) << "mean x, mm";
      EXPECT_NEAR(row.at(3), 1e3 * std::sqrt(var), 1e-3 * 1e3 * std::sqrt(var) + 1e-12) << "rms x, mm";
    }
  }
}

}  // namespace
}  // namespace kvora::test
