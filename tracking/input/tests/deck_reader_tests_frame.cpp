// The frame of a deck pass on small stand-in groups: group search, reading order, loop
// copies, the NEWRUN, ERROR and FEM rules, the read-error path, the steering file, the
// run number and the run-log echo.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "deck_reader_tests_support.hpp"
#include "tracking/core/farray.hpp"
#include "tracking/core/units.hpp"
#include "tracking/input/deck_reader.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/input/steering.hpp"

namespace kvora::deck {
namespace {

using testing::InTempDir;
using testing::read_file;
using testing::run;
using testing::write_file;

// Variables of the stand-in groups that belong to no run-state record.
struct Local {
  // The template bounds are the inclusive index range, here 1 to 10. The matching descriptor
  // states the range again in its lo1 and hi1, so the two must be changed together.
  core::FArray<std::string, 1, 10> FOM;
  core::FArray<double, 1, 5> ERR_MOD_PHASE;
  core::FArray<std::string, 1, 3> WK_TYPE;
  double CSRSIGMA{};
  core::FArray<double, 1, 500> MAXE;
  // Starts at 0 and so holds 501 elements, one more than MAXE. Its descriptor carries lo1 = 0 for
  // that reason, and PHI(0) is a legal name in a deck.
  core::FArray<double, 0, 500> PHI;
  double L_SIG0{};
};
// The descriptors below take addresses inside this object while they are being initialised. It
// therefore has to stand before them, and it is reset by assignment in place, never replaced by
// another object.
Local loc;

using V = DeckVar;
using K = VarKind;
// One descriptor serves every group that accepts LOOP, and they all write the same contrl.LOOP. A
// group without this entry rejects LOOP as an unknown name, whatever value it is given.
const V loop_var{.name = "LOOP", .kind = K::logical, .storage = &contrl.LOOP};

// ZSTOP and ZEMIT share their storage with the OUTPUT group, so the group read later decides.
// NLOOP goes to reader.NLOOP, while the tests look at input.n_loop for the count that holds for
// the run.
const V newrun_vars[] = {
    {.name = "VERSION", .kind = K::integer, .storage = &input.VERSION},
    {.name = "HEAD", .kind = K::text, .storage = &fnames.HEAD, .text_len = 150},
    {.name = "RUN", .kind = K::integer, .storage = &input.RUN},
    loop_var,
    {.name = "NLOOP", .kind = K::integer, .storage = &reader.NLOOP},
    {.name = "QBUNCH", .kind = K::real, .storage = &input.QBUNCH},
    {.name = "ZSTOP", .kind = K::real, .storage = &zdump.ZSTOP},
    {.name = "ZEMIT", .kind = K::integer, .storage = &zdump.ZEMIT},
};
// LOOP is left out here and in fem_vars, which is what makes "&OUTPUT LOOP=T /" a read error.
const V output_vars[] = {
    {.name = "ZSTOP", .kind = K::real, .storage = &zdump.ZSTOP},
    {.name = "ZEMIT", .kind = K::integer, .storage = &zdump.ZEMIT},
    {.name = "REFS", .kind = K::logical, .storage = &contrl.REFS},
};
// Both SCAN and ERROR point at this storage, so reading ERROR overwrites what SCAN has set. The
// tests of the ERROR group check when the values of SCAN have to come back.
const V fom_var{.name = "FOM", .kind = K::text, .storage = loc.FOM.data(), .rank = 1, .lo1 = 1, .hi1 = 10, .text_len = 40};
const V scan_vars[] = {
    loop_var,
    {.name = "LSCAN", .kind = K::logical, .storage = &contrl.LSCAN},
    {.name = "LEXTEND", .kind = K::logical, .storage = &contrl.LEXTEND},
    fom_var,
};
const V modules_vars[] = {loop_var, {.name = "LMODULE", .kind = K::logical, .storage = &contrl.LMODULE}};
// ERR_MOD_PHASE has echo off: it can be set from a deck but must not show up in the run log.
const V error_vars[] = {
    loop_var,
    {.name = "LERROR", .kind = K::logical, .storage = &contrl.LERROR},
    {.name = "ERRORS", .kind = K::logical, .storage = &contrl.ERRORS},
    {.name = "LEXTEND", .kind = K::logical, .storage = &contrl.LEXTEND},
    {.name = "SUPPRESS_OUTPUT", .kind = K::logical, .storage = &contrl.SUPPRESS_OUTPUT},
    fom_var,
    {.name = "ERR_MOD_PHASE", .kind = K::real, .storage = loc.ERR_MOD_PHASE.data(), .rank = 1, .lo1 = 1, .hi1 = 5, .echo = false},
};
const V charge_vars[] = {loop_var, {.name = "LSPCH", .kind = K::logical, .storage = &contrl.LSPCH}};
// CSR and WAKE write the same array. A name given in CSR is therefore echoed under WAKE, and an
// element that WAKE does not name keeps the value from CSR.
const V wk_type_var{.name = "WK_TYPE", .kind = K::text, .storage = loc.WK_TYPE.data(), .rank = 1, .lo1 = 1, .hi1 = 3, .text_len = 40};
const V lwake_var{.name = "LWAKE", .kind = K::logical, .storage = &contrl.LWAKE};
const V csr_vars[] = {loop_var, lwake_var, wk_type_var, {.name = "CSRSIGMA", .kind = K::real, .storage = &loc.CSRSIGMA}};
const V wake_vars[] = {loop_var, lwake_var, wk_type_var};
const V aperture_vars[] = {loop_var, {.name = "LAPERT", .kind = K::logical, .storage = &contrl.LAPERT}};
const V fem_vars[] = {{.name = "LFEM", .kind = K::logical, .storage = &contrl.LFEM}};
const V cavity_vars[] = {
    loop_var,
    {.name = "LEFIELD", .kind = K::logical, .storage = &contrl.LEFIELD},
    {.name = "MAXE", .kind = K::real, .storage = loc.MAXE.data(), .rank = 1, .lo1 = 1, .hi1 = 500},
    {.name = "PHI", .kind = K::real, .storage = loc.PHI.data(), .rank = 1, .lo1 = 0, .hi1 = 500},
};
const V solenoid_vars[] = {loop_var, {.name = "LBFIELD", .kind = K::logical, .storage = &contrl.LBFIELD}};
const V quadrupole_vars[] = {loop_var, {.name = "LQUAD", .kind = K::logical, .storage = &contrl.LQUAD}};
const V dipole_vars[] = {loop_var, {.name = "LDIPOLE", .kind = K::logical, .storage = &contrl.LDIPOLE}};
const V laser_vars[] = {
    loop_var,
    {.name = "LLASER", .kind = K::logical, .storage = &contrl.LLASER},
    {.name = "L_SIG0", .kind = K::real, .storage = &loc.L_SIG0, .echo = false},
};

// The tests expect OUTPUT to be read after NEWRUN and WAKE after CSR, as they stand in this table,
// wherever they stand in the deck. The run log has another order, which the echo test spells out.
const DeckGroup groups[] = {
    {"NEWRUN", newrun_vars},     {"OUTPUT", output_vars}, {"SCAN", scan_vars},         {"MODULES", modules_vars},
    {"ERROR", error_vars},       {"CHARGE", charge_vars}, {"CSR", csr_vars},           {"WAKE", wake_vars},
    {"APERTURE", aperture_vars}, {"FEM", fem_vars},       {"CAVITY", cavity_vars},     {"SOLENOID", solenoid_vars},
    {"QUADRUPOLE", quadrupole_vars}, {"DIPOLE", dipole_vars}, {"LASER", laser_vars},
};

// Returns a reference into the static table, so it stays valid for the whole test program.
const DeckGroup& group(std::string_view name) {
  for (const DeckGroup& g : groups)
    if (g.name == name) return g;
  // A name mistyped in a test ends here with an exception, so the search never runs off the table
  // without a result.
  throw std::logic_error("no such stand-in group");
}

// The presets of the stand-in groups (LMODULE is not preset).
void stand_in_defaults() {
  // LOOP and reader.NLOOP are not touched by this function either. The fixture resets reader once
  // per test, not once per pass.
  input.VERSION = 4;
  fnames.HEAD.clear();
  input.RUN = 1;
  input.QBUNCH = 0.0;
  zdump.ZSTOP = 0.3;
  zdump.ZEMIT = 100;
  contrl.REFS = false;
  contrl.LSCAN = false;
  contrl.LEXTEND = false;
  loc.FOM.fill("?");
  contrl.LERROR = false;
  contrl.ERRORS = false;
  // The preset is true, yet a deck without an error study must still get its run log. The tests of
  // the ERROR group therefore check both this flag and contrl.l_log.
  contrl.SUPPRESS_OUTPUT = true;
  loc.ERR_MOD_PHASE.fill(0.0);
  contrl.LSPCH = false;
  contrl.LWAKE = false;
  loc.WK_TYPE.fill("");
  loc.CSRSIGMA = 0.0;
  contrl.LAPERT = false;
  contrl.LFEM = false;
  contrl.LEFIELD = false;
  loc.MAXE.fill(0.0);
  loc.PHI.fill(0.0);
  contrl.LBFIELD = false;
  contrl.LQUAD = false;
  contrl.LDIPOLE = false;
  contrl.LLASER = false;
  loc.L_SIG0 = 0.0;
  // Cleared before each pass, so a count found in input.n_loop afterwards was set by that pass and
  // is not left over from the one before.
  input.n_loop = 0;
}

// The deck variables are globals that outlive a test, so the fixture puts loc, reader and the file
// names back before each one. The presets of the groups are set later, inside pass(), because they
// are needed again for every pass.
class Frame : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    loc = Local{};
    reader = ReaderState{};
    fnames.project = "vuzer";
    fnames.deck = "vuzer.in";
  }
  // One loop pass as read_parameters runs it, on the stand-in groups.
  testing::Outcome pass(int loop_pass) {
    // The outcome carries whether the run stopped, its status and the text it printed. The globals
    // keep what the pass wrote to them even after a stop, and the test of a misspelt name relies
    // on that to rebuild the expected display.
    return run([&] {
      // An error study can switch this off, so it is raised before each pass. Otherwise a second
      // deck in the same test would start without a log.
      contrl.l_log = true;
      input.loop_pass = loop_pass;
      // Presets come before reading, so nothing of an earlier pass survives in the variables set
      // there. That is why pass 3 has to apply copies 1, 2 and 3 again and cannot just add the
      // third.
      stand_in_defaults();
      read_deck_groups(groups);
      // Comes after the groups because the log name contains the run number, which is known only
      // once NEWRUN has been read.
      read_steering_and_log(groups);
    });
  }
  // The file name must agree with fnames.deck from SetUp. Tests that want no deck at all call
  // pass() directly.
  testing::Outcome pass_deck(const std::string& deck, int loop_pass = 1) {
    write_file("vuzer.in", deck);
    return pass(loop_pass);
  }
  // The state of every stand-in group as text.
  static std::string state() {
    // A single string comparison covers the whole table. A variable shared by two groups appears
    // once under each of them.
    std::ostringstream s;
    for (const DeckGroup& g : groups) write_namelist(s, g);
    return s.str();
  }
};

// ---------------------------------------------------------------------------------------
// The group search

TEST(GroupSearch, HeaderRules) {
  struct Case {
    std::string line;
    bool found;
  };
  // The last two cases are the limit: 400 blanks and the 7 characters of the header fit into 512,
  // while 506 + 7 = 513 is one too many, so what remains ends in "&NEWRU" and no longer matches.
  const std::vector<Case> cases = {
      {"&NEWRUN", true},
      {"&newrun RUN=5 /", true},
      {"&NeWrUn", true},
      {"      &NEWRUN", true},
      {"&NEWRUNS", true},  // a header that merely begins with the name is taken
      {"& NEWRUN", false},
      {"\t&NEWRUN", false},  // only blanks count as leading space
      {"&NEWRU", false},
      {"x &NEWRUN", false},
      {"NEWRUN", false},
      {"", false},
      {std::string(400, ' ') + "&NEWRUN", true},
      {std::string(506, ' ') + "&NEWRUN", false},  // cut at 512 characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_group_header(c.line, "NEWRUN"), c.found);
  }
}

TEST(GroupSearch, SeekRewindsAndStandsOnTheHeader) {
  DeckFile f;
  f.open_text("t.in", "&CAVITY /\ntext\n  &newrun RUN=2 /\n&NEWRUN RUN=3 /\n");
  std::string line;
  f.read_line(line);
  f.read_line(line);
  f.read_line(line);
  // Three lines have been read, so the first matching header already lies behind the read
  // position. Finding it needs a rewind, and the next read must return the header line itself,
  // since the group reader starts from there. The later copy with RUN=3 must not be chosen.
  ASSERT_TRUE(seek_namelist(f, "NEWRUN"));
  ASSERT_EQ(f.read_line(line), DeckFile::LineStatus::ok);
  EXPECT_EQ(line, "  &newrun RUN=2 /");
  EXPECT_FALSE(seek_namelist(f, "LASER"));
}

TEST_F(Frame, HeaderCaseAndIndentationAreFoundABlankAfterTheAmpersandHides) {
  struct Case {
    const char* deck;
    bool found;
  };
  // NEWRUN is a required group, so a header that is not recognised shows up as a stop. With
  // "&NEWRUNX" the extra letter is passed over and RUN=5 is still read.
  const Case cases[] = {
      {"&NEWRUN RUN=5 /\n", true},
      {"   &newrun RUN=5 /\n", true},
      {"&NeWrUn\n RUN=5\n/\n", true},
      {"&NEWRUNX RUN=5 /\n", true},
      {"& NEWRUN RUN=5 /\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deck);
    const testing::Outcome o = pass_deck(c.deck);
    EXPECT_EQ(o.stopped, !c.found);
    if (c.found) {
      EXPECT_EQ(input.RUN, 5);
    } else {
      EXPECT_EQ(o.text, " " + std::string(74, '-') + "\n\n          Namelist NEWRUN not found. This namelist is required.\n"
                        "          Program stops\n\n");
    }
  }
}

TEST_F(Frame, GroupsInAnotherOrderAreReadAlike) {
  const std::string newrun = "&NEWRUN RUN=3 QBUNCH=0.25 ZSTOP=1.5 /\n";
  const std::string rest =
      "&OUTPUT ZEMIT=20 /\n&SCAN FOM(1)='mean energy' /\n&CAVITY LEFIELD=T MAXE(1)=30 PHI(0)=10 /\n"
      "&WAKE LWAKE=T WK_TYPE(1)='taylor' /\n&LASER LLASER=T L_SIG0=1e-3 /\n";
  const std::string reversed =
      "&LASER LLASER=T L_SIG0=1e-3 /\n&WAKE LWAKE=T WK_TYPE(1)='taylor' /\n"
      "&CAVITY LEFIELD=T MAXE(1)=30 PHI(0)=10 /\n&SCAN FOM(1)='mean energy' /\n&OUTPUT ZEMIT=20 /\n";
  ASSERT_FALSE(pass_deck(newrun + rest).stopped);
  const std::string fixed = state();
  ASSERT_FALSE(pass_deck(reversed + newrun).stopped);
  EXPECT_EQ(state(), fixed);
  // Equal states would also result if both passes had read nothing, so a few values are checked
  // directly as well.
  EXPECT_EQ(loc.MAXE(1), 30.0);
  EXPECT_EQ(loc.PHI(0), 10.0);
  EXPECT_EQ(zdump.ZEMIT, 20);
}

TEST_F(Frame, ADeckWithOnlyNewrunLeavesTheOtherGroupsAtTheirPresets) {
  ASSERT_FALSE(pass_deck("&NEWRUN /\n").stopped);
  const std::string only = state();
  // The presets are applied again after the pass, and the text must not change. RUN agrees too,
  // because pass 1 adds nothing to the preset: 1 + 1 - 1 = 1.
  stand_in_defaults();
  EXPECT_EQ(state(), only);
}

// ---------------------------------------------------------------------------------------
// Loop copies

TEST_F(Frame, LoopCopiesOneToThePassAreAppliedInOrder) {
  // The CAVITY copies close with a slash at the start of a line, which is needed to pass over them
  // in an early pass. SOLENOID stands between them to show that a foreign group does not count as
  // a copy.
  const std::string deck =
      "&NEWRUN NLOOP=3 /\n"
      "&CAVITY LOOP=T MAXE(1)=10 MAXE(2)=20\n/\n"
      "&SOLENOID LBFIELD=T /\n"
      "&CAVITY MAXE(2)=25\n/\n"
      "&CAVITY MAXE(3)=30\n/\n";
  // One row per pass. Pass 1 takes copy 1 alone and gives 10, 20, 0; pass 2 adds copy 2, which
  // changes element 2 to 25; pass 3 adds copy 3, which sets element 3 to 30 and leaves the others.
  const double expected[3][3] = {{10, 20, 0}, {10, 25, 0}, {10, 25, 30}};
  for (int p = 1; p <= 3; ++p) {
    SCOPED_TRACE(p);
    const testing::Outcome o = pass_deck(deck, p);
    ASSERT_FALSE(o.stopped) << o.text;
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(loc.MAXE(i), expected[p - 1][i - 1]);
    // LOOP=T stands in the first copy only, and the later ones need not repeat it.
    EXPECT_TRUE(contrl.l_loop);
    EXPECT_EQ(input.n_loop, 3);
    // A group that does not loop is read from its single copy in every pass, so its values hold in
    // passes 2 and 3 as well.
    EXPECT_TRUE(contrl.LBFIELD);
  }
}

TEST_F(Frame, ASecondCopyIsIgnoredWithoutLoop) {
  // LOOP=T in the second copy comes too late: whether a group loops is settled by its first copy,
  // and without it the second one is not read even in pass 2.
  const std::string deck = "&NEWRUN NLOOP=2 /\n&CAVITY MAXE(1)=1\n/\n&CAVITY LOOP=T MAXE(1)=2\n/\n";
  ASSERT_FALSE(pass_deck(deck, 2).stopped);
  EXPECT_EQ(loc.MAXE(1), 1.0);
  EXPECT_FALSE(contrl.l_loop);
}

TEST_F(Frame, RunAndNloopOfLaterNewrunCopiesHaveNoEffect) {
  const std::string deck =
      "&NEWRUN LOOP=T NLOOP=3 RUN=5 QBUNCH=1\n/\n"
      "&NEWRUN RUN=50 NLOOP=7 QBUNCH=2\n/\n"
      "&NEWRUN QBUNCH=3\n/\n";
  for (int p = 1; p <= 3; ++p) {
    SCOPED_TRACE(p);
    ASSERT_FALSE(pass_deck(deck, p).stopped);
    // The values 2 and 3 exist only in the later copies, so this proves that those copies are
    // read. Just their RUN and NLOOP are kept from taking effect.
    EXPECT_EQ(input.QBUNCH, double(p));
    EXPECT_EQ(input.n_loop, 3);
    EXPECT_EQ(input.RUN, 4 + p);  // 5, 6, 7: the first copy's RUN plus the pass - 1
    EXPECT_TRUE(std::filesystem::exists("vuzer.Log.00" + std::to_string(4 + p)));
  }
}

TEST_F(Frame, PassingOverCopiesFollowsTheSlashLinesCsrAndWakeAnywhereInTheLine) {
  // One-line copies: CSR and WAKE pass over them by a slash anywhere in a line.
  const std::string deck = "&NEWRUN NLOOP=2 /\n&CSR LOOP=T LWAKE=T /\n&CSR CSRSIGMA=2 /\n";
  testing::Outcome o = pass_deck(deck, 1);
  ASSERT_FALSE(o.stopped) << o.text;
  // Pass 1 steps over copy 2, so CSRSIGMA keeps its preset of 0.
  EXPECT_EQ(loc.CSRSIGMA, 0.0);
  ASSERT_FALSE(pass_deck(deck, 2).stopped);
  EXPECT_EQ(loc.CSRSIGMA, 2.0);
  // Other groups need a line that begins with the slash; the end of the file while
  // passing over stops the run with a message that names the deck and the group.
  o = pass_deck("&NEWRUN NLOOP=2 /\n&CAVITY LOOP=T /\n&CAVITY MAXE(1)=2 /\n", 1);
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.text.find("End of input file vuzer.in while passing over loop copy 2 of namelist CAVITY"),
            std::string::npos) << o.text;
  EXPECT_NE(o.text.find("          Program stops\n"), std::string::npos);
}

TEST_F(Frame, AMissingLoopCopyStopsWithTheDeckAndGroupNamed) {
  // SCAN has two copies and pass 3 asks for a third. The number in the message is that of the copy
  // looked for, with the first copy counted as 1.
  const testing::Outcome o = pass_deck("&NEWRUN NLOOP=3 /\n&SCAN LOOP=T\n/\n&SCAN LSCAN=T\n/\n", 3);
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(o.text, "\n          Loop copy 3 of namelist SCAN not found in input file vuzer.in\n"
                    "          Program stops\n\n");
}

// ---------------------------------------------------------------------------------------
// Shared variables, OUTPUT, FEM and the read-error path

TEST_F(Frame, TheGroupReadLaterWinsForSharedVariables) {
  // Both pairs stand in the deck against the order in which they are read, so position in the file
  // cannot explain the results.
  ASSERT_FALSE(pass_deck("&OUTPUT ZSTOP=2.5 /\n&NEWRUN ZSTOP=1.5 ZEMIT=7 /\n"
                         "&WAKE WK_TYPE(1)='wake' /\n&CSR LWAKE=T WK_TYPE(1)='csr' WK_TYPE(2)='csr2' CSRSIGMA=3 /\n")
                   .stopped);
  EXPECT_EQ(zdump.ZSTOP, 2.5);
  // OUTPUT is read after NEWRUN but does not name ZEMIT, so the 7 from NEWRUN stays. A later group
  // overrides only the variables it assigns.
  EXPECT_EQ(zdump.ZEMIT, 7);
  EXPECT_EQ(loc.WK_TYPE(1), "wake");
  // WAKE replaces element 1 and leaves element 2 as CSR set it, because the override works element
  // by element.
  EXPECT_EQ(loc.WK_TYPE(2), "csr2");
  EXPECT_TRUE(contrl.LWAKE);
}

TEST_F(Frame, LoopInOutputOrFemIsAReadError) {
  testing::Outcome o = pass_deck("&NEWRUN /\n&OUTPUT LOOP=T /\n");
  EXPECT_TRUE(o.stopped);
  // Searching with rfind from position 0 can match only at the start, so this is a test for a
  // prefix. The display of the group that follows is left open.
  EXPECT_EQ(o.text.rfind("\n          Error reading PARAMETERS OUTPUT\n          Program stops\n\n&OUTPUT\n", 0), 0u)
      << o.text;

  // LOOP=F fails just as LOOP=T does, because it is the name that is unknown to the group.
  o = pass_deck("&NEWRUN /\n&FEM LOOP=F /\n");
  EXPECT_TRUE(o.stopped);
  const std::string lines =
      "\n          Error reading PARAMETERS FEM\n          THE NAMELIST FEM IS OBDSOLETE\n          Program stops\n\n";
  // The whole text is pinned: the error lines, the group as it stands, the error lines once more,
  // then the place and cause. A changed message in the reader has to be changed here too.
  EXPECT_EQ(o.text, lines + "&FEM\n LFEM = F\n/\n" + lines +
                       "          vuzer.in, line 2: no variable LOOP in namelist FEM\n");
}

TEST_F(Frame, LfemTrueStopsAfterTheFemGroupFalseIsAccepted) {
  testing::Outcome o = pass_deck("&NEWRUN /\n&FEM LFEM=T /\n");
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(o.text, " " + std::string(74, '-') + "\n FEM:\n\n\n          THE NAMELIST FEM IS OBSOLETE\n"
                    "          Programm Stops\n");
  o = pass_deck("&NEWRUN /\n&FEM LFEM=F /\n");
  EXPECT_FALSE(o.stopped);
}

TEST_F(Frame, AMisspeltNameShowsTheLinesTheGroupAndTheLinesAgain) {
  const testing::Outcome o = pass_deck("&NEWRUN /\n&CAVITY LEFIELD=T,\n MAXE(1)=7\n MAXEE(2)=8\n/\n");
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.status, 0);
  const std::string lines = "\n          Error reading PARAMETERS CAVITY\n          Program stops\n\n";
  std::ostringstream display;
  // Written after the stop from the globals the failed read left behind, so it must equal what the
  // reader printed at the moment of the error.
  write_namelist(display, group("CAVITY"));
  EXPECT_EQ(o.text, lines + display.str() + lines + "          vuzer.in, line 4: no variable MAXEE in namelist CAVITY\n");
  // The display shows what the copy had set before the failing assignment.
  EXPECT_NE(display.str().find(" MAXE = 7.0000000000000000E+00, 499*0.0000000000000000E+00\n"), std::string::npos)
      << display.str();
  EXPECT_NE(display.str().find(" LEFIELD = T\n"), std::string::npos);
}

TEST_F(Frame, EndOfFileInsideAGroupStopsNamingTheDeckAndGroup) {
  const testing::Outcome o = pass_deck("&NEWRUN /\n&SOLENOID LBFIELD=T\n");
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.text.find("Error reading PARAMETERS SOLENOID"), std::string::npos);
  EXPECT_NE(o.text.find("          vuzer.in: end of file inside namelist SOLENOID: the closing slash is missing\n"),
            std::string::npos) << o.text;
}

TEST_F(Frame, AMissingClosingSlashBeforeTheNextGroupIsAReadError) {
  const testing::Outcome o = pass_deck("&NEWRUN RUN=2\n&OUTPUT ZEMIT=3 /\n");
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.text.find("vuzer.in, line 2: a new group begins before the closing slash of namelist NEWRUN"),
            std::string::npos) << o.text;
}

TEST_F(Frame, AMissingDeckStops) {
  const testing::Outcome o = pass(1);
  EXPECT_TRUE(o.stopped);
  EXPECT_EQ(o.text, "\n          Unable to open input file vuzer.in\n          Program stops\n\n");
}

// ---------------------------------------------------------------------------------------
// The ERROR group

TEST_F(Frame, WithoutAnErrorStudyLextendAndFomOfScanStand) {
  const testing::Outcome o = pass_deck(
      "&NEWRUN /\n&SCAN LEXTEND=T FOM(1)='scan fom' /\n&ERROR LERROR=F ERRORS=T LEXTEND=F FOM(1)='error fom' /\n");
  ASSERT_FALSE(o.stopped);
  EXPECT_EQ(loc.FOM(1), "scan fom");
  EXPECT_TRUE(contrl.LEXTEND);
  EXPECT_FALSE(contrl.ERRORS);
  // Neither the preset of true nor the deck gives this value; it is cleared because there is no
  // error study, and the log is then written.
  EXPECT_FALSE(contrl.SUPPRESS_OUTPUT);
  EXPECT_TRUE(contrl.l_log);
  EXPECT_TRUE(std::filesystem::exists("vuzer.Log.001"));
}

TEST_F(Frame, MixingScanAndErrorWarnsAndKeepsTheScanSettings) {
  const testing::Outcome o = pass_deck(
      "&NEWRUN /\n&SCAN LSCAN=T FOM(2)='scan fom' /\n&ERROR LERROR=T ERRORS=T FOM(2)='error fom' LEXTEND=T /\n");
  ASSERT_FALSE(o.stopped);
  EXPECT_EQ(o.text.rfind("\n     WARNING: Mixing of SCAN and ERROR, FOM parameters set to SCAN\n", 0), 0u) << o.text;
  // The warning is printed but not added to the warning count.
  EXPECT_EQ(input.n_warnings, 0);
  EXPECT_EQ(loc.FOM(2), "scan fom");
  // SCAN did not give LEXTEND, so the value that comes back is its preset of false, not the T from
  // ERROR.
  EXPECT_FALSE(contrl.LEXTEND);
  EXPECT_FALSE(contrl.ERRORS);
  EXPECT_FALSE(contrl.SUPPRESS_OUTPUT);
  EXPECT_TRUE(contrl.LERROR);
  EXPECT_TRUE(std::filesystem::exists("vuzer.Log.001"));
}

TEST_F(Frame, AnErrorStudySuppressesTheRunLogButNotTheHeadLine) {
  const testing::Outcome o = pass_deck(
      "&NEWRUN HEAD='gun study' /\n&SCAN FOM(1)='scan fom' /\n&ERROR LERROR=T LEXTEND=T FOM(1)='error fom' /\n");
  ASSERT_FALSE(o.stopped);
  EXPECT_EQ(loc.FOM(1), "error fom");
  EXPECT_TRUE(contrl.LEXTEND);
  EXPECT_FALSE(contrl.l_log);
  EXPECT_FALSE(std::filesystem::exists("vuzer.Log.001"));
  // The text must be exactly this one line: the head line does not depend on l_log.
  EXPECT_EQ(o.text, "     gun study\n");

  // The same study with SUPPRESS_OUTPUT=F gets its log. The file was shown to be absent just
  // before, so its presence now comes from this pass.
  ASSERT_FALSE(pass_deck("&NEWRUN /\n&ERROR LERROR=T SUPPRESS_OUTPUT=F /\n").stopped);
  EXPECT_TRUE(contrl.l_log);
  EXPECT_TRUE(std::filesystem::exists("vuzer.Log.001"));
}

TEST_F(Frame, ErrorHasOneCopyAndItsLoopNeedsLerror) {
  const std::string deck = "&NEWRUN NLOOP=20 /\n&ERROR LOOP=T LERROR=T ERR_MOD_PHASE(1)=1 /\n&ERROR ERR_MOD_PHASE(1)=2 /\n";
  // Pass 2 is used on purpose: in pass 1 a second copy would go unread anyway. The value 1.0 shows
  // that ERROR stays with its first copy even when it loops, and RUN becomes 1 + 2 - 1 = 2.
  ASSERT_FALSE(pass_deck(deck, 2).stopped);
  EXPECT_TRUE(contrl.l_loop);
  EXPECT_EQ(loc.ERR_MOD_PHASE(1), 1.0);
  EXPECT_EQ(input.RUN, 2);
  ASSERT_FALSE(pass_deck("&NEWRUN NLOOP=20 /\n&ERROR LOOP=T /\n", 1).stopped);
  EXPECT_FALSE(contrl.l_loop);
}

// ---------------------------------------------------------------------------------------
// Steering file

TEST_F(Frame, WithoutSteeringFileTheStatusRowsHoldTheirDefaults) {
  // Filled with true first, so every false found below must have been written by the pass.
  steer.STAT.fill(true);
  ASSERT_FALSE(pass_deck("&NEWRUN /\n").stopped);
  for (int s = -100; s <= 100; ++s) {
    SCOPED_TRACE(s);
    // The status index runs from -100 to 100. Row 1 is true from -6 upwards and row 2 from 2
    // upwards.
    EXPECT_EQ(steer.STAT(1, s), s >= -6);
    EXPECT_EQ(steer.STAT(2, s), s >= 2);
  }
}

TEST_F(Frame, TheSteeringFileChangesOnlyWhatItNamesInEveryPass) {
  // The header is in lower case, indented and preceded by a line of text, so the file is searched
  // by the same rules as a deck. The part after the exclamation mark is a comment.
  write_file("Kvora_steering.par", "Steering parameters\n &steering_parameters\n  STAT(2,-3) = T  ! probes\n /\n");
  for (int p = 1; p <= 2; ++p) {
    ASSERT_FALSE(pass_deck("&NEWRUN /\n", p).stopped);
    for (int s = -100; s <= 100; ++s) {
      SCOPED_TRACE(s);
      EXPECT_EQ(steer.STAT(1, s), s >= -6);
      EXPECT_EQ(steer.STAT(2, s), s >= 2 || s == -3);
    }
    steer.STAT(1, 50) = false;  // rebuilt from the presets in the next pass
  }
}

TEST_F(Frame, AMalformedSteeringFileShowsItsGroupAndStops) {
  // In order: a row beyond 2, a status beyond 100, an unknown name, a number where a logical is
  // wanted, a value missing after a good assignment, and a correct body that fails only for want
  // of its slash.
  const char* bodies[] = {"STAT(3,0)=T", "STAT(1,101)=T", "BOGUS=T", "STAT(1,1)=1", "STAT(2,-3)=T STAT(2,5)=", "STAT(2,-3)=T"};
  const std::string lines = "\n          Error reading Steering_parameters\n          Program stops\n\n";
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    // No closing slash: a body that parses runs into the end of the file.
    write_file("Kvora_steering.par", std::string("&STEERING_PARAMETERS ") + body + "\n");
    const testing::Outcome o = pass_deck("&NEWRUN /\n");
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.text.rfind(lines + "&STEERING_PARAMETERS\n STAT = ", 0), 0u) << o.text;
    EXPECT_NE(o.text.find("/\n" + lines + "          Kvora_steering.par"), std::string::npos) << o.text;
  }
}

TEST_F(Frame, ASteeringFileWithoutItsGroupStopsNamingTheFile) {
  // The match by leading characters works one way: a longer header is accepted, but "&STEERING" is
  // shorter than the name sought and does not count.
  write_file("Kvora_steering.par", "&STEERING STAT(2,-3)=T /\n");
  const testing::Outcome o = pass_deck("&NEWRUN /\n");
  EXPECT_TRUE(o.stopped);
  EXPECT_EQ(o.text, "\n          Namelist STEERING_PARAMETERS not found in Kvora_steering.par\n          Program stops\n\n");
}

TEST_F(Frame, AnUnreadableSteeringFileStops) {
  // Something under the steering file's name that cannot be read as a file: a directory
  // (unreadable for every user), a link that leads nowhere, and a file without read
  // permission (which binds every user but the superuser; the tests run as both).
  const std::string message = "\n          Unable to open input file " + std::string(82, ' ') +
                              "Kvora_steering.par\n          Program stops\n\n";
  std::vector<std::string> kinds = {"directory", "dangling link"};
  if (geteuid() != 0) kinds.push_back("file without read permission");
  for (const std::string& kind : kinds) {
    SCOPED_TRACE(kind);
    // The name is used again for each kind, and creating the link would fail if the directory were
    // still there.
    std::filesystem::remove_all("Kvora_steering.par");
    if (kind == "directory") {
      std::filesystem::create_directory("Kvora_steering.par");
    } else if (kind == "dangling link") {
      // An existence test follows the link and reports that nothing is there. Since an absent
      // steering file is accepted, this case must be told apart from it and stop.
      std::filesystem::create_symlink("no_such_steering_file", "Kvora_steering.par");
    } else {
      write_file("Kvora_steering.par", "&STEERING_PARAMETERS /\n");
      std::filesystem::permissions("Kvora_steering.par", std::filesystem::perms::none);
    }
    const testing::Outcome o = pass_deck("&NEWRUN /\n");
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.text, message);
  }
  std::filesystem::remove_all("Kvora_steering.par");
}

// ---------------------------------------------------------------------------------------
// Run number and run log

TEST_F(Frame, RunNumberOfThePassAndItsThreeDigits) {
  struct Case {
    const char* run;  // deck text of RUN, empty: not given
    int pass;
    const char* text;  // run_text, or nullptr: the run stops
  };
  // The number checked is RUN + pass - 1. So 998 in pass 2 gives 999 and is the last that fits,
  // while 999 in pass 2 gives 1000 and stops. The largest 32-bit integer must also be refused in
  // pass 2, not wrapped round to a negative number.
  const Case cases[] = {
      {"", 1, "001"}, {"7", 1, "007"}, {"0", 1, "000"}, {"999", 1, "999"}, {"998", 2, "999"},
      {"1000", 1, nullptr}, {"-1", 1, nullptr}, {"999", 2, nullptr}, {"2147483647", 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.run) + " pass " + std::to_string(c.pass));
    const std::string deck = std::string("&NEWRUN ") + (*c.run ? std::string("RUN=") + c.run : "") + " /\n";
    const testing::Outcome o = pass_deck(deck, c.pass);
    if (c.text == nullptr) {
      EXPECT_TRUE(o.stopped);
      EXPECT_NE(o.text.find("outside 0 ... 999"), std::string::npos) << o.text;
      EXPECT_NE(o.text.find("vuzer.in"), std::string::npos) << o.text;
    } else {
      ASSERT_FALSE(o.stopped) << o.text;
      EXPECT_EQ(fnames.run_text, c.text);
      EXPECT_EQ(fnames.log_name, std::string("vuzer.Log.") + c.text);
      EXPECT_TRUE(std::filesystem::exists(fnames.log_name));
    }
  }
}

TEST(RunText, ThreeDigitsWithLeadingZerosAndAStopOutsideTheField) {
  EXPECT_EQ(run_text_of(7), "007");
  EXPECT_EQ(run_text_of(42), "042");
  EXPECT_EQ(run_text_of(999), "999");
  const testing::Outcome o = run([] { run_text_of(1000); });
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.text.find("Run number 1000 outside 0 ... 999"), std::string::npos);
}

TEST_F(Frame, TheLogNameTakesTheProjectUpToItsFirstBlank) {
  fnames.project = "gun extra words";
  ASSERT_FALSE(pass_deck("&NEWRUN RUN=12 /\n").stopped);
  EXPECT_EQ(fnames.log_name, "gun.Log.012");
  EXPECT_TRUE(std::filesystem::exists("gun.Log.012"));
}

TEST_F(Frame, TheHeadLineShowsTheFirst80Characters) {
  // The text has 70 + 20 + 2 = 92 characters, which fit the 150 of HEAD. The line shows 70 times a
  // and 10 times b, so the final cc must not appear.
  const std::string head = std::string(70, 'a') + std::string(20, 'b') + "cc";
  const testing::Outcome o = pass_deck("&NEWRUN HEAD='" + head + "' /\n");
  ASSERT_FALSE(o.stopped);
  EXPECT_EQ(o.text, "     " + head.substr(0, 80) + "\n");
}

TEST_F(Frame, TheEchoHoldsTheGroupsInItsOrderAndReadsBack) {
  // Repeat counts and doubled quotes are used on purpose, as the echo has to write them in a form
  // the reader takes back. MAXE=3*12.5 sets the first three elements of the array.
  const std::string deck =
      "&NEWRUN HEAD='beam ''A''' RUN=3 QBUNCH=-0.1 /\n&OUTPUT ZSTOP=2 REFS=T /\n&SCAN FOM(3)='hor emit' /\n"
      "&MODULES LMODULE=T /\n&ERROR ERR_MOD_PHASE=5*3 /\n&CHARGE LSPCH=T /\n&CSR LWAKE=T WK_TYPE(1)='csr' CSRSIGMA=9 /\n"
      "&APERTURE LAPERT=T /\n&FEM LFEM=F /\n&CAVITY LEFIELD=T MAXE=3*12.5 PHI(0)=10 /\n&SOLENOID LBFIELD=T /\n"
      "&QUADRUPOLE LQUAD=T /\n&DIPOLE LDIPOLE=T /\n&LASER LLASER=T L_SIG0=0.5 /\n";
  write_file("Kvora_steering.par", "&STEERING_PARAMETERS STAT(2,0)=T /\n");
  ASSERT_FALSE(pass_deck(deck).stopped);
  const std::string log = read_file("vuzer.Log.003");

  // Line by line: the head lines, the group order, the omissions.
  std::vector<std::string> headers;
  std::istringstream in(log);
  std::string line, first, last;
  while (std::getline(in, line)) {
    if (first.empty()) first = line;
    last = line;
    // Group headers are echoed in the first column and variables are indented by a blank, so the
    // first character is enough to tell them apart.
    if (!line.empty() && line[0] == '&') headers.push_back(line);
  }
  EXPECT_EQ(first, " Echo Input deck");
  EXPECT_EQ(last, " End of Input deck");
  // CSR and FEM are missing although the deck has both, and WAKE is present although the deck has
  // none, because it shows the variables it shares with CSR. LASER comes before SOLENOID, unlike
  // in the table.
  const std::vector<std::string> order = {"&NEWRUN", "&OUTPUT", "&SCAN",     "&MODULES",   "&ERROR",
                                          "&CHARGE", "&APERTURE", "&WAKE",  "&CAVITY",    "&LASER",
                                          "&SOLENOID", "&QUADRUPOLE", "&DIPOLE", "&STEERING_PARAMETERS"};
  EXPECT_EQ(headers, order);
  EXPECT_EQ(log.find("ERR_MOD_PHASE"), std::string::npos);
  EXPECT_EQ(log.find("L_SIG0"), std::string::npos);
  EXPECT_EQ(log.find("CSRSIGMA"), std::string::npos);
  EXPECT_NE(log.find("&WAKE\n LOOP = F\n LWAKE = T\n WK_TYPE = 'csr', 2*''\n/\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" HEAD = 'beam ''A'''\n RUN = 3\n"), std::string::npos) << log;

  // Every echoed group reads back to the values it was written from.
  const std::string before = state();
  const auto stat_before = steer.STAT;
  // The globals still hold the values of the pass. They go back to the presets and STAT to false
  // so that the comparison below depends on what is read from the log.
  stand_in_defaults();
  steer.STAT.fill(false);
  input.RUN = 3;  // RUN is echoed after the pass number was added
  DeckFile f;
  f.open_text("vuzer.Log.003", log);
  for (const std::string& h : order) {
    const std::string name = h.substr(1);
    const DeckGroup& g = name == "STEERING_PARAMETERS" ? steering_group() : group(name);
    ASSERT_TRUE(seek_namelist(f, g.name));
    const ReadResult r = read_namelist(f, g);
    ASSERT_TRUE(r.ok()) << name << ": " << r.what;
  }
  loc.ERR_MOD_PHASE.fill(3.0);  // not echoed
  loc.CSRSIGMA = 9.0;           // CSR is not echoed
  loc.L_SIG0 = 0.5;
  EXPECT_EQ(state(), before);
  EXPECT_EQ(steer.STAT.v, stat_before.v);
}

TEST_F(Frame, ALaterPassOpensItsOwnLogAndClosesTheEarlierOne) {
  const std::string deck = "&NEWRUN LOOP=T NLOOP=2 RUN=1\n/\n&NEWRUN\n/\n";
  ASSERT_FALSE(pass_deck(deck, 1).stopped);
  ASSERT_FALSE(pass_deck(deck, 2).stopped);
  // The log of the last pass can still be open at this point, so the units are closed before both
  // files are read.
  core::close_all_units();
  const std::string log1 = read_file("vuzer.Log.001");
  const std::string log2 = read_file("vuzer.Log.002");
  EXPECT_EQ(log1.rfind(" Echo Input deck\n", 0), 0u);
  // The end line has 18 characters and its newline makes 19. Finding it at the very end shows that
  // the log of pass 1 is complete and that pass 2 wrote nothing into it.
  EXPECT_EQ(log1.substr(log1.size() - 19), " End of Input deck\n");
  EXPECT_NE(log2.find(" RUN = 2\n"), std::string::npos);
}

TEST_F(Frame, TheLogThatCannotBeCreatedStops) {
  // A directory under the log's name makes creating the file fail for every user, the superuser
  // included, so the test needs no permissions.
  std::filesystem::create_directory("vuzer.Log.001");
  const testing::Outcome o = pass_deck("&NEWRUN /\n");
  EXPECT_TRUE(o.stopped);
  EXPECT_EQ(o.text,
            "\n          Unable to create the run log vuzer.Log.001\n          Is a directory\n          Program stops\n\n");
}

// ---------------------------------------------------------------------------------------
// Mutated decks through the whole frame: a good read or a stop, nothing else.

TEST_F(Frame, MutatedDecksEndInAGoodReadOrAStop) {
  // The second NEWRUN copy closes with a slash on its own line because pass 1 has to step over it.
  // CSR can do with one-line copies.
  const std::string base =
      "&NEWRUN LOOP=T NLOOP=2 RUN=3 HEAD='x' /\n&OUTPUT ZSTOP=2 /\n&SCAN FOM(1)='a' LSCAN=F /\n"
      "&ERROR LERROR=T /\n&CSR LOOP=T WK_TYPE(1)='c' /\n&CSR WK_TYPE(2)='d' /\n&FEM LFEM=F /\n"
      "&CAVITY LOOP=F MAXE(1:3)=1,2,3 PHI(0)=5 /\n&LASER L_SIG0=1 /\n&NEWRUN QBUNCH=2\n/\n";
  // The seed is fixed and this generator gives the same sequence everywhere, so a failing trial
  // can be repeated.
  std::mt19937 gen(5u);
  static const char specials[] = "&/!()=,'*TF01 \n";
  int stops = 0, reads = 0;
  for (int trial = 0; trial < 400; ++trial) {
    std::string deck = base;
    for (int e = 0; e < 3; ++e) {
      // At most three characters are removed from a much longer text, so the size is never zero
      // here.
      const std::size_t pos = gen() % deck.size();
      if (gen() % 2) deck.erase(pos, 1);
      else deck.insert(pos, 1, specials[gen() % (sizeof specials - 1)]);
    }
    const testing::Outcome o = pass_deck(deck, 1 + int(gen() % 2));
    (o.stopped ? stops : reads)++;
    if (o.stopped) {
      EXPECT_NE(o.status, 0);
    }
  }
  // Of the 400 trials more than 20 must fall on each side. Otherwise the mutations would be too
  // harsh or too mild to exercise both ends of the frame.
  EXPECT_GT(stops, 20);
  EXPECT_GT(reads, 20);
}

}  // namespace
}  // namespace kvora::deck
