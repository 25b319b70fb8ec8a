// Element-family set-up: counting, capacity messages, classification by file name and
// keyword, measuring of files, working values, and the stop of a family not in this build.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "setup_test_support.hpp"
#include "tracking/input/family_setup.hpp"

namespace kvora::deck {
namespace {

using testing::fresh_pass;
using testing::Outcome;
using testing::run;
using testing::ScratchDir;

namespace cav = ::kvora::cavities;
namespace el = ::kvora::elements;

// These 75 characters plus the newline come directly before a family header such as " Cavity:".
// Several tests compare the whole output with EXPECT_EQ, so one blank or dash more or less fails
// them.
const std::string separator = " " + std::string(74, '-') + "\n";

// A profile file of n lines of two numbers.
std::string profile(int n) {
  // The first column runs from 0 in steps of 0.01, so the last row is at 0.01 * (n - 1).
  // profile(4) therefore ends at 0.03, the upper z limit that the aperture test expects.
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(0.01 * i) + " 1.0\n";
  return s;
}

TEST(FamilySetUp, BaseNamesAreUpperCasedAfterTheLastSlash) {
  // Both kinds of slash end a directory part, even mixed in one path as in the next case, and a
  // name without any slash is taken whole.
  EXPECT_EQ(upper_base_name("fields/TWS_cell.dat"), "TWS_CELL.DAT");
  EXPECT_EQ(upper_base_name("a\\b/c\\rad_1.dat"), "RAD_1.DAT");
  EXPECT_EQ(upper_base_name("plain"), "PLAIN");
  // A long path keeps its whole base name.
  EXPECT_EQ(upper_base_name(std::string(120, 'x') + "/3d_gun"), "3D_GUN");
}

// The spare entry of a list holds a name: five lines and a stop, before any file is read.
TEST(FamilySetUp, OneElementTooManyStopsWithTheCapacityMessage) {
  struct Case {
    const char* family;
    // Writes one name more than the maximum, for example 501 for a maximum of 500, so that the
    // entry just behind the permitted range is occupied.
    std::function<void()> fill;
    std::function<void()> setup;
    const char* header;
    const char* max;
    const char* parameter;
  };
  const std::vector<Case> cases = {
      {"cavity", [] { for (int j = 1; j <= 501; ++j) cav::cavity.FILE_EFIELD(j) = "c.dat"; }, setup_cavities,
       " Cavity:", "500", "M_elem"},
      {"aperture", [] { for (int j = 1; j <= 501; ++j) el::c_aperture.FILE_APERTURE(j) = "a.dat"; },
       setup_apertures, " Aperture:", "500", "M_elem"},
      {"solenoid", [] { for (int j = 1; j <= 71; ++j) el::sol.FILE_BFIELD(j) = "s.dat"; }, setup_solenoids,
       " Solenoid:", "70", "M_sol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    // The element lists are globals shared by the whole test program. Each case starts a fresh
    // pass before filling its own list, so that it does not depend on names left by the case
    // before.
    fresh_pass();
    c.fill();
    const Outcome o = run(c.setup);
    EXPECT_TRUE(o.stopped);
    const std::string family = c.family;
    // The complete text is compared, so any extra line before or after the message is a failure
    // too. The family name appears twice in lower case, while the header has its own spelling.
    EXPECT_EQ(o.text, separator + c.header + "\n\n" + " Number of " + family + " elements is too high\n" +
                          " Maximum is set to: " + c.max + "\n Reduce number of " + family +
                          " elements, or\n increase parameter " + c.parameter + " and recompile\n Program stops\n");
  }
}

TEST(FamilySetUp, FullListsAreAccepted) {
  ScratchDir dir;
  const std::string wake_file = dir.write("wake.dat", "0 0\n");
  fresh_pass();
  // One small file serves all 500 entries: the same name may occur repeatedly in the list and each
  // entry still counts.
  for (int k = 1; k <= 500; ++k) wakes::wakefield.WK_FILENAME(k) = wake_file;
  Outcome o = run(setup_wakes);
  EXPECT_FALSE(o.stopped) << o.text;
  EXPECT_EQ(wakes::wakefield.n_wake, 500);
  EXPECT_EQ(o.text, separator + " WAKE:\n\n");

  fresh_pass();
  for (int j = 1; j <= 500; ++j) el::quad.Q_LENGTH(j) = 0.1;
  // Whether this call stops is deliberately not asserted. The test needs only the counts, which
  // must have been written by the time control returns.
  o = run(setup_quadrupoles);  // the quadrupole set-up itself is not in this build
  EXPECT_EQ(el::quad.n_quadrupole, 500);
  // Entries that give only a length do not count as profiles; a profile needs a file name in
  // Q_TYPE.
  EXPECT_EQ(el::quad.n_quad_profiles, 0);

  fresh_pass();
  for (int j = 1; j <= 10; ++j) el::laser.L_TYPE(j) = "cw";
  o = run(setup_lasers);
  EXPECT_EQ(el::laser.n_laser, 10);
}

TEST(FamilySetUp, MissingWakeFileStops) {
  ScratchDir dir;
  fresh_pass();
  // The first file exists, so the check has to get past entry 1 and stop at entry 2, naming that
  // file with its full path.
  wakes::wakefield.WK_FILENAME(1) = dir.write("w1.dat", "0 0\n");
  wakes::wakefield.WK_FILENAME(2) = (dir.path() / "missing.dat").string();
  const Outcome o = run(setup_wakes);
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(o.prints("          Wake file not found: " + (dir.path() / "missing.dat").string())) << o.text;
  EXPECT_TRUE(o.prints("\n          Program stops\n"));
}

// Keyword apertures are converted into the working fields; the deck values stay, so a
// second pass gives the same geometry.
TEST(FamilySetUp, AperturesByKeywordOrProfileFile) {
  ScratchDir dir;
  fresh_pass();
  contrl.LAPERT = true;
  auto& a = el::c_aperture;
  // No such file is written: the base name RADIAL.DAT is recognised as a keyword, and the geometry
  // comes from the AP_ values set below.
  a.FILE_APERTURE(1) = "data/RADIAL.dat";
  a.AP_R(1) = 5.0;
  a.AP_GR(1, 2) = 7.0;
  a.AP_Z1(1) = 0.0;
  a.AP_Z2(1) = 1.0;
  a.A_POS(1) = 2.0;
  // The directory is called "rad" but the base name is FILE.DAT. Classification looks at the base
  // name alone, so this entry is a profile file to be measured and not a keyword aperture.
  a.FILE_APERTURE(2) = (dir.path() / "rad" / "file.dat").string();
  dir.write("rad/file.dat", profile(4));
  // This deck value must lose against the file: the measured range is 0.0 to 0.03, so ap_z1(2) is
  // expected to be 0.0 and not 0.25.
  a.AP_Z1(2) = 0.25;
  a.AP_R(2) = 3.0;
  a.FILE_APERTURE(3) = "Col_x";
  a.A_POS(3) = -1.0;
  a.AP_Z2(3) = 0.5;
  // There is no fresh_pass between the rounds. If the conversion overwrote its own input, the
  // second round would turn 0.005 into 0.000005 and shift z by A_POS again, from 2.0 to 4.0.
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    const Outcome o = run(setup_apertures);
    EXPECT_FALSE(o.stopped) << o.text;
    EXPECT_EQ(a.n_aperture, 3);
    // Radii of keyword apertures are scaled by 0.001, so 5.0 becomes 0.005. Their z values are not
    // scaled but shifted by A_POS: 0.0 and 1.0 with A_POS 2.0 give 2.0 and 3.0.
    EXPECT_DOUBLE_EQ(a.ap_r(1), 0.005);
    EXPECT_DOUBLE_EQ(a.ap_gr(1, 2), 0.007);
    EXPECT_EQ(a.ap_z1(1), 2.0);
    EXPECT_EQ(a.ap_z2(1), 3.0);
    EXPECT_EQ(a.AP_R(1), 5.0);
    EXPECT_EQ(a.AP_Z1(1), 0.0);
    // A profile file is measured; its rows give the z range.
    EXPECT_EQ(a.ap_z1(2), 0.0);
    EXPECT_EQ(a.ap_z2(2), 0.03);
    // The radius of a profile-file aperture is carried over without the factor 0.001.
    EXPECT_EQ(a.ap_r(2), 3.0);
    EXPECT_EQ(a.ap_z1(3), -1.0);
    EXPECT_EQ(alloc_values.n_points, 5);
    // The first extent is the longest file plus one, 4 + 1 = 5. The third extent follows the
    // number of apertures, keyword ones included.
    EXPECT_EQ(a.ap_profile.hi1(), 5);
    EXPECT_EQ(a.ap_profile.hi3(), 3);
    EXPECT_EQ(temp_file.L, 5);
  }
}

TEST(FamilySetUp, CurvedCathodeBecomesApertureZero) {
  fresh_pass();
  contrl.LAPERT = contrl.L_CURVED_CATHODE = true;
  auto& cc = spacecharge::curve_cath;
  cc.np_caco = 3;
  alloc(8);
  for (int i = 1; i <= 3; ++i) {
    // Row 1 of the contour supplies the z values and therefore the limits 0.001 and 0.003. The
    // copy swaps the indices: cath_con(2, 2) = 0.004 arrives in ap_profile(2, 2, 0), cath_con(1,
    // 3) in ap_profile(3, 1, 0).
    cc.cath_con(1, i) = 0.001 * i;
    cc.cath_con(2, i) = 0.002 * i;
  }
  const Outcome o = run(setup_apertures);
  EXPECT_FALSE(o.stopped) << o.text;  // no aperture listed: nothing else to set up
  EXPECT_TRUE(o.prints("     Loading cathode contour as aperture\n"));
  const auto& a = el::c_aperture;
  // With no aperture listed the third dimension runs from 0 to 0, so the cathode slot is the only
  // one. Code that loops from 1 to n_aperture does not reach it.
  EXPECT_EQ(a.ap_profile.lo3(), 0);
  EXPECT_EQ(a.ap_profile.hi3(), 0);
  EXPECT_EQ(a.ap_profile(3, 1, 0), 0.003);
  EXPECT_EQ(a.ap_profile(2, 2, 0), 0.004);
  EXPECT_EQ(a.ap_z1(0), 0.001);
  EXPECT_EQ(a.ap_z2(0), 0.003);
  EXPECT_EQ(a.ap_npts(0), 3);
}

TEST(FamilySetUp, StackCleaningNeedsSecondaryEmission) {
  for (bool secondary : {false, true}) {
    fresh_pass();
    // Set again in each round, because the round without secondary emission is expected to clear
    // it.
    contrl.LCLEAN_STACK = true;
    contrl.l_secondary = secondary;
    run(setup_element_families);
    EXPECT_EQ(contrl.LCLEAN_STACK, secondary);
  }
}

TEST(FamilySetUp, SwitchedOffFamiliesHaveNoElements) {
  fresh_pass();
  // Leftover counts as from an earlier pass. A family that is switched off must reset its count to
  // zero, or later loops would run over elements that do not belong to this deck.
  wakes::wakefield.n_wake = 3;
  el::sol.n_solenoid = 2;
  const Outcome o = run(setup_element_families);
  EXPECT_FALSE(o.stopped);
  // Not even the separator and header are printed for a family that is off.
  EXPECT_EQ(o.text, "");
  EXPECT_EQ(wakes::wakefield.n_wake, 0);
  EXPECT_EQ(el::sol.n_solenoid, 0);
}

// Cavity classification, one row per cavity of one deck.  Every cavity is classified
// before the first one is set up.
TEST(FamilySetUp, CavitiesAreClassifiedByNameAndSettings) {
  ScratchDir dir;
  fresh_pass();
  auto& c = cav::cavity;
  auto& lc = cav::local_cavity;
  struct Row {
    std::string file;
    // Both functions receive the cavity number, so the position of a row in the table decides
    // which entries it writes and checks.
    std::function<void(int)> settings;
    std::function<void(int)> expect;
  };
  const std::string table = dir.write("fields/TWS_cell.dat", profile(7));
  const std::string dc = dir.write("dc_gun.dat", profile(3));
  const std::string te = dir.write("TE_mode.dat", profile(2));
  const std::vector<Row> rows = {
      {table, [&](int j) { c.NUE(j) = 1.3; lc.T_DEPENDENCE(j) = "fill"; },
       [&](int j) {
         // NUE is 1.3 here and in the next row. Here the cavity stays non-static, while the DC
         // name in the next row forces it static and sets NUE to 0.0.
         EXPECT_TRUE(c.c_tw(j)); EXPECT_TRUE(c.c_rising(j)); EXPECT_FALSE(c.c_static(j));
         // c_time_dep has no cavity index: one cavity with a time dependence sets it for the whole
         // deck.
         EXPECT_TRUE(c.c_time_dep);
       }},
      {dc, [&](int j) { c.NUE(j) = 1.3; }, [&](int j) { EXPECT_TRUE(c.c_static(j)); EXPECT_EQ(c.NUE(j), 0.0); }},
      {te, [&](int j) { c.NUE(j) = 0.0; c.BZ_STAT(j) = true; },
       [&](int j) {
         // The name starts with TE, but BZ_STAT takes precedence, so c_te stays false. A NUE of
         // zero does not make such a cavity c_static either.
         EXPECT_TRUE(c.c_magnetostatic(j)); EXPECT_FALSE(c.c_te(j)); EXPECT_FALSE(c.c_static(j));
       }},
      {"plasma", [&](int j) { c.NUE(j) = 1.0; c.E_STORED(j) = 0.5; },
       [&](int j) {
         // A plasma kind is a keyword without a field file, which is why c_has_table must be
         // false.
         EXPECT_TRUE(c.c_plasma(j)); EXPECT_FALSE(c.c_has_table(j)); EXPECT_FALSE(c.c_a0_map(j));
         EXPECT_TRUE(c.c_beam_loading);
       }},
      {"Plasma_Lens_1", [&](int j) { c.NUE(j) = 1.0; lc.T_DEPENDENCE(j) = "Gauss"; },
       [&](int j) {
         // The longer keyword has to win: the name also begins with "plasma", yet c_plasma must
         // stay false. It is static although NUE is 1.0.
         EXPECT_TRUE(c.c_lens(j)); EXPECT_TRUE(c.c_static(j)); EXPECT_FALSE(c.c_plasma(j));
         EXPECT_FALSE(c.c_has_table(j)); EXPECT_TRUE(c.c_gauss(j));
       }},
  };
  const int n = static_cast<int>(rows.size());
  for (int j = 1; j <= n; ++j) {
    // Cavities count from 1 and the rows from 0, hence the j - 1.
    c.FILE_EFIELD(j) = rows[j - 1].file;
    rows[j - 1].settings(j);
  }
  // The phases have an entry 0 besides those of the cavities, and it must be converted as well.
  c.PHI(0) = 10.0;
  c.PHI(1) = 90.0;
  contrl.LEFIELD = true;
  const Outcome o = run(setup_cavities);
  EXPECT_TRUE(o.prints(separator + " Cavity:\n\n"));
  for (int j = 1; j <= n; ++j) {
    SCOPED_TRACE(rows[j - 1].file);
    rows[j - 1].expect(j);
  }
  EXPECT_EQ(c.n_cavity, n);
  EXPECT_TRUE(contrl.l_fields_table);
  // The longest table has 7 records; the plasma kinds count 6.
  EXPECT_EQ(alloc_values.n_points, 8);
  // Two steps of one: 7 records give n_points = 8, and the table gets one entry more, 9. The
  // quadrupole and solenoid tables stop at the longest file plus one.
  EXPECT_EQ(c.c_table.hi1(), 9);
  EXPECT_EQ(c.c_table.hi3(), n);
  EXPECT_EQ(temp_file.L, 8);
  // The deck phases in radians, with the program's own conversion factor.
  EXPECT_EQ(c.c_phi_rad(0), 10.0 * 0.017453292519944444);
  // Compared exactly, so the expectation repeats the program's product. The factor differs from pi
  // / 180 in its last digits, and a value computed from pi would fail.
  EXPECT_EQ(c.c_phi_rad(1), 90.0 * 0.017453292519944444);
  EXPECT_EQ(fields_table_format(3), "(1P,005E12.4)");
}

// A map pointer POINT@(n) must name an earlier cavity with a map of the same kind; it is
// refused before anything of cavity n is looked at.
TEST(FamilySetUp, MapPointersToInvalidTargetsStop) {
  ScratchDir dir;
  const std::string table = dir.write("gun.dat", profile(3));
  struct Case {
    int cavities;  // cavity `cavities` holds the pointer; the ones before are 1D tables
    std::string pointer;
    // The target as the message shows it: a number is printed plainly, text that is not a number
    // in quotes and upper case, so "one" appears as "ONE".
    std::string target_text;
  };
  const std::vector<Case> cases = {
      {2, "3D_map_POINT@(1)", "1"},       // a 1D table is no map
      {1, "3D_map_POINT@(2)", "2"},       // a later cavity
      {2, "3D_map_POINT@(2)", "2"},       // itself
      {2, "3D_map_POINT@(0)", "0"},
      {2, "3D_map_POINT@(600)", "600"},
      {2, "3D_map_POINT@(one)", "\"ONE\""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pointer + " in cavity " + std::to_string(k.cavities));
    fresh_pass();
    // With cavities = 1 this loop does nothing: cavity 1 itself holds the pointer and the target 2
    // is not in the list at all.
    for (int j = 1; j < k.cavities; ++j) cav::cavity.FILE_EFIELD(j) = table;
    cav::cavity.FILE_EFIELD(k.cavities) = k.pointer;
    const Outcome o = run(setup_cavities);
    EXPECT_TRUE(o.stopped);
    EXPECT_TRUE(o.prints(" Error in field pointer definition\n Cavity no.: " + k.target_text +
                         " is not a valid target"))
        << o.text;
    EXPECT_TRUE(o.prints("\n Program stops\n"));
  }
}

TEST(FamilySetUp, LaserKindsWindowsAndOrders) {
  struct Case {
    std::string type, window;
    std::function<void()> settings;
    // The expected l_kind and l_window_kind. In rows with a stop message they are not compared,
    // because the loop moves on after checking the text.
    int kind, window_kind;
    const char* stop;  // message of a refused laser, or nullptr
  };
  auto& l = el::laser;
  const std::vector<Case> cases = {
      {"rpl_pulse", "", [] {}, 1, 0, nullptr},
      {"glb", "blackman", [] {}, 2, 1, nullptr},
      {"fb_gauss", "", [] {}, 4, 0, nullptr},
      {"Test_Ez0", "", [] {}, 5, 0, nullptr},
      {"FB_LGL", "", [&] { l.LAG_M(1) = 0; }, 6, 0, nullptr},
      {"lgl", "", [&] { l.LAG_M(1) = -1; }, 7, 0, "azimuthal order Lag_M needs to be positive\nProgram stops\n"},
      {"lgl", "", [&] { l.LAG_P(1) = -1; }, 7, 0, "polynomial order Lag_P needs to be positive\nProgram stops\n"},
      {"flattened_gauss", "", [&] { l.L_N(1) = 0; }, 8, 0, nullptr},
      {"flattened_gauss", "", [&] { l.L_N(1) = -2; }, 8, 0, "N has to be larger than 0\nProgram stops\n"},
      {"cw", "tukey", [&] { l.L_ALPHA(1) = 2.0; }, 0, 2, nullptr},
      {"cw", "Tukey", [&] { l.L_ALPHA(1) = 0.0; }, 0, 0, nullptr},
      {"mystery", "", [] {}, -1, 0, "     No type specified for laser\n\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type + " " + k.window);
    fresh_pass();
    l.L_TYPE(1) = k.type;
    l.L_WINDOW(1) = k.window;
    // The laser range is given but no window range, so that L_W1 and L_W2 have to be filled from
    // these two values.
    l.L_Z1(1) = 0.1;
    l.L_Z2(1) = 0.2;
    k.settings();
    const Outcome o = run(setup_lasers);
    if (k.stop) {
      EXPECT_TRUE(o.stopped);
      // Exact comparison: the message must follow the header directly and nothing may be printed
      // after it.
      EXPECT_EQ(o.text, separator + " Laser:\n\n" + k.stop);
      continue;
    }
    EXPECT_EQ(l.l_kind(1), k.kind);
    EXPECT_EQ(l.l_window_kind(1), k.window_kind);
    EXPECT_EQ(l.n_laser, 1);
    // Without a window range of its own the window covers the laser's range.
    EXPECT_EQ(l.L_W1(1), 0.1);
    EXPECT_EQ(l.L_W2(1), 0.2);
    // Only the row with L_ALPHA = 2.0 gets here: the value is limited to 1.0 in the deck field
    // itself. With L_ALPHA = 0.0 the Tukey window is dropped and the kind is 0.
    if (k.window_kind == 2) {
      EXPECT_EQ(l.L_ALPHA(1), 1.0);
      EXPECT_EQ(l.l_tukey(1), 2.0);
    }
  }
}

TEST(FamilySetUp, QuadrupoleListAndProfileFiles) {
  ScratchDir dir;
  fresh_pass();
  auto& q = el::quad;
  q.Q_LENGTH(1) = 0.1;
  // An entry counts if it has a length or a file name, so this one keeps the list going without a
  // Q_LENGTH.
  q.Q_TYPE(2) = dir.write("q_data.dat", profile(9));
  q.Q_LENGTH(3) = 0.2;
  // Entry 4 is empty and ends the list, so this length is not counted and n_quadrupole stays 3.
  q.Q_LENGTH(5) = 0.3;  // behind the end of the list
  run(setup_quadrupoles);
  EXPECT_EQ(q.n_quadrupole, 3);
  EXPECT_EQ(q.n_quad_profiles, 1);
  EXPECT_EQ(alloc_values.n_points, 10);
  EXPECT_EQ(q.q_table.hi1(), 10);
  // The table has room for all three quadrupoles, not just for the one with a profile, so the
  // quadrupole number can index it directly.
  EXPECT_EQ(q.q_table.hi3(), 3);
  EXPECT_EQ(temp_file.L, 10);
}

TEST(FamilySetUp, SolenoidFilesAreMeasured) {
  ScratchDir dir;
  fresh_pass();
  el::sol.FILE_BFIELD(1) = dir.write("s1.dat", profile(4));
  el::sol.FILE_BFIELD(2) = dir.write("s2.dat", profile(11));
  run(setup_solenoids);
  EXPECT_EQ(el::sol.n_solenoid, 2);
  // The longer file decides, whatever its position: 11 rows plus one give 12, and the solenoid
  // with 4 rows gets the same space.
  EXPECT_EQ(el::sol.s_table.hi1(), 12);
  EXPECT_EQ(el::sol.s_table.hi3(), 2);
  EXPECT_EQ(temp_file.L, 12);
}

TEST(FamilySetUp, ReferenceSpeciesOfTheDipoles) {
  struct Case {
    const char* species;
    // Stored as the mass of ion 3 in each case; a zero there stands for a mass that was not given.
    double ion_mass_3;
    // Ion n has index 4 + n, so ion 3 gives 7, behind the four named species.
    int result;            // species index, or 0 when the program stops
    const char* message;
  };
  // Upper and lower case are equal, short forms work, and a blank before the ion number is
  // skipped. "ION1X3" must be refused as unreadable and not be taken as ion 1. The message for an
  // unknown species keeps the deck's spelling.
  const std::vector<Case> cases = {
      {"EL", 0.0, 1, nullptr},
      {"positron", 0.0, 2, nullptr},
      {"Proton", 0.0, 3, nullptr},
      {"hy", 0.0, 4, nullptr},
      {"ion3", 5.0e9, 7, nullptr},
      {"ION 3", 5.0e9, 7, nullptr},
      {"ION3", 0.0, 0, "Error: No ion mass specified\nProgram stops\n"},
      {"ION12", 5.0e9, 0, "Error: Only ion numbers 1 to 10 valid\nProgram stops\n"},
      {"ION0", 5.0e9, 0, "Error: Only ion numbers 1 to 10 valid\nProgram stops\n"},
      {"ION", 5.0e9, 0, "Error: No ion type specified\nProgram stops\n"},
      {"ION1X3", 5.0e9, 0, "Error: Cannot read the ion number of SPECIES = ION1X3 in group DIPOLE\n"},
      {"muon", 0.0, 0, "Error: Unknown species of the reference track: SPECIES = muon\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.species);
    fresh_pass();
    el::dipole.SPECIES = k.species;
    input.ION_MASS(3) = k.ion_mass_3;
    const Outcome o = run(setup_dipoles);
    if (k.message) {
      EXPECT_TRUE(o.stopped);
      EXPECT_TRUE(o.prints(separator + " Dipole:\n\n" + k.message)) << o.text;
    } else {
      EXPECT_FALSE(o.stopped) << o.text;
      EXPECT_EQ(el::dipole.d_species, k.result);
    }
  }
}

TEST(SetUpSequence, ADeckWithoutElementsRunsThrough) {
  fresh_pass();
  input.ION_MASS(2) = 3.0e9;
  const Outcome o = run(run_setup_sequence);
  EXPECT_FALSE(o.stopped) << o.text;
  // The complete output, so no family may print a header when the deck lists no elements.
  EXPECT_EQ(o.text, "\n Initialize element settings:\n     neglecting space charge forces \n");
  // The masses of the ions follow one another from kIonType1, so ion 2 is at offset 1.
  EXPECT_EQ(core::konstanten(core::kIonType1 + 1, core::kRestEnergyEv), 3.0e9);
  EXPECT_EQ(zdump.ZEMIT, 1);  // no table asks for emittance points
  // Without requested points the single output position is the end of the tracking range.
  EXPECT_EQ(zdump.zpos(1), zdump.ZSTOP);
  EXPECT_EQ(input.n_step_zones, 1);
  EXPECT_EQ(fnames.fmt_dump, "(1P,8E12.4,2I4)");
}

TEST(SetUpSequence, WarningsAreCountedPerPass) {
  fresh_pass();
  // A minimum step above the maximum is the one inconsistency in this deck and gives exactly one
  // warning.
  input.H_MIN = 1.0;
  input.H_MAX = 0.5;
  run(run_setup_sequence);
  EXPECT_EQ(input.n_warnings, 1);
  // The next pass starts its own count.
  input.n_warnings = 7;
  run(run_setup_sequence);
  // Neither the 7 nor the 1 of the first pass may survive. The step limits are not set again and
  // there is no fresh_pass, yet the second run is expected to give no warning.
  EXPECT_EQ(input.n_warnings, 0);
}

}  // namespace
}  // namespace kvora::deck
