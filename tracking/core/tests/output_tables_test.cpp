/*
 * Checks how the control switches in contrl decide which output tables open_sav_file opens, and
 * what clos_sav_file closes and reports. File names are built from the project name, the kind of
 * table and the run number, and each table is reached through a fixed unit number. Switches, names
 * and units are global state, so the fixture resets them before each test and closes the units
 * afterwards. The tests set switches, open the tables, sometimes write through unit(), then
 * compare the files on disk or the captured printout.
 */
#include "tracking/core/output_tables.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tracking/core/stop.hpp"
#include "tracking/core/tests/particle_tables.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {
namespace {

using deck::contrl;
using test::read_file;

class OutputTables : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resets come first so that the project name and run number set below survive them.
    deck::reset_run_state();
    diagnostics::reset_emitt();
    reset_filenames();
    deck::fnames.project = "vuzer";
    deck::input.RUN = 7;
  }
  // Runs before dir_ is destroyed, so no unit still holds a file when the working directory object
  // goes away.
  void TearDown() override { close_all_units(); }
  test::WorkDir dir_;
};

TEST_F(OutputTables, TablesAreNamedByProjectKindAndRun) {
  contrl.EMITS = true;
  contrl.REFS = true;
  contrl.C_EMITS = true;
  contrl.C99_EMITS = true;
  contrl.SUB_EMITS = true;
  deck::input.CROSS_START = 0.1;  // a cross-over window
  deck::input.CROSS_END = 0.2;
  contrl.LCLEAN_STACK = true;
  open_sav_file();
  EXPECT_EQ(deck::fnames.run_text, "007");
  const struct { int unit; const char* name; } expected[] = {
      {10, "vuzer.Xemit.007"},   {11, "vuzer.Yemit.007"},     {12, "vuzer.Zemit.007"},
      {13, "vuzer.ref.007"},     {23, "vuzer.C99emit.007"},   {34, "vuzer.Cr_emit.007"},
      {32, "vuzer.Lost_Part.007"},
  };
  for (const auto& e : expected) {
    EXPECT_TRUE(unit_is_open(e.unit)) << e.name;
    EXPECT_EQ(unit_path(e.unit), e.name);
    EXPECT_TRUE(std::filesystem::exists(e.name)) << e.name;
  }
  EXPECT_EQ(filenames.emit_names(2), "vuzer.Yemit.007");
  // Units 14 and 17 belong to TCHECKS and LANDFS, which are off here, so they must stay closed.
  EXPECT_FALSE(unit_is_open(14));
  EXPECT_FALSE(unit_is_open(17));

  // Capture begins after the opening, so the text holds just what closing prints.
  test::CaptureStdout out;
  clos_sav_file();
  const std::string text = out.str();
  EXPECT_NE(text.find("     Emittance information saved to file    : vuzer.Xemit.007"),
            std::string::npos);
  EXPECT_NE(text.find("     Ref. part. information saved to file   : vuzer.ref.007"),
            std::string::npos);
  EXPECT_NE(text.find("     Emittance w.o. cross over particles    : vuzer.Cr_emit.007"),
            std::string::npos);
  EXPECT_EQ(text.find("No files saved"), std::string::npos);
  for (const auto& e : expected) EXPECT_FALSE(unit_is_open(e.unit)) << e.name;
}

TEST_F(OutputTables, NoSwitchSavesNothing) {
  open_sav_file();
  test::CaptureStdout out;
  clos_sav_file();
  const std::string stars = "     " + std::string(70, '*');
  EXPECT_EQ(out.str(), "\n" + stars + "\n\n     No files saved \n\n" + stars + "\n\n");
}

TEST_F(OutputTables, LostAndFoundStartsWithTheBunchAtZstart) {
  contrl.LANDFS = true;
  deck::zdump.ZSTART = 0.25;
  diagnostics::emitt.n_emit = 1000;
  diagnostics::emitt.q_total(0) = -0.5;
  open_sav_file();
  // Closing first makes sure the buffered line is in the file before it is read back.
  close_unit(17);
  EXPECT_EQ(read_file("vuzer.LandF.007"),
            "  2.5000E-01  1.0000E+03 -5.0000E-01  0.0000E+00  0.0000E+00  0.0000E+00\n");
}

TEST_F(OutputTables, ScanTableIsExtendedOnlyWithLextend) {
  for (bool extend : {true, false}) {
    SCOPED_TRACE(extend ? "LEXTEND" : "no LEXTEND");
    {
      // The inner block ends the stream's life, so the old line is on disk before the table is
      // opened; each pass also truncates what the previous one left.
      std::ofstream old("vuzer.Scan.007");
      old << "earlier scan\n";
    }
    // Must be set again in each pass because open_sav_file clears it.
    contrl.l_scan_table = true;
    contrl.LEXTEND = extend;
    open_sav_file();
    EXPECT_FALSE(contrl.l_scan_table);  // opened once per pass
    unit(16) << "new point\n";
    close_unit(16);
    EXPECT_EQ(read_file("vuzer.Scan.007"), extend ? "earlier scan\nnew point\n" : "new point\n");
  }
}

TEST_F(OutputTables, ATableOpenUnderItsNameStaysOpenAndANewRunGetsNewTables) {
  contrl.TCHECKS = true;
  open_sav_file();
  unit(14) << "line 1\n";
  open_sav_file();  // same run: the table stays where it stands
  unit(14) << "line 2\n";
  deck::input.RUN = 8;  // a later scan point: new names
  open_sav_file();
  unit(14) << "line 3\n";
  close_all_units();
  EXPECT_EQ(read_file("vuzer.tcheck.007"), "line 1\nline 2\n");
  EXPECT_EQ(read_file("vuzer.tcheck.008"), "line 3\n");
}

TEST_F(OutputTables, TheCathodeTableIsClosedWhenItWasOpened) {
  contrl.CATHODES = true;
  open_sav_file();
  ASSERT_TRUE(unit_is_open(22));
  contrl.CATHODES = false;  // switched off during tracking when the field has decayed
  test::CaptureStdout out;
  // Closing and reporting follow the open unit, not the switch, which is already false here.
  clos_sav_file();
  EXPECT_FALSE(unit_is_open(22));
  EXPECT_NE(out.str().find("     Cathode sp. charge field saved to file : vuzer.Cathode.007"),
            std::string::npos);
}

TEST_F(OutputTables, ATableThatCannotBeOpenedStops) {
  // A directory occupying the table's name makes the open fail.
  std::filesystem::create_directory("vuzer.Larmor.007");
  contrl.LARMORS = true;
  test::CaptureStdout out;
  EXPECT_THROW(open_sav_file(), ProgramStop);
  EXPECT_NE(out.str().find("     Unable to open output file vuzer.Larmor.007              Program stops"),
            std::string::npos)
      << out.str();
}

TEST_F(OutputTables, ANameLongerThanItsFieldStops) {
  // 70 characters plus the 12 of ".Density.007" give 82, above the limit of 80; the stop must come
  // before a file is created.
  deck::fnames.project = std::string(70, 'p');
  contrl.DENSITYS = true;
  test::CaptureStdout out;
  EXPECT_THROW(open_sav_file(), ProgramStop);
  EXPECT_NE(out.str().find("longer than 80 characters"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(std::string(70, 'p') + ".Density.007"));
}

}  // namespace
}  // namespace kvora::core
