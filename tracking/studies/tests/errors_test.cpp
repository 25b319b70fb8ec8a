// Error studies: nominal values, reproducible draws with the requested widths and cut,
// the order in which the deviates are consumed, the bunch values, the results table, the
// label file and the deck echo.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "studies_test_support.hpp"
#include "tracking/cavities/cavity.hpp"
#include "tracking/core/random.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/element_groups.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/deck_reader.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/studies/errors.hpp"
#include "tracking/studies/scanning.hpp"

namespace kvora::studies {
namespace {

using deck::contrl;
namespace cav = ::kvora::cavities;
namespace el = ::kvora::elements;

constexpr int seed = 4711;

class ErrorStudy : public testing::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    testing::write_file("NORRAN", std::to_string(seed) + "\n");
    study_deck();
  }
  // The deck of a study, from the program-start state.
  static void study_deck() {
    contrl.LERROR = true;
    contrl.SUPPRESS_OUTPUT = false;
    deck::input.RUN = 3;
  }
  // Starts the study and draws the element values of one pass.
  static testing::Outcome first_pass() {
    return testing::run([] {
      ini_errors();
      set_errors();
    });
  }
  // The generator back at the seed of the study.
  static void reseed() {
    int s = seed;
    core::r_unif_in(s);
  }
};

// A beam line of two cavities, one aperture, one solenoid and two quadrupoles, with a
// third cavity after a blank name (so not part of the list).
void beam_line() {
  contrl.LEFIELD = contrl.LAPERT = contrl.LBFIELD = contrl.LQUAD = true;
  cav::Cavity& c = cav::cavity;
  c.FILE_EFIELD(1) = "gun.dat";
  c.FILE_EFIELD(2) = "booster.dat";
  c.FILE_EFIELD(4) = "ignored.dat";
  for (int j = 1; j <= 4; ++j) {
    c.MAXE(j) = 10.0 * j;
    c.PHI(j) = 5.0 * j;
  }
  el::c_aperture.FILE_APERTURE(1) = "rad";
  el::sol.FILE_BFIELD(1) = "sol.dat";
  el::sol.MAXB(1) = 0.2;
  el::quad.Q_LENGTH(1) = 0.1;          // a quadrupole given by its length only
  el::quad.Q_TYPE(2) = "../quad.data";  // one given by its profile
  el::quad.Q_K(3) = 5.0;               // after the list ends
  Errpara& e = errpara;
  for (int j = 1; j <= 4; ++j) {
    e.ERR_C_XOFF(j) = e.ERR_C_YOFF(j) = 1e-3;
    e.ERR_PHI(j) = 2.0;
    e.ERR_MAXE(j) = 0.5;
  }
  e.ERR_A_XOFF(1) = 1e-3;
  e.ERR_MAXB(1) = 0.01;
  for (int j = 1; j <= 3; ++j) e.ERR_Q_K(j) = 0.1;
}

TEST_F(ErrorStudy, DrawsAreReproducibleAndFollowTheListsOfElements) {
  beam_line();
  ASSERT_FALSE(first_pass().stopped);
  EXPECT_TRUE(contrl.l_seeded);
  const cav::Cavity& c = cav::cavity;
  const double maxe1 = c.MAXE(1), phi2 = c.PHI(2), xoff2 = c.C_XOFF(2), maxb = el::sol.MAXB(1);
  const double qk1 = el::quad.Q_K(1), qk2 = el::quad.Q_K(2);
  EXPECT_NE(maxe1, 10.0);
  EXPECT_NE(qk1, 0.0);
  EXPECT_NE(qk2, 0.0);
  EXPECT_EQ(el::quad.Q_K(3), 5.0);  // the quadrupole list ends at number 3
  EXPECT_EQ(c.MAXE(4), 40.0);       // the cavity list ends at the blank name of number 3
  EXPECT_EQ(c.PHI(4), 20.0);

  // The next pass draws around the same nominal values, with new deviates ...
  ASSERT_FALSE(testing::run([] { set_errors(); }).stopped);
  EXPECT_NE(c.MAXE(1), maxe1);
  EXPECT_LE(std::fabs(c.MAXE(1) - 10.0), 3.0 * 0.5);
  // ... and a study started again from the same seed draws the same machine.
  reseed();
  ASSERT_FALSE(testing::run([] { set_errors(); }).stopped);
  EXPECT_EQ(c.MAXE(1), maxe1);
  EXPECT_EQ(c.PHI(2), phi2);
  EXPECT_EQ(c.C_XOFF(2), xoff2);
  EXPECT_EQ(el::sol.MAXB(1), maxb);
  EXPECT_EQ(el::quad.Q_K(2), qk2);
}

TEST_F(ErrorStudy, AZeroWidthStillConsumesItsDeviateAndASwitchedOffFamilyNone) {
  beam_line();
  ASSERT_FALSE(first_pass().stopped);
  reseed();
  set_errors();
  const double yoff1 = cav::cavity.C_YOFF(1), xoff1 = cav::cavity.C_XOFF(1);
  const double a_xoff = el::c_aperture.A_XOFF(1);

  // Without the width of C_XOFF(1) the other values stay the same.
  errpara.ERR_C_XOFF(1) = 0.0;
  reseed();
  set_errors();
  EXPECT_EQ(cav::cavity.C_XOFF(1), 0.0);
  EXPECT_EQ(cav::cavity.C_YOFF(1), yoff1);

  // Without the apertures, the cavities take the deviates the aperture had: aperture 1's
  // A_XOFF and cavity 1's C_XOFF have the same width and a nominal value of 0.
  errpara.ERR_C_XOFF(1) = 1e-3;
  contrl.LAPERT = false;
  reseed();
  set_errors();
  EXPECT_EQ(cav::cavity.C_XOFF(1), a_xoff);
  EXPECT_NE(cav::cavity.C_XOFF(1), xoff1);
}

// Variance of a standard normal deviate cut at +-a.
double cut_variance(double a) {
  const double pdf = std::exp(-0.5 * a * a) / std::sqrt(2.0 * M_PI);
  return 1.0 - 2.0 * a * pdf / std::erf(a / std::sqrt(2.0));
}

TEST_F(ErrorStudy, DrawnValuesHaveTheRequestedWidthAndCut) {
  EXPECT_NEAR(cut_variance(3.0), 0.9733, 1e-4);
  contrl.LEFIELD = true;
  cav::cavity.FILE_EFIELD(1) = "cavity.dat";
  cav::cavity.MAXE(1) = 40.0;
  errpara.ERR_MAXE(1) = 2.0;
  errpara.ERR_CUTOFF = 1.5;
  ASSERT_FALSE(first_pass().stopped);
  constexpr int n = 20000;
  double sum = 0.0, sum2 = 0.0, largest = 0.0;
  for (int i = 0; i < n; ++i) {
    set_errors();
    const double d = cav::cavity.MAXE(1) - 40.0;
    sum += d;
    sum2 += d * d;
    largest = std::max(largest, std::fabs(d));
  }
  const double sigma = 2.0 * std::sqrt(cut_variance(1.5));  // 1.47 for this cut
  const double mean = sum / n, rms = std::sqrt(sum2 / n - mean * mean);
  EXPECT_LE(largest, 1.5 * 2.0);
  EXPECT_GT(largest, 0.95 * 1.5 * 2.0);
  EXPECT_NEAR(mean, 0.0, 4.0 * sigma / std::sqrt(n));
  EXPECT_NEAR(rms, sigma, 0.02 * sigma);
}

TEST_F(ErrorStudy, ACutOfZeroOrBelowIsRefused) {
  // A cut near zero would redraw its deviates almost without end.
  for (double cut : {0.0, -1.0, std::nan(""), 1e-9, 9.9e-4}) {
    errpara.ERR_CUTOFF = cut;
    const auto o = first_pass();
    EXPECT_TRUE(o.stopped);
    EXPECT_TRUE(o.prints("ERROR: ERR_CUTOFF =")) << o.text;
    EXPECT_TRUE(o.prints("Program stops")) << o.text;
  }
  errpara.ERR_CUTOFF = 1e-3;
  EXPECT_FALSE(first_pass().stopped);
}

// A width near the largest double draws a value beyond it (an infinity) whenever its
// deviate exceeds about 1.8, and such a value would place the element or size the bunch at
// infinity.  Every pass draws afresh: the passes go on until one draws beyond the largest
// double, and that one stops naming the deck variable and its width, as the deck reader
// names a value that is not finite; every value drawn before was finite.
struct HugeWidth {
  const char* value;                 // the deck variable drawn, as the message names it
  const char* width;                 // its width in group ERROR
  void (*prepare)();                 // the family (or bunch value) with the huge width
  double (*drawn)();                 // the value drawn
  bool bunch;                        // a bunch value (set_bunch_errors), else an element value
};

TEST_F(ErrorStudy, ADrawnValueThatIsNotFiniteStopsTheStudyNamingTheVariable) {
  constexpr double huge = 1e308;
  const HugeWidth cases[] = {
      {"S_XOFF(1)", "ERR_S_XOFF(1)",
       [] {
         contrl.LBFIELD = true;
         el::sol.FILE_BFIELD(1) = "sol.dat";
         errpara.ERR_S_XOFF(1) = huge;
       },
       [] { return el::sol.S_XOFF(1); }, false},
      {"MAXE(2)", "ERR_MAXE(2)",
       [] {
         contrl.LEFIELD = true;
         cav::cavity.FILE_EFIELD(1) = "gun.dat";
         cav::cavity.FILE_EFIELD(2) = "booster.dat";
         cav::cavity.MAXE(2) = -huge;  // a nominal value near the largest double too
         errpara.ERR_MAXE(2) = huge;
       },
       [] { return cav::cavity.MAXE(2); }, false},
      {"Q_GRAD(1)", "ERR_Q_GRAD(1)",
       [] {
         contrl.LQUAD = true;
         el::quad.Q_LENGTH(1) = 0.1;
         errpara.ERR_Q_GRAD(1) = huge;
       },
       [] { return el::quad.Q_GRAD(1); }, false},
      {"MOD_PHASE(1)", "ERR_MOD_PHASE(1)",
       [] {
         contrl.LMODULE = true;
         el::mod_para.MODULE(1, 1) = "CAVITY(1)";
         errpara.ERR_MOD_PHASE(1) = huge;
       },
       [] { return el::mod_para.MOD_PHASE(1); }, false},
      {"QBUNCH", "ERR_QBUNCH", [] { errpara.ERR_QBUNCH = huge; }, [] { return deck::input.QBUNCH; }, true},
      {"XRMS", "ERR_XRMS",
       [] {
         deck::input.XRMS = 1.0;
         errpara.ERR_XRMS = huge;
       },
       [] { return deck::input.XRMS; }, true},
  };
  for (const HugeWidth& c : cases) {
    SCOPED_TRACE(c.value);
    testing::fresh_program();
    study_deck();
    c.prepare();
    const auto draw = [&c] {
      return c.bunch ? testing::run([] { set_bunch_errors(); }) : testing::run([] { set_errors(); });
    };
    testing::Outcome o = first_pass();
    if (c.bunch && !o.stopped) o = draw();
    int passes = 1;
    for (; !o.stopped && passes < 300; ++passes) {
      EXPECT_TRUE(std::isfinite(c.drawn()));
      o = draw();
    }
    ASSERT_TRUE(o.stopped) << "no pass drew beyond the largest double";
    EXPECT_EQ(o.status, core::exit_status::fatal);
    EXPECT_TRUE(o.prints("ERROR in the error study of vuzer.in:\n")) << o.text;
    EXPECT_TRUE(o.prints(std::string("Infinity of ") + c.value + " is not a finite number\n")) << o.text;
    EXPECT_TRUE(o.prints(std::string(" with ") + c.width + " =" + core::fline("(1PG12.4)", huge) + " of group ERROR\n"))
        << o.text;
    EXPECT_TRUE(o.prints("Program stops")) << o.text;
  }
}

TEST_F(ErrorStudy, NominalValuesAndTheRoundBeamWidth) {
  deck::Input& in = deck::input;
  in.QBUNCH = 1.0;
  in.XYRMS = 0.8;
  in.XRMS = in.YRMS = -1.0;
  errpara.ERR_XRMS = 0.3;
  errpara.ERR_YRMS = 0.4;
  errpara.ERR_XYRMS = 0.05;
  ASSERT_FALSE(first_pass().stopped);
  EXPECT_EQ(zero_error.qbunch0, 1.0);
  EXPECT_EQ(zero_error.xrms0, 0.8);
  EXPECT_EQ(zero_error.yrms0, 0.8);
  EXPECT_EQ(errpara.ERR_XRMS, 0.05);
  EXPECT_EQ(errpara.ERR_YRMS, 0.05);
  // A later pass reads the deck's ERR_XRMS again; the round-beam width still replaces it.
  errpara.ERR_XRMS = 0.3;
  set_errors();
  EXPECT_EQ(errpara.ERR_XRMS, 0.05);
  // No table and no label file without ERRORS.
  EXPECT_FALSE(std::filesystem::exists("vuzer.Error.003"));
  EXPECT_FALSE(std::filesystem::exists("vuzer.lab-E.003"));
}

TEST_F(ErrorStudy, BunchValuesScatterAroundTheDistributionWhereTheDeckLeavesThemOpen) {
  deck::Input& in = deck::input;
  in.QBUNCH = 0.0;  // keep the distribution's charge
  in.XRMS = -1.0;
  in.XYRMS = -1.0;
  errpara.ERR_QBUNCH = 0.1;
  errpara.ERR_XRMS = 0.2;
  ASSERT_FALSE(first_pass().stopped);
  diagnostics::emitt.q_total(1) = -2.0;
  diagnostics::emitt.out_x_rms = 1.5;
  set_bunch_errors();
  EXPECT_EQ(zero_error.qbunch0, -2.0);
  EXPECT_EQ(zero_error.xrms0, 1.5);
  EXPECT_NE(in.QBUNCH, -2.0);
  EXPECT_LE(std::fabs(in.QBUNCH + 2.0), 0.3);
  EXPECT_LE(std::fabs(in.XRMS - 1.5), 0.6);
  EXPECT_EQ(in.YRMS, -1.0);  // no width in y: the distribution keeps its size
  EXPECT_EQ(in.XYRMS, -1.0);
}

TEST_F(ErrorStudy, ARoundBeamDrawsItsOneSize) {
  deck::Input& in = deck::input;
  in.XYRMS = 0.8;
  errpara.ERR_XYRMS = 0.05;
  ASSERT_FALSE(first_pass().stopped);
  set_bunch_errors();
  // The distribution reader scales both planes to XYRMS: the drawn size sits there.
  EXPECT_NE(in.XYRMS, 0.8);
  EXPECT_LE(std::fabs(in.XYRMS - 0.8), 3.0 * 0.05);
  EXPECT_NEAR(in.XYRMS - 0.8, in.XRMS - zero_error.xrms0, 1e-15);  // with the deviate of the x size
}

TEST_F(ErrorStudy, ResultsTableAndLabelFile) {
  contrl.ERRORS = true;
  scanning.FOM(1) = "mean energy";
  scanning.FOM(2) = "hor emit";
  ASSERT_FALSE(first_pass().stopped);
  EXPECT_EQ(std::string(core::trim_right(err_file)), "vuzer.Error.003");
  EXPECT_EQ(testing::read_lines("vuzer.lab-E.003").size(), 33u);
  diagnostics::emitt.cen_z = 2.5;
  diagnostics::emitt.out_e_kin = 6.25;
  diagnostics::emitt.emit_x(1) = 1.125;
  for (int run : {3, 4, 5}) {
    deck::input.RUN = run;
    ASSERT_FALSE(testing::run([] { out_error(); }).stopped);
  }
  const auto o = testing::run([] { close_error(); });
  EXPECT_EQ(o.text, "     Error results saved to file            : vuzer.Error.003               \n");
  const auto lines = testing::read_lines("vuzer.Error.003");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], core::fline("(1P,12E14.6)", 5.0, 2.5, 6.25, 1.125, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0));
  EXPECT_EQ(lines[0].substr(0, 14), "  3.000000E+00");

  // A second program run appends with LEXTEND and rewrites without.
  testing::fresh_program();
  contrl.LERROR = contrl.ERRORS = contrl.LEXTEND = true;
  deck::input.RUN = 3;
  ASSERT_FALSE(first_pass().stopped);
  out_error();
  close_error();
  EXPECT_EQ(testing::read_lines("vuzer.Error.003").size(), 4u);
  testing::fresh_program();
  contrl.LERROR = contrl.ERRORS = true;
  deck::input.RUN = 3;
  ASSERT_FALSE(first_pass().stopped);
  out_error();
  close_error();
  EXPECT_EQ(testing::read_lines("vuzer.Error.003").size(), 1u);
}

TEST_F(ErrorStudy, TableThatCannotBeOpenedOrWrittenStops) {
  contrl.ERRORS = true;
  std::filesystem::create_directory("vuzer.Error.003");
  auto o = first_pass();
  EXPECT_TRUE(o.stopped);
  EXPECT_EQ(o.text,
            "\n     Unable to open output file vuzer.Error.003               Program stops\n"
            "     vuzer.Error.003: Is a directory\n\n");

  ASSERT_TRUE(core::open_unit(error_table_unit, "/dev/full", core::OpenMode::append));
  o = testing::run([] { out_error(); });
  EXPECT_TRUE(o.stopped);
  EXPECT_EQ(o.text, "\n          Error writing to file: /dev/full\n          No space left on device\n"
                    "          Program stops\n\n");
}

TEST_F(ErrorStudy, SuppressedOutputSwitchesTheTablesOff) {
  contrl.SUPPRESS_OUTPUT = true;
  for (bool* f : {&contrl.EMITS, &contrl.PHASES, &contrl.REFS, &contrl.PHASE_SCAN, &contrl.l_emit2, &contrl.l_log,
                  &contrl.C99_EMITS, &contrl.SUB_EMITS})
    *f = true;
  ASSERT_FALSE(first_pass().stopped);
  for (bool f : {contrl.EMITS, contrl.PHASES, contrl.REFS, contrl.PHASE_SCAN, contrl.l_emit2, contrl.l_log})
    EXPECT_FALSE(f);
  EXPECT_TRUE(contrl.C99_EMITS);
  EXPECT_TRUE(contrl.SUB_EMITS);
}

TEST_F(ErrorStudy, DeckEchoHoldsTheDrawnValuesInTheUnitsOfTheDeck) {
  beam_line();
  contrl.LOG_ERROR = true;
  deck::reader.NLOOP = 20;
  ASSERT_FALSE(first_pass().stopped);
  // The cavity set-up has put the working phase (rad) where the deck phase was.
  cav::Cavity& c = cav::cavity;
  c.n_cavity = 2;
  const double phi_drawn = c.PHI(1);
  c.c_phi_rad(1) = phi_drawn * 0.017453292519944444;
  c.PHI(1) = 1.0;
  deck::input.RUN = 12;
  ASSERT_FALSE(testing::run([] { set_bunch_errors(); }).stopped);
  EXPECT_EQ(c.PHI(1), 1.0);  // the working phase is left as it was

  const auto lines = testing::read_lines("vuzer_E.Log.012");
  ASSERT_GT(lines.size(), 20u);
  EXPECT_EQ(lines.front(), " Echo Input deck incl. errors");
  EXPECT_EQ(lines.back(), " End of Input deck");
  std::vector<std::string> groups;
  for (const auto& l : lines)
    if (!l.empty() && l[0] == '&') groups.push_back(l);
  EXPECT_EQ(groups, (std::vector<std::string>{"&NEWRUN", "&OUTPUT", "&SCAN", "&MODULES", "&ERROR", "&CHARGE",
                                              "&APERTURE", "&CAVITY", "&SOLENOID", "&QUADRUPOLE", "&DIPOLE"}));

  // Read back as a deck, the echo gives the drawn values, the phase in degrees.
  const double maxe2 = c.MAXE(2);
  c.MAXE(2) = 0.0;
  c.PHI(1) = 0.0;
  deck::reader.NLOOP = 0;
  deck::DeckFile echo;
  ASSERT_TRUE(echo.open("vuzer_E.Log.012"));
  for (const char* g : {"CAVITY", "NEWRUN"}) {
    ASSERT_TRUE(deck::seek_namelist(echo, g));
    ASSERT_TRUE(deck::read_namelist(echo, *deck::find_deck_group(g)).ok());
  }
  EXPECT_EQ(c.MAXE(2), maxe2);
  EXPECT_NEAR(c.PHI(1), phi_drawn, 1e-12);
  EXPECT_EQ(deck::reader.NLOOP, 20);
}

TEST_F(ErrorStudy, DeckEchoThatCannotBeWrittenStops) {
  contrl.LOG_ERROR = true;
  ASSERT_FALSE(first_pass().stopped);
  std::filesystem::create_directory("vuzer_E.Log.003");
  const auto o = testing::run([] { set_bunch_errors(); });
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(o.prints("Unable to open output file vuzer_E.Log.003")) << o.text;
}

}  // namespace
}  // namespace kvora::studies
