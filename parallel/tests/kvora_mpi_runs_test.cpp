// Whole runs of kvora_mpi under mpirun: the fatal paths end every process promptly with
// one message and a non-zero status, the refused features stop at set-up, and the
// project-name prompt is asked once however many processes run.  Every run has the
// timeout of its CTest test, so that a process left waiting fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tracking/core/tests/support/test_support.hpp"

namespace kvora::test {
namespace {

const std::string drift_dir = std::string(KVORA_SOURCE_DIR) + "/examples/drift/";

// Occurrences of `what` in `text`.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class KvoraMpiRun : public InWorkDir {
 protected:
  void SetUp() override {
    InWorkDir::SetUp();
    std::filesystem::copy_file(drift_dir + "drift.ini", "drift.ini");
    deck_ = read_file(drift_dir + "drift.in");
  }
  // The drift deck with `text` put before the closing line of group NEWRUN, and `groups`
  // appended.
  void write_deck(const std::string& newrun_extra, const std::string& groups = "") {
    std::string d = deck_;
    const auto end = d.find("\n/");
    d.insert(end, "\n  " + newrun_extra);
    write_file("drift.in", d + groups);
  }
  ProgramRun mpi(int np, const std::string& args, const std::string& input = "") {
    return run_program(KVORA_MPIEXEC, std::string(KVORA_MPIEXEC_FLAGS) + " -np " + std::to_string(np) +
                                          " '" + KVORA_MPI_PROGRAM + "' " + args,
                       input);
  }
  std::string deck_;
};

TEST_F(KvoraMpiRun, ABadDeckEndsEveryProcessWithOneMessage) {
  write_deck("H_min='none'");
  const ProgramRun r = mpi(3, "drift");
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "a real value was expected for H_MIN"), 1) << r.out;
}

TEST_F(KvoraMpiRun, ADistributionThatProcessZeroCannotReadEndsEveryProcess) {
  write_deck("");
  std::string bunch = read_file("drift.ini");
  bunch.insert(bunch.find('\n', bunch.find('\n', bunch.find('\n') + 1) + 1) + 1, "  1.0E-03  bad  0.0\n");
  write_file("drift.ini", bunch);
  const ProgramRun r = mpi(3, "drift");
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "Error reading input distribution"), 1) << r.out;
  EXPECT_FALSE(std::filesystem::exists("drift.0020.001"));
}

// A particle dump of a run with delayed secondary emission holds the secondaries still
// waiting to start (status -4); kvora_mpi, which has no secondary emission, refuses such a
// file at its reading on every process.
TEST_F(KvoraMpiRun, AWaitingSecondaryInTheDistributionIsRefusedNamingTheRecord) {
  write_deck("");
  write_file("drift.ini",
             "0 0 0 0 0 5e6 0 -1e-3 1 5\n"
             "1e-3 0 0 0 0 0 -0.01 -1e-3 1 -4\n");
  const ProgramRun r = mpi(2, "drift");
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "record 2 of input distribution drift.ini"), 1) << r.out;
}

TEST_F(KvoraMpiRun, AMissingDistributionEndsEveryProcess) {
  write_deck("");
  std::filesystem::remove("drift.ini");
  const ProgramRun r = mpi(2, "drift");
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "not found"), 1) << r.out;
}

// A dump that cannot be created (a folder stands under its name) ends every process,
// named once with the reason the system gives, as kvora names it.
TEST_F(KvoraMpiRun, AFailedDumpWriteEndsEveryProcess) {
  for (const int np : {2, 3}) {
    SCOPED_TRACE(np);
    for (const auto& e : std::filesystem::directory_iterator("."))
      if (e.path().filename() != "drift.ini") std::filesystem::remove_all(e.path());
    write_deck("");
    std::filesystem::create_directory("drift.0040.001");  // the second dump cannot be created
    const ProgramRun r = mpi(np, "drift");
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_EQ(count_of(r.out, "Error writing particle data"), 1) << r.out;
    EXPECT_EQ(count_of(r.out, "Error writing particle data\n          drift.0040.001\n          Is a directory\n"), 1)
        << r.out;
    EXPECT_TRUE(std::filesystem::exists("drift.0020.001"));
    EXPECT_FALSE(std::filesystem::exists("drift.0060.001"));
    // The run log lists the dumps written, not the one that failed.
    const std::string log = read_file("drift.Log.001");
    EXPECT_NE(log.find("drift.0020.001"), std::string::npos);
    EXPECT_EQ(log.find("drift.0040.001"), std::string::npos);
  }
}

// One output at a time on a full disk (a symbolic link to /dev/full in its place): the
// shared dump written through MPI-IO and a table written by process 0.  Every process
// ends, with the file and the reason named once and the file never called saved.
TEST_F(KvoraMpiRun, AnOutputOnAFullDiskEndsEveryProcessNamingTheReason) {
  for (const char* file : {"drift.0040.001", "drift.ref.001"}) {
    SCOPED_TRACE(file);
    write_deck("");
    std::filesystem::remove(file);
    std::filesystem::create_symlink("/dev/full", file);
    const ProgramRun r = mpi(2, "drift");
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_EQ(count_of(r.out, std::string(file) + "\n          No space left on device\n"), 1) << r.out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
      EXPECT_FALSE(line.find(file) != std::string::npos && line.find("saved") != std::string::npos) << line;
    EXPECT_EQ(read_file("drift.Log.001").find(file), std::string::npos);
    std::filesystem::remove(file);
  }
}

struct Refusal {
  const char* name;
  const char* newrun;
  const char* groups;
  const char* message;
};

TEST_F(KvoraMpiRun, FeaturesTheParallelTrackingLacksStopAtSetUp) {
  // An aperture that emits secondary electrons, with and without the stack cleaning
  // (which acts only together with secondary emission).
  const std::string emitting =
      "&APERTURE LAPERT=T, FILE_APERTURE(1)='rad', AP_Z1(1)=0.1, AP_Z2(1)=0.2, AP_R(1)=50.0,\n"
      "  A_POS(1)=0.5, SE_D0(1)=2.0, SE_FS(1)=1.5";
  const std::string cleaning = emitting + ", LCLEAN_STACK=T /\n";
  const std::string plain = emitting + " /\n";
  const Refusal cases[] = {
      {"stack cleaning", "", cleaning.c_str(), "lclean_stack is not supported in parallel mode"},
      // Without secondary emission the serial program drops the switch; the parallel
      // program refuses it all the same.
      {"stack cleaning without emission", "",
       "&APERTURE LAPERT=T, FILE_APERTURE(1)='rad', AP_Z1(1)=0.1, AP_Z2(1)=0.2, AP_R(1)=50.0, LCLEAN_STACK=T /\n",
       "lclean_stack is not supported in parallel mode"},
      {"stack cleaning without apertures", "", "&APERTURE LCLEAN_STACK=T /\n",
       "lclean_stack is not supported in parallel mode"},
      {"secondary emission", "", plain.c_str(), "secondary emission is not yet supported in parallel mode"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    write_deck(c.newrun, c.groups);
    const ProgramRun r = mpi(2, "drift");
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_EQ(count_of(r.out, c.message), 1) << r.out;
    EXPECT_EQ(count_of(r.out, "Program stops"), 1) << r.out;
    EXPECT_FALSE(std::filesystem::exists("drift.Xemit.001"));
  }
}

// A 0.2 m tapered section at 1.3 GHz whose phase velocity is c throughout, 10 MV/m, phased
// onto the crest: the 5 MeV/c electrons (about 4.52 MeV) gain close to 2 MeV.
TEST_F(KvoraMpiRun, TheTaperedStructureIsOneOfItsCavityKinds) {
  std::string table;
  for (int k = 0; k <= 20; ++k) table += std::to_string(0.01 * k) + " 1.0 1.0 0.0\n";
  write_file("TAPER_section.dat", table);
  write_deck("Auto_Phase=T",
             "&CAVITY LEFIELD=T, FILE_EFIELD(1)='TAPER_section.dat', NUE(1)=1.3, MAXE(1)=10.0,\n"
             "  C_POS(1)=0.2, BF_RATIO(1)=0.0 /\n");
  const ProgramRun r = mpi(2, "drift");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("minimum phase velocity"), std::string::npos) << r.out;
  const auto rows = read_rows("drift.Zemit.001");
  ASSERT_FALSE(rows.empty());
  const double e_kin = std::sqrt(5.0 * 5.0 + 0.51099895 * 0.51099895) - 0.51099895;  // MeV
  EXPECT_NEAR(rows.back().at(2) - rows.front().at(2), 2.0, 0.02);
  EXPECT_NEAR(rows.front().at(2), e_kin, 0.01);
}

TEST_F(KvoraMpiRun, ADebunchLimitWarnsAndTheRunGoesOn) {
  write_deck("DEBUNCH=50.0");
  const ProgramRun r = mpi(2, "drift");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "debunch is untested in parallel mode"), 1) << r.out;
  EXPECT_NE(r.out.find("Tracking ended with"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Goodbye."), std::string::npos) << r.out;
}

// The lines of a stop on values that are not finite: from the line that names them
// through "Program stops".
std::string non_finite_stop(const std::string& out) {
  const auto at = out.find("not finite");
  if (at == std::string::npos) return "";
  const auto line = out.rfind('\n', at);
  const auto begin = line == std::string::npos ? 0 : line + 1;
  const auto end = out.find("Program stops", at);
  return out.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// A bunch charge whose space-charge field is beyond the largest double, under each solver:
// kvora_mpi stops as kvora does, at the same check with the same message, printed once;
// never a run without the field.
TEST_F(KvoraMpiRun, ASpaceChargeFieldBeyondTheLargestDoubleStopsAsInKvora) {
  for (const char* charge : {"1e300", "1e150"})
    for (const char* solver : {"", "LSPCH3D=T", "LSPCH3DMG=T"}) {
      SCOPED_TRACE(std::string(charge) + " " + solver);
      write_deck(std::string("QBUNCH=") + charge, std::string("&CHARGE LSPCH=T ") + solver + " /\n");
      const ProgramRun serial = run_program("timeout", "120 '" KVORA_PROGRAM "' drift");
      EXPECT_EQ(serial.status, 1) << serial.out;
      const std::string message = non_finite_stop(serial.out);
      ASSERT_NE(message, "") << serial.out;
      for (int np : {2, 3}) {
        SCOPED_TRACE(np);
        const ProgramRun r = mpi(np, "drift");
        EXPECT_EQ(r.status, serial.status) << r.out;
        EXPECT_EQ(non_finite_stop(r.out), message) << r.out;
        EXPECT_EQ(count_of(r.out, message), 1) << r.out;
        EXPECT_EQ(count_of(r.out, "Goodbye."), 0) << r.out;
      }
    }
}

// The same stop while the bunch straddles Z_TRANS, each grid holding a part of it: the
// message names the charge of the whole bunch (-1 nC scaled to 1e300 nC), not that of the
// part behind the plane, whichever solver meets the field that is not finite.
TEST_F(KvoraMpiRun, AFieldStopDuringTheHandOverNamesTheWholeBunchCharge) {
  for (const char* solver : {"L2D_3D=T", "L2D_3DMG=T"}) {
    SCOPED_TRACE(solver);
    write_deck("QBUNCH=1e300", std::string("&CHARGE LSPCH=T, ") + solver + ", Z_TRANS=0.0 /\n");
    for (const int np : {1, 2}) {
      SCOPED_TRACE(np);
      const ProgramRun r = np == 1 ? run_program("timeout", "120 '" KVORA_PROGRAM "' drift") : mpi(np, "drift");
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(non_finite_stop(r.out), "") << r.out;
      EXPECT_EQ(count_of(r.out, "the bunch charge is -1.0000+300 nC\n"), 1) << r.out;
    }
  }
}

// LOCAL_EMIT planes at a stop (the decks of the drift example): MAX_STEP while the bunch
// straddles its plane records the particles that crossed it, counted, and none of the
// others; an output point behind a bunch that runs away from the reversed points gets no
// record at all before the run stops.  kvora_mpi writes the same as kvora on 2 and 3
// processes.
TEST_F(KvoraMpiRun, APlaneAtAStopHoldsOnlyTheParticlesThatCrossedItAsInKvora) {
  struct Case {
    const char* name;
    const char* newrun;
    const char* groups;
    int status;
    const char* dump;  // the plane's dump
  };
  const Case cases[] = {
      {"step limit", "H_max=0.002, MAX_STEP=9, ZSTART=0.0, ZSTOP=0.004, Zemit=1, Zphase=1, EmitS=T, PhaseS=T, LOCAL_EMIT=T",
       "", 3, "drift.0004.001"},
      {"reversed order", "Zemit=2, Zphase=1, LOCAL_EMIT=T", "&OUTPUT REVERSE_OUTPUT=T /\n", 1, "drift.0000.001"},
  };
  const char* outputs[] = {"drift.Zemit.001", "drift.Xemit.001", "drift.Yemit.001"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool stepped = c.status == 3;
    std::string serial_tables[3], serial_dump, serial_warning;
    for (const int np : {1, 2, 3}) {
      SCOPED_TRACE(np);
      for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename() != "drift.ini") std::filesystem::remove_all(e.path());
      write_deck(c.newrun, c.groups);
      const ProgramRun r = np == 1 ? run_program("timeout", "120 '" KVORA_PROGRAM "' drift") : mpi(np, "drift");
      ASSERT_EQ(r.status, c.status) << r.out;
      const auto warning = r.out.find("WARNING: ");
      ASSERT_NE(warning, std::string::npos) << r.out;
      const std::string warning_line = r.out.substr(warning, r.out.find('\n', warning) - warning);
      EXPECT_EQ(count_of(r.out, warning_line), 1) << r.out;
      const std::string log = read_file("drift.Log.001");
      if (!stepped) {
        EXPECT_EQ(warning_line, "WARNING: No particle has crossed the output plane at z =    1.000     m:");
        EXPECT_FALSE(std::filesystem::exists(c.dump));
        EXPECT_TRUE(read_rows("drift.Zemit.001").empty());
        EXPECT_EQ(log.find(c.dump), std::string::npos) << log;
        continue;
      }
      // x, y, z, px, py, pz, clock, charge, species, status; the first record absolute,
      // the others relative to it in z, pz and the clock.
      const auto records = read_rows(c.dump);
      const int counted = std::stoi(warning_line.substr(9));
      EXPECT_EQ(warning_line, "WARNING: " + std::to_string(counted) +
                                  " of 400 particles have crossed the output plane at z =   4.0000E-03 m:");
      ASSERT_EQ(static_cast<int>(records.size()), counted);
      ASSERT_GT(counted, 6);
      ASSERT_LT(counted, 400);
      EXPECT_NE(log.find(c.dump), std::string::npos) << log;
      // Every record is a particle in flight at 5 MeV/c (none at rest), crossing at a
      // positive clock; the plane's row has the mean kinetic energy of these records.
      const double e0 = 0.511003, p_ref = records[0][5] * 1e-6;
      double e_sum = 0;
      for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& rec = records[i];
        const double px = rec[3] * 1e-6, py = rec[4] * 1e-6, pz = (i == 0 ? 0.0 : p_ref) + rec[5] * 1e-6;
        const double clock = (i == 0 ? 0.0 : records[0][6]) + rec[6];
        EXPECT_NEAR(pz, 5.0, 0.05) << i;
        EXPECT_GT(clock, 0.0) << i;
        e_sum += std::sqrt(px * px + py * py + pz * pz + e0 * e0) - e0;
      }
      const auto rows = read_rows("drift.Zemit.001");
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0], 0.004);
      EXPECT_NEAR(rows[0][2], e_sum / counted, 1e-4);
      if (np == 1) {
        serial_warning = warning_line;
        serial_dump = read_file(c.dump);
        for (int k = 0; k < 3; ++k) serial_tables[k] = read_file(outputs[k]);
      } else {
        EXPECT_EQ(warning_line, serial_warning);
        EXPECT_EQ(read_file(c.dump), serial_dump);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(read_file(outputs[k]), serial_tables[k]) << outputs[k];
      }
    }
  }
}

TEST_F(KvoraMpiRun, TheProjectNameIsAskedOnceAndEveryProcessTakesTheAnswer) {
  write_deck("");
  const ProgramRun r = mpi(3, "nosuch", "drift\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "Enter Project name:"), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "Goodbye."), 1) << r.out;
  EXPECT_TRUE(std::filesystem::exists("drift.0100.001"));
}

// Process 0 works in a folder of its own, the other processes in another one that holds
// the inputs every process reads (the deck, the distribution) and, under the name given on
// the command line, a deck that stops at once.  Process 0 finds no such deck, asks, and
// hands the answer to the others; they read the deck of that name and write nothing:
// their folder keeps exactly its inputs (the run writes no particle dump, the one file
// every process writes).
TEST_F(KvoraMpiRun, TheOtherProcessesTakeTheAnswerAndWriteNoFile) {
  namespace fs = std::filesystem;
  write_deck("");
  std::string deck = read_file("drift.in");
  deck.replace(deck.find("PhaseS=T, "), 10, "");
  deck.replace(deck.find("ZSTOP=1.0"), 9, "ZSTOP=0.2");
  deck.replace(deck.find("Zemit=50"), 8, "Zemit=10");
  fs::create_directories("first");
  fs::create_directories("others");
  write_file("first/drift.in", deck);
  fs::copy_file("drift.ini", "first/drift.ini");
  write_file("others/drift.in", deck);
  fs::copy_file("drift.ini", "others/drift.ini");
  write_file("others/nosuch.in", "&NEWRUN\n  H_min='none'\n/\n");
  auto listing = [](const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto inputs = listing("others");
  const std::string here = fs::current_path().string();
  const std::string program = std::string(" '") + KVORA_MPI_PROGRAM + "' nosuch";
  const ProgramRun r = run_program(KVORA_MPIEXEC, std::string(KVORA_MPIEXEC_FLAGS) + " -np 1 -wdir '" + here +
                                                      "/first'" + program + " : -np 2 -wdir '" + here +
                                                      "/others'" + program,
                                   "drift\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "Enter Project name:"), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "a real value was expected"), 0) << r.out;
  EXPECT_EQ(listing("others"), inputs);
  EXPECT_TRUE(fs::exists("first/drift.Xemit.001"));
  EXPECT_TRUE(fs::exists("first/drift.Log.001"));
}

TEST_F(KvoraMpiRun, NoAnswerToThePromptEndsEveryProcess) {
  write_deck("");
  const ProgramRun r = mpi(3, "nosuch");
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "Enter Project name:"), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "End of standard input"), 1) << r.out;
}

#ifdef KVORA_LOCKSTEP_CHECK
// A process layer that leaves process 1 with its own sums (lockstep_driver.cpp): the
// moments of the bunch differ there, so does the bunch rescaled with them, and the check
// after the reading stops every process, naming what differs.
TEST_F(KvoraMpiRun, TheLockstepCheckCatchesProcessesThatDriftApart) {
  write_deck("XYRMS=0.5");
  const ProgramRun r = run_program(KVORA_MPIEXEC, std::string(KVORA_MPIEXEC_FLAGS) + " -np 3 '" +
                                                      KVORA_LOCKSTEP_DRIVER + "' drift");
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "Lockstep check after the reading of the distribution: the "), 1) << r.out;
  EXPECT_EQ(count_of(r.out, " differs between the processes"), 1) << r.out;
  EXPECT_FALSE(std::filesystem::exists("drift.0020.001"));
}
#endif

struct StopCase {
  const char* args;     // of parallel_stop_driver: who stops, and how
  const char* message;  // printed once
};

// A fatal stop met by some processes while the others wait for them in a collective
// operation ends all of them, and its message stands once: printed by the process of
// lowest rank that met it, whichever comes first.  Process 0 held back until the others
// have stopped ("last") is the order of a loaded machine; a stop inside an exchange (an
// exhausted memory) leaves the others inside it.
TEST(ParallelStop, AStopEndsAllProcessesWithItsMessageOnce) {
  WorkDir dir;
  const StopCase cases[] = {
      {"0", "processes 0 stop"},
      {"2", "processes 2 stop"},
      {"1,2", "processes 1,2 stop"},
      {"all", "processes all stop"},
      {"all last", "processes all stop"},
      {"0,2 last", "processes 0,2 stop"},
      {"1 inside", "Not enough memory for this run"},
      {"all inside", "Not enough memory for this run"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramRun r = run_program(KVORA_MPIEXEC, std::string(KVORA_MPIEXEC_FLAGS) + " -np 3 '" +
                                                        KVORA_STOP_DRIVER + "' " + c.args);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_EQ(count_of(r.out, c.message), 1) << r.out;
    EXPECT_EQ(count_of(r.out, "Program stops"), 1) << r.out;
    EXPECT_EQ(count_of(r.out, "never printed"), 0) << r.out;
  }
}

}  // namespace
}  // namespace kvora::test
