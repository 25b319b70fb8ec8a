// The on-axis table reader and the profile rules: duplicate points, the five-point minimum,
// the messages for bad files, smoothing and the derivative rule.
#include <cmath>
#include <string>
#include <vector>

#include "tracking/cavities/field_table.hpp"
#include "tracking/cavities/tests/cavity_test_support.hpp"

namespace kvora::cavities {
namespace {

using test::ScratchDir;

TEST(FieldTable, ShiftsZKeepsTheEarlierOfEqualZAndIgnoresExtraNumbers) {
  ScratchDir dir;
  // The third record continues into the fourth; the sixth carries a third number.
  const std::string f = dir.write("t.dat",
                                  "0.0 1.0\n0.1 2.0\n0.1 9.0\n0.2\n3.0\n0.3 4.0 77.0\n0.4 5.0\n0.5, 6.0\n");
  FieldFile file(f, ReadErrorStyle{});
  TableRules rules;
  rules.z_shift = 1.5;
  const TableColumns t = read_table(file, rules);
  const std::vector<double> z = {1.5, 1.6, 1.7, 1.8, 1.9, 2.0};
  const std::vector<double> v = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
  ASSERT_EQ(t.size(), 6);
  for (int j = 0; j < 6; ++j) {
    EXPECT_DOUBLE_EQ(t.z[j], z[j]);
    EXPECT_EQ(t.v[0][j], v[j]);
  }
}

TEST(FieldTable, PointsWrittenAcrossLinesReadAsTheyWereWritten) {
  ScratchDir dir;
  // One number per line, then a blank line, then three numbers over two lines.
  const std::string f = dir.write("t.dat", "0.0\n1.0\n0.1\n2.0\n\n0.2\n3.0\n0.3 4.0\n0.4\n5.0, \n");
  FieldFile file(f, ReadErrorStyle{});
  const TableColumns t = read_table(file, TableRules{});
  ASSERT_EQ(t.size(), 5);
  for (int j = 0; j < 5; ++j) {
    EXPECT_DOUBLE_EQ(t.z[j], 0.1 * j);
    EXPECT_EQ(t.v[0][j], j + 1.0);
  }
}

TEST(FieldTable, TravellingWaveRulesKeepPointsOfEqualZ) {
  ScratchDir dir;
  const std::string f = dir.write("t.dat", "0 1\n1 2\n1 3\n2 4\n3 5\n");
  FieldFile file(f, ReadErrorStyle{});
  TableRules rules;
  rules.drop_equal_z = false;
  EXPECT_EQ(read_table(file, rules).size(), 5);
}

// Every kind of bad file stops the set-up with a message that names the file and, where
// the fault sits on a line, that line.
TEST(FieldTable, BadFilesStopWithTheFileAndTheLine) {
  struct Case {
    const char* what;
    const char* text;     // nullptr: the file does not exist
    const char* message;  // expected in the output
    const char* where;    // expected in the output too ("" for nothing more)
  };
  const std::string long_line = "0 1\n1 " + std::string(5000, '1') + "\n";
  const Case cases[] = {
      {"missing", nullptr, "not found", ""},
      {"empty", "", "Error: At least 5 data points are needed in a field table", ""},
      {"four points", "0 1\n1 1\n2 1\n3 1\n", "Error: At least 5 data points", ""},
      {"five records, two at one z", "0 1\n1 1\n1 2\n2 1\n3 1\n", "Error: At least 5 data points", ""},
      {"not a number", "0 1\n1 1\n2 abc\n3 1\n4 1\n", "Error while reading file: ", "line 3"},
      {"z goes back", "0 1\n1 1\n2 1\n1.5 1\n4 1\n5 1\n", "z decreases", "line 4"},
      {"last point cut short", "0 1\n1 1\n2 1\n3 1\n4 1\n5\n", "Error while reading file: ",
       "ends inside a point"},
      {"not finite", "0 1\n1 1\n2 nan\n3 1\n4 1\n", "Error while reading file: ", "line 3"},
      {"a row short of its value", "0 1\n1 1\n2\n3 1\n4 1\n5 1\n6 1\n", "Error while reading file: ",
       "line 3 holds fewer than 2 numbers: its point would take numbers of line 4"},
      {"a row short after a blank line", "0 1\n1 1\n\n2\n3 1\n4 1\n5 1\n", "Error while reading file: ",
       "line 4 holds fewer than 2 numbers: its point would take numbers of line 5"},
      {"null value", "0 1\n1 ,,\n2 1\n3 1\n4 1\n", "Error while reading file: ", "line 2"},
      {"z steps of the smallest doubles", "0 1\n1e-310 2\n2e-310 3\n3e-310 2\n4e-310 1\n",
       "Error: the field derived from the table is not a finite number at line 1", "z steps too small"},
      {"a line longer than any point", long_line.c_str(), "Error while reading file: ",
       "a line longer than 4096 characters"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScratchDir dir;
    const std::string name = k.text ? dir.write("field.dat", k.text) : dir.file("absent.dat");
    test::start_run(1, 20);
    cavity.FILE_EFIELD(1) = name;
    cavity.NUE(1) = 1.3;
    cavity.MAXE(1) = 10.0;
    const test::Outcome o = test::run([] { reade(1); });
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.text.find(k.message), std::string::npos) << o.text;
    EXPECT_NE(o.text.find(k.where), std::string::npos) << o.text;
    EXPECT_NE(o.text.find(name.substr(0, 40)), std::string::npos) << o.text;
    EXPECT_NE(o.text.find("Program stops"), std::string::npos) << o.text;
  }
}

// Mutated tables: every one ends in a set-up with a finite field or a message naming the
// file, never in a crash, a hang or a field that is not finite.
TEST(FieldTable, MutatedTablesEndInASetUpOrAMessage) {
  ScratchDir dir;
  const std::string base =
      test::table_text([](double z) { return std::sin(3.14159 * z / 0.1) + 0.2 * z; }, 0.0, 0.1, 40);
  test::TextMutator mutate(1217u);
  test::MutantTally tally;
  for (int trial = 0; trial < 300; ++trial) {
    const std::string mutant = mutate(base);
    const std::string name = dir.write("mutant.dat", mutant);
    SCOPED_TRACE("mutant " + std::to_string(trial) + ":\n" + mutant);
    test::start_run(1, 200);
    cavity.FILE_EFIELD(1) = name;
    cavity.NUE(1) = 1.3;
    cavity.MAXE(1) = 10.0;
    cavity.C_HIGHER_ORDER(1) = trial % 2 == 0;
    const test::Outcome o = test::run([] { reade(1); });
    if (!tally.read(o, name.substr(0, 40))) continue;
    const int n = cavity.c_npts(1);
    ASSERT_GE(n, 5);
    for (int j = 1; j <= n; ++j)
      for (int col = 1; col <= 5; ++col) ASSERT_TRUE(std::isfinite(cavity.c_table(j, col, 1))) << j << ' ' << col;
    for (double z : {cavity.c_table(1, 1, 1), 0.5 * (cavity.c_table(1, 1, 1) + cavity.c_table(n, 1, 1))}) {
      const test::Field f = test::field_at(1e-3, 0.0, z, 0.1);
      ASSERT_TRUE(std::isfinite(f.ex) && std::isfinite(f.ez) && std::isfinite(f.by)) << z;
    }
  }
  EXPECT_GT(tally.good, 30);
  EXPECT_GT(tally.stopped, 30);
}

TEST(FieldTable, FiveDistinctPointsAreEnough) {
  ScratchDir dir;
  test::start_run(1, 10);
  cavity.FILE_EFIELD(1) = dir.write("five.dat", "0 1\n0.1 2\n0.2 3\n0.3 2\n0.4 1\n");
  cavity.NUE(1) = 1.3;
  cavity.MAXE(1) = 10.0;
  test::setup(1);
  EXPECT_EQ(cavity.c_npts(1), 5);
}

TEST(Smoothing, KeepsStraightLinesAndTheEndPoints) {
  const std::vector<double> z = {0.0, 0.1, 0.3, 0.35, 0.6, 1.0};
  std::vector<double> line(z.size()), spike = {0, 0, 3, 0, 0, 5};
  for (std::size_t j = 0; j < z.size(); ++j) line[j] = 2.0 - 3.0 * z[j];
  const std::vector<double> before = line;
  smooth_pass(z, line);
  for (std::size_t j = 0; j < z.size(); ++j) EXPECT_NEAR(line[j], before[j], 1e-15);
  smooth_pass(z, spike);
  EXPECT_EQ(spike.front(), 0.0);
  EXPECT_EQ(spike.back(), 5.0);
  // Point 2 takes the line through its old neighbours, point 3 the line through the old
  // spike and point 4 (values of before the pass).
  EXPECT_NEAR(spike[2], 0.0, 1e-15);
  EXPECT_NEAR(spike[3], 3.0 * (0.6 - 0.35) / (0.6 - 0.3), 1e-14);
  EXPECT_NEAR(spike[1], 3.0 * 0.1 / 0.3, 1e-14);
}

TEST(DerivativeRule, ExactForAQuadraticOnAnEquidistantGridUpToTheEnds) {
  const int n = 9;
  std::vector<double> z(n), y(n), dy(n);
  for (int j = 0; j < n; ++j) {
    z[j] = 0.2 + 0.05 * j;
    y[j] = 3.0 - 2.0 * z[j] + 7.0 * z[j] * z[j];
  }
  derivative_rule(z, y, dy);
  for (int j = 0; j < n; ++j) EXPECT_NEAR(dy[j], -2.0 + 14.0 * z[j], 1e-12) << j;
}

TEST(DerivativeRule, ConvergesOnAnUnequalGridAndStaysFiniteAtRepeatedPoints) {
  // sin on a grid with spacing growing along z: second order in the spacing.
  auto max_error = [](int n) {
    std::vector<double> z(n), y(n), dy(n);
    for (int j = 0; j < n; ++j) {
      const double u = static_cast<double>(j) / (n - 1);
      z[j] = u + 0.3 * u * u;
      y[j] = std::sin(3.0 * z[j]);
    }
    derivative_rule(z, y, dy);
    double e = 0;
    for (int j = 0; j < n; ++j) e = std::max(e, std::fabs(dy[j] - 3.0 * std::cos(3.0 * z[j])));
    return e;
  };
  const double e1 = max_error(101), e2 = max_error(201);
  EXPECT_LT(e1, 2e-3);
  EXPECT_GT(e1 / e2, 3.0);

  const std::vector<double> z = {0, 1, 1, 2, 3, 4, 5}, y = {0, 1, 1, 2, 3, 4, 5};
  std::vector<double> dy(z.size());
  derivative_rule(z, y, dy);
  for (double d : dy) EXPECT_NEAR(d, 1.0, 1e-12);
}

}  // namespace
}  // namespace kvora::cavities
