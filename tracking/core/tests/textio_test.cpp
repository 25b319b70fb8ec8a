/*
 * Exercises Fortran-style text and record handling against fixed expected results: fixed-width
 * layouts in both directions, list-directed lines, length-framed binary records and blank-padded
 * texts. Many tests loop over a table of inputs and put the failing input into the message, so one
 * bad row can be found without a debugger. Writers and readers are also paired, with the output of
 * one fed to the other and compared. The tests share helpers and constant tables but no changing
 * state, so their order does not matter. Where a ListReader works on a stream, next_record() has
 * to come before the reads of a statement, while one built from a string can be read at once.
 */
#include "tracking/core/textio.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "tracking/core/tests/support/test_support.hpp"

namespace kvora::core {
namespace {

// ---------------------------------------------------------------------------------------
// Fixed-width lines.  The expected texts were produced by a Fortran compiler's formatted
// output for the same layouts and values.

struct LayoutCase {
  // The layout text as handed to the Layout constructor, outer parentheses included.
  const char* layout;
  // The C++ type of an item selects its editing: under G12.4 the int 5 comes out as a
  // right-aligned integer, whereas a double 5.0 would get digits and a point. Write reals with a
  // decimal point when adding rows.
  std::vector<Item> items;
  // The whole output, with '\n' between records but none after the last one, since format() does
  // not end its text with a line end. append() and write() do add it.
  const char* expected;
};

// The table is a function-local static, so it is built on first use and the returned reference
// stays valid for the rest of the run.
const std::vector<LayoutCase>& layout_cases() {
  // When items remain at the closing parenthesis, a new record starts at the last top-level group,
  // not at the beginning. With (I2,2(I4,1X),I3) and eight items, the first record takes 1 to 4,
  // and the second resumes at 2(I4,1X) with 5, 6 and 7. When the items run out, output stops at
  // the next descriptor that needs one, so (I3,"x",I3) with 1 gives "  1x". Pending X blanks are
  // dropped unless something follows them: (I3,5X) ends after the number.
  static const std::vector<LayoutCase> cases = {
      {"(E12.4)", {1.0}, "  0.1000E+01"},
      {"(E12.4)", {-1.0}, " -0.1000E+01"},
      {"(E12.4)", {0.0}, "  0.0000E+00"},
      {"(E12.4)", {-0.0}, " -0.0000E+00"},
      {"(E12.4)", {1e-100}, "  0.1000E-99"},
      {"(E12.4)", {1e+100}, "  0.1000+101"},
      {"(E12.4)", {1.7976931348623157e+308}, "  0.1798+309"},
      {"(E12.4)", {5e-324}, "  0.4941-323"},
      {"(E12.4)", {1234.5}, "  0.1234E+04"},
      {"(E12.4)", {1235.5}, "  0.1236E+04"},
      {"(E12.4)", {0.999995}, "  0.1000E+01"},
      {"(E10.2)", {2.675}, "  0.27E+01"},
      {"(1PE11.2)", {2.675}, "   2.67E+00"},
      {"(E10.4)", {1.5}, "0.1500E+01"},
      {"(E9.4)", {1.5}, ".1500E+01"},
      {"(E8.4)", {1.5}, "********"},
      {"(E10.4)", {-1.5}, "-.1500E+01"},
      {"(E6.1)", {0.25}, ".2E+00"},
      {"(E6.1)", {-0.25}, "******"},
      {"(E12.4E3)", {1.5}, " 0.1500E+001"},
      {"(E12.4E1)", {1.5e+20}, "************"},
      {"(1P,E13.4E3)", {2.2250738585072014e-308}, "  2.2251E-308"},
      {"(1P,E12.4)", {1e-100}, "  1.0000-100"},
      {"(1P,E12.4)", {-0.0}, " -0.0000E+00"},
      {"(1P,E12.4)", {0.0}, "  0.0000E+00"},
      {"(1P,E12.4)", {9.99995}, "  1.0000E+01"},
      {"(2P,E12.4)", {1.5}, "  15.000E-01"},
      {"(-1P,E12.4)", {1.5}, "  0.0150E+02"},
      {"(5P,E12.4)", {123.456}, "  12346.E-02"},
      {"(-3P,E12.4)", {123.456}, "  0.0001E+06"},
      {"(2P,E12.4)", {0.0}, "  00.000E+00"},
      {"(1PE6.0)", {0.25}, "2.E-01"},
      {"(1PE12.5)", {1e-05}, " 1.00000E-05"},
      {"(D12.4)", {1.5}, "  0.1500D+01"},
      {"(1PD12.4)", {-0.0}, " -0.0000D+00"},
      {"(D12.4)", {1.5e+200}, "  0.1500+201"},
      {"(1P,D12.4)", {-0.003}, " -3.0000D-03"},
      {"(E12.4)", {std::numeric_limits<double>::infinity()}, "    Infinity"},
      {"(E12.4)", {-std::numeric_limits<double>::infinity()}, "   -Infinity"},
      {"(E12.4)", {std::numeric_limits<double>::quiet_NaN()}, "         NaN"},
      {"(F5.1)", {std::numeric_limits<double>::infinity()}, "  Inf"},
      {"(F4.1)", {-std::numeric_limits<double>::infinity()}, "-Inf"},
      {"(F3.1)", {-std::numeric_limits<double>::infinity()}, "***"},
      {"(F2.1)", {std::numeric_limits<double>::infinity()}, "**"},
      {"(F9.1)", {-std::numeric_limits<double>::infinity()}, "-Infinity"},
      {"(F8.1)", {-std::numeric_limits<double>::infinity()}, "    -Inf"},
      {"(G12.4)", {std::numeric_limits<double>::quiet_NaN()}, "         NaN"},
      {"(F0.1)", {-std::numeric_limits<double>::infinity()}, "-Inf"},
      {"(F8.3)", {-0.0}, "  -0.000"},
      {"(F8.3)", {-0.0001}, "  -0.000"},
      {"(F8.3)", {3.14159}, "   3.142"},
      {"(F4.1)", {0.25}, " 0.2"},
      {"(F4.1)", {0.35}, " 0.3"},
      {"(F4.1)", {0.45}, " 0.5"},
      {"(F4.0)", {2.5}, "  2."},
      {"(F4.0)", {0.5}, "  0."},
      {"(F4.0)", {1.5}, "  2."},
      {"(F5.0)", {-0.5}, "  -0."},
      {"(F3.1)", {0.25}, "0.2"},
      {"(F2.1)", {0.25}, ".2"},
      {"(F3.1)", {-0.25}, "-.2"},
      {"(F2.0)", {0.25}, "0."},
      {"(F2.0)", {-0.25}, "**"},
      {"(F1.0)", {0.25}, "*"},
      {"(F6.2)", {999.996}, "******"},
      {"(F6.2)", {-99.996}, "******"},
      {"(F12.4)", {1e+20}, "************"},
      {"(1P,F10.3)", {1.5}, "    15.000"},
      {"(-2P,F8.2)", {123.456}, "    1.23"},
      {"(-3P,F10.1)", {1234.56}, "       1.2"},
      {"(-3P,F10.0)", {1500.0}, "        2."},
      {"(-3P,F10.0)", {2500.0}, "        2."},
      {"(-3P,F10.0)", {501.0}, "        1."},
      {"(-3P,F10.0)", {500.0}, "        0."},
      {"(-3P,F10.0)", {50.0}, "        0."},
      {"(F0.3)", {0.5}, ".500"},
      {"(F0.3)", {-0.5}, "-.500"},
      {"(F0.3)", {12.5}, "12.500"},
      {"(F0.0)", {12.5}, "12."},
      {"(F0.3)", {-0.0}, "-.000"},
      {"(F30.25)", {0.1}, "   0.1000000000000000055511151"},
      {"(F30.25)", {0.10000000149011612f}, "   0.1000000014901161193847656"},
      {"(E20.12)", {0.10000000149011612f}, "  0.100000001490E+00"},
      {"(1PE15.7)", {0.3333333432674408f}, "  3.3333334E-01"},
      {"(G12.4)", {0.0}, "   0.000    "},
      {"(G12.4)", {-0.0}, "  -0.000    "},
      {"(1PG12.4)", {0.0}, "   0.000    "},
      {"(1PG12.4)", {1.5}, "   1.500    "},
      {"(1PG12.4)", {150000.0}, "  1.5000E+05"},
      {"(1PG12.4)", {0.099996}, "  0.1000    "},
      {"(1PG12.4)", {9999.6}, "  9.9996E+03"},
      {"(1PG12.4)", {9999.4}, "   9999.    "},
      {"(G12.4)", {0.09995}, "  0.9995E-01"},
      {"(G12.4)", {0.1}, "  0.1000    "},
      {"(G12.4)", {1234.5}, "   1234.    "},
      {"(G12.4)", {9999.5}, "  0.1000E+05"},
      {"(G12.4)", {9998.5}, "   9998.    "},
      {"(G12.4)", {123.456}, "   123.5    "},
      {"(G12.4)", {1e-100}, "  0.1000E-99"},
      {"(G6.4)", {-123.456}, "******"},
      {"(G12.4E3)", {5.0}, "  5.000     "},
      {"(G12.4E3)", {50000000000.0}, " 0.5000E+011"},
      {"(G10.3)", {0.25}, " 0.250    "},
      {"(G9.3)", {0.25}, "0.250    "},
      {"(G7.3)", {0.25}, "*******"},
      {"(1PG11.4)", {-1e-200}, "-1.0000-200"},
      {"(G12.4)", {std::numeric_limits<double>::infinity()}, "    Infinity"},
      {"(2PG12.4)", {1235500000.0}, "  12.355E+08"},
      {"(-1PG12.4)", {1235500000.0}, "  0.0124E+11"},
      {"(G15.7)", {0.1}, "  0.1000000    "},
      {"(1PG15.7E3)", {1e+200}, " 1.0000000E+200"},
      {"(1P,E12.4,G12.4,F12.4)", {123.456, 123.456, 123.456}, "  1.2346E+02   123.5       1234.5600"},
      {"(G12.4)", {5}, "           5"},
      {"(G12.4)", {true}, "           T"},
      {"(G12.4)", {"ab"}, "          ab"},
      {"(G3.1)", {"abcd"}, "abc"},
      {"(I4)", {7}, "   7"},
      {"(I4)", {-7}, "  -7"},
      {"(I4.3)", {-7}, "-007"},
      {"(I3.3)", {-7}, "***"},
      {"(I3.3)", {7}, "007"},
      {"(I3.3)", {1000}, "***"},
      {"(I4.0)", {0}, "    "},
      {"(I4.0)", {3}, "   3"},
      {"(I0)", {-712}, "-712"},
      {"(I0)", {0}, "0"},
      {"(I0.4)", {-7}, "-0007"},
      {"(I2)", {-10}, "**"},
      {"(I12)", {std::numeric_limits<int>::min()}, " -2147483648"},
      {"(I25)", {std::numeric_limits<long>::min()}, "     -9223372036854775808"},
      {"(I20)", {123456789012L}, "        123456789012"},
      {"(L1)", {true}, "T"},
      {"(L3)", {false}, "  F"},
      {"(A)", {"abc"}, "abc"},
      {"(A5)", {"abc"}, "  abc"},
      {"(A2)", {"abc"}, "ab"},
      {"(A3)", {""}, "   "},
      {"(A)", {""}, ""},
      {"(A,X,A)", {"a", "b"}, "a b"},
      {"(I3,5X)", {12}, " 12"},
      {"(I3,5X,A)", {12, "b"}, " 12     b"},
      {"(5x,'it''s',\"say \"\"x\"\"\")", {}, "     it'ssay \"x\""},
      {"(3(1x,'-'))", {}, " - - -"},
      {"(1x,10('-'))", {}, " ----------"},
      {"(I3,\"x\",I3)", {1}, "  1x"},
      {"(I3)", {}, ""},
      {"(\"a\",I3,\"b\")", {}, "a"},
      {"(2(I3,\"x\"))", {1, 2, 3}, "  1x  2x\n  3x"},
      {"(2(I4,1X))", {1, 2, 3, 4, 5}, "   1    2\n   3    4\n   5"},
      {"(I2,2(I4,1X),I3)", {1, 2, 3, 4, 5, 6, 7, 8}, " 1   2    3   4\n   5    6   7\n   8"},
      {"(I2,2(I4,1X),/,I3)", {1, 2, 3, 4, 5, 6, 7, 8}, " 1   2    3\n  4\n   5    6\n  7\n   8"},
      {"(I2,2(I3,2(I2,\"x\")),I2)", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, " 1  2 3x 4x  5 6x 7x 8\n  910x11x"},
      {"(5x,A10,1PG12.4,' m'/)", {"abc", 2.5}, "            abc   2.500     m\n"},
      {"(2/,I3,2/)", {4}, "\n\n  4\n\n"},
      {"(I2,/)", {1, 2}, " 1\n\n 2\n"},
      {"(1P,2(E10.2,0P,F6.2))", {1.5, 2.5, 3.5, 4.5, 5.5}, "  1.50E+00  2.50  0.35E+01  4.50\n  0.55E+01"},
      {"(1PE12.4,E12.4)", {1.0, 2.0}, "  1.0000E+00  2.0000E+00"},
      {"(1PE12.4,/,E12.4)", {1.0, 2.0}, "  1.0000E+00\n  2.0000E+00"},
      {"(1P,8E12.4,2I4)", {1.1, 2.2, 3.3000000000000003, 4.4, 5.5, 6.6000000000000005, 7.700000000000001, 8.8, 1, 5}, "  1.1000E+00  2.2000E+00  3.3000E+00  4.4000E+00  5.5000E+00  6.6000E+00  7.7000E+00  8.8000E+00   1   5"},
      {"(1P,8E20.12,2I4)", {-1.1e-07, -2.2e-07, -3.3e-07, -4.4e-07, -5.5e-07, -6.6e-07, -7.7e-07, -8.8e-07, 1, -1}, " -1.100000000000E-07 -2.200000000000E-07 -3.300000000000E-07 -4.400000000000E-07 -5.500000000000E-07 -6.600000000000E-07 -7.700000000000E-07 -8.800000000000E-07   1  -1"},
      {"(A,1P2D12.4,L3)", {"run.0100.001", 1.0, -0.002, false}, "run.0100.001  1.0000D+00 -2.0000D-03  F"},
      {"(8x,I4,10x,1PG12.4,8x,1PG13.5)", {3, 0.5, 100000.0}, "           3            0.5000              1.00000E+05"},
      {"(e15.8,X,e15.8)", {1.0, -3e-30}, " 0.10000000E+01 -0.30000000E-29"},
      {"( 1P , 3E 12 . 4 )", {1.0, 2.0, 3.0}, "  1.0000E+00  2.0000E+00  3.0000E+00"},
      {"(1P,3E12.4)", {1.0, 2.0, 3.0, 4.0, 5.0}, "  1.0000E+00  2.0000E+00  3.0000E+00\n  4.0000E+00  5.0000E+00"},
      {"(I4)", {1, 2, 3}, "   1\n   2\n   3"},
  };
  return cases;
}

TEST(Layout, WritesEveryDescriptorLikeTheFortranRunTime) {
  for (const LayoutCase& c : layout_cases()) {
    std::string got;
    // A layout that throws ends the test here with its text shown, so an empty result is not
    // compared. A wrong text below lets the loop go on, and several bad rows can show up in one
    // run.
    ASSERT_NO_THROW(got = Layout(c.layout).format(c.items)) << c.layout;
    EXPECT_EQ(got, c.expected) << "layout " << c.layout;
  }
}

TEST(Layout, RoundsExactTiesToEvenAndNearTiesByTheirBinaryValue) {
  // k + 0.5 is exact in binary: a tie, written as the even neighbour.
  for (int k = 0; k <= 20; ++k) {
    // For k = 2 the value 2.5 goes down to 2, for k = 3 the value 3.5 goes up to 4.
    const int even = (k % 2 == 0) ? k : k + 1;
    // fmt_i supplies three characters and the point the fourth, which together make the F4.0
    // field: k = 2 gives "  2.".
    EXPECT_EQ(fmt_f(k + 0.5, 4, 0), fmt_i(even, 3) + ".") << k;
    // For k = 0 the value -0.5 rounds to zero but keeps its sign. An integer has no negative zero,
    // so fmt_i cannot build that text and it is spelled out.
    EXPECT_EQ(fmt_f(-(k + 0.5), 5, 0), even == 0 ? "  -0." : fmt_i(-even, 4) + ".") << k;
  }
  // 0.125 is exact (tie at three digits), 0.1 + 0.025 is not (its binary value is above).
  EXPECT_EQ(fmt_f(0.125, 5, 2), " 0.12");
  // Also an exact tie, but here the lower neighbour 0.37 ends in an odd digit, so the result goes
  // up, unlike 0.125 above.
  EXPECT_EQ(fmt_f(0.375, 5, 2), " 0.38");
  EXPECT_EQ(fmt_e(1.0e23, 12, 4), "  0.1000E+24");  // binary value just below 1e23
  // The smallest subnormal double. Its digits must come from the exact binary value, 4.9407e-324,
  // and not from the shortest text 5e-324 that identifies it.
  EXPECT_EQ(fmt_e(5.0e-324, 12, 4, 1), "  4.9407-324");
}

TEST(Layout, ExponentFieldsGiveTheValueBackToTheirDigits) {
  // Seventeen significant digits identify a double; four digits leave at most half a unit
  // of the fourth digit.
  std::mt19937_64 gen(12345);
  // The generator has a fixed seed, so a failure comes back on the next run with the same standard
  // library.
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  std::uniform_int_distribution<int> expo(-300, 300);
  // One digit before the point and sixteen after it make the seventeen significant digits. E3
  // reserves three exponent digits, so the letter stays in the text.
  const Layout exact("(1P,E25.16E3)");
  const Layout dump("(1P,E12.4)");
  for (int i = 0; i < 2000; ++i) {
    // ldexp scales by a power of two between 2^-900 and 2^900, which changes no bits of the
    // mantissa. Decimal exponents reach about 270 either way, so the letterless three-digit form
    // is met in the dump layout as well.
    const double x = std::ldexp(mant(gen), expo(gen) * 3);
    double back = 0;
    // parse_real accepts no surrounding blanks, so both ends are cut first. The start position is
    // taken from the untrimmed text, which is valid because trimming on the right does not move
    // it.
    ASSERT_TRUE(parse_real(trim_right(exact(x)).substr(exact(x).find_first_not_of(' ')), back))
        << exact(x);
    // Exact equality is intended: any lost digit or double rounding on the way out or back shows
    // as a different double.
    EXPECT_EQ(back, x) << exact(x);
    const std::string s = dump(x);
    // Sign, digit, point, four decimals and a four-character exponent take eleven places, so
    // twelve hold any finite value and no stars can appear.
    ASSERT_EQ(s.size(), 12u);
    ASSERT_TRUE(parse_real(s.substr(s.find_first_not_of(' ')), back)) << s;
    // The bound is half a unit of the fourth decimal, scaled by the power of ten of x: for x near
    // 1234 the power is 10^3 and the bound 0.05. The small excess over 0.5 absorbs the rounding of
    // the bound itself.
    EXPECT_LE(std::fabs(back - x), 0.5000001e-4 * std::pow(10.0, std::floor(std::log10(std::fabs(x)))))
        << s << " for " << x;
  }
}

// A Layout is parsed once and used many times, so no scale factor, position or repeat count may
// survive from one write into the next.
TEST(Layout, CompiledLayoutRestartsEveryWriteAndAppendsWholeRecords) {
  // The first field comes before 1P and shows 0.1500E+01, the second comes after it and shows
  // 1.5000E+00. If the factor leaked into the next write, the first field would change there.
  const Layout lay("(E12.4,1P,E12.4)");  // 1P holds to the end of one write only
  EXPECT_EQ(lay(1.5, 1.5), "  0.1500E+01  1.5000E+00");
  EXPECT_EQ(lay(1.5, 1.5), "  0.1500E+01  1.5000E+00");
  // The call operator and format() must agree, as callers may use either the argument list or an
  // item list.
  EXPECT_EQ(lay.format({1.5, 1.5}), lay(1.5, 1.5));

  const Layout row("(1P,2E12.4,2I4)");
  std::string buf;
  // append() adds to what the buffer already holds and closes the record with a line end, so
  // repeated calls build up a block of rows.
  row.append(buf, 1.0, -2.0, 3, 4);
  row.append(buf, {0.5, 0.25, -1, 14});
  EXPECT_EQ(buf,
            "  1.0000E+00 -2.0000E+00   3   4\n"
            "  5.0000E-01  2.5000E-01  -1  14\n");

  std::ostringstream os;
  // The stream route has to yield the same bytes as the buffer route, which is why the result is
  // compared with buf and not with a second literal.
  EXPECT_TRUE(row.write(os, 1.0, -2.0, 3, 4));
  const std::vector<Item> items = {0.5, 0.25, -1, 14};
  EXPECT_TRUE(row.write(os, items));
  EXPECT_EQ(os.str(), buf);

  std::ostringstream failed;
  // With badbit set beforehand the stream takes no characters, and write() has to report that
  // through its return value.
  failed.setstate(std::ios::badbit);
  EXPECT_FALSE(row.write(failed, 1.0, 2.0, 3, 4));
}

TEST(Layout, FloatItemsAreWrittenFromTheirSinglePrecisionValue) {
  // 0.1f is slightly more than 0.1, and twelve digits are enough to show it. Going through a short
  // decimal text of the float would lose the trailing 149.
  EXPECT_EQ(fline("(E20.12)", 0.1f), "  0.100000001490E+00");
  EXPECT_EQ(fline("(E20.12)", 0.1), "  0.100000000000E+00");
  // 2^24 + 1 has no float of its own and becomes 16777216 before the call. Both values print as
  // 1.6777E+07 at five significant digits.
  EXPECT_EQ(fline("(1P,E12.4)", 16777217.0f), "  1.6777E+07");
}

// The single-field functions take the value, the width, the digits, then the scale factor and the
// exponent digits: fmt_e(1.5, 12, 4, 0, 3) corresponds to E12.4E3. For fmt_i the third argument is
// the minimum number of digits, and with 0 a zero value leaves the field blank.
TEST(Layout, SingleFieldsMatchTheirDescriptors) {
  struct Case {
    std::string got, expected;
  };
  // All results are computed while the array is initialised, so a call that throws ends the test
  // before any comparison is made.
  const Case cases[] = {
      {fmt_i(-7, 4, 3), "-007"},
      {fmt_i(0, 4, 0), "    "},
      {fmt_i(12345, 4), "****"},
      {fmt_i(-712, 0), "-712"},
      {fmt_f(-0.0, 8, 3), "  -0.000"},
      {fmt_f(1.5, 10, 3, 1), "    15.000"},
      {fmt_f(0.5, 0, 3), ".500"},
      {fmt_e(1e-100, 12, 4), "  0.1000E-99"},
      {fmt_e(1e-100, 12, 4, 1), "  1.0000-100"},
      {fmt_e(1.5, 12, 4, 0, 3), " 0.1500E+001"},
      {fmt_d(1.5, 12, 4), "  0.1500D+01"},
      {fmt_d(-2e-3, 12, 4, 1), " -2.0000D-03"},
      {fmt_g(0.0, 12, 4), "   0.000    "},
      {fmt_g(9999.6, 12, 4, 1), "  9.9996E+03"},
      {fmt_g(123.456, 12, 4, 1), "   123.5    "},
      {fmt_l(true, 3), "  T"},
      {fmt_a("abc", 5), "  abc"},
      {fmt_a("abcdef", 4), "abcd"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
  // For E with d digits the scale factor k must satisfy -d < k < d + 2. With d = 4 that allows -3
  // to 5, so -4 and 6 below are refused. With d = 0 and k = 0 no significant digit would be left.
  EXPECT_THROW(fmt_e(1.0, 10, 0), std::invalid_argument);     // E10.0 without 1P
  EXPECT_THROW(fmt_e(1.0, 12, 4, -4), std::invalid_argument);  // scale beyond -d
  EXPECT_THROW(fmt_e(1.0, 12, 4, 6), std::invalid_argument);   // scale beyond d+1
  EXPECT_THROW(fmt_g(1.0, 12, 0), std::invalid_argument);
  // Width 0 means "as wide as needed" for integers, so a negative width is the first invalid one.
  // For L there is no such meaning and 0 itself is refused.
  EXPECT_THROW(fmt_i(1, -1), std::invalid_argument);
  EXPECT_THROW(fmt_l(true, 0), std::invalid_argument);
}

// These errors belong to the layout text alone and are raised by the constructor, before any item
// is seen.
TEST(Layout, RejectsMalformedLayouts) {
  const char* bad[] = {
      "I5",           // no parentheses
      "(I5",          // not closed
      "(I5))",        // text after the end
      "(I)",          // width missing
      "(F8)",         // digits missing
      "(E12)",        // digits missing
      "(E0.4)",       // E needs a width
      "(G12.0)",      // G needs a digit
      "(L0)",         // L needs a width
      "(I3.4)",       // more digits than the width
      "(0I5)",        // zero repeat
      "(-1I5)",       // sign without P
      "(P,E12.4)",    // P without its factor
      "('abc)",       // unterminated text
      "(3'ab')",      // repeat count before a text
      "(ES12.4)",     // not supported
      "(T10,I3)",     // not supported
      "(I5,Q)",       // unknown descriptor
      "(2)",          // count without descriptor
      "(((((((((((((((((((((((((((((((((I5)))))))))))))))))))))))))))))))))",  // too deep
  };
  // The braces matter: Layout(s) written as a statement would declare a variable named s instead
  // of constructing a Layout from the text.
  for (const char* s : bad) EXPECT_THROW(Layout{s}, std::invalid_argument) << s;
}

// These layouts are well formed, and the error arises from the pairing with the item. There is no
// silent conversion between integers, reals, logicals and texts, so an int given to an F field
// throws.
TEST(Layout, RejectsItemsThatTheLayoutCannotWrite) {
  EXPECT_THROW(fline("(I5)", 1.5), std::invalid_argument);
  EXPECT_THROW(fline("(F5.1)", 1), std::invalid_argument);
  EXPECT_THROW(fline("(E12.4)", true), std::invalid_argument);
  EXPECT_THROW(fline("(L2)", 1), std::invalid_argument);
  EXPECT_THROW(fline("(A)", 1.0), std::invalid_argument);
  // With no descriptor that takes an item, starting new records would go on without end, as the
  // item would never be used up. The call throws instead.
  EXPECT_THROW(fline("(1X,'text')", 1), std::invalid_argument);  // nothing to take the item
  // The range of the scale factor is checked when the field receives a value, not when the layout
  // is parsed. Constructing this layout therefore succeeds, and the next check relies on that.
  EXPECT_THROW(fline("(-4P,E12.4)", 1.0), std::invalid_argument);
  EXPECT_EQ(fline("(-4P,E12.4)"), "");  // no item: the field is never reached
}

// ---------------------------------------------------------------------------------------
// Fixed-width reading

TEST(LayoutRead, SplitsFieldsByWidthAndGivesTheWrittenValuesBack) {
  // Five decimals and a sign fill the 12 characters: no blank separates the numbers.
  const Layout writer("(1P,7E12.5)");
  // With 1P each of these negative values fills its twelve columns, for example -1.23450E+00.
  // Splitting at blanks would see a single word here, so the reader has to count columns.
  const double v[7] = {-1.2345, -2.0e-1, -3.5e-10, -4.25e12, -1.0, -9.9999e9, -6.5e-3};
  const std::string line = writer(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
  ASSERT_EQ(line.find(' ', 0), std::string::npos) << line;  // only the minus signs part them
  // The reader asks for four decimals and has no 1P, though the line was written with five and a
  // scale factor. An explicit point overrides the implied decimals, and the scale factor does not
  // apply to numbers with an exponent.
  const Layout reader("(7E12.4)");
  double r[7] = {};
  std::string why;
  ASSERT_TRUE(reader.read(line, why, r[0], r[1], r[2], r[3], r[4], r[5], r[6])) << why;
  // Five decimals after a nonzero leading digit leave a relative error of at most 0.5e-5.
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(r[i], v[i], 0.5e-5 * std::fabs(v[i])) << i;

  // The table line of the cathode: seven reals and a logical.
  const std::string cathode = fline("(1P,7E12.4,L3)", 0.1, 2.0, -3.0, 4.0, 5.0, 6.0, 7.0, true);
  // Float targets are read from the same fields as double ones, and the logical follows at column
  // 85 with width 3.
  float f[7] = {};
  bool emission = false;
  ASSERT_TRUE(Layout("(7E12.4,L3)").read(cathode, why, f[0], f[1], f[2], f[3], f[4], f[5], f[6], emission)) << why;
  EXPECT_FLOAT_EQ(f[2], -3.0f);
  EXPECT_TRUE(emission);
  // Fewer targets than fields: reading ends at the last target.
  double first = 0, second = 0;
  // Seven fields are available but just the first two are read, and the leftover columns are not
  // an error.
  ASSERT_TRUE(reader.read(line, why, first, second)) << why;
  EXPECT_NEAR(second, -0.2, 1e-12);
}

struct FixedFieldCase {
  const char* layout;
  const char* record;
  // The value of the last field read. Layouts with several fields are checked through that field
  // alone.
  double expected;
};

// Without a point the rightmost d digits are decimals: 12345 under E12.4 is 1.2345, and with E+1
// after it 12.345. A scale factor k divides a number without exponent by 10^k, so 150.0 under 2P
// becomes 1.5.
TEST(LayoutRead, NumberFieldsFollowTheRulesOfFormattedInput) {
  const std::vector<FixedFieldCase> cases = {
      {"(E12.4)", "  1.5000E+00", 1.5},
      {"(E12.4)", "            ", 0.0},       // blank field: zero
      {"(E12.4)", "  1.5 000E+0", 1.5},       // blanks inside ignored
      {"(E12.4)", "       12345", 1.2345},    // no point: four implied decimals
      {"(E12.4)", "    12345E+1", 12.345},    // implied decimals before the exponent
      {"(E12.4)", " 1.0000-100 ", 1.0e-100},  // three-digit exponent without its letter
      {"(E12.4)", " -2.50D+03  ", -2500.0},   // D exponent
      {"(F8.3)", "   -0.25", -0.25},
      {"(2X,F6.1)", "xx  12.5", 12.5},         // nX skips
      {"(2P,F8.1)", "   150.0", 1.5},          // kP divides a number without exponent
      {"(2P,E12.4)", "  1.5000E+00", 1.5},     // ... and leaves one with exponent alone
      {"(2(F4.1,1X),F4.1)", " 1.0  2.0  3.5", 3.5},  // groups repeat
  };
  for (const FixedFieldCase& c : cases) {
    const Layout layout(c.layout);
    // A starting value that no row expects, so a read that reports success without storing
    // anything is noticed.
    double last = -99.0;
    std::string why;
    // The row with a repeated group has three number fields and needs three targets, the rest have
    // one. The test looks for "2(", which "(2X" and "(2P" do not contain.
    if (std::string(c.layout).find("2(") != std::string::npos) {
      double a = 0, b = 0;
      ASSERT_TRUE(layout.read(c.record, why, a, b, last)) << c.layout << " " << why;
    } else {
      ASSERT_TRUE(layout.read(c.record, why, last)) << c.layout << " \"" << c.record << "\": " << why;
    }
    // The tolerance is relative for values above 1 and an absolute 1e-12 below: for -2500 it is
    // 2.5e-9.
    EXPECT_NEAR(last, c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected))) << c.layout << " " << c.record;
  }

  int n = 0;
  bool flag = true;
  std::string text, why;
  // The columns split as "  -7", " .F" and "hello". A logical may begin with a point and needs no
  // closing one.
  ASSERT_TRUE(Layout("(I4,L3,A5)").read("  -7 .Fhello", why, n, flag, text)) << why;
  EXPECT_EQ(n, -7);
  EXPECT_FALSE(flag);
  EXPECT_EQ(text, "hello");
}

// Bad data and wrong use are kept apart: a record that cannot be read returns false and fills why,
// while targets that do not fit the layout throw.
TEST(LayoutRead, RefusesMissingAndMalformedFieldsNamingThem) {
  const Layout layout("(3E12.4)");
  double a = 0, b = 0, c = 0;
  std::string why;
  // The record has 24 characters, which is exactly two fields, so the third begins past its end. A
  // field wholly missing is an error, unlike a field of blanks, which reads as zero.
  EXPECT_FALSE(layout.read("  1.0000E+00  2.0000E+00", why, a, b, c));  // cut short
  EXPECT_NE(why.find("field 3 is missing"), std::string::npos) << why;
  EXPECT_FALSE(layout.read("  1.0000E+00  2.0x00E+00  3.0000E+00", why, a, b, c));
  // Fields are counted from 1, and the message quotes all twelve columns including the leading
  // blanks, so the text can be found in the record.
  EXPECT_NE(why.find("field 2 \"  2.0x00E+00\""), std::string::npos) << why;
  float f = 0;
  // The limit depends on the target: 1e99 fits a double but exceeds the float maximum of about
  // 3.4e38, and is refused instead of stored as infinity.
  EXPECT_FALSE(Layout("(E12.4)").read("  1.0000E+99", why, f));  // beyond single precision
  int i = 0;
  // An integer field accepts no decimal point, even with nothing after it.
  EXPECT_FALSE(Layout("(I4)").read("  1.", why, i));
  bool l = false;
  EXPECT_FALSE(Layout("(L3)").read("  x", why, l));

  // Programming errors: targets the layout cannot read.
  EXPECT_THROW(layout.read("1", why, i), std::invalid_argument);
  EXPECT_THROW(Layout("(A4)").read("abcd", why, a), std::invalid_argument);
  // Reading does not go back to the start of the layout for surplus targets, in contrast to
  // writing, where surplus items start a new record.
  EXPECT_THROW(Layout("(E12.4)").read("1", why, a, b), std::invalid_argument);
  EXPECT_THROW(Layout("('z =',E12.4)").read("z = 1", why, a), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------
// List-directed lines

// The blank-separated fields of a line.
std::vector<std::string> fields_of(const std::string& line) {
  // Stream extraction treats runs of blanks and line ends as one separator and knows nothing of
  // quotes, so a text item with blanks counts as several fields.
  std::istringstream is(line);
  std::vector<std::string> out;
  // The loop ends on the first failed extraction, so trailing blanks add no empty field.
  for (std::string f; is >> f;) out.push_back(f);
  return out;
}

TEST(ListLine, BeginsWithOneBlankAndGivesEveryItemBack) {
  const double third = 1.0 / 3.0;
  const std::string line = list_line(12, -3L, third, 1e-5, -2.5e300, 0.1f, true, false, "abc");
  EXPECT_EQ(line[0], ' ');
  // The text is the current record from the start, so no next_record() call is needed.
  ListReader r(line);
  int i = 0;
  long l = 0;
  double a = 0, b = 0, c = 0;
  float f = 0;
  // Both logicals start out as the opposite of what is expected, so an untouched target cannot
  // pass.
  bool t = false, u = true;
  std::string s;
  ASSERT_EQ(r.read(i, l, a, b, c, f, t, u, s), ReadStatus::ok) << line << r.message();
  EXPECT_EQ(i, 12);
  EXPECT_EQ(l, -3);
  // Exact equality needs enough digits in the output to identify the double: a third written with
  // fifteen digits would come back as a neighbour.
  EXPECT_EQ(a, third);  // all digits of double precision
  EXPECT_EQ(b, 1e-5);
  EXPECT_EQ(c, -2.5e300);
  EXPECT_EQ(f, 0.1f);
  EXPECT_TRUE(t);
  EXPECT_FALSE(u);
  EXPECT_EQ(s, "abc");
  // Nine items give nine fields, so no two of them run together without a blank between.
  EXPECT_EQ(fields_of(line).size(), 9u);

  EXPECT_EQ(list_line(), " ");
  EXPECT_EQ(fields_of(list_line("Random Seed = ", 12)),
            (std::vector<std::string>{"Random", "Seed", "=", "12"}));
  // The blank that begins a list line is added even if the text brings its own, hence two blanks.
  EXPECT_EQ(list_line(" Program stops"), "  Program stops");
  std::ostringstream os;
  EXPECT_TRUE(write_list(os, {"Grid size:", 0.5, "m"}));
  EXPECT_TRUE(write_list(os, "Program stops"));
  EXPECT_EQ(os.str().back(), '\n');
  EXPECT_EQ(fields_of(os.str()).front(), "Grid");
}

TEST(ListLine, NonFiniteRealsReadBack) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::string line = list_line(inf, -inf, std::nan(""));
  double a = 0, b = 0, c = 0;
  ASSERT_EQ(read_list(line, a, b, c), ReadStatus::ok) << line;
  EXPECT_EQ(a, inf);
  EXPECT_EQ(b, -inf);
  // A NaN compares unequal to everything including itself, so it needs isnan instead of an
  // equality check.
  EXPECT_TRUE(std::isnan(c));
}

// ---------------------------------------------------------------------------------------
// List-directed reading

constexpr double kUnset = -1.0;

// One statement with three real targets: the input text, the status of the read, and the targets
// afterwards. On an error or at the end of the input, the values read before that point are kept.
struct RealCase {
  const char* input;
  ReadStatus status;
  double a, b, c;  // kUnset: the target is left as it was
};

// A null value leaves its target alone: "1,,3" skips b. A line end counts as a blank, so in
// "1\n,3\n4" the comma still belongs to the 1 and no null arises, while "1,\n,3" has two commas
// and does contain one. A slash ends the statement with status ok. "2*4 9" gives 4, 4, 9, and "2*
// 9" gives two nulls and then 9. Underflow as in 1e-400 yields zero, but the overflow of 1e999 is
// an error.
TEST(ListReader, ReadsRealsWithSeparatorsRepeatsNullsAndSlash) {
  const double inf = std::numeric_limits<double>::infinity();
  const RealCase cases[] = {
      {"1 2 3", ReadStatus::ok, 1, 2, 3},
      {"1,2,3 4", ReadStatus::ok, 1, 2, 3},
      {"  1 ,  2 ,3", ReadStatus::ok, 1, 2, 3},
      {"1,,3", ReadStatus::ok, 1, kUnset, 3},
      {"1, ,3", ReadStatus::ok, 1, kUnset, 3},
      {",2,3", ReadStatus::ok, kUnset, 2, 3},
      {"1,2,\n5", ReadStatus::ok, 1, 2, 5},
      {"1,\n,3", ReadStatus::ok, 1, kUnset, 3},
      {"1\n,3\n4", ReadStatus::ok, 1, 3, 4},
      {"1 2 / 7", ReadStatus::ok, 1, 2, kUnset},
      {"1/2 3", ReadStatus::ok, 1, kUnset, kUnset},
      {"/", ReadStatus::ok, kUnset, kUnset, kUnset},
      {"2*4 9", ReadStatus::ok, 4, 4, 9},
      {"2* 9", ReadStatus::ok, kUnset, kUnset, 9},
      {"3*", ReadStatus::ok, kUnset, kUnset, kUnset},
      {"1 5*0.5", ReadStatus::ok, 1, 0.5, 0.5},
      {"1.0D2 1E-1 1d+3", ReadStatus::ok, 100, 0.1, 1000},
      {"1.0+3 2-1 .5", ReadStatus::ok, 1000, 0.2, 0.5},
      {"-7 +7 1.", ReadStatus::ok, -7, 7, 1},
      {"1 2\n\n   \n3 4 5", ReadStatus::ok, 1, 2, 3},
      {"1\t2\r\n3", ReadStatus::ok, 1, 2, 3},
      {"1e-400 5e-324 1", ReadStatus::ok, 0, 5e-324, 1},
      {"inf -Infinity 1", ReadStatus::ok, inf, -inf, 1},
      {"7 8 abc", ReadStatus::error, 7, 8, kUnset},
      {"1 2 3.5.5", ReadStatus::error, 1, 2, kUnset},
      {"1 2 T", ReadStatus::error, 1, 2, kUnset},
      {"1 2 '3'", ReadStatus::error, 1, 2, kUnset},
      {"1 2 1e999", ReadStatus::error, 1, 2, kUnset},
      {"1 2 e5", ReadStatus::error, 1, 2, kUnset},
      {"0*5 1 2", ReadStatus::error, kUnset, kUnset, kUnset},
      {"1 2", ReadStatus::end_of_file, 1, 2, kUnset},
      {"", ReadStatus::end_of_file, kUnset, kUnset, kUnset},
  };
  for (const RealCase& c : cases) {
    // The targets are reset for each row, as no row reads the value -1 and an untouched target
    // must be recognisable.
    double a = kUnset, b = kUnset, v = kUnset;
    ListReader r(c.input);
    EXPECT_EQ(r.read(a, b, v), c.status) << c.input << ": " << r.message();
    EXPECT_EQ(a, c.a) << c.input;
    EXPECT_EQ(b, c.b) << c.input;
    EXPECT_EQ(v, c.c) << c.input;
  }
  double z = 1;
  ASSERT_EQ(read_list("-0", z), ReadStatus::ok);
  // Negative zero equals zero in a comparison, so the sign has to be looked at separately.
  EXPECT_TRUE(z == 0 && std::signbit(z));
}

// One statement with an integer, a text and a logical target. The values 0, "-" and false stand
// for targets left untouched, matching what the loop sets before the read.
struct MixedCase {
  const char* input;
  ReadStatus status;
  int i;
  const char* s;
  bool l;
};

// Quotes protect separators, and a doubled quote stands for one. A quoted text may run over a line
// end with nothing inserted: "split" and " line" join to "split line". A repeat count spans
// targets of different types, so 2*'q' fills the text and then fails on the logical. A logical is
// decided by its first letter after an optional point, which makes "Fa" false and "yes" an error.
TEST(ListReader, ReadsIntegersTextsAndLogicals) {
  const MixedCase cases[] = {
      {"1 abc T", ReadStatus::ok, 1, "abc", true},
      {"2 'it''s' .true.", ReadStatus::ok, 2, "it's", true},
      {"3 \"say \"\"hi\"\"\" .F.", ReadStatus::ok, 3, "say \"hi\"", false},
      {"4 'a b,c/d' true", ReadStatus::ok, 4, "a b,c/d", true},
      {"5 abc,t", ReadStatus::ok, 5, "abc", true},
      {"6 abc/ T", ReadStatus::ok, 6, "abc", false},
      {"7 'split\n line' T", ReadStatus::ok, 7, "split line", true},
      {"+8 '' Fa", ReadStatus::ok, 8, "", false},
      {"-9 2*'q'", ReadStatus::error, -9, "q", false},  // 'q' is no logical
      {"1.5 x T", ReadStatus::error, 0, "-", false},
      {"1e2 x T", ReadStatus::error, 0, "-", false},
      {"3000000000 x T", ReadStatus::error, 0, "-", false},
      {"13 3.5 yes", ReadStatus::error, 13, "3.5", false},
      {"14 x 1", ReadStatus::error, 14, "x", false},
      {"15 'abc", ReadStatus::error, 15, "-", false},
      {"16 'a'b T", ReadStatus::error, 16, "-", false},
      {"17 ,", ReadStatus::end_of_file, 17, "-", false},
  };
  for (const MixedCase& c : cases) {
    int i = 0;
    std::string s = "-";
    bool l = false;
    ListReader r(c.input);
    EXPECT_EQ(r.read(i, s, l), c.status) << c.input << ": " << r.message();
    EXPECT_EQ(i, c.i) << c.input;
    EXPECT_EQ(s, c.s) << c.input;
    EXPECT_EQ(l, c.l) << c.input;
  }
}

TEST(ListReader, EachStatementStartsOnANewRecordAndErrorsNameItemAndLine) {
  std::istringstream in(
      "1 2 ignored rest\n"
      "\n"
      "3\n"
      "4 5\n"
      "6 x 8\n"
      "9 10 11\n"
      "12\n");
  ListReader r(in);
  double a = 0, b = 0;
  // Moves to the next line of the stream. It is called before each new statement, and the reads
  // that follow may use up further lines.
  ASSERT_TRUE(r.next_record());
  EXPECT_EQ(r.read(a, b), ReadStatus::ok);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  ASSERT_TRUE(r.next_record());  // the blank line: the values follow on the next lines
  EXPECT_EQ(r.read(a, b), ReadStatus::ok);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(r.line_number(), 4);
  ASSERT_TRUE(r.next_record());  // "5" is skipped with the rest of line 4
  double c = 0;
  EXPECT_EQ(r.read(a, b, c), ReadStatus::error);
  // Items are counted within one read and lines from the top of the stream: 6 was item 1, so x is
  // item 2.
  EXPECT_EQ(r.message(), "bad real number \"x\" in item 2 on line 5");
  // The failure holds until next_record(). Without this a further read would pick up the 8 behind
  // the bad item and shift the values against their targets.
  EXPECT_EQ(r.read(c), ReadStatus::error);  // the statement stays failed
  ASSERT_TRUE(r.next_record());
  EXPECT_EQ(r.read(a, b, c), ReadStatus::ok);
  EXPECT_EQ(c, 11);
  ASSERT_TRUE(r.next_record());
  // The last line holds one value for two targets, so the search for b goes on to the next line
  // and finds none. The 12 already stored in a remains.
  EXPECT_EQ(r.read(a, b), ReadStatus::end_of_file);  // the read runs off the end
  EXPECT_EQ(a, 12);
  EXPECT_EQ(r.message(), "end of file");
  EXPECT_FALSE(r.next_record());
  EXPECT_EQ(r.read(a), ReadStatus::end_of_file);
}

TEST(ListReader, ALineLongerThanTheLimitEndsTheInputWithAnError) {
  // Lines of exactly the limit are records; a longer one is refused where it is met,
  // and nothing after it is read (an endless line is never taken in whole).
  const std::string exact = "1" + std::string(8, ' ') + "2\n";        // 10 characters
  const std::string longer = "3" + std::string(9, ' ') + "4\n5 6\n";  // 11 characters
  std::istringstream in(exact + longer);
  ListReader r(in);
  // The limit is set before the first line is fetched, so it applies to all of them. The line end
  // does not count towards the length.
  r.limit_line_length(10);
  double a = 0, b = 0;
  ASSERT_TRUE(r.next_record());
  EXPECT_EQ(r.read(a, b), ReadStatus::ok);
  EXPECT_EQ(b, 2);
  // Moving onto the long line succeeds, and the refusal appears when a value is requested. Callers
  // have to check the status of the read as well.
  ASSERT_TRUE(r.next_record());
  EXPECT_EQ(r.read(a), ReadStatus::error);
  EXPECT_EQ(r.message(), "a line longer than 10 characters in item 1 on line 2");
  // Although "5 6" follows, the input is over after the refused line.
  EXPECT_FALSE(r.next_record());

  // A statement that runs on into a long line, and a last line without its line end.
  std::istringstream runs_on("7\n" + std::string(20, '8') + "\n");
  ListReader r2(runs_on);
  r2.limit_line_length(10);
  ASSERT_TRUE(r2.next_record());
  EXPECT_EQ(r2.read(a, b), ReadStatus::error);
  EXPECT_EQ(a, 7);
  std::istringstream unended("1 2");
  ListReader r3(unended);
  r3.limit_line_length(10);
  ASSERT_TRUE(r3.next_record());
  // The end of the input closes a last line without '\n', so its values are read as usual.
  EXPECT_EQ(r3.read(a, b), ReadStatus::ok);
  EXPECT_FALSE(r3.next_record());
}

TEST(ListReader, CountsRecordsByTheirFirstValue) {
  // One read of the first value per statement: blank lines are no records of their own.
  std::istringstream in("1 2 3\n\n  4\n5,6\n   \n\n'HEAD' x\n");
  ListReader r(in);
  int count = 0;
  std::string first;
  while (r.next_record()) {
    // A text target accepts numbers and quoted texts alike, so counting does not depend on what a
    // record begins with. The statements begin with 1, 4, 5 and HEAD.
    const ReadStatus st = r.read(first);
    // Blank lines at the end of the input would still let next_record() succeed, though no value
    // follows. Leaving here keeps them out of the count.
    if (st == ReadStatus::end_of_file) break;
    ASSERT_EQ(st, ReadStatus::ok);
    ++count;
  }
  EXPECT_EQ(count, 4);
  EXPECT_EQ(first, "HEAD");
}

// The parsers must consume the whole text, so a trailing blank or letter makes them return false.
// Callers have to cut out the field first.
TEST(ListReader, ValueParsers) {
  double d = 0;
  long i = 0;
  bool b = false;
  EXPECT_TRUE(parse_real("1.0D-2", d));
  EXPECT_EQ(d, 0.01);
  EXPECT_TRUE(parse_real("-2.E3", d));
  EXPECT_EQ(d, -2000);
  EXPECT_TRUE(parse_real("7", d));
  EXPECT_EQ(d, 7);
  // Each text breaks one number rule: no digits, an exponent without digits or without a mantissa,
  // a comma, a hexadecimal prefix, a trailing blank or a doubled sign. The C library's strtod
  // would accept 0x10, and this parser must not.
  for (const char* s : {"", ".", "-", "1e", "1.0E+", "e3", "1,5", "0x10", "1.5 ", "--1"})
    EXPECT_FALSE(parse_real(s, d)) << s;
  EXPECT_TRUE(parse_int("-9223372036854775808", i));
  // The lowest long has no positive counterpart, so a parser that reads the digits first and
  // negates afterwards has to treat it specially.
  EXPECT_EQ(i, std::numeric_limits<long>::min());
  EXPECT_FALSE(parse_int("9223372036854775808", i));
  EXPECT_FALSE(parse_int("12a", i));
  EXPECT_FALSE(parse_int("+", i));
  EXPECT_TRUE(parse_logical(".false.", b));
  EXPECT_FALSE(b);
  EXPECT_TRUE(parse_logical("Tomato", b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(parse_logical(".", b));
  EXPECT_FALSE(parse_logical("yes", b));

  double x = 0;
  int n = 0;
  bool l = false;
  std::string s;
  // read_list handles a single statement from a text in one call, with the target types deciding
  // how the items are parsed.
  EXPECT_EQ(read_list("1.5, 2, T, 'x y'", x, n, l, s), ReadStatus::ok);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(l);
  EXPECT_EQ(s, "x y");
  float f = 0;
  EXPECT_EQ(read_list("0.1", f), ReadStatus::ok);
  EXPECT_EQ(f, 0.1f);  // rounded once, to single precision
}

// ---------------------------------------------------------------------------------------
// Unformatted records

std::string particle_bytes(const std::vector<ParticleFileRecord>& ps) {
  // Binary mode keeps bytes that happen to equal a line end from being translated on platforms
  // that do so.
  std::ostringstream os(std::ios::binary);
  // EXPECT is used because gtest's ASSERT macros return without a value and do not compile in a
  // function that returns a string.
  for (const auto& p : ps) EXPECT_TRUE(write_particle_record(os, p));
  return os.str();
}

// The second particle collects values that a conversion would damage: a negative zero, the
// smallest subnormal and the lowest finite double, together with a negative status.
std::vector<ParticleFileRecord> sample_particles() {
  return {
      {1e-3, -2e-3, 0.25, 1.5e3, -2.5e3, 6.0e6, 1.25e-3, -1e-5, 1, 5},
      {-0.0, 5e-324, -1.7976931348623157e308, 0, 0, 0, 0, 0, 14, -99},
      {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 3, 0},
  };
}

// The reals are compared as bytes because == would accept 0.0 for -0.0. They are gathered into
// arrays first, so padding inside the struct cannot affect the result.
bool same_bits(const ParticleFileRecord& a, const ParticleFileRecord& b) {
  const double ra[8] = {a.x, a.y, a.z, a.px, a.py, a.pz, a.clock, a.charge};
  const double rb[8] = {b.x, b.y, b.z, b.px, b.py, b.pz, b.clock, b.charge};
  return std::memcmp(ra, rb, sizeof ra) == 0 && a.species == b.species && a.status == b.status;
}

TEST(Records, ParticleRecordsRoundTripThroughAFileBitForBit) {
  const test::ScratchDir dir;
  const std::filesystem::path file = dir.file("dist.ini");
  const auto ps = sample_particles();
  {
    // The inner block closes the stream before the size is taken, otherwise buffered bytes could
    // still be missing from the file.
    std::ofstream out(file, std::ios::binary);
    for (const auto& p : ps) ASSERT_TRUE(write_particle_record(out, p));
  }
  // A record has a length marker of 4 bytes, eight doubles (64), two 4-byte integers (8) and the
  // marker again, 80 bytes in all.
  EXPECT_EQ(std::filesystem::file_size(file), 80u * ps.size());
  std::ifstream in(file, std::ios::binary);
  // The first byte is the low byte of the length 72: the letter H.
  EXPECT_EQ(in.peek(), 'H');
  for (const auto& p : ps) {
    ParticleFileRecord q;
    ASSERT_EQ(read_particle_record(in, q), RecordStatus::ok);
    EXPECT_TRUE(same_bits(p, q));
  }
  ParticleFileRecord q;
  // Ending exactly after a trailing marker is the regular end and not a truncation.
  EXPECT_EQ(read_particle_record(in, q), RecordStatus::end_of_file);
}

TEST(Records, LayoutOfTheParticleRecord) {
  // The values are distinct where it matters, so a swapped field shows up at a fixed offset: x at
  // 4, charge at 4 + 7 * 8 = 60, species at 68, status at 72 and the trailing marker at 76.
  const std::string b = particle_bytes({{1.0, 0, 0, 0, 0, 0, 0, -2.0, 7, -3}});
  ASSERT_EQ(b.size(), 80u);
  const unsigned char len72[4] = {72, 0, 0, 0};
  EXPECT_EQ(std::memcmp(b.data(), len72, 4), 0);
  EXPECT_EQ(std::memcmp(b.data() + 76, len72, 4), 0);
  const unsigned char one[8] = {0, 0, 0, 0, 0, 0, 0xf0, 0x3f};        // 1.0 little-endian
  const unsigned char minus_two[8] = {0, 0, 0, 0, 0, 0, 0, 0xc0};     // -2.0
  EXPECT_EQ(std::memcmp(b.data() + 4, one, 8), 0);
  EXPECT_EQ(std::memcmp(b.data() + 60, minus_two, 8), 0);
  const unsigned char seven[4] = {7, 0, 0, 0}, minus_three[4] = {0xfd, 0xff, 0xff, 0xff};
  EXPECT_EQ(std::memcmp(b.data() + 68, seven, 4), 0);
  EXPECT_EQ(std::memcmp(b.data() + 72, minus_three, 4), 0);
}

TEST(Records, TruncationIsToldFromEndOfFileAndFromBadMarkers) {
  const auto ps = sample_particles();
  const std::string two = particle_bytes({ps[0], ps[1]});
  // The first record ends at byte 80, so 81 is the shortest cut that leaves a started record. The
  // loop passes through the leading marker, the payload and the trailing marker, and all must give
  // the same status.
  for (std::size_t cut = 81; cut < two.size(); ++cut) {  // inside the second record
    std::istringstream in(two.substr(0, cut));
    ParticleFileRecord q;
    ASSERT_EQ(read_particle_record(in, q), RecordStatus::ok);
    EXPECT_EQ(read_particle_record(in, q), RecordStatus::truncated) << cut;
  }
  {
    std::istringstream in(two.substr(0, 80));
    ParticleFileRecord q;
    ASSERT_EQ(read_particle_record(in, q), RecordStatus::ok);
    EXPECT_EQ(read_particle_record(in, q), RecordStatus::end_of_file);
  }
  ParticleFileRecord q;
  std::string wrong_trailer = two.substr(0, 80);
  // Byte 76 is the low byte of the trailing marker, which now says 73 while the leading one says
  // 72.
  wrong_trailer[76] = 73;
  std::istringstream in1(wrong_trailer);
  EXPECT_EQ(read_particle_record(in1, q), RecordStatus::bad_marker);

  std::string short_record = two.substr(0, 80);
  // The leading marker now claims 64 bytes, fewer than the 72 a particle needs, and the four bytes
  // after those 64 are payload and not a matching marker.
  short_record[0] = 64;
  std::istringstream in2(short_record);
  EXPECT_EQ(read_particle_record(in2, q), RecordStatus::bad_marker);

  // A text file read as records: its first four characters make a length far beyond it.
  std::istringstream in3(" 1.0000E+00  2.0000E+00\n");
  EXPECT_NE(read_particle_record(in3, q), RecordStatus::ok);

  // A longer record holds the particle in its first 72 bytes.
  std::vector<std::byte> payload(80, std::byte{0});
  // The offset 4 skips the leading marker of the first record, so just its 72 payload bytes are
  // copied and the last 8 stay zero.
  std::memcpy(payload.data(), two.data() + 4, 72);
  std::ostringstream os;
  ASSERT_TRUE(write_record(os, payload));
  std::istringstream in4(os.str());
  ASSERT_EQ(read_particle_record(in4, q), RecordStatus::ok);
  EXPECT_TRUE(same_bits(q, ps[0]));
  EXPECT_STRNE(record_status_text(RecordStatus::truncated),
               record_status_text(RecordStatus::end_of_file));
}

TEST(Records, GenericRecordsRoundTripAndResistDamagedMarkers) {
  std::ostringstream os;
  std::vector<std::vector<std::byte>> recs;
  // Size 0 gives a record of two markers and nothing between, and 200000 exceeds the 2^17 bytes
  // named further down, so a payload of more than that is read as well.
  for (std::size_t n : {0u, 1u, 72u, 200000u}) {
    std::vector<std::byte> r(n);
    // The pattern depends on both position and size, so a shifted block or bytes left over from
    // the previous record would not match.
    for (std::size_t i = 0; i < n; ++i) r[i] = static_cast<std::byte>(i * 7 + n);
    ASSERT_TRUE(write_record(os, r));
    recs.push_back(r);
  }
  std::istringstream in(os.str());
  std::vector<std::byte> got;
  for (const auto& r : recs) {
    // The same vector is reused for all sizes, so the read has to set its length as well as its
    // contents.
    ASSERT_EQ(read_record(in, got), RecordStatus::ok);
    EXPECT_EQ(got, r);
  }
  EXPECT_EQ(read_record(in, got), RecordStatus::end_of_file);

  // A marker claiming 2 GB in a file of a few bytes: truncated, without reserving 2 GB.
  std::istringstream huge(std::string("\xff\xff\xff\x7f" "abc", 7));
  // A new vector is needed here: got still has the capacity of the 200000-byte record, which would
  // spoil the check on reserved memory.
  std::vector<std::byte> fresh;
  EXPECT_EQ(read_record(huge, fresh), RecordStatus::truncated);
  EXPECT_LE(fresh.capacity(), 1u << 17);
  // The top bit makes the length negative as a signed 32-bit number. The length argument is needed
  // because the text begins with zero bytes, at which a plain C string would end.
  std::istringstream negative(std::string("\x00\x00\x00\x80", 4));
  EXPECT_EQ(read_record(negative, got), RecordStatus::bad_marker);
  std::istringstream partial_marker(std::string("\x48\x00", 2));
  // Two bytes of a four-byte marker are present, so a record was started and this is not a regular
  // end of file.
  EXPECT_EQ(read_record(partial_marker, got), RecordStatus::truncated);
}

// ---------------------------------------------------------------------------------------
// Blank-padded texts

TEST(Texts, TrimPadCutAndUpperCase) {
  // trim_right works on the right end alone: leading and inner blanks stay, and a text of blanks
  // becomes empty.
  EXPECT_EQ(trim_right("abc  "), "abc");
  EXPECT_EQ(trim_right("  a b "), "  a b");
  EXPECT_EQ(trim_right("    "), "");
  EXPECT_EQ(trim_right("a\t"), "a\t");  // only blanks count
  // to_width returns exactly the given number of characters, filling with blanks on the right or
  // cutting there, so a longer text loses its end without an error.
  EXPECT_EQ(to_width("abc", 5), "abc  ");
  EXPECT_EQ(to_width("abcdef", 4), "abcd");
  EXPECT_EQ(to_width("", 2), "  ");
  // Digits, the underscore and the point pass through unchanged.
  EXPECT_EQ(upper_copy("NewRun_1.in"), "NEWRUN_1.IN");
}

}  // namespace
}  // namespace kvora::core
