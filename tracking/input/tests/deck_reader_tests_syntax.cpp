// The namelist engine on a small group of every kind and shape: the assignment syntax,
// the read errors, the writer -> reader round trip, and mutated decks.
#include <gtest/gtest.h>

#include <bit>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tracking/core/farray.hpp"
#include "tracking/input/deck_reader.hpp"

namespace kvora::deck {
namespace {

namespace core = ::kvora::core;

// Storage of the test group.
struct Store {
  // The variable table below repeats the kind, bounds and text length of each member by hand. The
  // compiler does not compare the two, so a change here needs the same change there.
  bool FLAG{};
  int COUNT{};
  double X{};
  std::complex<double> Z;
  std::string TEXT;                                // 8 characters
  core::FArray<double, 1, 5> A;
  // The first index is 0, so a list without subscript begins at IA(0) and IA(5) is already out of
  // bounds.
  core::FArray<int, 0, 4> IA;
  core::FArray2<double, 1, 3, 1, 4> M;
  // The second index runs from -3 to 3, which gives 2 * 7 = 14 elements and lets the tests use
  // negative and zero subscripts.
  core::FArray2<bool, 1, 2, -3, 3> ST;
  core::FArray<std::string, 1, 3> NAMES;           // 10 characters
  core::FArray<std::complex<double>, 1, 3> ZS;
  core::FArray<bool, 1, 4> LA;
  std::string TITLE;                               // 8 characters, free text
  std::string PATH;                                // 20 characters, of which 6 are used
};

// The table below keeps the addresses of this object's members, and the checks read it directly.
// Tests therefore assign new contents to it; a second Store would be invisible to the reader.
Store st;

// Each entry ties a deck name to an address in st. Scalars leave out rank and bounds; arrays pass
// the address of their first element, from which the reader and writer count in storage order,
// first index fastest. For M that order is (1,1), (2,1), (3,1), (1,2) and so on to (3,4).
const DeckVar test_vars[] = {
    {.name = "FLAG", .kind = VarKind::logical, .storage = &st.FLAG},
    {.name = "COUNT", .kind = VarKind::integer, .storage = &st.COUNT},
    {.name = "X", .kind = VarKind::real, .storage = &st.X},
    {.name = "Z", .kind = VarKind::complex, .storage = &st.Z},
    {.name = "TEXT", .kind = VarKind::text, .storage = &st.TEXT, .text_len = 8},
    {.name = "A", .kind = VarKind::real, .storage = st.A.data(), .rank = 1, .lo1 = 1, .hi1 = 5},
    {.name = "IA", .kind = VarKind::integer, .storage = st.IA.data(), .rank = 1, .lo1 = 0, .hi1 = 4},
    {.name = "M", .kind = VarKind::real, .storage = st.M.data(), .rank = 2, .lo1 = 1, .hi1 = 3, .lo2 = 1, .hi2 = 4},
    {.name = "ST", .kind = VarKind::logical, .storage = st.ST.data(), .rank = 2, .lo1 = 1, .hi1 = 2, .lo2 = -3, .hi2 = 3},
    {.name = "NAMES", .kind = VarKind::text, .storage = st.NAMES.data(), .rank = 1, .lo1 = 1, .hi1 = 3, .text_len = 10},
    {.name = "ZS", .kind = VarKind::complex, .storage = st.ZS.data(), .rank = 1, .lo1 = 1, .hi1 = 3},
    {.name = "LA", .kind = VarKind::logical, .storage = st.LA.data(), .rank = 1, .lo1 = 1, .hi1 = 4},
    {.name = "TITLE", .kind = VarKind::text, .storage = &st.TITLE, .text_len = 8, .free_text = true},
    {.name = "PATH", .kind = VarKind::text, .storage = &st.PATH, .text_len = 20, .used_len = 6},
};
// The same group serves both the reader and the writer, which is what makes the round trip
// possible. Its name must agree with the header name that parse looks for.
const DeckGroup test_group{"TESTG", test_vars};

// Runs a deck held in memory through the two steps of a real read: find the header, then read the
// group into st. It does not clear st first, so a caller that depends on the starting values has
// to set them itself.
ReadResult parse(const std::string& text) {
  DeckFile f;
  f.open_text("test.in", text);
  // A deck without the header becomes an ordinary error result, so callers have one kind of
  // failure to test for and the message tells this one apart.
  if (!seek_namelist(f, "TESTG")) {
    ReadResult r;
    r.outcome = ReadResult::Outcome::error;
    r.what = "header not found";
    return r;
  }
  return read_namelist(f, test_group);
}

// ---------------------------------------------------------------------------------------

struct SyntaxCase {
  const char* label;
  const char* deck;
  // Takes no argument and captures nothing: it looks at st, so it has to run before the next case
  // resets the store.
  std::function<void()> check;
};

// Every case starts from known contents, is read, and is then checked both for what was assigned
// and for what had to stay untouched. Some expected values combine two rules: the title 'abcdefg
// ijk' is cut to the eight characters "abcdefg " and then loses its trailing blank, leaving
// "abcdefg".
TEST(NamelistSyntax, EveryAssignmentFormStoresTheRightElements) {
  const std::vector<SyntaxCase> cases = {
      {"scalars", "&TESTG FLAG=T COUNT=3 X=1.5 /",
       [] { EXPECT_TRUE(st.FLAG); EXPECT_EQ(st.COUNT, 3); EXPECT_EQ(st.X, 1.5); }},
      {"names in any case", "&testg flag=t Count=-4 x=2 /",
       [] { EXPECT_TRUE(st.FLAG); EXPECT_EQ(st.COUNT, -4); EXPECT_EQ(st.X, 2.0); }},
      {"logical forms", "&TESTG LA = .TRUE., .false., t, .F /",
       [] { EXPECT_TRUE(st.LA(1)); EXPECT_FALSE(st.LA(2)); EXPECT_TRUE(st.LA(3)); EXPECT_FALSE(st.LA(4)); }},
      {"only the first letter of a logical counts", "&TESTG LA = True, Fantastic, .tx, .Fy /",
       [] { EXPECT_TRUE(st.LA(1)); EXPECT_FALSE(st.LA(2)); EXPECT_TRUE(st.LA(3)); EXPECT_FALSE(st.LA(4)); }},
      {"real forms", "&TESTG A = 1, -2E-3, 1.0D0, .5, +3.25d+2 /",
       [] { EXPECT_EQ(st.A(1), 1.0); EXPECT_EQ(st.A(2), -2e-3); EXPECT_EQ(st.A(3), 1.0);
            // A D exponent in either case means the same as E, so +3.25d+2 is 3.25 * 100 = 325.
            EXPECT_EQ(st.A(4), 0.5); EXPECT_EQ(st.A(5), 325.0); }},
      {"a real that underflows is zero", "&TESTG X = 1e-400 A(1)=5. /",
       [] { EXPECT_EQ(st.X, 0.0); EXPECT_EQ(st.A(1), 5.0); }},
      {"a subscript names one element", "&TESTG A(2)=7 IA(0)=3 M(2,3)=1.25 ST(2,-3)=T /",
       [] { EXPECT_EQ(st.A(2), 7.0); EXPECT_EQ(st.A(1), -1.0); EXPECT_EQ(st.IA(0), 3);
            // A(1) still holds the -1 set before the read, which shows that the subscript did not
            // start the list at the first element.
            EXPECT_EQ(st.M(2, 3), 1.25); EXPECT_TRUE(st.ST(2, -3)); }},
      {"a list from a subscript fills on in storage order", "&TESTG A(3)=7,8,9 M(2,3)=1,2,3 /",
       [] { EXPECT_EQ(st.A(3), 7.0); EXPECT_EQ(st.A(5), 9.0); EXPECT_EQ(st.M(2, 3), 1.0);
            // The first index of M ends at 3, so the three values from M(2,3) go to (2,3), (3,3)
            // and then (1,4), crossing into the next column.
            EXPECT_EQ(st.M(3, 3), 2.0); EXPECT_EQ(st.M(1, 4), 3.0); }},
      {"a list without subscript starts at the first element", "&TESTG IA = 4 5 6 /",
       [] { EXPECT_EQ(st.IA(0), 4); EXPECT_EQ(st.IA(2), 6); EXPECT_EQ(st.IA(3), -1); }},
      {"ranges fill a section", "&TESTG A(2:4)=3*9 M(2,1:3)=1,2,3 ST(1:2,0)=T,T IA(:1)=1,2 IA(3:)=8,9 /",
       [] { EXPECT_EQ(st.A(1), -1.0); EXPECT_EQ(st.A(2), 9.0); EXPECT_EQ(st.A(4), 9.0); EXPECT_EQ(st.A(5), -1.0);
            // Only the second index varies in M(2,1:3), so the values skip along row 2 instead of
            // filling neighbouring storage.
            EXPECT_EQ(st.M(2, 1), 1.0); EXPECT_EQ(st.M(2, 2), 2.0); EXPECT_EQ(st.M(2, 3), 3.0);
            // M is not prefilled with -1 as A and IA are, so an untouched element of it reads 0.
            EXPECT_EQ(st.M(3, 1), 0.0); EXPECT_TRUE(st.ST(1, 0)); EXPECT_TRUE(st.ST(2, 0));
            // An open end of a range takes the declared bound: IA(:1) is elements 0 and 1, and
            // IA(3:) is elements 3 and 4.
            EXPECT_EQ(st.IA(0), 1); EXPECT_EQ(st.IA(1), 2); EXPECT_EQ(st.IA(3), 8); EXPECT_EQ(st.IA(4), 9); }},
      {"a two-dimensional section runs first index fastest", "&TESTG M(2:3,3:4) = 1 2 3 4 /",
       [] { EXPECT_EQ(st.M(2, 3), 1.0); EXPECT_EQ(st.M(3, 3), 2.0); EXPECT_EQ(st.M(2, 4), 3.0);
            // M(1,4) lies between M(3,3) and M(2,4) in storage but outside the section, so it has
            // to be stepped over.
            EXPECT_EQ(st.M(3, 4), 4.0); EXPECT_EQ(st.M(1, 4), 0.0); }},
      {"repeats", "&TESTG A = 2*1.5, 3*2 LA=4*T /",
       [] { EXPECT_EQ(st.A(2), 1.5); EXPECT_EQ(st.A(3), 2.0); EXPECT_EQ(st.A(5), 2.0); EXPECT_TRUE(st.LA(4)); }},
      {"empty values leave their elements", "&TESTG A = 1,,3 IA = ,2 /",
       [] { EXPECT_EQ(st.A(1), 1.0); EXPECT_EQ(st.A(2), -1.0); EXPECT_EQ(st.A(3), 3.0);
            // The leading comma stands for an empty first value: IA(0) keeps its -1 and the 2 goes
            // to IA(1).
            EXPECT_EQ(st.IA(0), -1); EXPECT_EQ(st.IA(1), 2); }},
      {"a repeat of nothing leaves its elements", "&TESTG A = 1, 3*, 5 /",
       [] { EXPECT_EQ(st.A(1), 1.0); EXPECT_EQ(st.A(4), -1.0); EXPECT_EQ(st.A(5), 5.0); }},
      {"complex pairs", "&TESTG Z=(1.5, -2) ZS = (1,2) (3,4), 1*( 5 , 6 ) /",
       [] { EXPECT_EQ(st.Z, std::complex<double>(1.5, -2)); EXPECT_EQ(st.ZS(2), std::complex<double>(3, 4));
            // A repeat count may stand before a pair, and blanks inside the parentheses do not
            // matter.
            EXPECT_EQ(st.ZS(3), std::complex<double>(5, 6)); }},
      {"a complex pair over two lines", "&TESTG ZS(2)=2*( 0.5 ,\n 1e3 ) /",
       [] { EXPECT_EQ(st.ZS(2), std::complex<double>(0.5, 1e3)); EXPECT_EQ(st.ZS(3), std::complex<double>(0.5, 1e3)); }},
      {"quoted texts with doubled quotes", "&TESTG TEXT='ab''c' NAMES = \"it's\", 'say \"\"hi\"\"', \"q\"\"\" /",
       [] { EXPECT_EQ(st.TEXT, "ab'c"); EXPECT_EQ(st.NAMES(1), "it's"); EXPECT_EQ(st.NAMES(2), "say \"\"hi\"\"");
            // Doubling folds only the quote that delimits the text. Inside single quotes the two
            // pairs of double quotes stay as they are, while the doubled one in the last value
            // becomes a single character.
            EXPECT_EQ(st.NAMES(3), "q\""); }},
      {"texts lose trailing blanks, also beyond their length", "&TESTG TEXT='abcdefgh   ' NAMES(2)='  a b   ' /",
       [] { EXPECT_EQ(st.TEXT, "abcdefgh"); EXPECT_EQ(st.NAMES(2), "  a b"); }},
      {"a title is cut to its length", "&TESTG TITLE='abcdefg  ijk' /", [] { EXPECT_EQ(st.TITLE, "abcdefg"); }},
      {"a name fills the characters that are used of it", "&TESTG PATH='a.ini ' NAMES(3)='abcdefghij' /",
       [] { EXPECT_EQ(st.PATH, "a.ini"); EXPECT_EQ(st.NAMES(3), "abcdefghij"); }},
      {"slash, comma and exclamation mark inside a text", "&TESTG NAMES(1)='x!y/z,w' COUNT=2 /",
       [] { EXPECT_EQ(st.NAMES(1), "x!y/z,w"); EXPECT_EQ(st.COUNT, 2); }},
      {"comments", "&TESTG ! a comment with X=9 /\n A = 1 ! A=5 /\n A(2)=2 /",
       [] { EXPECT_EQ(st.X, -1.0); EXPECT_EQ(st.A(1), 1.0); EXPECT_EQ(st.A(2), 2.0); }},
      {"values over several lines", "&TESTG\n A = 1,\n 2,\n\n    3\n /",
       [] { EXPECT_EQ(st.A(1), 1.0); EXPECT_EQ(st.A(3), 3.0); EXPECT_EQ(st.A(4), -1.0); }},
      {"several assignments on a line", "&TESTG\n FLAG=T, COUNT=2 X=3, A(1)=4 /",
       [] { EXPECT_TRUE(st.FLAG); EXPECT_EQ(st.COUNT, 2); EXPECT_EQ(st.X, 3.0); EXPECT_EQ(st.A(1), 4.0); }},
      {"a logical list ends at a name that begins with T or F", "&TESTG LA = T F\n TEXT='q' FLAG=T\n/",
       [] { EXPECT_TRUE(st.LA(1)); EXPECT_FALSE(st.LA(2)); EXPECT_FALSE(st.LA(3)); EXPECT_EQ(st.TEXT, "q"); EXPECT_TRUE(st.FLAG); }},
      {"a logical list ends at a subscripted name", "&TESTG LA = F T LA (4) = F /",
       [] { EXPECT_FALSE(st.LA(1)); EXPECT_TRUE(st.LA(2)); EXPECT_FALSE(st.LA(3)); EXPECT_FALSE(st.LA(4)); }},
      {"the slash ends the group in the middle of a line", "&TESTG X=1 / X=2\n",
       [] { EXPECT_EQ(st.X, 1.0); }},
      {"values touching the slash", "&TESTG X=1/", [] { EXPECT_EQ(st.X, 1.0); }},
      {"text touching the slash", "&TESTG TEXT='a'/", [] { EXPECT_EQ(st.TEXT, "a"); }},
      {"logical touching the slash", "&TESTG FLAG=T/", [] { EXPECT_TRUE(st.FLAG); }},
      {"tabs and line ends of another system are blanks", "&TESTG\r\n\tX\t=\t2\r\n/\r\n",
       [] { EXPECT_EQ(st.X, 2.0); }},
      {"an assignment without values changes nothing", "&TESTG X = /", [] { EXPECT_EQ(st.X, -1.0); }},
      {"a repeated assignment keeps the last value", "&TESTG X = 1 X = 2 /", [] { EXPECT_EQ(st.X, 2.0); }},
      {"an empty group", "&TESTG\n/\n", [] { EXPECT_EQ(st.COUNT, -1); }},
      {"a header that merely begins with the name", "&TESTGROUP COUNT=7 /", [] { EXPECT_EQ(st.COUNT, 7); }},
      {"extreme integers", "&TESTG IA = 2147483647, -2147483648 /",
       [] { EXPECT_EQ(st.IA(0), std::numeric_limits<int>::max()); EXPECT_EQ(st.IA(1), std::numeric_limits<int>::min()); }},
  };
  // The label in the trace identifies the case when a check inside its lambda fails, as all
  // lambdas otherwise report only their own expressions.
  for (const SyntaxCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Cases share one store, so without this reset a value left by an earlier case could make a
    // later one pass.
    st = Store{};
    // The presets of -1 tell an element that was never assigned from one that was set to zero. M,
    // the logicals and the texts keep their zero, false and empty values.
    st.X = -1.0;
    st.COUNT = -1;
    st.A.fill(-1.0);
    st.IA.fill(-1);
    const ReadResult r = parse(c.deck);
    // Stops the whole table at the first deck that is refused, since the checks mean nothing for a
    // store that was only partly filled.
    ASSERT_TRUE(r.ok()) << r.what << " (line " << r.line << ")";
    c.check();
  }
}

// Covers what a caller relies on when it reads several groups or plain lines from one deck: after
// a good read the next line is the one below the slash, and the rest of the slash line, here X=3,
// is dropped.
TEST(NamelistSyntax, TheDeckStandsAfterTheClosingSlash) {
  DeckFile f;
  f.open_text("t.in", "junk\n&TESTG A=1,\n 2 / X=3\nnext line\n");
  ASSERT_TRUE(seek_namelist(f, "TESTG"));
  // Positions count from zero, so 1 is the second line. The header line itself is still to be read
  // at this point, because read_namelist wants to see it.
  EXPECT_EQ(f.position(), 1u);
  ASSERT_TRUE(read_namelist(f, test_group).ok());
  std::string line;
  ASSERT_EQ(f.read_line(line), DeckFile::LineStatus::ok);
  EXPECT_EQ(line, "next line");
}

// The text is matched as a part of the message, so a case can pin down just the words that matter.
// The line counts from 1, unlike DeckFile::position.
struct ErrorCase {
  const char* deck;
  ReadResult::Outcome outcome;
  const char* says;  // part of the message
  int line;
};

TEST(NamelistSyntax, MalformedAssignmentsAreReadErrors) {
  using O = ReadResult::Outcome;
  // Empty values count against the size of an array: A=1,,,,,, holds the 1 and five empty values,
  // six for five elements. Length errors name the element concerned, so the second value of a list
  // from NAMES(2) is reported as NAMES(3). PATH is measured against its used length of 6, not its
  // declared 20. A deck that ends early reports its last line with text, 3 for the deck ending in
  // " 2,\n".
  const std::vector<ErrorCase> cases = {
      {"&TESTG BOGUS=1 /", O::error, "no variable BOGUS in namelist TESTG", 1},
      {"&TESTG\n X=1\n COUNTS=2 /", O::error, "no variable COUNTS", 3},
      {"&TESTG A(6)=1 /", O::error, "outside its bounds 1:5", 1},
      {"&TESTG A(0)=1 /", O::error, "outside its bounds", 1},
      {"&TESTG IA(5)=1 /", O::error, "outside its bounds 0:4", 1},
      {"&TESTG IA(-1)=1 /", O::error, "outside its bounds", 1},
      {"&TESTG M(4,1)=1 /", O::error, "outside its bounds 1:3", 1},
      {"&TESTG ST(1,-4)=T /", O::error, "outside its bounds -3:3", 1},
      {"&TESTG A(0:2)=1 /", O::error, "outside its bounds", 1},
      {"&TESTG A(3:2)=1 /", O::error, "empty subscript range", 1},
      {"&TESTG M(1)=1 /", O::error, "takes 2 subscript", 1},
      {"&TESTG A(1,1)=1 /", O::error, "takes 1 subscript", 1},
      {"&TESTG X(1)=1 /", O::error, "is not an array", 1},
      {"&TESTG A()=1 /", O::error, "subscript of A was expected", 1},
      {"&TESTG A(2=1 /", O::error, "in the subscripts of A", 1},
      {"&TESTG A=1,2,3,4,5,6 /", O::error, "more values than A holds", 1},
      {"&TESTG A(4)=1,2,3 /", O::error, "more values than A holds", 1},
      {"&TESTG A(2:3)=1,2,3 /", O::error, "more values than A holds", 1},
      {"&TESTG A=6*1 /", O::error, "more values than A holds", 1},
      {"&TESTG X=1,2 /", O::error, "more values than X holds", 1},
      {"&TESTG A=1,,,,,, /", O::error, "more values than A holds", 1},
      {"&TESTG A=99999999999999999999*1 /", O::error, "repeat count", 1},
      {"&TESTG A=0*1 /", O::error, "repeat count", 1},
      {"&TESTG COUNT=1.5 /", O::error, "an integer value was expected for COUNT", 1},
      {"&TESTG COUNT=1e3 /", O::error, "an integer value was expected", 1},
      {"&TESTG COUNT='1' /", O::error, "an integer value was expected", 1},
      {"&TESTG COUNT=3000000000 /", O::error, "does not fit COUNT", 1},
      {"&TESTG X='a' /", O::error, "a real value was expected for X", 1},
      {"&TESTG X=T /", O::error, "a real value was expected", 1},
      {"&TESTG X=1.5.5 /", O::error, "a real value was expected", 1},
      {"&TESTG X=1e /", O::error, "a real value was expected", 1},
      {"&TESTG X=. /", O::error, "a real value was expected", 1},
      {"&TESTG X=1e999 /", O::error, "out of range", 1},
      {"&TESTG X=NaN /", O::error, "the value NaN of X is not a finite number", 1},
      {"&TESTG A(2)=-Inf /", O::error, "the value -Inf of A is not a finite number", 1},
      {"&TESTG A=1, +infinity /", O::error, "is not a finite number", 1},
      {"&TESTG Z=(nan, 1) /", O::error, "the value nan of Z is not a finite number", 1},
      {"&TESTG ZS(2)=(1, INF) /", O::error, "is not a finite number", 1},
      {"&TESTG FLAG=1 /", O::error, "a logical value (T or F) was expected", 1},
      {"&TESTG FLAG='T' /", O::error, "a logical value", 1},
      {"&TESTG FLAG=. /", O::error, "a logical value", 1},
      {"&TESTG TEXT=abc /", O::error, "a text in quotes was expected for TEXT", 1},
      {"&TESTG TEXT='abc /", O::error, "lacks its closing quote", 1},
      {"&TESTG TEXT='a'b /", O::error, "after a value of TEXT", 1},
      {"&TESTG TEXT='abcdefghi' /", O::error, "the text of TEXT has 9 characters; at most 8 are allowed", 1},
      {"&TESTG\n NAMES(2)='a', '12345678901' /", O::error,
       "the text of NAMES(3) has 11 characters; at most 10 are allowed", 2},
      {"&TESTG NAMES=3*'abcdefghijk' /", O::error, "the text of NAMES(1) has 11 characters", 1},
      {"&TESTG PATH='ab.ini7' /", O::error, "the text of PATH has 7 characters; at most 6 are allowed", 1},
      {"&TESTG Z=1.0 /", O::error, "a complex value (re, im) was expected", 1},
      {"&TESTG Z=(1,) /", O::error, "a real value was expected for Z", 1},
      {"&TESTG Z=(1 2) /", O::error, "a comma was expected", 1},
      {"&TESTG Z=(1,2 /", O::error, "closing parenthesis", 1},
      {"&TESTG X 1 /", O::error, "where '=' was expected after X", 1},
      {"&TESTG X==1 /", O::error, "a real value was expected", 1},
      {"&TESTG = 5 /", O::error, "where a variable name was expected", 1},
      {"&TESTG # /", O::error, "'#' where a variable name was expected", 1},
      {"&TESTG X=1\n&OTHER /", O::error, "a new group begins before the closing slash of namelist TESTG", 2},
      {"&TESTG X=1", O::end_of_file, "end of file inside namelist TESTG", 1},
      {"&TESTG\n A = 1,\n 2,\n", O::end_of_file, "closing slash is missing", 3},
      {"&TESTG Z=(1,\n", O::end_of_file, "closing slash", 1},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.deck);
    st = Store{};
    const ReadResult r = parse(c.deck);
    // Compared as integers so that a failure prints two readable numbers. The distinction matters,
    // as an unclosed group has to report end_of_file and not error.
    EXPECT_EQ(int(r.outcome), int(c.outcome));
    EXPECT_NE(r.what.find(c.says), std::string::npos) << r.what;
    EXPECT_EQ(r.line, c.line);
  }
}

// A failed read is not rolled back. The values are stored one by one, so in A(3)=3,'x' the 3 is
// already in place when the text is refused, while X behind it is never reached and keeps its 0.
TEST(NamelistSyntax, ValuesBeforeTheFailingAssignmentStay) {
  st = Store{};
  const ReadResult r = parse("&TESTG COUNT=5 A=1,2 A(3)=3,'x' X=9 /");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(st.COUNT, 5);
  EXPECT_EQ(st.A(2), 2.0);
  EXPECT_EQ(st.A(3), 3.0);
  EXPECT_EQ(st.X, 0.0);
}

// ---------------------------------------------------------------------------------------
// Writer -> reader round trip

template <class T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Equality for the round trip. A member that randomise fills needs its comparison here too, or a
// value lost on the way would go unnoticed.
bool same(const Store& a, const Store& b) {
  // Compares bit patterns because == takes -0 and 0 for equal; the writer has to keep the sign and
  // the last bit of each number.
  auto eq_d = [](double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); };
  auto eq_c = [&](std::complex<double> x, std::complex<double> y) { return eq_d(x.real(), y.real()) && eq_d(x.imag(), y.imag()); };
  bool ok = a.FLAG == b.FLAG && a.COUNT == b.COUNT && eq_d(a.X, b.X) && eq_c(a.Z, b.Z) && a.TEXT == b.TEXT;
  // The loop limits repeat the declared bounds of the arrays, including the lower bounds of 0 and
  // -3.
  for (int i = 1; i <= 5; ++i) ok = ok && eq_d(a.A(i), b.A(i));
  for (int i = 0; i <= 4; ++i) ok = ok && a.IA(i) == b.IA(i);
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= 3; ++i) ok = ok && eq_d(a.M(i, j), b.M(i, j));
  for (int j = -3; j <= 3; ++j)
    for (int i = 1; i <= 2; ++i) ok = ok && a.ST(i, j) == b.ST(i, j);
  for (int i = 1; i <= 3; ++i) ok = ok && a.NAMES(i) == b.NAMES(i) && eq_c(a.ZS(i), b.ZS(i));
  for (int i = 1; i <= 4; ++i) ok = ok && a.LA(i) == b.LA(i);
  return ok;
}

// Source of test values with a fixed seed, so a failing trial comes back on the next run. Every
// method draws from the same generator, which means that an added or removed draw changes all
// values after it.
class RandomValues {
 public:
  explicit RandomValues(unsigned seed) : gen_(seed) {}
  // Any finite double, from its bit pattern (subnormals and -0 included), or a round one.
  double real() {
    // About one draw in four is a multiple of 0.5 between -500 and 500: pick(2001) gives 0 to
    // 2000, less 1000, times 0.5.
    if (pick(4) == 0) return double(int(pick(2001)) - 1000) * 0.5;
    // Infinities and NaNs are drawn again, since the reader refuses them. They make up only one
    // bit pattern in 2048, so the loop ends quickly.
    for (;;) {
      const double d = std::bit_cast<double>(std::uint64_t(gen_()) << 32 | std::uint64_t(gen_()));
      if (std::isfinite(d)) return d;
    }
  }
  // The conversion covers the whole range of int, its smallest value included.
  int integer() { return int(std::uint32_t(gen_())); }
  bool logical() { return pick(2) == 1; }
  // Printable text with quotes, slashes and exclamation marks, no trailing blank.
  std::string text(int max_len) {
    static const char chars[] = "abcXYZ019 '\"/!,&()*=._-";
    // The length runs from 0 to max_len inclusive, so empty texts and texts of exactly the allowed
    // length both occur.
    std::string s(pick(std::uint32_t(max_len) + 1), ' ');
    // The size of the array includes its terminating null character, which the - 1 keeps out of
    // the texts.
    for (char& c : s) c = chars[pick(sizeof chars - 1)];
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // The reader drops trailing blanks, so a text that kept them could not compare equal after the
    // round trip.
    return s;
  }
  // Gives 0 to n - 1. The argument must not be 0, as the remainder would then be undefined.
  std::uint32_t pick(std::uint32_t n) { return std::uint32_t(gen_() % n); }

 private:
  std::mt19937 gen_;
};

// Fills the store with random values; runs of equal neighbours make the writer use repeats.
void randomise(Store& s, RandomValues& r) {
  s.FLAG = r.logical();
  s.COUNT = r.integer();
  s.X = r.real();
  s.Z = {r.real(), r.real()};
  s.TEXT = r.text(8);
  // Keeps the previous value in about one case of three. The fresh value is an argument and so is
  // drawn either way, which keeps the number of draws independent of the choice.
  auto maybe_same = [&](auto& prev, auto fresh) { return r.pick(3) == 0 ? prev : fresh; };
  double d = r.real();
  // The chained assignment stores the chosen value in the element and in d, so the next element is
  // compared with its direct neighbour and runs longer than two can form.
  for (int i = 1; i <= 5; ++i) s.A(i) = d = maybe_same(d, r.real());
  int n = r.integer();
  for (int i = 0; i <= 4; ++i) s.IA(i) = n = maybe_same(n, r.integer());
  // The run continues from the last element of A, and the loop nest follows storage order so that
  // equal values are neighbours for the writer.
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= 3; ++i) s.M(i, j) = d = maybe_same(d, r.real());
  for (int j = -3; j <= 3; ++j)
    for (int i = 1; i <= 2; ++i) s.ST(i, j) = r.logical();
  std::string t = r.text(10);
  for (int i = 1; i <= 3; ++i) s.NAMES(i) = t = maybe_same(t, r.text(10));
  std::complex<double> c{r.real(), r.real()};
  for (int i = 1; i <= 3; ++i) s.ZS(i) = c = maybe_same(c, std::complex<double>{r.real(), r.real()});
  for (int i = 1; i <= 4; ++i) s.LA(i) = r.logical();
}

TEST(NamelistWriter, ReadsBackToTheSameValuesForEveryKindAndShape) {
  RandomValues r(20240611u);
  for (int trial = 0; trial < 300; ++trial) {
    randomise(st, r);
    // A copy is needed because the reader writes into the very object that the writer took its
    // values from.
    const Store written = st;
    std::ostringstream out;
    write_namelist(out, test_group);
    randomise(st, r);  // other values, so that every element must be read
    const ReadResult res = parse(out.str());
    // The deck is printed with the failure, since its values are random and the trial number alone
    // would say little.
    ASSERT_TRUE(res.ok()) << res.what << " at line " << res.line << " of\n" << out.str();
    ASSERT_TRUE(same(st, written)) << out.str();
  }
}

TEST(NamelistWriter, WritesHeaderRepeatsAndSlash) {
  st = Store{};
  // Five equal elements have to be joined into one repeat. The 17 significant digits expected
  // below are enough to give any double back exactly.
  st.A.fill(-1.0e15);
  st.TEXT = "it's";
  st.LA(2) = true;
  std::ostringstream out;
  write_namelist(out, test_group);
  const std::string s = out.str();
  // With a start position of 0, rfind can match only at the beginning, so this tests that the
  // output starts with the header.
  EXPECT_EQ(s.rfind("&TESTG\n", 0), 0u);
  EXPECT_NE(s.find(" A = 5*-1.0000000000000000E+15\n"), std::string::npos) << s;
  EXPECT_NE(s.find(" TEXT = 'it''s'\n"), std::string::npos) << s;
  // LA is F, T, F, F: a value standing alone is written without a count, and only the last two are
  // joined.
  EXPECT_NE(s.find(" LA = F, T, 2*F\n"), std::string::npos) << s;
  EXPECT_EQ(s.substr(s.size() - 2), "/\n");
}

// Only the names in the output matter here, so st is used with whatever it holds.
TEST(NamelistWriter, EchoLeavesOutTheVariablesMarkedSo) {
  const DeckVar vars[] = {
      {.name = "SHOWN", .kind = VarKind::integer, .storage = &st.COUNT},
      {.name = "HIDDEN", .kind = VarKind::real, .storage = &st.X, .echo = false},
  };
  const DeckGroup g{"G", vars};
  std::ostringstream echo, full;
  // The third argument asks for the echo form, which respects the echo mark. The plain form below
  // has to write every variable, or the deck could not be read back in full.
  write_namelist(echo, g, true);
  write_namelist(full, g);
  EXPECT_EQ(echo.str().find("HIDDEN"), std::string::npos);
  EXPECT_NE(full.str().find("HIDDEN"), std::string::npos);
  EXPECT_NE(echo.str().find("SHOWN"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Mutated decks: every one ends in a good read or a read error, never in a crash or hang.

std::string mutate(std::string s, RandomValues& r) {
  static const char specials[] = "()*,/!&'\"=:.+-eEdD0123456789 \nTFABXZ_";
  const int edits = 1 + int(r.pick(4));
  for (int e = 0; e < edits; ++e) {
    // An empty text would make pick take a remainder by 0, hence the fixed position. The
    // insertions still work at 0, while deleting and replacing are skipped.
    const std::size_t pos = s.empty() ? 0 : r.pick(std::uint32_t(s.size()));
    switch (r.pick(5)) {
      case 0:
        if (!s.empty()) s.erase(pos, 1 + r.pick(3));
        break;
      case 1: s.insert(pos, 1, specials[r.pick(sizeof specials - 1)]); break;
      case 2:
        if (!s.empty()) s[pos] = specials[r.pick(sizeof specials - 1)];
        break;
      case 3: {  // duplicate a stretch of text
        const std::size_t len = r.pick(12);
        // substr returns a separate string and stops at the end of the text, so inserting into the
        // source of the copy is well defined even near the end.
        s.insert(pos, s.substr(pos, len));
        break;
      }
      case 4:
        // Reaches bytes that the list of special characters lacks, such as null and values above
        // 127.
        if (!s.empty()) s[pos] = char(r.pick(256));
        break;
    }
  }
  return s;
}

TEST(NamelistFuzz, MutatedDecksEndInAGoodReadOrAReadError) {
  RandomValues r(77u);
  const std::string hand =
      "&TESTG ! comment\n FLAG=.TRUE., COUNT = 12 X=1.5D-3 Z=(1,2)\n TEXT='a''b' A(2:4)=3*2.5 "
      "IA = 1, ,3 M(2,3)=1 2 3\n ST(1,-3:3) = 7*T NAMES(2)=\"x/y!\" ZS=2*(0.5,-1) LA=T F /\n";
  int good = 0, bad = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    std::string base = hand;
    // Odd trials mutate what the writer produces for random values, even ones the handwritten
    // deck, so both styles of input are covered.
    if (trial % 2 == 1) {
      randomise(st, r);
      std::ostringstream out;
      write_namelist(out, test_group);
      base = out.str();
    }
    const std::string deck = mutate(base, r);
    st = Store{};
    DeckFile f;
    f.open_text("fuzz.in", deck);
    // An edit may destroy the header. Such a deck never reaches the group reader and counts as
    // neither good nor bad.
    if (!seek_namelist(f, "TESTG")) continue;
    const ReadResult res = read_namelist(f, test_group);
    if (res.ok()) {
      ++good;
      // The position may equal the number of lines when the slash stood on the last one.
      EXPECT_LE(f.position(), f.lines().size());
    } else {
      ++bad;
      EXPECT_FALSE(res.what.empty());
      EXPECT_GE(res.line, 1);
      EXPECT_LE(std::size_t(res.line), f.lines().size());
    }
  }
  // Both outcomes must be frequent; otherwise the mutations would be too mild or too harsh to
  // exercise both paths.
  EXPECT_GT(good, 100);
  EXPECT_GT(bad, 100);
}

}  // namespace
}  // namespace kvora::deck
