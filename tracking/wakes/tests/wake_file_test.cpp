// Wake files: the layout of the reads, and the messages of every way a file can fail.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tracking/core/input_files.hpp"
#include "tracking/core/output_file.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/wakes/tests/wake_test_support.hpp"
#include "tracking/wakes/wake_file.hpp"

namespace kvora::wakes {
namespace {

enum class Kind { monopole_f, monopole_p, dipole_f, dipole_p, taylor };

// Longitudinal kicks of a short Gaussian bunch on a small grid through the given routine.
std::vector<double> run(Kind kind, const std::string& file) {
  const test::Grid g = test::grid_of(-5e-3, 5e-3, 41, {[](double s) { return test::gaussian(s, 1e-9, 1e-3); },
                                                      [](double s) { return 1e-3 * test::gaussian(s, 1e-9, 1e-3); }});
  test::Rows rows = test::rows_on_grid(g, 1, g.NEQUI, 1.0, 0.0);
  switch (kind) {
    case Kind::monopole_f:
    case Kind::monopole_p:
      monopole_wake_z(g.A, g.B, g.NEQUI, g.LAMBDA, file, rows.YPW, rows.n, rows.n, "undefined", kind == Kind::monopole_f);
      break;
    case Kind::dipole_f:
    case Kind::dipole_p:
      dipole_wake_z(g.A, g.B, g.NEQUI, g.LAMBDA, file, rows.YPW, rows.n, rows.n, "undefined", kind == Kind::dipole_f);
      break;
    case Kind::taylor:
      taylor_wake_f(g.A, g.B, g.NEQUI, g.LAMBDA, file, rows.YPW, rows.n, rows.n, "undefined");
      break;
  }
  std::vector<double> ks;
  for (int i = 1; i <= rows.n; ++i) ks.push_back(rows.kick(i, 3));
  return ks;
}

TEST(WakeFile, ReadsStartOnNewLinesAndTakeAsManyLinesAsNeeded) {
  test::ScratchDir dir;
  const std::string plain = "2 1\n40 1e-9\n2e-12 0\n0.0 1e12\n0.01 2e12\n0.0 5e2\n";
  // Counts split over two lines, commas, extra numbers after the values, exponent forms.
  const std::string loose = "2\n1\n40, 1.0E-9, 99 99\n2D-12 7 7\n0.0,1e12 3\n1.0e-2 2.0E12\n0.0 500. junk\n";
  const auto a = run(Kind::monopole_f, dir.write("plain.dat", plain));
  const auto b = run(Kind::monopole_f, dir.write("loose.dat", loose));
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << i;
  // A file of zero counts and zero coefficients has no wake.
  for (double k : run(Kind::monopole_f, dir.write("empty.dat", "0 0\n0 0\n0 0\n"))) EXPECT_EQ(k, 0.0);
}

TEST(WakeFile, FailuresStopWithTheFileNameAndTheProblem) {
  const std::string long_row = "2 0\n0 1 " + std::string(5000, '7') + "\n1 1\n";
  const struct {
    const char* name;
    Kind kind;
    const char* text;
    const char* problem;  // part of the detail line
  } cases[] = {
      {"text where a count is due", Kind::monopole_f, "2 x\n1 0\n0 0\n", "item 2 on line 1"},
      {"a count with a decimal point", Kind::monopole_f, "2.0 1\n1 0\n0 0\n", "item 1 on line 1"},
      {"header cut short", Kind::monopole_f, "0 0\n1 0\n", "end of file"},
      {"fewer rows than the count", Kind::monopole_f, "3 0\n0 0\n0 0\n0.0 1.0\n0.1 1.0\n", "end of file"},
      {"second table short", Kind::dipole_f, "1 2\n0 0\n0 0\n0.0 1.0\n0.0 1.0\n", "end of file"},
      {"method P without its second header value", Kind::monopole_p, "2\n0.0 1.0\n0.1 1.0\n", "end of file"},
      {"dipole method P row not a number", Kind::dipole_p, "2 0\n0.0 1.0\n0.1 x\n", "item 2 on line 3"},
      {"Taylor term header", Kind::taylor, "1 0\n0 0\n0 0\n0.5\n", "end of file"},
      {"Taylor term table", Kind::taylor, "2 0\n0 0\n0 0\n0 0\n1 0\n0 0\n0 3\n", "end of file"},
      {"decreasing distances", Kind::monopole_p, "3 0\n0.0 1.0\n0.2 1.0\n0.1 1.0\n", "decrease on line 4"},
      {"a row that is not a number", Kind::monopole_f, "2 0\n0 0\n0 0\n0.0 1.0\n0.1 NaN\n",
       "a value on line 5 is not a finite number"},
      {"an infinite coefficient", Kind::monopole_f, "0 0\n-Inf 0\n0 0\n", "on line 2 is not a finite number"},
      {"an infinite Taylor distance", Kind::taylor, "1 0\n1 0\n0 0\n0 0\nInfinity 1\n",
       "on line 5 is not a finite number"},
      {"more rows than the file can hold", Kind::monopole_f, "2147483647 0\n0 0\n0 0\n0 1\n",
       "the header counts 2147483647 table rows, more than the file can hold (25 bytes)"},
      {"two counts beyond the file together", Kind::dipole_f, "3 3\n0 0\n0 0\n0 1\n1 1\n",
       "the header counts 6 table rows"},
      {"a line longer than any row", Kind::monopole_p, long_row.c_str(),
       "a line longer than 4096 characters in item 1 on line 2"},
  };
  test::ScratchDir dir;
  for (const auto& c : cases) {
    const std::string file = dir.write("a_rather_long_wake_file_name.dat", c.text);
    const std::string out = test::stop_output([&] { run(c.kind, file); });
    const std::string head = "\nError while reading file: " + file.substr(0, 20) + "\n          ";
    EXPECT_EQ(out.rfind(head, 0), 0u) << c.name << ":\n" << out;
    EXPECT_NE(out.find(c.problem), std::string::npos) << c.name << ":\n" << out;
    EXPECT_NE(out.find("\n          Program stops\n\n"), std::string::npos) << c.name << ":\n" << out;
  }
}

// Mutated wake files of each layout: every one ends in finite kicks or a message naming
// the file, never in a crash, a hang or an allocation the file cannot fill.
TEST(WakeFile, MutatedFilesEndInFiniteKicksOrAMessage) {
  const struct {
    Kind kind;
    const char* text;
  } bases[] = {
      {Kind::monopole_f, "2 1\n40 1e-9\n2e-12 0\n0.0 1e12\n0.01 2e12\n0.0 5e2\n"},
      {Kind::monopole_p, "3 0\n0.0 1e12\n0.005 2e12\n0.01 1e12\n"},
      {Kind::dipole_f, "2 1\n0 0\n0 0\n0.0 1e14\n0.01 2e14\n0.0 5e3\n"},
      {Kind::taylor, "2 0\n2 0\n0 0\n0 0\n0.0 1e12\n0.01 2e12\n1 0\n0 0\n0 3\n0.0 1e14\n"},
  };
  test::ScratchDir dir;
  test::TextMutator mutate(77u);
  test::MutantTally tally;
  for (int trial = 0; trial < 300; ++trial) {
    const auto& base = bases[trial % 4];
    const std::string mutant = mutate(base.text);
    const std::string file = dir.write("mutant.dat", mutant);
    SCOPED_TRACE("mutant " + std::to_string(trial) + ":\n" + mutant);
    std::vector<double> kicks;
    const test::Outcome o = test::run([&] { kicks = run(base.kind, file); });
    if (!tally.read(o, file.substr(0, 20))) continue;
    for (double k : kicks) ASSERT_TRUE(std::isfinite(k)) << o.text;
  }
  EXPECT_GT(tally.good, 30);
  EXPECT_GT(tally.stopped, 30);
}

TEST(WakeFile, FileRemovedAfterTheDeckCheckStopsWithItsName) {
  test::ScratchDir dir;
  const std::string file = dir.write("gone.dat", "0 0\n0 0\n0 0\n");
  std::filesystem::remove(file);
  for (Kind k : {Kind::monopole_f, Kind::dipole_p, Kind::taylor}) {
    const std::string out = test::stop_output([&] { run(k, file); });
    EXPECT_EQ(out, "\n          Wake file not found: " + file + "\n          Program stops\n\n");
  }
}

// The test file goes through the guard of every output when it is opened: a file that is
// another output of the run (here the run log) or an input stops the run before it is
// touched; the file noted for the element itself is written; a file that cannot be
// created (a folder stands under its name, or its folder is missing) stops the run with
// the system's reason, as every other output does.
TEST(WakeFile, TheTestFileIsGuardedLikeEveryOtherOutput) {
  test::WorkDir dir;
  reset_wakes();
  deck::input.n_warnings = 0;
  core::clear_output_names();
  core::clear_input_files();
  test::write_file("run.Log.001", "the run log\n");
  test::write_file("beam.ini", "the bunch\n");
  core::note_output_name("run.Log.001", "run log");
  core::note_input_file("beam.ini", "DISTRIBUTION");
  wakefield.WK_TESTFILE(2) = "wake.txt";
  core::note_output_name("wake.txt", test_file_role(2));
  const struct { const char* name; const char* message; } refused[] = {
      {"run.Log.001", "          run.Log.001 (run log)\n          run.Log.001 (wake test file)\n"},
      {"./beam.ini", "          The output file ./beam.ini would overwrite an input of this run:\n"},
  };
  for (const auto& r : refused) {
    core::OutputFile out;
    const test::Outcome o = test::run([&] { open_test_file(out, r.name); });
    EXPECT_TRUE(o.stopped) << r.name;
    EXPECT_TRUE(o.prints(r.message)) << o.text;
  }
  EXPECT_EQ(test::read_file("run.Log.001"), "the run log\n");
  EXPECT_EQ(test::read_file("beam.ini"), "the bunch\n");
  {
    core::OutputFile out;
    EXPECT_TRUE(open_test_file(out, "wake.txt"));
    out.close();
  }
  std::filesystem::create_directory("folder.txt");
  const struct { const char* name; const char* reason; } unopenable[] = {
      {"folder.txt", "Is a directory"},
      {"nodir/t.txt", "No such file or directory"},
  };
  for (const auto& u : unopenable) {
    core::OutputFile out;
    const test::Outcome o = test::run([&] { open_test_file(out, u.name); });
    EXPECT_TRUE(o.stopped) << u.name;
    EXPECT_EQ(o.status, core::exit_status::fatal);
    EXPECT_TRUE(o.prints(std::string("\n          Unable to open the wake test file ") + u.name + "\n          " +
                         u.reason + "\n          Program stops\n"))
        << o.text;
  }
  EXPECT_FALSE(std::filesystem::exists("nodir"));
  EXPECT_EQ(deck::input.n_warnings, 0);
  core::clear_output_names();
  core::clear_input_files();
  reset_wakes();
}

}  // namespace
}  // namespace kvora::wakes
