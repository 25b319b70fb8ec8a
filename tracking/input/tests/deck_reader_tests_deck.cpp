// Whole decks through the reading part of read_parameters on the fifteen real groups:
// presets, shared variables, loop passes with carried-over values, the read-error path,
// the FEM stop and the run-log echo with its omissions.  (The set-up of the beam line
// that follows in read_parameters changes the values and is tested on its own.)
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "deck_reader_tests_support.hpp"
#include "tracking/core/units.hpp"
#include "tracking/input/deck_reader.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/input/set_defaults.hpp"
#include "tracking/input/steering.hpp"

namespace kvora::deck {
namespace {

using testing::read_file;
using testing::run;
using testing::write_file;

// Finds only the fifteen groups of deck_groups(). STEERING_PARAMETERS is not one of them and would
// throw here, so a test that needs it calls steering_group().
const DeckGroup& real_group(std::string_view name) {
  const DeckGroup* g = find_deck_group(name);
  if (g == nullptr) throw std::logic_error("no group " + std::string(name));
  return *g;
}

// Element `k` (storage order) of variable `var` of group `group`.
template <class T>
T& element(std::string_view group, std::string_view var, long k = 0) {
  // Neither the type nor k is checked, so T must match the variable's kind and k must lie inside
  // the array. k counts from 0 whatever the lower bound: MAXE(2) is k = 1, while PHI(0) is k = 0.
  // With two indices the first one runs fastest.
  for (const DeckVar& v : real_group(group).vars)
    if (v.name == var) return static_cast<T*>(v.storage)[k];
  throw std::logic_error("no variable " + std::string(var));
}

// Every group in namelist form: the whole deck state as text.
std::string deck_state(bool echo_only = false) {
  // Gives tests one string to compare instead of hundreds of variables. Differences show only as
  // far as write_namelist prints them, and a shared variable appears under each group that lists
  // it.
  std::ostringstream s;
  for (const DeckGroup& g : deck_groups()) write_namelist(s, g, echo_only);
  return s.str();
}

// Run state lives in global records and is kept between calls of pass within a test. That is what
// lets a test run two passes and see which values carry over.
class Deck : public testing::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    reader = ReaderState{};
    // The project and deck names are set after the base set-up, so nothing it does to them can
    // win. The log name is built from the project, as in vuzer.Log.001.
    fnames.project = "vuzer";
    fnames.deck = "vuzer.in";
  }
  // Replaces the deck file and reads it once. A stop comes back in the Outcome together with its
  // status and text, so the test can examine it.
  testing::Outcome pass(const std::string& deck, int loop_pass = 1) {
    write_file("vuzer.in", deck);
    return run([&] {
      // These two fields are set before the read and survive it, because set_defaults leaves both
      // l_log and loop_pass alone.
      contrl.l_log = true;
      input.loop_pass = loop_pass;
      read_deck_pass();
    });
  }
};

// A deck that uses every group, with loop copies in NEWRUN and CAVITY.
const char* const full_deck = R"(Photo-injector study
&NEWRUN
  Head='Gun and booster, 1 nC'
  RUN=4, LOOP=T, NLOOP=2
  Distribution = 'gun.ini', Xoff=0.0, Yoff=0.0,
  TRACK_ALL=T, Auto_phase=T, H_max=0.001, H_min=0.0001
  ZSTOP=2.0
/
&OUTPUT
  ZSTART=0.0, ZSTOP=4.5
  Zemit=45, Zphase=3
  RefS=T, EmitS=T, PhaseS=T, LSUB_LARMOR=F
/
&SCAN LScan=F FOM(1)='mean energy' /
&MODULES LMODULE=F /
&ERROR LError=F ERR_MOD_PHASE(1)=1.5 /
&CHARGE LSPCH=T, Nrad=10, Nlong_in=10, Cell_var=2.0, min_grid=0.0, Max_scale=0.05 /
&CSR LCSR=F, CSRSIGMA=4 /
&WAKE LWAKE=F WK_TYPE(1)='Taylor_method_F' /
&APERTURE LApert=F /
&FEM LFEM=F /
&CAVITY
  LEfield=T, LOOP=T
  File_Efield(1)='gun.dat', C_pos(1)=0.0, Nue(1)=1.3, MaxE(1)=60.0, Phi(1)=0.0,
  File_Efield(2)='booster.dat', C_pos(2)=2.0, Nue(2)=1.3, MaxE(2)=15.0, Phi(2)=0.0, MODE(2)=3
/
&SOLENOID
  LBfield=T, File_Bfield(1)='sol.dat', MaxB(1)=0.2, S_pos(1)=0.3
/
&QUADRUPOLE LQuad=F /
&DIPOLE LDipole=F /
&LASER LLaser=F L_SIG0(1)=2.0 /
&NEWRUN
  QBUNCH = 0.5, RUN=40
/
&CAVITY
  MaxE(2)=20.0
/
)";

TEST_F(Deck, ADeckWithOnlyNewrunLeavesEveryOtherGroupAtItsPresets) {
  // The snapshot also contains the variables that are not preset. They hold the same values before
  // and after the pass, so the two texts can be compared whole.
  set_defaults();
  const std::string presets = deck_state();
  const testing::Outcome o = pass("&NEWRUN /\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(deck_state(), presets);
  EXPECT_EQ(fnames.log_name, "vuzer.Log.001");
}

TEST_F(Deck, AFullDeckOverTwoPasses) {
  for (int p = 1; p <= 2; ++p) {
    SCOPED_TRACE(p);
    const testing::Outcome o = pass(full_deck, p);
    ASSERT_FALSE(o.stopped) << o.text;
    EXPECT_TRUE(contrl.l_loop);
    EXPECT_EQ(input.n_loop, 2);
    // The second NEWRUN copy asks for RUN=40, yet pass 2 gives 3 + 2 = 5: the number follows the
    // first copy and the pass.
    EXPECT_EQ(input.RUN, 3 + p);  // RUN of the first copy, 4, plus the pass - 1
    EXPECT_EQ(fnames.HEAD, "Gun and booster, 1 nC");
    EXPECT_EQ(fnames.DISTRIBUTION, "gun.ini");
    // QBUNCH is given only in the second NEWRUN copy, which takes effect from pass 2 on. MAXE(2)
    // changes from 15 to 20 in the same way through the second CAVITY copy.
    EXPECT_EQ(input.QBUNCH, p == 1 ? 0.0 : 0.5);
    EXPECT_EQ(zdump.ZSTOP, 4.5);  // OUTPUT is read after NEWRUN
    EXPECT_EQ(zdump.ZEMIT, 45);
    EXPECT_EQ(element<double>("CAVITY", "MAXE", 0), 60.0);
    EXPECT_EQ(element<double>("CAVITY", "MAXE", 1), p == 1 ? 15.0 : 20.0);
    // MODE(2) appears only in the first CAVITY copy and must still be 3 in pass 2, so a later copy
    // adds to the first and does not replace it.
    EXPECT_EQ(element<int>("CAVITY", "MODE", 1), 3);
    EXPECT_EQ(element<std::string>("CAVITY", "FILE_EFIELD", 1), "booster.dat");
    EXPECT_EQ(element<double>("SOLENOID", "MAXB", 0), 0.2);
    EXPECT_TRUE(std::filesystem::exists("vuzer.Log.00" + std::to_string(3 + p)));
    EXPECT_NE(o.text.find("     Gun and booster, 1 nC\n"), std::string::npos);
  }
}

TEST_F(Deck, TheRunLogEchoesInItsOrderWithItsOmissionsAndReadsBack) {
  ASSERT_FALSE(pass(full_deck).stopped);
  // The log is read back from disk, so it has to be closed first; text still waiting in a buffer
  // would not be found.
  core::close_all_units();
  const std::string log = read_file("vuzer.Log.004");
  std::vector<std::string> headers;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] == '&') headers.push_back(line);
  // The echo order is not the reading order: APERTURE comes before WAKE, and LASER before
  // SOLENOID. CSR and FEM are left out and the steering group is added, which makes 14 headers.
  const std::vector<std::string> order = {"&NEWRUN", "&OUTPUT", "&SCAN",     "&MODULES",   "&ERROR",
                                          "&CHARGE", "&APERTURE", "&WAKE",  "&CAVITY",    "&LASER",
                                          "&SOLENOID", "&QUADRUPOLE", "&DIPOLE", "&STEERING_PARAMETERS"};
  EXPECT_EQ(headers, order);
  EXPECT_EQ(log.rfind(" Echo Input deck\n", 0), 0u);
  // The closing line has 19 characters with its line end, so nothing may follow it in the log.
  EXPECT_EQ(log.substr(log.size() - 19), " End of Input deck\n");
  for (const char* omitted : {" ERR_MOD_PHASE =", " ERR_MOD_BFIELD =", " L_SIG0 =", " L_W0 =", " L_DELTA =",
                              " L_ALPHA =", " LCSR =", " CSRSIGMA =", " LFEM ="}) {
    SCOPED_TRACE(omitted);
    EXPECT_EQ(log.find(omitted), std::string::npos);
  }
  EXPECT_NE(log.find(" ERR_MOD_EFIELD ="), std::string::npos);
  // MODE stands twice in the list of CAVITY and so twice in its echo.
  const std::size_t cav = log.find("&CAVITY\n");
  const std::size_t first_mode = log.find("\n MODE = ", cav);
  // Must stop the test on failure: adding 1 to npos gives 0, and the next search would start again
  // from the top of the log.
  ASSERT_NE(first_mode, std::string::npos);
  EXPECT_NE(log.find("\n MODE = ", first_mode + 1), std::string::npos);

  // The echoed variables read back through the reader to the same values.
  const std::string echoed = deck_state(true);
  const int run = input.RUN;
  // Puts the preset variables back before the log is read, so values that differ from their
  // presets can only come from the log. RUN is set to 0 as well, because its preset of 1 could
  // hide a missed read.
  set_defaults();
  input.RUN = 0;
  DeckFile f;
  f.open_text("vuzer.Log.004", log);
  for (const std::string& h : order) {
    const std::string name = h.substr(1);
    // The steering group is only checked for being readable: deck_state covers the groups of
    // deck_groups(), so its values are not part of the comparison below.
    const DeckGroup& g = name == "STEERING_PARAMETERS" ? steering_group() : real_group(name);
    ASSERT_TRUE(seek_namelist(f, g.name)) << name;
    const ReadResult r = read_namelist(f, g);
    ASSERT_TRUE(r.ok()) << name << ": " << r.what << " at line " << r.line;
  }
  EXPECT_EQ(input.RUN, run);
  const std::string back = deck_state(true);
  // CSR and FEM are not echoed; compare the echoed groups only.
  auto without = [](std::string s, const char* group) {
    const std::size_t a = s.find(std::string("&") + group + "\n");
    if (a != std::string::npos) s.erase(a, s.find("/\n", a) + 2 - a);
    return s;
  };
  EXPECT_EQ(without(without(back, "CSR"), "FEM"), without(without(echoed, "CSR"), "FEM"));
}

TEST_F(Deck, CsrOnlyVariablesAndFemDoNotChangeTheLogWakeValuesGivenInCsrShowInWake) {
  const std::string base = "&NEWRUN /\n&WAKE WK_SCALING(1)=2 /\n";
  ASSERT_FALSE(pass(base).stopped);
  core::close_all_units();
  const std::string plain = read_file("vuzer.Log.001");
  // RUN is 1 in all three passes, so each writes the same log name; the earlier content has to be
  // kept in a string before the next pass.
  ASSERT_FALSE(pass(base + "&CSR LCSR=T CSRSIGMA=3 CSRPASSN=4 /\n&FEM LFEM=F /\n").stopped);
  core::close_all_units();
  EXPECT_EQ(read_file("vuzer.Log.001"), plain);
  ASSERT_FALSE(pass(base + "&CSR LWAKE=T WK_TYPE(2)='monopole' /\n").stopped);
  core::close_all_units();
  const std::string log = read_file("vuzer.Log.001");
  const std::size_t wake = log.find("&WAKE\n");
  ASSERT_NE(wake, std::string::npos);
  // Only the part from the WAKE header up to its closing slash is searched, so a match elsewhere
  // in the log cannot satisfy the checks.
  const std::string wake_echo = log.substr(wake, log.find("/\n", wake) - wake);
  EXPECT_NE(wake_echo.find(" LWAKE = T\n"), std::string::npos) << wake_echo;
  EXPECT_NE(wake_echo.find("'monopole'"), std::string::npos) << wake_echo;
}

TEST_F(Deck, SharedVariablesTakeTheValueOfTheGroupReadLater) {
  // The blocks stand in the opposite order to the one they are read in. NEWRUN is read before
  // OUTPUT and CSR before WAKE, so ZSTOP ends as 3 and WK_TYPE(1) as 'wake', although NEWRUN and
  // CSR come later in the text.
  ASSERT_FALSE(pass("&OUTPUT ZSTOP=3 /\n&NEWRUN ZSTOP=1 ZSTART=0.5 /\n&WAKE WK_TYPE(1)='wake' /\n"
                    "&CSR WK_TYPE(1)='csr' WK_TYPE(2)='csr2' /\n&SCAN LEXTEND=T /\n")
                  .stopped);
  EXPECT_EQ(zdump.ZSTOP, 3.0);
  EXPECT_EQ(zdump.ZSTART, 0.5);
  EXPECT_EQ(element<std::string>("WAKE", "WK_TYPE", 0), "wake");
  // WAKE gives only element 1, so element 2 keeps what CSR put there: reading a group changes just
  // the elements it names.
  EXPECT_EQ(element<std::string>("WAKE", "WK_TYPE", 1), "csr2");
  EXPECT_TRUE(contrl.LEXTEND);
}

TEST_F(Deck, NotPresetVariablesCarryOverToTheNextPassPresetOnesDoNot) {
  ASSERT_FALSE(pass("&NEWRUN NLOOP=2 DISTRIBUTION='a.ini' /\n&OUTPUT SIGMAS=T EMITS=T LSUB_LARMOR=T /\n"
                    "&MODULES LMODULE=T /\n", 1)
                  .stopped);
  // The second deck leaves out OUTPUT and MODULES, so whatever those variables hold now was
  // carried over from pass 1.
  ASSERT_FALSE(pass("&NEWRUN NLOOP=2 /\n", 2).stopped);
  EXPECT_TRUE(contrl.SIGMAS);
  EXPECT_TRUE(contrl.LSUB_LARMOR);
  EXPECT_TRUE(contrl.LMODULE);
  EXPECT_EQ(fnames.DISTRIBUTION, "a.ini");
  EXPECT_FALSE(contrl.EMITS);
  // No RUN is given, so the preset 1 plus pass - 1 gives 2.
  EXPECT_EQ(input.RUN, 2);
}

TEST_F(Deck, ReadErrorsOfTheRealGroups) {
  struct Case {
    const char* deck;
    const char* first_line;
  };
  // The cases cover a variable of another group, LOOP in the two groups that do not list it, an
  // unknown name, an index one past its bound (501, 71, 51), and a number where a logical is
  // expected.
  const Case cases[] = {
      {"&NEWRUN PHIS=T /\n", "Error reading PARAMETERS NEWRUN"},  // an OUTPUT-only variable
      {"&NEWRUN /\n&OUTPUT LOOP=T /\n", "Error reading PARAMETERS OUTPUT"},
      {"&NEWRUN /\n&FEM LOOP=T /\n", "Error reading PARAMETERS FEM"},
      {"&NEWRUN /\n&CAVITY MAXE(501)=1 /\n", "Error reading PARAMETERS CAVITY"},
      {"&NEWRUN /\n&CAVITY MAXEE(1)=1 /\n", "Error reading PARAMETERS CAVITY"},
      {"&NEWRUN /\n&SOLENOID S_POS(71)=1 /\n", "Error reading PARAMETERS SOLENOID"},
      {"&NEWRUN /\n&MODULES MODULE(51,1)='cavity' /\n", "Error reading PARAMETERS MODULES"},
      {"&NEWRUN /\n&LASER LLASER=1 /\n", "Error reading PARAMETERS LASER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deck);
    const testing::Outcome o = pass(c.deck);
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.status, 0);
    // The message must stand at the very start of the output, so nothing may be printed ahead of
    // it.
    EXPECT_EQ(o.text.rfind(std::string("\n          ") + c.first_line + "\n", 0), 0u) << o.text.substr(0, 200);
  }
}

// A text longer than its field is refused, naming the group, the variable with its
// indices and the limit: cut short, a file name would name another file.  The run title
// alone is cut.
TEST_F(Deck, TextsLongerThanTheirFieldsAreRefusedInEveryGroup) {
  // deck and says are strings, not pointers, because several are built by concatenation, and a
  // pointer into such a temporary would dangle once the list is made.
  struct Case {
    std::string deck;
    const char* group;
    std::string says;
  };
  const Case cases[] = {
      {"&NEWRUN DISTRIBUTION='" + std::string(81, 'd') + "' /\n", "NEWRUN",
       "line 1: the text of DISTRIBUTION has 81 characters; at most 80 are allowed"},
      {"&NEWRUN /\n&SOLENOID\n FILE_BFIELD(2)='" + std::string(151, 'b') + "' /\n", "SOLENOID",
       "line 3: the text of FILE_BFIELD(2) has 151 characters; at most 150 are allowed"},
      {"&NEWRUN /\n&CAVITY FILE_EFIELD(1)='a', '" + std::string(200, 'e') + "' /\n", "CAVITY",
       "line 2: the text of FILE_EFIELD(2) has 200 characters; at most 150 are allowed"},
      {"&NEWRUN /\n&WAKE WK_TESTFILE(3)='" + std::string(81, 't') + "' /\n", "WAKE",
       "line 2: the text of WK_TESTFILE(3) has 81 characters; at most 80 are allowed"},
      {"&NEWRUN /\n&CSR WK_FILENAME(1)='" + std::string(81, 'w') + "' /\n", "CSR",
       "line 2: the text of WK_FILENAME(1) has 81 characters; at most 80 are allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const testing::Outcome o = pass(c.deck);
    EXPECT_TRUE(o.stopped);
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(o.text.rfind(std::string("\n          Error reading PARAMETERS ") + c.group + "\n", 0), 0u)
        << o.text.substr(0, 200);
    EXPECT_NE(o.text.find("          vuzer.in, " + c.says + "\n"), std::string::npos) << o.text;
  }
  // At the limits every name is taken whole; a long title is cut to its 150 characters, and
  // a keyword to its field, as decks have always been read (the set-up looks at its first
  // characters: 'FILL_rising' is no FILL, 'horizontal dipole' a horizontal dipole).
  const std::string title = std::string(150, 'h') + "tail";
  const testing::Outcome o = pass("&NEWRUN DISTRIBUTION='" + std::string(80, 'd') + "' HEAD='" + title +
                                  "' /\n&MODULES MODULE(3,2)='" + std::string(40, 'm') + "tail' /\n" +
                                  "&CAVITY T_DEPENDENCE(1)='FILL_rising' /\n" +
                                  "&SOLENOID FILE_BFIELD(2)='" + std::string(150, 'b') + "' /\n" +
                                  "&DIPOLE D_TYPE(1)='horizontal dipole' /\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(fnames.DISTRIBUTION, std::string(80, 'd'));
  EXPECT_EQ(fnames.HEAD, title.substr(0, 150));
  // MODULE(3,2) in storage order: (3 - 1) + (2 - 1) * 50 = 52, with 50 as the length of the first
  // dimension.
  EXPECT_EQ(element<std::string>("MODULES", "MODULE", (3 - 1) + (2 - 1) * 50), std::string(40, 'm'));
  EXPECT_EQ(element<std::string>("CAVITY", "T_DEPENDENCE", 0), "FILL_ris");
  EXPECT_EQ(element<std::string>("SOLENOID", "FILE_BFIELD", 1), std::string(150, 'b'));
  EXPECT_EQ(element<std::string>("DIPOLE", "D_TYPE", 0), "horizontal");
}

TEST_F(Deck, AcceptedEdgeValuesOfTheRealGroups) {
  // Index 80 is valid for ERR_S_XROT, which runs to 500, although ERR_S_XOFF ends at 70. ERR_PHI
  // and PHI begin at 0, so that index is accepted too. MODE(1) is given twice in one group, and
  // the later value counts.
  ASSERT_FALSE(pass("&NEWRUN /\n&ERROR ERR_S_XROT(80)=1 ERR_PHI(0)=2 /\n&CAVITY PHI(0)=10 MODE(1)=1 MODE(1)=2 /\n")
                   .stopped);
  EXPECT_EQ(element<int>("CAVITY", "MODE", 0), 2);
}

TEST_F(Deck, LfemTrueStops) {
  const testing::Outcome o = pass("&NEWRUN /\n&FEM LFEM=T /\n");
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.text.find("          THE NAMELIST FEM IS OBSOLETE\n          Programm Stops\n"), std::string::npos);
}

TEST_F(Deck, MutatedFullDecksEndInAGoodReadOrAStop) {
  // The fixed seed gives the same 150 decks on each run, so a failing trial can be repeated.
  std::mt19937 gen(11u);
  static const char specials[] = "&/!()=,'*TF01 \n:";
  const std::string base = full_deck;
  int stops = 0, reads = 0;
  for (int trial = 0; trial < 150; ++trial) {
    std::string deck = base;
    for (int e = 0; e < 3; ++e) {
      // The deck cannot become empty, which would make this a division by zero: three edits remove
      // at most nine characters of a long text.
      const std::size_t pos = gen() % deck.size();
      if (gen() % 2) deck.erase(pos, 1 + gen() % 3);
      else deck.insert(pos, 1, specials[gen() % (sizeof specials - 1)]);
    }
    // Without the reset, values carried over from one broken deck would affect the next trial. The
    // names are then set again, since pass relies on them.
    reset_run_state();
    fnames.project = "vuzer";
    fnames.deck = "vuzer.in";
    const testing::Outcome o = pass(deck, 1 + int(gen() % 2));
    (o.stopped ? stops : reads)++;
  }
  // Both outcomes must occur more than 10 times in the 150 trials; otherwise the changes would be
  // too harsh or too mild to exercise both paths.
  EXPECT_GT(stops, 10);
  EXPECT_GT(reads, 10);
}

}  // namespace
}  // namespace kvora::deck
