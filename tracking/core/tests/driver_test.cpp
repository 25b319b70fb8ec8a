// The program driver: the project-name rules, and runs of the real program in a scratch
// directory (prompt, loop passes, step limit, seed file, fatal stops).
#include "tracking/core/driver.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tracking/core/random.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/tests/particle_tables.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/tests/tracking_fixture.hpp"
#include "tracking/core/units.hpp"

namespace kvora::core {
namespace {

using test::write_file;

// The tracking program in the working directory.
test::ProgramRun run_program(const std::string& args, const std::string& input = "") {
  return test::run_program(KVORA_PROGRAM, args, input);
}

TEST(ProjectName, CutAtTheFirstBlankWithoutInAndTrailingDot) {
  const struct { const char* argument; const char* project; const char* deck; } cases[] = {
      {"abc.in", "abc", "abc.in"},
      {"abc.", "abc", "abc.in"},
      {"abc.in.", "abc.in", "abc.in.in"},  // the dot goes after the ".in" test
      {"ab.", "ab", "ab.in"},
      {"a.", "a.", "a..in"},               // too short to lose its dot
      {".in", "", ".in"},
      {"abc def", "abc", "abc.in"},
      {"vuzer", "vuzer", "vuzer.in"},
      {"", "", ".in"},
  };
  for (const auto& c : cases) {
    const ProjectName p = project_name_of(c.argument);
    EXPECT_EQ(p.project, c.project) << '"' << c.argument << '"';
    EXPECT_EQ(p.deck, c.deck) << '"' << c.argument << '"';
  }
  // A name of 80 characters is taken whole, whatever follows its first blank.
  const std::string long_name(80, 'q');
  EXPECT_EQ(project_name_of(long_name).project, long_name);
  EXPECT_EQ(project_name_of(long_name + " rest of the line").project, long_name);
  EXPECT_EQ(project_name_of(long_name + ".in").project, long_name);
  EXPECT_EQ(project_name_of(long_name + ".in").deck, long_name + ".in");
  EXPECT_EQ(project_name_of(std::string(78, 'q') + ".in").deck, std::string(78, 'q') + ".in");
}

// A longer name stops the program: cut to 80 characters it would name another deck.
TEST(ProjectName, ANameLongerThan80CharactersStops) {
  const std::string name = std::string(80, 'q') + "rest";
  const test::Outcome o = test::run([&] { project_name_of(name + " more"); });
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(o.text, "\n     Project name longer than 80 characters: " + name + "\n     Program stops\n\n");
}

// A small bunch in a short field-free line.
class ProgramRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    test::BunchShape shape;
    shape.n = 30;
    test::write_distribution("beam.ini", test::gaussian_bunch(shape));
  }
  static constexpr const char* line_start =
      "&NEWRUN Distribution='beam.ini' Auto_Phase=F H_max=0.003 ZSTART=0 ZSTOP=0.05\n";
  test::WorkDir dir_;
};

// The deck named by the first 80 characters of a longer project name is not read.
TEST_F(ProgramRuns, AProjectNameLongerThan80CharactersStopsBeforeAnyDeckIsRead) {
  const std::string prefix(80, 'q');
  write_file(prefix + ".in", std::string(line_start) + " /\n");
  const test::ProgramRun r = run_program(prefix + "rest");
  EXPECT_EQ(r.status, exit_status::fatal) << r.out;
  EXPECT_NE(r.out.find("     Project name longer than 80 characters: " + prefix + "rest\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Parameter file is"), std::string::npos) << r.out;
}

TEST_F(ProgramRuns, AMissingDeckIsAskedForUntilTheInputEnds) {
  write_file("beam.in", std::string(line_start) + " /\n");
  const test::ProgramRun r = run_program("", "nodeck\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("     program was called with no arguments,"), std::string::npos);
  EXPECT_NE(r.out.find("     Input not found:    vuzer.in"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("     Input not found:    nodeck.in"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("     Enter Project name: "), std::string::npos);
  EXPECT_NE(r.out.find("End of standard input"), std::string::npos) << r.out;

  const test::ProgramRun found = run_program("nothere", "beam.in\n");
  EXPECT_EQ(found.status, 0) << found.out;
  EXPECT_NE(found.out.find("     Parameter file is:  beam.in"), std::string::npos);
  EXPECT_NE(found.out.find("Goodbye."), std::string::npos);
}

TEST_F(ProgramRuns, LoopPassesRunWithTheirOwnRunNumbers) {
  // Pass k reads the k-th copy of NEWRUN; the run number of the first copy counts on.
  // (The copies a pass does not read are passed over up to a line that starts with the
  // closing slash.)
  const std::string copy = std::string(line_start) + " RUN=4 LOOP=T NLOOP=3 EmitS=T\n/\n";
  write_file("beam.in", copy + copy + copy);
  const test::ProgramRun r = run_program("beam");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("     Loop number   2 from  3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("     Loop number   3 from  3"), std::string::npos);
  EXPECT_EQ(r.out.find("Loop number   4"), std::string::npos);
  for (const char* f : {"beam.Log.004", "beam.Log.005", "beam.Log.006", "beam.Xemit.004",
                        "beam.Xemit.005", "beam.Xemit.006"})
    EXPECT_TRUE(std::filesystem::exists(f)) << f;
  EXPECT_FALSE(std::filesystem::exists("beam.Log.007"));

  // Without LOOP only one pass runs, whatever NLOOP holds.
  write_file("beam.in", std::string(line_start) + " RUN=10 NLOOP=3 /\n");
  const test::ProgramRun one = run_program("beam");
  ASSERT_EQ(one.status, 0) << one.out;
  EXPECT_EQ(one.out.find("Loop number"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("beam.Log.011"));
}

// A later loop pass never writes over a file an earlier pass read (its distribution, by
// its name or through a link), nor over an output an earlier pass wrote under another role
// or another name (through a link): the run stops naming both files and their passes, and
// the earlier file is left as it was.
TEST_F(ProgramRuns, ALaterLoopPassWritesOverNoFileOfAnEarlierPass) {
  const struct {
    const char* what;
    const char* distribution;  // of the first pass; the second reads beam.ini
    const char* outputs;
    std::vector<std::pair<std::string, std::string>> links;  // (link, target)
    const char* kept;  // the file of the first pass that stays
    std::string message;
  } cases[] = {
      {"the dump over the first pass's distribution", "beam.0005.002", "Zphase=1 PhaseS=T", {}, "beam.0005.002",
       "          The output file beam.0005.002 would overwrite an input of this run:\n"
       "          beam.0005.002 (DISTRIBUTION, loop pass 1)\n"},
      {"a table through a link to the first pass's distribution", "other.ini", "EmitS=T",
       {{"beam.Xemit.002", "other.ini"}}, "other.ini",
       "          The output file beam.Xemit.002 would overwrite an input of this run:\n"
       "          other.ini (DISTRIBUTION, loop pass 1)\n"},
      {"a table over another kind of table", "beam.ini", "EmitS=T", {{"beam.Yemit.002", "beam.Xemit.001"}},
       "beam.Xemit.001",
       "          Two outputs of this run would write one file:\n"
       "          beam.Xemit.001 (table .Xemit., loop pass 1)\n"
       "          beam.Yemit.002 (table .Yemit., loop pass 2)\n"},
      {"a table over the same kind of table of the first pass", "beam.ini", "EmitS=T",
       {{"beam.Xemit.002", "beam.Xemit.001"}}, "beam.Xemit.001",
       "          beam.Xemit.001 (table .Xemit., loop pass 1)\n"
       "          beam.Xemit.002 (table .Xemit., loop pass 2)\n"},
      {"a table over a dump of the first pass", "beam.ini", "EmitS=T Zphase=1 PhaseS=T",
       {{"beam.Xemit.002", "beam.0005.001"}}, "beam.0005.001",
       "          beam.0005.001 (particle dump, loop pass 1)\n"
       "          beam.Xemit.002 (table .Xemit., loop pass 2)\n"},
  };
  const std::string bunch = test::read_file("beam.ini");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : std::filesystem::directory_iterator("."))
      if (e.path().filename() != "beam.ini") std::filesystem::remove_all(e.path());
    if (std::string(c.distribution) != "beam.ini") write_file(c.distribution, bunch);
    for (const auto& [link, target] : c.links) std::filesystem::create_symlink(target, link);
    write_file("beam.in", std::string("&NEWRUN Distribution='") + c.distribution +
                              "' Auto_Phase=F H_max=0.003 ZSTART=0 ZSTOP=0.05\n LOOP=T NLOOP=2 RUN=1 " +
                              c.outputs + "\n/\n&NEWRUN Distribution='beam.ini'\n/\n");
    const test::ProgramRun r = run_program("beam");
    EXPECT_EQ(r.status, exit_status::fatal) << r.out;
    EXPECT_NE(r.out.find("     Loop number   2 from  2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    // The first pass's file holds what it held after that pass: the bunch, or as many
    // rows as the pass's other table or the bunch.
    const std::string kept = test::read_file(c.kept);
    if (std::string(c.kept).find("emit") != std::string::npos)
      EXPECT_EQ(test::read_rows(c.kept).size(), test::read_rows("beam.Zemit.001").size());
    else if (std::string(c.kept).find(".0005.001") != std::string::npos)
      EXPECT_EQ(test::read_rows(c.kept).size(), test::read_rows("beam.ini").size());
    else
      EXPECT_EQ(kept, bunch);
    EXPECT_FALSE(kept.empty());
  }
}

// What a run of loop passes relies on stays: an error study repeated over the passes
// extends its table (LEXTEND, here a table of an earlier run), every pass writes its own
// tables and dumps, and the seed file is read and written back.
TEST_F(ProgramRuns, LoopPassesKeepExtendingTheErrorTableAndWriteTheSeedBack) {
  write_file("NORRAN", " 777\n");
  write_file("beam.Error.001", " a line of an earlier run\n");
  write_file("beam.in", std::string(line_start) +
                            " NLOOP=2 EmitS=T Zphase=1 PhaseS=T /\n"
                            "&ERROR LOOP=T LError=T Errors=T LEXTEND=T Suppress_Output=F FOM(1)='hor spot' ERR_XOFF=0.01 /\n");
  const test::ProgramRun r = run_program("beam");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("     Loop number   2 from  2"), std::string::npos) << r.out;
  for (const char* f : {"beam.Log.001", "beam.Log.002", "beam.Xemit.001", "beam.Xemit.002", "beam.0005.001",
                        "beam.0005.002"})
    EXPECT_TRUE(std::filesystem::exists(f)) << f;
  const std::string table = test::read_file("beam.Error.001");
  EXPECT_EQ(table.rfind(" a line of an earlier run\n", 0), 0u) << table;
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3) << table;
  EXPECT_NE(test::read_file("NORRAN"), " 777\n");
}

TEST_F(ProgramRuns, TheStepLimitEndsTrackingInOrder) {
  // The reference particle, which the step limit stops too, is let go without a stop.
  write_file("beam.in",
             std::string(line_start) + " MAX_STEP=8 Check_Ref_Part=F PhaseS=T LandFS=T /\n");
  const test::ProgramRun r = run_program("beam");
  EXPECT_EQ(r.status, exit_status::ended_early) << r.out;  // finished in order, yet early
  const auto limit = r.out.find("          Calculation exceeds max number of time steps\n"
                                "          Program stops\n");
  const auto interrupt = r.out.find("          Interrupt\n");
  const auto quitting = r.out.find("               ATTENTION: PROGRAM IS QUITTING  EARLY !");
  ASSERT_NE(limit, std::string::npos) << r.out;
  EXPECT_GT(interrupt, limit);
  ASSERT_NE(quitting, std::string::npos);
  EXPECT_GT(quitting, interrupt);
  EXPECT_NE(r.out.find("total number of iteration steps:             8"), std::string::npos);
  // The point of the interruption became a dump point: a dump and a lost-and-found line.
  bool dumped = false;
  for (const auto& e : std::filesystem::directory_iterator("."))
    dumped |= std::regex_match(e.path().filename().string(), std::regex(R"(beam\.\d{4}\.001)"));
  EXPECT_TRUE(dumped);
  EXPECT_EQ(test::read_rows("beam.LandF.001").size(), 2u);
}

TEST_F(ProgramRuns, TheStepLimitEndsABunchThatCannotMove) {
  // A bunch at rest without fields never reaches its first output point; the step limit
  // ends tracking (MAX_STEP = 1: after the first step).  A limit below 1 is refused.
  std::vector<test::FileParticle> rest(10);
  for (int i = 0; i < 10; ++i) {
    rest[i].x = 1e-4 * i;
    rest[i].q = -1e-3;
  }
  test::write_distribution("rest.ini", rest);
  write_file("rest.in",
             "&NEWRUN Distribution='rest.ini' Auto_Phase=F ZSTART=0 ZSTOP=0.05 MAX_STEP=1\n"
             "  Check_Ref_Part=F /\n");
  const test::ProgramRun r = run_program("rest");
  EXPECT_EQ(r.status, exit_status::ended_early) << r.out;
  EXPECT_NE(r.out.find("Calculation exceeds max number of time steps"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("total number of iteration steps:             1"), std::string::npos);

  write_file("rest.in",
             "&NEWRUN Distribution='rest.ini' Auto_Phase=F ZSTART=0 ZSTOP=0.05 MAX_STEP=0\n"
             "  Check_Ref_Part=F /\n");
  const test::ProgramRun refused = run_program("rest");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.out.find("MAX_STEP must be at least 1"), std::string::npos) << refused.out;
}

TEST_F(ProgramRuns, TheReferenceTableHoldsTheLastTrackOfTheReference) {
  // Off-axis tracking rewinds the table: it holds the track displaced by the rms size.
  write_file("beam.in", std::string(line_start) + " RefS=T Track_All=F /\n");
  ASSERT_EQ(run_program("beam").status, 0);
  const auto off = test::read_rows("beam.ref.001");
  ASSERT_FALSE(off.empty());
  const double bg = 5e6 / 511003.0, beta = bg / std::sqrt(1 + bg * bg);
  EXPECT_NEAR(off.front()[0], off.front()[1] * 0.299792458 * beta, 1e-6);  // the first step
  for (const auto& row : off) EXPECT_GT(std::abs(row[5]), 0.1);  // x in mm, about 1 mm

  write_file("beam.in", std::string(line_start) + " RefS=T Track_On_Axis=T /\n");
  const test::ProgramRun on_axis = run_program("beam");
  ASSERT_EQ(on_axis.status, 0);
  EXPECT_EQ(on_axis.out.find("off axis tracking"), std::string::npos);
  EXPECT_EQ(on_axis.out.find("tracking will stop at"), std::string::npos);  // no bunch
  const auto on = test::read_rows("beam.ref.001");
  ASSERT_EQ(on.size(), off.size());
  for (const auto& row : on) EXPECT_EQ(row[5], 0.0);
}

TEST_F(ProgramRuns, ALostReferenceParticleStopsTheBunchTracking) {
  // More than MAX_STEP steps to ZSTOP: the reference is lost (-94) and, with
  // CHECK_REF_PART, the bunch is not tracked; the pass ends with the attention line.
  write_file("beam.in", std::string(line_start) + " MAX_STEP=5 /\n");
  const test::ProgramRun r = run_program("beam");
  EXPECT_EQ(r.status, exit_status::ended_early) << r.out;
  EXPECT_EQ(r.out.find("tracking will stop at"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ATTENTION: PROGRAM IS QUITTING  EARLY !"), std::string::npos);
}

TEST_F(ProgramRuns, TimeStepDumpsEveryStepWidthUpToStepMax) {
  write_file("beam.in",
             std::string(line_start) + " T_PhaseS=T STEP_WIDTH=5 STEP_MAX=12 /\n");
  const test::ProgramRun r = run_program("beam");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(std::filesystem::exists("beam.0001.001"));
  EXPECT_TRUE(std::filesystem::exists("beam.0002.001"));
  EXPECT_FALSE(std::filesystem::exists("beam.0003.001"));
}

TEST_F(ProgramRuns, ASeededRunWritesTheSeedBackAndAnUnseededOneLeavesIt) {
  write_file("NORRAN", " 12345\n");
  write_file("beam.in", std::string(line_start) + " /\n");
  ASSERT_EQ(run_program("beam").status, 0);
  EXPECT_EQ(test::read_file("NORRAN"), " 12345\n");

  // TAU seeds the generator from NORRAN; without particles at the cathode no number is
  // drawn, so the state written back is the seeded state plus 143568.
  write_file("beam.in", std::string(line_start) + " TAU=0.001 /\n");
  const test::ProgramRun r = run_program("beam");
  ASSERT_EQ(r.status, 0) << r.out;
  reset_random();
  int seed = 12345, state = 0;
  r_unif_in(seed);
  r_unif_out(state);
  EXPECT_EQ(test::read_rows("NORRAN").at(0).at(0), static_cast<double>(state + 143568));
}

// The seed file is an input like any other: a device or a pipe is refused at once, naming
// it, and no more of it is read than a seed needs, so that an endless line is refused
// rather than read whole.  A seed on the first line is read whatever follows.  Each run
// has a time limit: one left reading would fail the test.
TEST_F(ProgramRuns, TheSeedFileIsReadOnlyAsFarAsASeedNeeds) {
  const std::string endless_line(1 << 20, '7');
  const struct {
    const char* what;
    std::string message;
  } refused[] = {
      {"a link to a device", "          NORRAN (seed file) is not a regular file:\n"},
      {"a named pipe", "          NORRAN (seed file) is not a regular file:\n"},
      {"one endless line",
       "          The seed file NORRAN holds no seed:\n          its first line is longer than 4096 characters\n"},
  };
  write_file("beam.in", std::string(line_start) + " TAU=0.001 /\n");
  auto run = [] { return test::run_program("timeout", "30 '" KVORA_PROGRAM "' beam"); };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("NORRAN");
    const std::string what = c.what;
    if (what == "a link to a device") std::filesystem::create_symlink("/dev/zero", "NORRAN");
    if (what == "a named pipe") ASSERT_EQ(::mkfifo("NORRAN", 0600), 0);
    if (what == "one endless line") write_file("NORRAN", endless_line);
    const test::ProgramRun r = run();
    EXPECT_EQ(r.status, exit_status::fatal) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    if (what == "one endless line") EXPECT_EQ(test::read_file("NORRAN"), endless_line);
    if (what == "a link to a device") EXPECT_TRUE(std::filesystem::is_symlink("NORRAN"));
    if (what == "a named pipe") EXPECT_TRUE(std::filesystem::is_fifo("NORRAN"));
  }

  std::filesystem::remove("NORRAN");
  write_file("NORRAN", " 4321\n" + endless_line + "\n");
  const test::ProgramRun r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  reset_random();
  int seed = 4321, state = 0;
  r_unif_in(seed);
  r_unif_out(state);
  EXPECT_EQ(test::read_rows("NORRAN").at(0).at(0), static_cast<double>(state + 143568));
}

TEST_F(ProgramRuns, FatalStopsEndWithANonZeroStatus) {
  const struct { const char* what; std::string deck; const char* message; } cases[] = {
      {"missing distribution",
       "&NEWRUN Distribution='none.ini' Auto_Phase=F ZSTOP=0.05 /\n", "none.ini"},
      {"malformed deck", std::string(line_start) + " H_MAX=abc /\n", "Program stops"},
      {"an output table that cannot be opened", std::string(line_start) + " EmitS=T /\n",
       "Unable to open output file beam.Yemit.001"},
      {"output order against the bunch's motion",
       std::string(line_start) +
           " ZSTART=0.0 ZSTOP=0.1 Zemit=10 EmitS=T ZOFF=0.05 /\n&OUTPUT Reverse_Output=T /\n",
       "moves away from the next output point"},
      {"a seed file that cannot be written", std::string(line_start) + " TAU=0.001 /\n",
       "Unable to write the random seed to NORRAN"},
      {"space charge with neither H_MIN nor N_MIN",
       std::string(line_start) + " /\n&CHARGE LSPCH=T N_min=0 /\n",
       "          Either N_min or H_min have to be non zero\n          Program stops"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("beam.Yemit.001");
    std::filesystem::remove_all("NORRAN");
    if (std::string(c.what) == "an output table that cannot be opened")
      std::filesystem::create_directory("beam.Yemit.001");
    if (std::string(c.what) == "a seed file that cannot be written")
      std::filesystem::create_directory("NORRAN");
    write_file("beam.in", c.deck);
    const test::ProgramRun r = run_program("beam");
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

// The end of a run closes every unit still open and checks that each took everything: a
// table whose last lines fail only at that final close (here a link to /dev/full) ends the
// run naming the file and the reason, with a fatal status.  No table of the program stays
// open that long in today's runs, so the test opens one after the deck is read, through
// the deck check that the parallel program hands to the driver.
TEST_F(ProgramRuns, ATableThatFailsAtTheFinalCloseEndsTheRunWithTheReason) {
  write_file("beam.in", std::string(line_start) + " /\n");
  std::filesystem::create_symlink("/dev/full", "beam.Open.001");
  constexpr int open_unit_number = 40;
  const char* argv[] = {"kvora", "beam"};
  test::CaptureStdout capture;
  const RunEnd end = run_program_body([&] {
    return run_kvora(2, argv, [] {
      ASSERT_TRUE(open_unit(open_unit_number, "beam.Open.001", OpenMode::replace));
      unit(open_unit_number) << "  1.0000E+00\n";
    });
  });
  EXPECT_EQ(end.status, exit_status::fatal) << capture.str();
  EXPECT_NE(capture.str().find("     Goodbye.\n"), std::string::npos) << capture.str();
  EXPECT_NE(capture.str().find("          Error writing to file: beam.Open.001\n"
                               "          No space left on device\n          Program stops\n"),
            std::string::npos)
      << capture.str();
}

// An output that cannot be created (a folder stands under its name) is reported by every
// writer with the reason the system gives, and ends the run with a non-zero status.
TEST_F(ProgramRuns, AnOutputThatIsAFolderIsReportedWithTheSystemsReason) {
  const std::string wake = " /\n&WAKE LWAKE=T WK_TYPE(1)='Monopole_Method_F' WK_FILENAME(1)='w.dat' WK_Z(1)=0.02\n";
  const std::string study = " /\n&ERROR LError=T Errors=T FOM(1)='hor spot' Log_Error=T /\n";
  const struct {
    const char* folder;
    std::string deck;  // completes the first line of the deck
    std::string message;
    int status;
  } cases[] = {
      {"beam.Xemit.001", " EmitS=T /\n",
       "     Unable to open output file beam.Xemit.001                Program stops\n"
       "     beam.Xemit.001: Is a directory\n",
       exit_status::fatal},
      {"beam.Log.001", " /\n", "          Unable to create the run log beam.Log.001\n          Is a directory\n",
       exit_status::fatal},
      {"NORRAN", " TAU=0.001 /\n", "     Unable to write the random seed to NORRAN\n     Is a directory\n",
       exit_status::fatal},
      {"beam.0005.001", " Zphase=1 PhaseS=T /\n",
       "          Error writing particle data\n          beam.0005.001\n          Is a directory\n",
       exit_status::fatal},
      {"wake.txt", wake + " WK_TESTFILE(1)='wake.txt' /\n",
       "          Unable to open the wake test file wake.txt\n          Is a directory\n          Program stops\n",
       exit_status::fatal},
      {"beam.Error.001", study, "     beam.Error.001: Is a directory\n", exit_status::fatal},
      {"beam.lab-E.001", study, "          Unable to open label file beam.lab-E.001\n          Is a directory\n",
       exit_status::fatal},
      {"beam_E.Log.001", study, "          Unable to open output file beam_E.Log.001\n          Is a directory\n",
       exit_status::fatal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // Each run starts from the bunch alone.
    for (const auto& e : std::filesystem::directory_iterator("."))
      if (e.path().filename() != "beam.ini") std::filesystem::remove_all(e.path());
    write_file("w.dat", "0 0\n0 0\n0 0\n");
    std::filesystem::create_directory(c.folder);
    write_file("beam.in", std::string(line_start) + c.deck);
    const test::ProgramRun r = run_program("beam");
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace kvora::core
