// The tables of a run: which exist, which unit holds which, the line counts, reading by
// width and in free format, and the failures that name the file and the line.
#include <gtest/gtest.h>

#include <array>

#include "tracking/core/stop.hpp"
#include "viewers/curve/plot_frame.hpp"
#include "viewers/curve/tables.hpp"
#include "viewers/curve/tests/curve_test_support.hpp"
#include "viewers/toolkit/records.hpp"

namespace kvora::curveview {
namespace {

using test::CurveTest;
using toolkit::fexist;

class Tables : public CurveTest {};

const char* const seven = "(1P,7E12.4)";

std::vector<std::vector<core::Item>> emittance_rows(int n, double z0 = 0.0) {
  std::vector<std::vector<core::Item>> rows;
  for (int i = 0; i < n; ++i) {
    const double z = z0 + 0.1 * i;
    rows.push_back({z, 0.3 * z, 0.01, 1.0 + z, 2.0, 1.5 + z, -0.5});
  }
  return rows;
}

TEST_F(Tables, ProbesEveryTableAndKeepsOneUnitForEachPair) {
  write_table(".Xemit", seven, emittance_rows(4));
  write_table(".Yemit", seven, emittance_rows(4));
  write_text(".ref", "0 0 1 0 0 0 0 0 0\n0.1 0.3 2 0 0 0 0 0 0\n\n0.2 0.6 3 0 0 0 0 0 0\n");
  write_table(".Cemit", "(1P,13E12.4)", {{0.1, 1., 2., 3., 4., 5., 6., 7., 8., 9., 10., 11., 12.}});
  write_table(".C99emit", "(1P,13E12.4)", {{0.2, 1., 2., 3., 4., 5., 6., 7., 8., 9., 10., 11., 12.}});
  write_table(".Cr_emit", "(1P,8E12.4)", {{0.3, 0., 1., 1., 1., 1., 0.3, 0.1}});
  write_table(".Sub_emit", "(1P,8E12.4)", {{0.4, 0., 1., 1., 1., 1., 0.3, 0.1}});
  ASSERT_TRUE(open());

  EXPECT_TRUE(fexist(has::xemit) && fexist(has::yemit) && fexist(has::ref));
  EXPECT_TRUE(fexist(has::cemit) && fexist(has::c99emit));  // both words stay set
  EXPECT_TRUE(fexist(has::sub_emit));
  EXPECT_FALSE(fexist(has::cr_emit));  // the sub-ensemble table takes its unit
  EXPECT_FALSE(fexist(has::zemit) || fexist(has::sigma) || fexist(has::error));
  EXPECT_EQ(counts.R_PKT, 3);  // blank lines are no lines

  double z = 0;
  const core::Layout one("(E12.4)");
  ASSERT_TRUE(read_fixed(unit::core, one, z));
  EXPECT_DOUBLE_EQ(z, 0.2);  // the 99 % table
  ASSERT_TRUE(read_fixed(unit::part, one, z));
  EXPECT_DOUBLE_EQ(z, 0.4);  // the sub-ensemble
  EXPECT_EQ(file_of(unit::part), "t.Sub_emit.001");
}

struct TableSet {
  std::vector<const char*> extensions;
  bool shows_data;
};

TEST_F(Tables, ARunHasDataOnlyWithTablesOfItsOwn) {
  const std::vector<TableSet> cases = {
      {{".Xemit"}, false},           // one plane alone shows nothing
      {{".Yemit"}, false},
      {{".Xemit", ".Yemit"}, true},
      {{".Xemit2", ".Yemit2", ".Zemit2"}, false},
      {{".lab", ".lab-E", ".Sigma"}, false},
      {{".Zemit"}, true},
      {{".track"}, true},
      {{".Cemit"}, true},
      {{".Error"}, true},
      {{}, false},
  };
  for (const TableSet& c : cases) {
    for (const char* e : {".Xemit", ".Yemit", ".Xemit2", ".Yemit2", ".Zemit2", ".lab", ".lab-E", ".Sigma", ".Zemit",
                          ".track", ".Cemit", ".Error"})
      std::filesystem::remove("t" + std::string(e) + ".001");
    std::string names;
    for (const char* e : c.extensions) {
      write_text(e, "0.1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
      names += e;
    }
    EXPECT_EQ(open(), c.shows_data) << names;
  }
}

TEST_F(Tables, LinesAreReadByFieldWidthAndRewound) {
  // Six decimals and a sign fill twelve characters: no blank parts the numbers.
  write_table(".Zemit", "(1P,7E12.5)", {{-1.0, -2.0, -3.0, -4.0, -5.0, -6.0, -7.0}, {-1.5, -2.5, -3.5, -4.5, -5.5, -6.5, -7.5}});
  ASSERT_TRUE(open());
  static const core::Layout layout("(7E12.4)");
  double v[7];
  ASSERT_TRUE(read_fixed(unit::zemit, layout, v[0], v[1], v[2], v[3], v[4], v[5], v[6]));
  EXPECT_DOUBLE_EQ(v[6], -7.0);
  EXPECT_TRUE(more_lines(unit::zemit));
  ASSERT_TRUE(read_fixed(unit::zemit, layout, v[0], v[1], v[2], v[3], v[4], v[5], v[6]));
  EXPECT_DOUBLE_EQ(v[0], -1.5);
  EXPECT_FALSE(more_lines(unit::zemit));
  EXPECT_FALSE(read_fixed(unit::zemit, layout, v[0]));
  rewind(unit::zemit);
  ASSERT_TRUE(read_fixed(unit::zemit, layout, v[0]));
  EXPECT_DOUBLE_EQ(v[0], -1.0);
}

struct BadLine {
  const char* extension;
  std::string text;
  const char* message;  // part of the stop message
};

TEST_F(Tables, UnreadableLinesStopNamingFileAndLine) {
  const std::vector<BadLine> cases = {
      {".Zemit", "  1.0000E+00  2.0000E+00\n  1.0000E+00  x.0000E+00\n", "line 2: field 2"},
      {".Zemit", "  1.0000E+00  2.0000E+00\n  1.0000E+00  2.0000E+00\n       NaN\n", "line 3: field 1"},
      {".ref", "0.1 0.2 0.3\n", "line 1: 3 numbers where 7 are needed"},
      {".ref", "0.1 0.2 0.3 0.4 0.5 abc 0.7\n", "line 1:"},
      {".ref", "0.1 0.2 0.3 0.4 0.5 inf 0.7\n", "line 1: a number that is not finite"},
      // Finite, but not in single precision, in which the plots draw and sum.
      {".Zemit", "  1.0000E+00  2.0000E+00\n  1.0000E+00  5.0000E+38\n", "line 2: the number 5.0000E+38 is beyond single precision"},
      {".ref", "0.1 0.2 0.3 0.4 0.5 -1e39 0.7\n", "line 1: the number -1.0000E+39 is beyond single precision"},
      {".Zemit", "  1.0000E+00  2.0000E+00\n" + std::string(5000, '1') + "\n", "line 2: a line longer than 4096"},
  };
  for (const BadLine& c : cases) {
    std::filesystem::remove("t.Zemit.001");
    std::filesystem::remove("t.ref.001");
    write_text(c.extension, c.text);
    ASSERT_TRUE(open());
    const std::string out = test::stop_output([&] {
      if (std::string(c.extension) == ".Zemit") {
        static const core::Layout layout("(2E12.4)");
        double a = 0, b = 0;
        while (read_fixed(unit::zemit, layout, a, b)) {
        }
      } else {
        std::vector<double> v(7);
        while (read_free(unit::ref, v)) {
        }
      }
    });
    EXPECT_NE(out.find("Error reading file t" + std::string(c.extension) + ".001"), std::string::npos) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_NE(out.find("Program stops"), std::string::npos) << out;
  }
}

struct CutTable {
  const char* extension;
  std::string last;  // the last line, without its line end
};

// A run still writing its tables: the last line may stop anywhere, between two numbers or
// in the middle of one.  The complete lines are read, the cut one is left out (its
// numbers could be read short, 2.00 for 2.0035E+01) and the note names file and line.
TEST_F(Tables, AnIncompleteLastLineIsLeftOutWithANote) {
  const std::string zrows = "  1.0000E-01  2.0000E+00\n  2.0000E-01  4.0000E+00\n";
  const std::string rrows = "0.1 2 0 0 0 0 0\n0.2 4 0 0 0 0 0\n";
  const std::vector<CutTable> cases = {
      {".Zemit", "  3.0000E-01"},           // before the second number
      {".Zemit", "  3.0000E-01  6.00"},     // within it
      {".Zemit", "  3.0"},                  // within the first
      {".ref", "0.3 6 0 0"},                // numbers missing
      {".ref", "0.3 6 0 0 0 0 0.12"},       // the last number cut
  };
  for (const CutTable& c : cases) {
    std::filesystem::remove("t.Zemit.001");
    std::filesystem::remove("t.ref.001");
    const bool fixed = std::string(c.extension) == ".Zemit";
    write_text(c.extension, (fixed ? zrows : rrows) + "\n" + c.last);  // a blank line before it
    ASSERT_TRUE(open());
    const int u = fixed ? unit::zemit : unit::ref;
    std::vector<std::array<double, 2>> read;
    test::Outcome out;
    for (int pass = 0; pass < 2; ++pass) {  // a plot drawn again reads the table again
      read.clear();
      out = test::run([&] {
        static const core::Layout layout("(2E12.4)");
        double a = 0, b = 0;
        std::vector<double> v(7);
        while (fixed ? read_fixed(u, layout, a, b) : read_free(u, v)) {
          if (!fixed) a = v[0], b = v[1];
          read.push_back({a, b});
        }
      });
      EXPECT_FALSE(more_lines(u));  // nothing after the complete lines
      rewind(u);
      ASSERT_FALSE(out.stopped) << c.last << out.text;
      EXPECT_EQ(read, (std::vector<std::array<double, 2>>{{0.1, 2.0}, {0.2, 4.0}})) << c.last;
      // Said once for the line; the look ahead of a plot says nothing.
      const bool said = out.prints("the last line of t" + std::string(c.extension) + ".001 (line 4) is incomplete");
      EXPECT_EQ(said, pass == 0) << c.last << out.text;
    }

    // The run writes on: the line, now complete, is read like the others.
    test::write_file(file_of(u), (fixed ? zrows + "  3.0000E-01  6.0000E+00\n" : rrows + "0.3 6 0 0 0 0 0\n"));
    int n = 0;
    test::run([&] {
      static const core::Layout layout("(2E12.4)");
      double a = 0, b = 0;
      std::vector<double> v(7);
      while (fixed ? read_fixed(u, layout, a, b) : read_free(u, v)) ++n;
    });
    rewind(u);
    EXPECT_EQ(n, 3) << c.last;
  }
}

TEST_F(Tables, ATableBeyondThePlotCapacitySaysSo) {
  write_table(".Zemit", seven, emittance_rows(12));
  ASSERT_TRUE(open());
  static const core::Layout layout("(7E12.4)");
  for (int lines : {12, 10}) {
    int kept = 0;
    const std::string out = test::output_of([&] {
      kept = read_cycles({{unit::zemit, &layout, 7}}, lines == 12 ? 12 : 10, [](const Cycle&) { return true; });
    });
    rewind(unit::zemit);
    EXPECT_EQ(kept, lines == 12 ? 12 : 10);
    EXPECT_EQ(out.find("holds more lines") != std::string::npos, lines == 10) << out;
  }
}

TEST_F(Tables, ATableThatCannotBeOpenedStops) {
  std::filesystem::create_directory("t.Zemit.001");  // exists, but is no file to read
  const std::string out = test::stop_output([] { open(); });
  EXPECT_NE(out.find("t.Zemit.001"), std::string::npos) << out;
}

}  // namespace
}  // namespace kvora::curveview
