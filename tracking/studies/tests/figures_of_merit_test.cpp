// Figures of merit: which quantity a phrase names, what it switches on, and the label
// file the curve viewer reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "studies_test_support.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/studies/figures_of_merit.hpp"
#include "tracking/studies/scanning.hpp"

namespace kvora::studies {
namespace {

using diagnostics::emitt;
using testing::InTempDir;

// One row of the phrase table: the input of choose_fom (the phrase and the TRACK_ALL switch) and
// the choice expected from it. A row without a match leaves the two texts empty and the needs at
// {}, and the test does not look at them.
struct Case {
  const char* phrase;
  // Part of the input because the same phrase can mean different things: LARMOR names
  // emitt.larmor_mean with the switch and core::vector.larmor_single without it, and ENERGY is
  // recognised only without it.
  bool track_all;
  const double* value;      // nullptr: no rule recognises the phrase
  const char* ordinate;
  // Ends in "vs. " because set_fom appends the name of the abscissa to it.
  const char* title;
  // The diagnostics the quantity depends on; {} means that none of the four flags checked below
  // may be set.
  FomNeeds needs;
};

class FigureOfMerit : public InTempDir {};

// Many rows hold phrases that fit more than one rule, so they pin the precedence of the rules. TOT
// STAT ELE gives the electron count and not the total time of TOT, P_DENS12 gives dens(0) although
// it also contains a 2, and LONG EMIT RED 3RD 2ND gives emit_z(2), not emit_z(3). Reordering the
// rules of choose_fom can break such rows while the simple phrases still pass.
TEST_F(FigureOfMerit, PhrasesNameTheirQuantities) {
  // References to the global state, not copies: the rows take addresses from them, which must be
  // the very ones choose_fom hands out.
  const auto& e = emitt;
  const auto& s = deck::scan;
  const Case cases[] = {
      {"hor emit", true, &e.emit_x(1), "\\fihorizontal emittance \\gp \\fimrad mm", "\\fiHorizontal emittance vs. ", {}},
      {"HOR_EMIT", true, &e.emit_x(1), "\\fihorizontal emittance \\gp \\fimrad mm", "\\fiHorizontal emittance vs. ", {}},
      // CENTRAL contains TR.
      {"HOR EMIT CENTRAL", true, &e.tr_emit_x, "\\fihorizontal trace space emittance \\gp \\fimrad mm",
       "\\fiHorizontal trace space emittance vs. ", {.trace_space = true}},
      {"hor emit red", true, &e.emit_x(2), "\\fihorizontal emittance minus z correlation \\gp \\fimrad mm",
       "\\fiReduced horizontal emittance vs. ", {.sub_cor = true}},
      {"VER EMIT RED Z&E", true, &e.emit_y(3), "\\fivertical emittance minus E correlation \\gp \\fimrad mm",
       "\\fiReduced vertical emittance vs. ", {.sub_cor = true}},
      {"HOR SUB_EMIT", true, &e.subens_emit_x, "\\fihorizontal subensemble emittance \\gp \\fimrad mm",
       "\\fiHorizontal subensemble emittance vs. ", {}},
      {"HOR SUB_SPOT", true, &e.subens_rms_x, "\\fihorizontal spot size of subensemble mm",
       "\\fiHorizontal spot size of subensemble vs. ", {}},
      {"VER SPOT", true, &e.out_y_rms, "\\fivertical spot size mm", "\\fiVertical spot size vs. ", {}},
      {"HOR DIV COR", true, &e.out_x_cor, "\\ficorrelated divergence mrad", "\\fiHorizontal beam divergence vs. ", {}},
      {"VER DIV", true, &e.out_yp_rms, "\\firms divergence mrad", "\\fiVertical beam divergence vs. ", {}},
      {"hor offset", true, &e.out_x_mean, "\\fioffset mm", "\\fiHorizontal beam offset vs. ", {}},
      {"VER ANGLE", true, &e.out_yp_mean, "\\fitrajectory angle mrad", "\\fiVertical trajectory angle vs. ", {}},
      {"VER COH", true, &e.coh_y, "\\fivertical coherence length nm", "\\fiVertical coherence length vs. ", {}},
      {"HOR", true, nullptr, "", "", {}},
      {"bunch charge", true, &e.q_total(1), "\\fibunch charge nC", "\\fiBunch charge vs. ", {}},
      {"EMIT RATIO", true, &e.emit_ratio(1), "\\fiemittance ratio \\ge\\dx\\u /\\ge\\dy\\u", "\\fiEmittance ratio vs. ", {}},
      {"LONG EMIT", true, &e.emit_z(1), "\\filongitudinal emittance \\gp \\fimm keV", "\\fiLongitudinal emittance vs. ", {}},
      {"LONG EMIT RED 3RD 2ND", true, &e.emit_z(2), "\\filong. emit. minus 2nd order corr. \\gp \\fimm keV",
       "\\fiReduced longitudinal emittance vs. ", {.sub_cor = true}},
      {"LONG EMIT RED 3RD", true, &e.emit_z(3), "\\filong. emit. minus 2nd & 3rd order corr. \\gp \\fimm keV",
       "\\fiReduced longitudinal emittance vs. ", {.sub_cor = true}},
      {"LONG EMIT RED", true, &e.emit_z(1), "\\filongitudinal emittance \\gp \\fimm keV", "\\fiLongitudinal emittance vs. ", {}},
      {"LONG MOMENTUM", true, nullptr, "", "", {}},
      {"MOMENTUM", true, &e.out_p_mean, "\\fimomentum  MeV/c", "\\fiParticle momentum vs. ", {}},
      {"bunch length", true, &e.out_z_rms, "\\gs\\fiz mm", "\\fiBunch length vs. ", {}},
      {"MEAN ENERGY", true, &e.out_e_kin, "\\fiE MeV", "\\fiAverage energy vs. ", {}},
      {"RMS ENERGY", true, &e.out_e_spread, "\\gD\\fiE keV", "\\firms energy vs. ", {}},
      {"ENERGY COR", true, &e.out_e_cor, "\\gD\\fiE keV", "\\ficorrelated energy spread vs. ", {}},
      {"CX_90", true, &e.core_x(2), "\\firms core emittance \\gp \\fimrad mm", "\\fiHorizontal core emittance 90% vs. ", {.core = true}},
      {"cz_80", true, &e.core_z(3), "\\firms core emittance \\gp \\fikeV mm", "\\fiLongitudinal core emittance 80% vs. ", {.core = true}},
      {"TOF", true, &s.t_flight, "\\fitime ns", "\\fiTime of flight vs. ", {}},
      {"TABS", true, &s.t_end, "\\fitime ns", "\\fiTime (absolute) vs. ", {}},
      {"TOT", true, &s.t_flight_toff, "\\fitime ns", "\\fiTime (total) vs. ", {}},
      {"PHI END", true, &s.phi_end, "\\fiphase deg", "\\fiEnd phase vs. ", {}},
      {"LARMOR RMS", true, &e.larmor_rms, "\\firms Lamor angle rad", "\\firms Lamor angle vs. ", {.larmor = true}},
      {"LARMOR", true, &e.larmor_mean, "\\fiLamor angle rad", "\\fiLamor angle vs. ", {.larmor = true}},
      {"LARMOR", false, &core::vector.larmor_single, "\\fiLamor angle rad", "\\fiLamor angle vs. ", {}},
      {"ENERGY", false, &s.e_kin_end, "\\fikinetic energy  MeV", "\\fiKinetic energy vs. ", {}},
      {"ENERGY", true, nullptr, "", "", {}},
      {"P_DENS12", true, &e.dens(0), "\\fiparticle density \\finC/mm\\u3", "\\fiParticle density vs. ", {}},
      {"P_DENS3", true, &e.dens(2), "\\fiparticle density \\finC/mm\\u3", "\\fiParticle density vs. ", {}},
      {"P_DENS", true, &e.dens(4), "\\fiparticle density \\finC/mm\\u3", "\\fiParticle density vs. ", {}},
      {"TOT STAT ELE", true, &s.n_electrons, "\\finumber of electrons", "\\fiTotal number of Electrons vs. ", {}},
      {"STAT ACT", true, &s.n_active, "\\finumber of active particles", "\\fiNumber of acitve Particles vs. ", {}},
      {"STAT ZMIN", true, &s.n_lost_zmin, "\\finumber of lost particles Z<Z\\dmin\\u",
       "\\fiNumber of lost Particles Z<Z\\dmin\\u vs. ", {}},
      {"STAT", true, nullptr, "", "", {}},
      {"nothing known", true, nullptr, "", "", {}},
  };
  for (const Case& c : cases) {
    // The switch belongs in the trace because LARMOR and ENERGY each occur once with it and once
    // without.
    SCOPED_TRACE(std::string(c.phrase) + (c.track_all ? " with TRACK_ALL" : " without TRACK_ALL"));
    // choose_fom gets only the phrase as an argument and reads this switch from the global state,
    // so it has to be set before the call.
    deck::contrl.TRACK_ALL = c.track_all;
    // A new object for each row, so that a flag or text set by an earlier phrase cannot make a
    // later row pass.
    FomChoice got;
    const bool known = choose_fom(c.phrase, got);
    // A wrong answer here ends the whole test, and the rows after it are not tried.
    ASSERT_EQ(known, c.value != nullptr);
    if (!known) continue;
    // Compares addresses, not numbers: two quantities that both happen to be zero still count as
    // different.
    EXPECT_EQ(got.value, c.value);
    EXPECT_EQ(got.ordinate, c.ordinate);
    EXPECT_EQ(got.title, c.title);
    // All four flags are compared in every row, so a phrase that switches on a diagnostic it does
    // not need fails as well.
    EXPECT_EQ(got.needs.trace_space, c.needs.trace_space);
    EXPECT_EQ(got.needs.core, c.needs.core);
    EXPECT_EQ(got.needs.larmor, c.needs.larmor);
    EXPECT_EQ(got.needs.sub_cor, c.needs.sub_cor);
  }
}

// The labels of a scan: entry 3 is the name that ends each title after "vs. ", entry 4 the axis
// text that opens an entry of the label file.
LabelSet scan_labels() {
  LabelSet l;
  l(3) = "gradient of cavity no. 2";
  l(4) = "\\figradient MV/m";
  return l;
}

TEST_F(FigureOfMerit, LabelFileHoldsElevenEntriesOfThreeLinesOfEightyCharacters) {
  scanning.FOM(1) = "hor emit";
  scanning.FOM(2) = "CX_95";
  deck::input.RUN = 7;
  const auto o = testing::run([] { set_fom(scan_labels()); });
  ASSERT_FALSE(o.stopped) << o.text;

  const auto lines = testing::read_lines("vuzer.lab.007");
  ASSERT_EQ(lines.size(), 33u);
  // The length includes the trailing blanks that pad each line, which is why the texts below are
  // compared after trimming.
  for (const auto& l : lines) EXPECT_EQ(l.size(), 80u) << l;
  auto trimmed = [&](int i) { return std::string(core::trim_right(lines[i])); };
  EXPECT_EQ(trimmed(0), "\\figradient MV/m");
  EXPECT_EQ(trimmed(1), "\\fihorizontal emittance \\gp \\fimrad mm");
  EXPECT_EQ(trimmed(2), "\\fiHorizontal emittance vs. gradient of cavity no. 2");
  EXPECT_EQ(trimmed(5), "\\fiHorizontal core emittance 95% vs. gradient of cavity no. 2");
  EXPECT_EQ(trimmed(7), "\\fino entry");  // FOM(3) left at "?"
  EXPECT_EQ(trimmed(8), "\\fino entry");
  // The last entry holds the position and belongs to no phrase; its wording depends on scan_mod's
  // companion switch scanning.z_window, which is not set here.
  EXPECT_EQ(trimmed(31), "\\fiposition m");
  EXPECT_EQ(trimmed(32), "\\fiEnd of run position vs. gradient of cavity no. 2");

  // The references and the diagnostics they need.
  EXPECT_EQ(scan_mod.fom_1, &emitt.emit_x(1));
  EXPECT_EQ(scan_mod.fom_2, &emitt.core_x(1));
  // An unused figure refers to a dummy value of its own.
  EXPECT_EQ(scan_mod.fom_3, fom_dummy());
  // Follows from CX_95, whose choice carries the core flag; set_fom passes that need on to the run
  // switches.
  EXPECT_TRUE(deck::contrl.l_core_emit);
  // Only figures 1 and 2 were given a phrase, so number 10 reads as zero.
  EXPECT_DOUBLE_EQ(fom_value(10), 0.0);
}

// ERRORS changes the file name from vuzer.lab to vuzer.lab-E, and z_window turns the last entry
// into the position of the optimum.
TEST_F(FigureOfMerit, ErrorStudyLabelsCarryNoAbscissaAndTheirOwnName) {
  deck::contrl.ERRORS = true;
  scanning.z_window = true;
  LabelSet blank;
  blank(3) = blank(4) = std::string(80, ' ');
  ASSERT_FALSE(testing::run([&] { set_fom(blank); }).stopped);
  const auto lines = testing::read_lines("vuzer.lab-E.001");
  ASSERT_EQ(lines.size(), 33u);
  // Compared untrimmed: the blank abscissa must still fill its 80 columns.
  EXPECT_EQ(lines[0], std::string(80, ' '));
  EXPECT_EQ(core::trim_right(lines[31]), "\\fiposition of optimum m");
  // Trimming also removes the blank after "vs.", since the name that follows it is blank.
  EXPECT_EQ(core::trim_right(lines[32]), "\\fiPosition of optimum vs.");
}

TEST_F(FigureOfMerit, UnknownPhraseStopsAndTheFileKeepsTheEntriesBeforeIt) {
  scanning.FOM(1) = "TOF";
  // Begins like a horizontal quantity but names none, so the HOR family has to refuse it too.
  scanning.FOM(2) = "hor nothing";
  const auto o = testing::run([] { set_fom(scan_labels()); });
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(o.prints("\n          No match for parameter:  hor nothing             \n          Program stops\n"))
      << o.text;
  // One entry of three lines, that of TOF: entries are written as their phrases are recognised,
  // not after all of them have been checked.
  EXPECT_EQ(testing::read_lines("vuzer.lab.001").size(), 3u);
}

// The file name has room for three digits, so 1000 is the first run number that does not fit.
TEST_F(FigureOfMerit, RunNumbersBeyondThreeDigitsAndUnwritableFilesStop) {
  deck::input.RUN = 1000;
  auto o = testing::run([] { set_fom(scan_labels()); });
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(o.prints("Run number 1000")) << o.text;

  // Back to a valid number, so that the second stop can come only from opening the file.
  deck::input.RUN = 1;
  std::filesystem::create_directory("vuzer.lab.001");  // a directory stands where the file should go
  o = testing::run([] { set_fom(scan_labels()); });
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(o.prints("Unable to open label file vuzer.lab.001")) << o.text;
}

}  // namespace
}  // namespace kvora::studies
