/*
 * Checks the text slice report and the change of a bunch's correlated energy spread, both of which
 * work on global state. The report tests put known numbers straight into com_slice and s_plot,
 * then compare the text from write_slice_report, or the file from write_slice, whose name is built
 * from deck::fnames.project and the slice mode. The energy spread tests load a bunch, feed typed
 * answers to change_corre and read the result back from emitt.out_e_cor and the particle momenta.
 * Answers have to be in place before the call that asks for them.
 */
#include "viewers/beam/slice_report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "tracking/core/input_files.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/beam/slices.hpp"
#include "viewers/beam/tests/clicks.hpp"
#include "viewers/beam/tests/edit_fixture.hpp"
#include "viewers/beam/tests/terminal_lines.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::beamview::testing {
namespace {

using diagnostics::emitt;

class SliceReport : public EditTest {
 protected:
  // Two slices with values whose printed forms are known.
  void two_slices() {
    s_plot.n = 2;
    auto& c = com_slice;
    // In the column order of the first table. The magnitudes bring out different printed forms:
    // 250 fills its digits before the point, 0 prints as 0.00, and -0.03125 is small enough to
    // need an exponent, -3.125E-02.
    const double row1[] = {0.1, -1.5, 2.25, -0.03125, 250.0, 0.0, 12.5};
    for (int j = 1; j <= 2; ++j) {
      c.S_CHARGE(j) = row1[0];
      c.S_MEAN(pair::z_e, j) = row1[1];
      // Differs from the mean z of -1.5, so the third column shows which of the two the slice mode
      // picked.
      c.S_ENERGY(j) = 7.0;
      c.S_EMIT(pair::x_px, j) = row1[2];
      c.S_CORR(pair::x_px, j) = row1[3];
      c.S_EMIT(pair::y_py, j) = row1[4];
      c.S_CORR(pair::y_py, j) = row1[5];
      c.S_RMSP(pair::z_e, j) = row1[6];
      // The one value that differs between the slices, 1.5 and 3.0. It tells the rows of the
      // second table apart and gives an average, 2.25, that equals neither row.
      c.S_BETAX(j) = 1.5 * j;
      c.S_ALPHAX(j) = -0.5;
      c.S_ZETAX(j) = 1.0;
      c.S_BETAY(j) = 2.0;
      c.S_ALPHAY(j) = 0.25;
      c.S_ZETAY(j) = 1.0;
    }
    // Set by hand because calc_slice_emittance does not run here. No slice holds a z emittance of
    // 0.5, so the third average can come from this field alone.
    c.AV_EMITX = 2.25;
    c.AV_EMITY = 250.0;
    c.AV_EMITZ = 0.5;
  }
  std::vector<std::string> report_lines() {
    std::ostringstream out;
    write_slice_report(out);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
};

TEST_F(SliceReport, LayoutOfBothTables) {
  two_slices();
  const std::vector<std::string> l = report_lines();
  // Two headings and two rows, a blank line, three lines of average emittances, two spacer lines,
  // two headings and two rows again, then the title and the line of average values: 16 for two
  // slices.
  ASSERT_EQ(l.size(), 16u);
  EXPECT_EQ(l[0], "  Slice   Charge     z pos      x emit     x corr     y emit     y corr     E rms");
  EXPECT_EQ(l[1], "            nC        mm       pi mradmm    mrad     pi mradmm    mrad       keV");
  // Slice number in four places after one blank, then eight fields of 1PG10.3 apart.
  const std::string slice1 = std::string(" ") + "   1" + "   " + " 0.100    " + " " + " -1.50    " + " " +
                             "  2.25    " + " " + "-3.125E-02" + " " + "  250.    " + " " + "  0.00    " + " " +
                             "  12.5    ";
  EXPECT_EQ(l[2], slice1);
  EXPECT_EQ(l[3].substr(0, 5), "    2");
  EXPECT_EQ(l[4], "");
  EXPECT_EQ(l[5], "     Average emittance:");
  EXPECT_EQ(l[6], "        x emit      y emit      z emit");
  // Averages carry four significant digits, against three in the slice rows: 2.250 here, 2.25
  // above.
  EXPECT_EQ(l[7], "        2.250       250.0      0.5000    ");
  EXPECT_EQ(l[8], " ");
  EXPECT_EQ(l[9], " ");
  EXPECT_EQ(l[10], "  Slice   Charge     beta x     alpha x    zeta x     beta y     alpha y    zeta y");
  EXPECT_EQ(l[11], "            nC         m                                m          ");
  // The first 30 characters hold the slice number (8), the charge (10), a blank, beta x (10) and a
  // blank, just far enough to reach the value that differs between the slices.
  EXPECT_EQ(l[12].substr(0, 30), std::string("    1   ") + " 0.100    " + " " + "  1.50    " + " ");
  EXPECT_EQ(l[13].substr(0, 30), std::string("    2   ") + " 0.100    " + " " + "  3.00    " + " ");
  EXPECT_EQ(l[14], "     Average values:");
}

TEST_F(SliceReport, AveragesOfTheTwissTableUnderTheirColumns) {
  two_slices();
  std::ostringstream out;
  write_slice_report(out);
  const std::string text = out.str();
  // The 19 blanks stand for the slice number (8), the charge (10) and one separator, which puts
  // (1.5 + 3.0) / 2 = 2.25 right under beta x.
  const std::string averages = "     Average values:\n" + std::string(19, ' ') + "  2.25    " + " " + "-0.500    ";
  EXPECT_NE(text.find(averages), std::string::npos) << text;
}

TEST_F(SliceReport, EnergySlicesShowTheirEnergies) {
  two_slices();
  s_plot.mode = slice_mode::energy;
  const std::vector<std::string> l = report_lines();
  EXPECT_EQ(l[0], "  Slice   Charge     energy     x emit     x corr     y emit     y corr     E rms");
  EXPECT_EQ(l[1], "            nC        keV      pi mradmm    mrad     pi mradmm    mrad       keV");
  // Column 19 is where the field after the charge begins; the 11 characters are that field and its
  // separator.
  EXPECT_EQ(l[2].substr(19, 11), "  7.00     ");
}

TEST_F(SliceReport, FileNamedAfterTheLoadedFileInTheWorkingDirectory) {
  const struct {
    int mode;
    const char* loaded;
    const char* report;
  } cases[] = {{slice_mode::position, "vuzer.0100.001", "SZ_vuzer.0100.001"},
               {slice_mode::energy, "vuzer.0100.001", "SE_vuzer.0100.001"},
               {slice_mode::position, "../runs/start.ini", "SZ_start.ini"},
               {slice_mode::position, "/tmp/a/b.c/beam.ini", "SZ_beam.ini"}};
  // Directories are dropped, even one with a dot in its name, while the file's own extension
  // stays. The prefix alone tells the two modes apart, so their reports do not overwrite each
  // other.
  for (const auto& c : cases) {
    s_plot.mode = c.mode;
    EXPECT_EQ(slice_report_name(c.loaded), c.report) << c.loaded;
  }
  // With its prefix the name would have 103 characters; it is cut to 80.
  EXPECT_EQ(slice_report_name(std::string(100, 'a')).size(), 80u);
}

TEST_F(SliceReport, WrittenOnRequestWithItsNameOnTheTerminal) {
  two_slices();
  deck::fnames.project = "../elsewhere/a_rather_long_particle_file_name.0100.001";
  std::string out = test::output_of([] { EXPECT_TRUE(write_slice(true)); });
  const std::string name = "SZ_a_rather_long_particle_file_name.0100.001";
  ASSERT_TRUE(std::filesystem::exists(name));
  EXPECT_EQ(test::read_lines(name).size(), 16u);
  // The name has 44 characters. The terminal line shows the first 30, but the file keeps the full
  // name.
  EXPECT_NE(out.find("\n\n     text results saved to file:   " + name.substr(0, 30) + "\n"), std::string::npos) << out;
  // Written by this run: written again without a question.
  out = test::output_of([] { EXPECT_TRUE(write_slice(true)); });
  EXPECT_EQ(out.find("overwrite"), std::string::npos);
  // A shorter name stands right-aligned in its 30 places.
  deck::fnames.project = "run.0100.001";
  out = test::output_of([] { EXPECT_TRUE(write_slice(true)); });
  EXPECT_NE(out.find("\n\n     text results saved to file:   " + std::string(15, ' ') + "SZ_run.0100.001\n"),
            std::string::npos)
      << out;
}

TEST_F(SliceReport, ExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  two_slices();
  deck::fnames.project = "beam.ini";
  test::write_file("SZ_beam.ini", "earlier report\n");
  {
    toolkit::TerminalAnswers answers("n\n");
    const std::string out = test::output_of([] { EXPECT_FALSE(write_slice(true)); });
    EXPECT_NE(out.find("SZ_beam.ini exists already; overwrite it? (Y/N): "), std::string::npos) << out;
    EXPECT_NE(out.find("not saved"), std::string::npos) << out;
  }
  EXPECT_EQ(test::read_file("SZ_beam.ini"), "earlier report\n");
  {
    // A leading blank and a lower-case letter still count as yes.
    toolkit::TerminalAnswers answers(" y\n");
    test::output_of([] { EXPECT_TRUE(write_slice(true)); });
  }
  EXPECT_EQ(test::read_lines("SZ_beam.ini").size(), 16u);
}

// A slice report named after the distribution on show never replaces it: a link of the
// report's name to the distribution is refused without a question.
TEST_F(SliceReport, ALinkToTheDistributionOnShowIsNotFollowed) {
  two_slices();
  test::write_file("beam.ini", "the distribution\n");
  core::note_input_file("beam.ini", "particle distribution");
  deck::fnames.project = "beam.ini";
  std::filesystem::create_symlink("beam.ini", "SZ_beam.ini");
  const std::string out = test::output_of([] { EXPECT_FALSE(write_slice(true)); });
  EXPECT_NE(out.find("Refused: SZ_beam.ini would replace beam.ini"), std::string::npos) << out;
  EXPECT_EQ(out.find("overwrite"), std::string::npos) << out;
  EXPECT_NE(out.find("Slice report not saved"), std::string::npos) << out;
  EXPECT_EQ(test::read_file("beam.ini"), "the distribution\n");
  // Both checks are needed: writing through the link would spoil beam.ini, while renaming a new
  // file over it would leave beam.ini whole but destroy the link.
  EXPECT_TRUE(std::filesystem::is_symlink("SZ_beam.ini"));
}

// A report into a full disk (a symbolic link to /dev/full) is reported as not saved,
// with the file and the reason; the link stays.  A report holding a number that is not
// finite is not written.
TEST_F(SliceReport, FailedOrNonFiniteReportIsNotSaved) {
  two_slices();
  deck::fnames.project = "beam.ini";
  // /dev/full opens normally and fails on writing, so a successful open proves nothing about the
  // report.
  std::filesystem::create_symlink("/dev/full", "SZ_beam.ini");
  {
    // The link's target exists, so the overwrite question comes before the write and needs an
    // answer.
    toolkit::TerminalAnswers answers("Y\n");
    const std::string out = test::output_of([] { EXPECT_FALSE(write_slice(true)); });
    EXPECT_NE(out.find("\n     Slice report not saved: SZ_beam.ini: No space left on device\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("saved to file"), std::string::npos) << out;
  }
  EXPECT_TRUE(std::filesystem::is_symlink("SZ_beam.ini"));

  // Without the link no file exists, so no question is due and the final check shows that nothing
  // was created.
  std::filesystem::remove("SZ_beam.ini");
  com_slice.S_EMIT(pair::y_py, 2) = NAN;
  const std::string out = test::output_of([] { EXPECT_FALSE(write_slice(true)); });
  EXPECT_NE(out.find("Slice report not saved: SZ_beam.ini would hold a value that is not a finite number"),
            std::string::npos)
      << out;
  EXPECT_FALSE(std::filesystem::exists("SZ_beam.ini"));
}

// ---------------------------------------------------------------------------------------
// Correlated energy spread

class Chirp : public EditTest {
 protected:
  // An ultra-relativistic bunch (1 GeV/c) with pz rising by `slope` eV/c per m of z.
  void load_chirped(double slope, double p0 = 1e9) {
    GaussianBunch b;
    b.n = 3000;
    b.p0 = p0;
    b.spz = 1e3;
    auto r = records(b);
    // Record 0 is the reference with absolute values; the others hold offsets from it, so the loop
    // starts at 1 and the slope acts on the distance from the reference.
    for (std::size_t k = 1; k < r.size(); ++k) r[k].pz += slope * r[k].z;
    ASSERT_TRUE(load(r));
  }
  std::string chirp(const std::string& answer) {
    toolkit::TerminalAnswers a(answer);
    return test::output_of([] { change_corre(); });
  }
};

TEST_F(Chirp, SetToZeroRemovesTheCorrelation) {
  load_chirped(3e7);
  const double c0 = emitt.out_e_cor;
  // The later limits are fractions of c0 and would mean nothing if it were near zero.
  ASSERT_GT(std::fabs(c0), 1.0);  // keV
  const std::string out = chirp("0\n");
  std::vector<double> shown;
  ASSERT_TRUE(fixed_width_line(out, "     actual correlated energy spread :", 1, 12, "[ keV ]", &shown));
  EXPECT_NEAR(shown[0], c0, 1e-3 * std::fabs(c0));
  EXPECT_NE(out.find("     Input: new correlated energy spread: "), std::string::npos);
  EXPECT_LT(std::fabs(emitt.out_e_cor), 1e-4 * std::fabs(c0));
}

TEST_F(Chirp, ReachesTheTypedValueForAnUltraRelativisticBunch) {
  load_chirped(0.0);
  chirp("abc\n25\n");  // a reply that is no number is asked again
  EXPECT_NEAR(emitt.out_e_cor, 25.0, 1e-3);
  // The slope replaces the typed value: (C1 - C0) / (sigma_z E0) per metre.
  EXPECT_GT(CORRE_NEW, 0.0);
}

// Answers that are no finite number or beyond 1e7 keV are asked again; the chirp then
// takes the answer given, and the report of the new slices can be written.
TEST_F(Chirp, ValueThatIsNotFiniteOrTooLargeIsAskedAgain) {
  load_chirped(0.0);
  const std::string out = chirp("nan\ninf\n-inf\n1e308\n-2e7\n25\n");
  // Five refused answers and the accepted 25 make six prompts. 1e308 is finite but too large, and
  // -2e7 tests the lower limit.
  EXPECT_EQ(count_of(out, "Input: new correlated energy spread: "), 6u) << out;
  EXPECT_GE(count_of(out, "Please give a number from"), 2u) << out;
  EXPECT_NEAR(emitt.out_e_cor, 25.0, 1e-3);
  for (int i = 0; i < deck::input.n_particles; ++i) ASSERT_TRUE(std::isfinite(core::vector.particles(core::kPz, i))) << i;
  deck::fnames.project = "beam.ini";
  // The two calls report in opposite senses: calc_slice_emittance returns true on failure,
  // write_slice true on success.
  test::output_of([] { ASSERT_FALSE(calc_slice_emittance()); });
  test::output_of([] { EXPECT_TRUE(write_slice(true)); });
  EXPECT_TRUE(std::filesystem::exists("SZ_beam.ini"));
}

TEST_F(Chirp, TheCurrentValueChangesNoMomentum) {
  load_chirped(3e7);
  const double pz = core::vector.particles(core::kPz, 7);
  std::ostringstream typed;
  // 17 significant digits bring a double back unchanged, so the requested change is exactly zero.
  // The stream's default of 6 would leave a small slope and alter the momenta.
  typed.precision(17);
  typed << emitt.out_e_cor << '\n';
  chirp(typed.str());
  EXPECT_DOUBLE_EQ(core::vector.particles(core::kPz, 7), pz);
}

// A slow bunch falls short of the typed value: the energy grows with pz only through gamma.
TEST_F(Chirp, SlowBunchFallsShort) {
  // At 300 keV/c an electron has beta of about 0.51, and energy changes by beta times the change
  // in pz. A typed 25 keV therefore yields roughly 13, well inside the limits below.
  load_chirped(0.0, 3e5);
  chirp("25\n");
  EXPECT_GT(emitt.out_e_cor, 5.0);
  EXPECT_LT(emitt.out_e_cor, 25.0);
}

TEST_F(Chirp, BunchWithoutLengthIsLeftAsItIs) {
  std::vector<core::ParticleFileRecord> r;
  // Every particle sits at the reference's z, so sigma_z is zero and the slope, which divides by
  // it, has no value. The differing pz make any change to the momenta visible.
  for (int k = 0; k < 10; ++k) r.push_back(record(1e-3 * k, 0, k == 0 ? 1.0 : 0.0, 0, 0, k == 0 ? 5e6 : 1e3 * k, 0, 1e-3));
  ASSERT_TRUE(load(r));
  const double pz = core::vector.particles(core::kPz, 3);
  const std::string out = chirp("10\n");
  EXPECT_NE(out.find("nothing changed"), std::string::npos) << out;
  EXPECT_EQ(core::vector.particles(core::kPz, 3), pz);
}

}  // namespace
}  // namespace kvora::beamview::testing
