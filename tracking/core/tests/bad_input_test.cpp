// Runs of the example beam lines with bad input: each ends within seconds with a message
// and the status of a fatal stop, every input file is left as it was, and no table or dump
// holds a number that is not finite.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tracking/core/stop.hpp"
#include "tracking/core/tests/support/test_support.hpp"

namespace kvora::core {
namespace {

namespace fs = std::filesystem;

// A link made before the run: a symbolic link holding `target` (which need not exist), or
// a hard link to the existing file `target`.
struct Link {
  std::string name;
  std::string target;
  bool hard = false;
};

struct BadRun {
  std::string name;
  std::string example;  // "drift" or "photoinjector"
  std::vector<std::pair<std::string, std::string>> edits;  // deck texts replaced (each must be there)
  std::string groups;   // deck groups added at the end
  std::vector<std::pair<std::string, std::string>> copies;  // (new file, copy of this file)
  std::vector<std::pair<std::string, std::string>> files;   // (new file, its text)
  std::vector<Link> links;
  std::vector<std::string> messages;  // texts of standard output
  bool writes_nothing = false;        // stopped before any file was written
  int status = exit_status::fatal;
};

void PrintTo(const BadRun& c, std::ostream* os) { *os << c.name; }

std::string example_dir() { return std::string(KVORA_SOURCE_DIR) + "/examples/"; }

// Copies the example into the working directory; returns the project name.
std::string copy_example(const std::string& example) {
  const std::string project = example;
  const fs::path dir = example_dir() + example;
  fs::copy_file(dir / (project + ".in"), project + ".in");
  fs::copy_file(dir / (project + ".ini"), project + ".ini");
  if (example == "photoinjector") {
    fs::copy_file(example_dir() + "gun_1p6cell.dat", "gun_1p6cell.dat");
    fs::copy_file(example_dir() + "gun_solenoid.dat", "gun_solenoid.dat");
  }
  return project;
}

std::map<std::string, std::string> files_here() {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::directory_iterator(".")) {
    std::error_code ec;  // a link that leads nowhere (or into a loop) is no file
    if (e.is_regular_file(ec)) m[e.path().filename().string()] = test::read_file(e.path().string());
  }
  return m;
}

// A number of a table or dump that is not finite: a value the reader of the table would
// take for NaN or an infinity, or the asterisks of a field it did not fit.
bool holds_non_finite(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    std::string w;
    for (char c : word) w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (w.find("nan") != std::string::npos || w.find("inf") != std::string::npos ||
        w.find("**") != std::string::npos)
      return true;
  }
  return false;
}

// The lines of a run log after the deck echo (the distribution and the dumps of the run,
// the closing block), each without its first word, the name of a file.
std::string run_log_numbers(const std::string& log) {
  const std::string end_of_echo = " End of Input deck\n";
  const std::size_t at = log.find(end_of_echo);
  std::istringstream in(at == std::string::npos ? std::string() : log.substr(at + end_of_echo.size()));
  std::string out;
  for (std::string line; std::getline(in, line);) {
    const std::size_t word = line.find_first_not_of(' ');
    const std::size_t after = word == std::string::npos ? std::string::npos : line.find(' ', word);
    if (after != std::string::npos) out += line.substr(after) + '\n';
  }
  return out;
}

class BadInput : public ::testing::TestWithParam<BadRun> {
 protected:
  test::WorkDir dir_;
};

TEST_P(BadInput, StopsWithAMessageAndLeavesTheInputsAlone) {
  const BadRun& c = GetParam();
  const std::string project = copy_example(c.example);
  std::string deck = test::read_file(project + ".in");
  for (const auto& [from, to] : c.edits) {
    const auto at = deck.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    deck.replace(at, from.size(), to);
  }
  test::write_file(project + ".in", deck + c.groups);
  for (const auto& [name, source] : c.copies) fs::copy_file(source, name);
  for (const auto& [name, text] : c.files) test::write_file(name, text);
  for (const Link& l : c.links) {
    if (fs::path(l.name).has_parent_path()) fs::create_directories(fs::path(l.name).parent_path());
    if (l.hard) fs::create_hard_link(l.target, l.name);
    else fs::create_symlink(l.target, l.name);
  }

  const auto before = files_here();
  const test::ProgramRun r = test::run_program("timeout", "60 '" KVORA_PROGRAM "' " + project);
  EXPECT_EQ(r.status, c.status) << r.out;
  for (const std::string& m : c.messages) EXPECT_NE(r.out.find(m), std::string::npos) << m << "\n" << r.out;

  const auto after = files_here();
  for (const auto& [name, text] : before) {
    const auto it = after.find(name);
    ASSERT_NE(it, after.end()) << name << " was removed";
    EXPECT_TRUE(it->second == text) << name << " was changed";
  }
  for (const auto& [name, text] : after) {
    if (before.count(name) || name == "stdout.txt" || name == "stdin.txt") continue;
    EXPECT_FALSE(c.writes_nothing) << name << " was written";
    // Tables and dumps; of the run log, which echoes the deck whose texts may hold
    // anything, the lines after the echo.
    if (name.find(".Log.") == std::string::npos) EXPECT_FALSE(holds_non_finite(text)) << name;
    else EXPECT_FALSE(holds_non_finite(run_log_numbers(text))) << name << ":\n" << text;
  }
}

// ---- Outputs that would overwrite inputs.

const std::string overwrite = " would overwrite an input of this run:";

// The input that `variable` (`role` in the message) names in the example, a copy of
// `source`, renamed to `name`, an output of the run: the run stops before it writes
// anything.
BadRun renamed_input(const std::string& case_name, const std::string& example, const std::string& variable,
                     const std::string& role, const std::string& source, const std::string& name) {
  return {.name = case_name,
          .example = example,
          .edits = {{variable + "='" + source + "'", variable + "='" + name + "'"}},
          .copies = {{name, source}},
          .messages = {"The output file " + name + overwrite, name + " (" + role + ")"},
          .writes_nothing = true};
}

std::vector<BadRun> clashes() {
  std::vector<BadRun> runs;
  // The distribution named like a table or the run log of the run.
  for (const char* kind : {"Xemit", "Yemit", "Zemit", "ref", "LandF", "Log"})
    runs.push_back(renamed_input(std::string("DistributionNamedLike") + kind, "drift", "Distribution",
                                 "DISTRIBUTION", "drift.ini", std::string("drift.") + kind + ".001"));
  // The field maps of the photo-injector named like its tables.
  for (const char* kind : {"Xemit", "ref", "Cathode", "Log"})
    runs.push_back(renamed_input(std::string("FieldMapNamedLike") + kind, "photoinjector", "File_Efield(1)",
                                 "FILE_EFIELD(1)", "gun_1p6cell.dat", std::string("photoinjector.") + kind + ".001"));
  runs.push_back(renamed_input("SolenoidMapNamedLikeTheReferenceTable", "photoinjector", "File_Bfield(1)",
                               "FILE_BFIELD(1)", "gun_solenoid.dat", "photoinjector.ref.001"));
  // Wake test files naming the deck or, in another spelling, the distribution.
  const std::string wake = "&WAKE LWAKE=T WK_TYPE(1)='Monopole_Method_F' WK_FILENAME(1)='w.dat' WK_Z(1)=0.5\n";
  const struct { const char* case_name; const char* test_file; const char* input; } tests[] = {
      {"WakeTestFileNamingTheDeck", "drift.in", "drift.in (input deck)"},
      {"WakeTestFileNamingTheDistribution", "./drift.ini", "drift.ini (DISTRIBUTION)"},
  };
  for (const auto& t : tests)
    runs.push_back({.name = t.case_name,
                    .example = "drift",
                    .groups = wake + "  WK_TESTFILE(1)='" + t.test_file + "' /\n",
                    .files = {{"w.dat", "0 0\n0 0\n0 0\n"}},
                    .messages = {std::string("The output file ") + t.test_file + overwrite, t.input},
                    .writes_nothing = true});
  // Two outputs of one run under one name: the later would destroy the earlier.
  const std::string shared = "          Two outputs of this run would write one file:";
  const struct { const char* case_name; const char* more; const char* test_file; const char* other; } same[] = {
      {"WakeTestFileNamingTheRunLog", "", "drift.Log.001", "drift.Log.001 (run log)"},
      {"WakeTestFileNamingATableAnotherWay", "", "./drift.Xemit.001", "drift.Xemit.001 (table .Xemit.)"},
      {"TwoWakesWithOneTestFile",
       "  WK_TYPE(2)='Monopole_Method_F' WK_FILENAME(2)='w.dat' WK_Z(2)=0.7 WK_TESTFILE(2)='wake.txt'\n", "wake.txt",
       "wake.txt (WK_TESTFILE(2))"},
  };
  for (const auto& t : same)
    runs.push_back({.name = t.case_name,
                    .example = "drift",
                    .groups = wake + t.more + "  WK_TESTFILE(1)='" + t.test_file + "' /\n",
                    .files = {{"w.dat", "0 0\n0 0\n0 0\n"}},
                    .messages = {shared, t.other, std::string(t.test_file) + " (WK_TESTFILE(1))"},
                    .writes_nothing = true});
  // A wake test file reached through links, whether their targets exist yet or not, or
  // named like the seed file that a seeded run (TAU set) writes at its end.
  const struct {
    const char* case_name;
    const char* test_file;
    std::vector<Link> links;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<std::string, std::string>> edits;
    std::vector<std::string> messages;
    bool writes_nothing;
  } reached[] = {
      {"WakeTestFileThroughALinkToADumpNotWrittenYet", "L", {{"L", "drift.0020.001"}}, {}, {},
       {shared, "L (WK_TESTFILE(1))", "drift.0020.001 (particle dump)"}, false},
      {"WakeTestFileThroughALinkToATableNotWrittenYet", "L", {{"L", "drift.Xemit.001"}}, {}, {},
       {shared, "drift.Xemit.001 (table .Xemit.)", "L (WK_TESTFILE(1))"}, true},
      {"WakeTestFileThroughARelativeLinkInAFolder", "sub/L", {{"sub/L", "../drift.Log.001"}}, {}, {},
       {shared, "drift.Log.001 (run log)", "sub/L (WK_TESTFILE(1))"}, true},
      {"WakeTestFileThroughALoopOfLinks", "a", {{"a", "b"}, {"b", "a"}}, {}, {},
       {"          The output file a (WK_TESTFILE(1))\n          leads into a loop of symbolic links"}, true},
      {"WakeTestFileHardLinkedToTheRunLog", "H", {{"H", "drift.Log.001", true}},
       {{"drift.Log.001", "the log of an earlier run\n"}}, {},
       {shared, "drift.Log.001 (run log)", "H (WK_TESTFILE(1))"}, true},
      {"WakeTestFileNamingTheSeedFileOfASeededRun", "NORRAN", {}, {{"NORRAN", " 12345\n"}},
       {{"Track_All=T", "Track_All=T, TAU=0.001"}}, {shared, "NORRAN (seed file)", "NORRAN (WK_TESTFILE(1))"},
       true},
  };
  for (const auto& t : reached) {
    BadRun r{.name = t.case_name,
             .example = "drift",
             .edits = t.edits,
             .groups = wake + "  WK_TESTFILE(1)='" + t.test_file + "' /\n",
             .files = t.files,
             .links = t.links,
             .messages = t.messages,
             .writes_nothing = t.writes_nothing};
    r.files.emplace_back("w.dat", "0 0\n0 0\n0 0\n");
    runs.push_back(r);
  }
  // A particle dump named like another output of the run, when the dump is written.
  runs.push_back({.name = "DumpNamedLikeTheWakeTestFile",
                  .example = "drift",
                  .groups = wake + "  WK_TESTFILE(1)='drift.0020.001' /\n",
                  .files = {{"w.dat", "0 0\n0 0\n0 0\n"}},
                  .messages = {shared, "drift.0020.001 (WK_TESTFILE(1))", "drift.0020.001 (particle dump)"}});
  // A particle dump, whose name follows the bunch, is checked when it is written.
  runs.push_back({.name = "DumpNamedLikeTheWakeFile",
                  .example = "drift",
                  .groups = "&WAKE LWAKE=T WK_TYPE(1)='Monopole_Method_F' WK_FILENAME(1)='drift.0020.001'\n"
                            "  WK_Z(1)=0.9 /\n",
                  .files = {{"drift.0020.001", "0 0\n0 0\n0 0\n"}},
                  .messages = {"The output file drift.0020.001" + overwrite, "drift.0020.001 (WK_FILENAME(1))"}});
  return runs;
}

INSTANTIATE_TEST_SUITE_P(Clash, BadInput, ::testing::ValuesIn(clashes()),
                         [](const auto& info) { return info.param.name; });

// ---- Deck reals that are not finite numbers are refused when the deck is read.

std::vector<BadRun> deck_reals() {
  const struct { const char* group; const char* variable; const char* value; } cases[] = {
      {"NEWRUN", "XOFF", "NaN"},   {"NEWRUN", "YOFF", "Inf"},   {"NEWRUN", "XP", "NaN"},
      {"NEWRUN", "COR_PY", "Inf"}, {"NEWRUN", "TOFF", "NaN"},   {"NEWRUN", "H_MIN", "NaN"},
      {"NEWRUN", "SRT_Q_SCHOTTKY", "-Inf"}, {"NEWRUN", "Z_CATHODE", "NaN"}, {"CHARGE", "N_MIN", "NaN"},
      {"QUADRUPOLE", "Q_LENGTH(2)", "NaN"}, {"LASER", "L_H(1)", "-Inf"},
  };
  std::vector<BadRun> runs;
  for (const auto& c : cases) {
    const std::string assignment = std::string(c.variable) + "=" + c.value;
    const std::string name(std::string_view(c.variable).substr(0, std::string_view(c.variable).find('(')));
    BadRun r{.name = std::string(c.group) + "_" + name,
             .example = "drift",
             .messages = {std::string("Error reading PARAMETERS ") + c.group,
                          "the value " + std::string(c.value) + " of " + name + " is not a finite number"},
             .writes_nothing = true};
    if (std::string_view(c.group) == "NEWRUN") r.edits = {{"Track_All=T", "Track_All=T, " + assignment}};
    else r.groups = std::string("&") + c.group + " " + assignment + " /\n";
    runs.push_back(r);
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(DeckReal, BadInput, ::testing::ValuesIn(deck_reals()),
                         [](const auto& info) { return info.param.name; });

// ---- Files that a reader cannot take: endless streams, impossible counts, long lines,
// numbers that are not finite.

const std::string drift_wake =
    "&WAKE LWAKE=T WK_TYPE(1)='Monopole_Method_F' WK_FILENAME(1)='w.dat' WK_Z(1)=0.5 /\n";

std::vector<BadRun> unreadable_files() {
  const std::string stream = " is not a regular file:";
  return {
      {.name = "DistributionEndlessStream",
       .example = "drift",
       .edits = {{"Distribution='drift.ini'", "Distribution='/dev/zero'"}},
       .messages = {"/dev/zero (DISTRIBUTION)" + stream},
       .writes_nothing = true},
      {.name = "FieldMapEndlessStream",
       .example = "photoinjector",
       .edits = {{"File_Efield(1)='gun_1p6cell.dat'", "File_Efield(1)='/dev/zero'"}},
       .messages = {"/dev/zero (FILE_EFIELD(1))" + stream},
       .writes_nothing = true},
      {.name = "WakeFileEndlessStream",
       .example = "drift",
       .groups = "&WAKE LWAKE=T WK_TYPE(1)='Monopole_Method_F' WK_FILENAME(1)='/dev/zero' WK_Z(1)=0.5 /\n",
       .messages = {"/dev/zero (WK_FILENAME(1))" + stream},
       .writes_nothing = true},
      {.name = "WakeCountBeyondTheFile",
       .example = "drift",
       .groups = drift_wake,
       .files = {{"w.dat", "2147483647 0\n0 0\n0 0\n0 1\n"}},
       .messages = {"Error while reading file: w.dat",
                    "the header counts 2147483647 table rows, more than the file can hold (25 bytes)"}},
      {.name = "WakeRowNotANumber",
       .example = "drift",
       .groups = drift_wake,
       .files = {{"w.dat", "2 0\n0 0\n0 0\n0 1\n1 NaN\n"}},
       .messages = {"Error while reading file: w.dat", "a value on line 5 is not a finite number"}},
      {.name = "DistributionLineLongerThanAnyRecord",
       .example = "drift",
       .edits = {{"Distribution='drift.ini'", "Distribution='long.ini'"}},
       .files = {{"long.ini", std::string(5000, '1') + "\n"}},
       .messages = {"Error while reading file: long.ini",
                    "(read as text: a line longer than 4096 characters in item 1 on line 1)"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Reader, BadInput, ::testing::ValuesIn(unreadable_files()),
                         [](const auto& info) { return info.param.name; });

// ---- Values whose work would never end: the run stops at set-up instead.

std::vector<BadRun> endless_work() {
  return {
      {.name = "LineTooShortForDumpTags",  // the tag scale would grow without bound
       .example = "drift",
       .edits = {{"ZSTOP=1.0", "ZSTOP=1e-320"}},
       .messages = {"No solution for file name definition,"}},
      {.name = "SmoothingBeyondTheFftGrid",
       .example = "photoinjector",
       .edits = {{"LSPCH=T", "LSPCH=T LSPCH3D=T SMOOTH_Z=100000000"}},
       .messages = {"SMOOTH_Z = 100000000 smoothing passes spread the potential beyond the whole grid"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Hang, BadInput, ::testing::ValuesIn(endless_work()),
                         [](const auto& info) { return info.param.name; });

// ---- Finite extremes and a bunch without charge: no table line is written from values
// that are not finite, the run stops with a message instead.

// The lines of an example file, each changed by `change` (its words and its index).
std::string changed_example(const std::string& file,
                            const std::function<void(std::vector<std::string>&, int)>& change) {
  std::istringstream in(test::read_file(example_dir() + file));
  std::ostringstream out;
  std::string line;
  for (int k = 0; std::getline(in, line); ++k) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    change(w, k);
    for (const std::string& x : w) out << x << ' ';
    out << '\n';
  }
  return out.str();
}

std::vector<BadRun> extremes() {
  return {
      {.name = "RingCellsOfTheLargestFloatRatio",
       .example = "photoinjector",
       .edits = {{"Cell_var=2.0", "Cell_var=3e38"}},
       .messages = {"The space-charge field of the cylindrical symmetric algorithm (ring grid) is not finite at z =",
                    "E_r: a value at a node of the grid is NaN", "Program stops"}},
      {.name = "MomentumCorrelationNearTheLargestDouble",
       .example = "drift",
       .edits = {{"Track_All=T", "Track_All=T, COR_PX=1e308"}},
       .messages = {"Error: the rescaling and offsets of NEWRUN", "leave particle 2 of drift.ini",
                    "with a Lorentz factor that is not a finite number"},
},
      {.name = "ParticleMomentumNearTheLargestDouble",
       .example = "drift",
       .edits = {{"Distribution='drift.ini'", "Distribution='hot.ini'"}},
       .files = {{"hot.ini", changed_example("drift/drift.ini",
                                            [](std::vector<std::string>& w, int k) {
                                              if (k == 5) w[3] = "1e308";
                                            })}},
       .messages = {"Error: the Lorentz factor of record 6 of input distribution hot.ini"}},
      {.name = "CavityTableOnTheScaleOfTheSmallestDoubles",
       .example = "photoinjector",
       .edits = {{"File_Efield(1)='gun_1p6cell.dat'", "File_Efield(1)='tiny.dat'"}},
       .files = {{"tiny.dat", changed_example("gun_1p6cell.dat",
                                             [](std::vector<std::string>& w, int) {
                                               if (w.empty()) return;
                                               char z[32];
                                               std::snprintf(z, sizeof z, "%.17g", std::stod(w[0]) * 1e-300);
                                               w[0] = z;
                                             })}},
       .messages = {"Error: the field derived from the table is not a finite number at line"}},
      {.name = "BunchWithoutCharge",
       .example = "drift",
       .edits = {{"Distribution='drift.ini'", "Distribution='empty.ini' SigmaS=T"}},
       .files = {{"empty.ini", changed_example("drift/drift.ini", [](std::vector<std::string>& w, int) {
                    if (w.size() == 10) w[7] = "0";
                  })}},
       .messages = {"The bunch of empty.ini has no charge: all its macro charges are zero."}},
      // A cathode far behind the bunch: the distance in grid slices no longer fits an
      // integer, yet the run goes on with the warning of a cathode off the bunch tail.
      {.name = "CathodeFarBehindTheBunch",
       .example = "photoinjector",
       .edits = {{"ZSTOP=1.5", "ZSTOP=0.02"}, {"Track_All=T", "Track_All=T, Z_CATHODE=-1e6"}},
       .messages = {"WARNING: Cathode position doesn't coincide with minimal particle position", "Goodbye."},
       .status = exit_status::normal},
  };
}

INSTANTIATE_TEST_SUITE_P(Extreme, BadInput, ::testing::ValuesIn(extremes()),
                         [](const auto& info) { return info.param.name; });

// ---- A bunch charge whose space-charge field is beyond the largest double: the run stops,
// naming the solver when the solver cannot give the field as finite numbers, else (a
// field of 1e306 V/m that blows the bunch apart in one step) naming the moments or the
// table line that the bunch could not give; never a run without the field.

std::vector<BadRun> space_charge_beyond_doubles() {
  const std::string field = "The space-charge field of the ";
  struct Case {
    const char* name;
    const char* charge;   // QBUNCH, nC
    const char* solver;   // switches of group CHARGE
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"RingGridAt1e300", "1e300", "", {field + "cylindrical symmetric algorithm (ring grid) is not finite at z ="}},
      {"FftAt1e300", "1e300", "LSPCH3D=T",
       {field + "3D FFT algorithm is not finite at z =",
        "the charge-weighted sums over the bunch that lay out its grid are not finite"}},
      {"BoxAt1e300", "1e300", "LSPCH3DMG=T",
       {"The moments of the bunch are not finite after time step 1:", "mean px of the bunch is NaN"}},
      {"RingGridAt1e150", "1e150", "", {"A line of drift.Xemit.001 would hold a number that is not finite:"}},
      {"FftAt1e150", "1e150", "LSPCH3D=T", {field + "3D FFT algorithm is not finite at z ="}},
      {"BoxAt1e150", "1e150", "LSPCH3DMG=T",
       {field + "3D multi grid algorithm (box grid) is not finite at z =",
        "the potential: a value at a node of the grid is NaN"}},
  };
  std::vector<BadRun> runs;
  for (const Case& c : cases) {
    BadRun r{.name = c.name,
             .example = "drift",
             .edits = {{"Track_All=T", std::string("Track_All=T, QBUNCH=") + c.charge}},
             .groups = std::string("&CHARGE LSPCH=T ") + c.solver + " /\n",
             .messages = c.messages};
    r.messages.push_back("Program stops");
    runs.push_back(r);
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(SpaceCharge, BadInput, ::testing::ValuesIn(space_charge_beyond_doubles()),
                         [](const auto& info) { return info.param.name; });

// ---- Names longer than the programs keep: cut short, they would name another file (here
// one that exists, a copy of the example's input); the deck is refused instead.

std::vector<BadRun> long_names() {
  const std::string dist = std::string(80, 'a') + ".ini";      // 84 characters
  const std::string solenoid = std::string(147, 's') + ".dat";  // 151 characters
  const std::string wake = std::string(77, 'w') + ".dat";       // 81 characters
  return {
      {.name = "DistributionLongerThan80Characters",
       .example = "drift",
       .edits = {{"Distribution='drift.ini'", "Distribution='" + dist + "'"}},
       .copies = {{dist.substr(0, 80), "drift.ini"}},
       .files = {{dist, changed_example("drift/drift.ini", [](std::vector<std::string>& w, int k) {
                    if (k >= 3) w.clear();
                  })}},
       .messages = {"Error reading PARAMETERS NEWRUN",
                    "drift.in, line 8: the text of DISTRIBUTION has 84 characters; at most 80 are allowed"},
       .writes_nothing = true},
      {.name = "SolenoidMapLongerThanItsField",
       .example = "photoinjector",
       .edits = {{"File_Bfield(1)='gun_solenoid.dat'", "File_Bfield(1)='" + solenoid + "'"}},
       .copies = {{solenoid.substr(0, 150), "gun_solenoid.dat"}, {solenoid, "gun_solenoid.dat"}},
       .messages = {"Error reading PARAMETERS SOLENOID",
                    "the text of FILE_BFIELD(1) has 151 characters; at most 150 are allowed"},
       .writes_nothing = true},
      {.name = "WakeFileLongerThan80Characters",
       .example = "drift",
       .groups = "&WAKE LWAKE=T WK_TYPE(1)='Monopole_Method_F' WK_FILENAME(1)='" + wake + "' WK_Z(1)=0.5 /\n",
       .files = {{wake, "0 0\n0 0\n0 0\n"}, {wake.substr(0, 80), "0 0\n0 0\n0 0\n"}},
       .messages = {"Error reading PARAMETERS WAKE",
                    "the text of WK_FILENAME(1) has 81 characters; at most 80 are allowed"},
       .writes_nothing = true},
  };
}

INSTANTIATE_TEST_SUITE_P(LongName, BadInput, ::testing::ValuesIn(long_names()),
                         [](const auto& info) { return info.param.name; });

// ---- A run-log line is a line of numbers too: the distribution's line with a solenoid
// field that is not finite at the bunch (a solenoid set far off the axis) is never written.

std::vector<BadRun> run_log_lines() {
  return {
      {.name = "SolenoidFarOffTheAxis",
       .example = "photoinjector",
       .edits = {{"S_pos(1)=0.25", "S_pos(1)=0.25, S_xoff(1)=1e160"}},
       .messages = {"The run log line of photoinjector.ini would hold a number that is not finite:",
                    "Bz = -inf T (the axial magnetic field at the bunch)", "The line is not written"}},
  };
}

INSTANTIATE_TEST_SUITE_P(RunLogLine, BadInput, ::testing::ValuesIn(run_log_lines()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kvora::core
