// Scan set-up: SCAN_PARA to the value the scan overwrites, its titles, the strict reading
// of the index, the family checks, the first value, the output switches and the output
// points of the two modes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "studies_test_support.hpp"
#include "tracking/cavities/cavity.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/dipole.hpp"
#include "tracking/elements/element_groups.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/deck_table.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/studies/figures_of_merit.hpp"
#include "tracking/studies/scanning.hpp"

namespace kvora::studies {
namespace {

using deck::contrl;
using testing::InTempDir;

// Fixture for the tests of ini_scan. It starts each test from the state of prepare(); a test that
// tries several cases calls prepare() again before each of them, because a scan overwrites the
// deck values, output points and switches the next case relies on.
class ScanSetup : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    prepare();
  }
  // A deck with every family on and none holding elements (so ini_scan sets nothing up),
  // a scan from 1 to 3 in five values and FOM(1) = HOR EMIT.
  static void prepare() {
    // This call comes first so that the settings below are made on top of the state it leaves. The
    // switches are then written one by one, which also turns back on a family that an earlier case
    // had switched off.
    testing::fresh_program();
    contrl.LEFIELD = contrl.LBFIELD = contrl.LQUAD = contrl.LAPERT = contrl.LMODULE = true;
    contrl.LDIPOLE = contrl.LLASER = true;
    contrl.LSCAN = true;
    scanning.S_MIN = 1.0;
    scanning.S_MAX = 3.0;
    scanning.S_NUMB = 5;
    scanning.FOM(1) = "HOR EMIT";
    deck::zdump.ZSTOP = 2.5;
    // A count that the set-up has to replace: the tests expect 1 point without a window, and S_DZ
    // points with one.
    deck::zdump.ZEMIT = 3;
    cavities::cavity.c_te(3) = true;  // cavity 3 holds a TE_ table of Bz
  }
  // Runs the set-up only, without any scan step. Everything but SCAN_PARA must be set before the
  // call, and the returned outcome tells whether the program stopped and what it printed.
  static testing::Outcome scan(const std::string& para) {
    scanning.SCAN_PARA = para;
    return testing::run([] { ini_scan(); });
  }
  // Line i of the label file, counted from 1. Trailing blanks are cut so that the expected texts
  // need no padding, and a file with fewer lines throws from at() and fails the test.
  static std::string label_line(int i) {
    return std::string(core::trim_right(testing::read_lines("vuzer.lab.001").at(i - 1)));
  }
};

// One case of the table: the text given as SCAN_PARA and what the set-up has to derive from it.
struct Row {
  const char* para;
  // A function instead of a stored address, so that the location is looked up after the scan has
  // run.
  double* (*point)();
  int elem;
  int jj;
  // The first of two indices; 0 marks a row without one, and j1 is then not compared. For
  // P_TAPER_U(2,5) the coefficient 2 goes to j1 and the element 5 to jj.
  int j1;
  const char* title;  // the scanned parameter's title
  const char* axis;
};

// Besides plain names the rows cover spelling and index rules: lower case is accepted, blanks
// inside the brackets are skipped, a missing index counts as 1 (P_N, debunch), and an index on a
// variable without elements is kept in jj but does not move the address (XOFF(4)).
TEST_F(ScanSetup, ScanParaNamesTheValueItsFamilyAndItsTitles) {
  namespace cv = cavities;
  namespace el = elements;
  const Row rows[] = {
      {"maxe(2)", [] { return &cv::cavity.MAXE(2); }, fam_cavity, 2, 0, "gradient of cavity no. 2", "\\figradient MV/m"},
      {"MAXE(3)", [] { return &cv::cavity.MAXE(3); }, fam_cavity, 3, 0, "field of cavity no. 3", "\\fiBz-field T"},
      {"phi(0)", [] { return &cv::cavity.c_phi_rad(0); }, fam_cavity, 0, 0, "phase of cavity no. 0", "\\fiphase deg"},
      {"P_TAPER_U(2,5)", [] { return &cv::cavity.P_TAPER_U(2, 5); }, fam_cavity, 5, 2, "Taper parameter(2,5)", "g m\\u-1"},
      {"P_I0(4)", [] { return &cv::cavity.P_I0(4); }, fam_cavity, 4, 0, "plasma current", "\\gI0 A"},
      {"P_N", [] { return &cv::plasmacavity.P_N; }, fam_cavity, 1, 0, "plasma density", "\\fiplasma density cm\\u-3"},
      {"XOFF(4)", [] { return &deck::input.XOFF; }, fam_run, 4, 0, "horizontal beam offset", "\\fioffset mm"},
      {"debunch", [] { return &deck::bunch.DEBUNCH; }, fam_run, 1, 0, "bunch length cut off", "\\gs\\fiz cut off"},
      {"MOD_ZROT(7)", [] { return &el::mod_para.MOD_ZROT(7); }, fam_group, 7, 0, "role angle of module no. 7",
       "\\fitilt angle rad"},
      {"A_POS(12)", [] { return &el::c_aperture.A_POS(12); }, fam_aperture, 12, 0, "position of aperture no. 12",
       "\\fiposition m"},
      {"L_YROT(1)", [] { return &el::laser.L_YROT(1); }, fam_laser, 1, 0, "vertical tilt of laser no. 1",
       "\\fitilt angle rad"},
      {"L_ZSTART(10)", [] { return &el::laser.L_ZSTART(10); }, fam_laser, 10, 0, "startposition of laser no. 10",
       "\\fiposition m"},
      {"S_POS(70)", [] { return &el::sol.S_POS(70); }, fam_solenoid, 70, 0, "position of solenoid no. 70",
       "\\fiposition m"},
      {"Q_GRAD( 2 )", [] { return &el::quad.Q_GRAD(2); }, fam_quadrupole, 2, 0,
       "gradient of quadrupole (group) no.  2", "\\fiquadrupole gradient  T/m"},
      {"D_STRENGTH(500)", [] { return &el::dipole.D_STRENGTH(500); }, fam_dipole, 500, 0,
       "strength of dipole no. 500", "\\fiB T"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.para);
    prepare();
    const auto o = scan(r.para);
    ASSERT_FALSE(o.stopped) << o.text;
    double* point = r.point();
    EXPECT_EQ(scan_mod.set_point, point);
    EXPECT_EQ(scan_mod.elem, r.elem);
    EXPECT_EQ(scan_mod.jj, r.jj);
    if (r.j1 != 0) {
      EXPECT_EQ(scan_mod.j1, r.j1);
    }
    EXPECT_EQ(label_line(3), std::string("\\fiHorizontal emittance vs. ") + r.title);
    EXPECT_EQ(label_line(1), r.axis);
    // The printed title is padded to 80 columns, unlike the label lines, which are compared
    // without their trailing blanks.
    EXPECT_TRUE(o.prints("\n     Scanning " + core::to_width(r.title, 80) + "\n")) << o.text;
    // The first value is stored, in radians for a phase; the step is (3 - 1) / 4.
    const double norm = std::string(r.para).starts_with("phi") ? 0.017453292519944444 : 1.0;
    EXPECT_DOUBLE_EQ(*point, norm * 1.0);
    // The scan's own value and step stay in the units of SCAN_PARA, degrees for a phase; only the
    // stored value is converted.
    EXPECT_DOUBLE_EQ(scan_mod.set_value, 1.0);
    EXPECT_DOUBLE_EQ(scan_mod.d_set, 0.5);
    EXPECT_EQ(updatescan.n_points, 5);
  }
}

// Every name of the table of scannable values, as the deck spells it, writes the deck
// variable of that name and nothing else: the deck reader's own table of the groups tells
// where each variable lives.  The cavity phase is the exception: the scan runs in degrees
// and writes the phase converted to radians, from which every set-up derives PHI.
TEST_F(ScanSetup, EveryScannableNameWritesTheDeckVariableItNames) {
  // Names given without an index. Where the deck variable is an array, its lowest element is the
  // one expected to change.
  const std::vector<std::string> run_names = {
      "H_MAX", "H_MIN", "N_MIN", "EXP_CONTROL", "XOFF", "YOFF", "XYRMS", "XRMS", "YRMS", "COR_PX", "COR_PY",
      "ZRMS", "TOFF", "TRMS", "TAU", "QBUNCH", "Q_SCHOTTKY", "SRT_Q_SCHOTTKY", "DEBUNCH", "E_A0", "E_Z0",
      "P_N", "ZETA"};
  // Names tried with index 3, which lies inside the range of every family, the shortest being the
  // lasers with 1 to 10.
  const std::vector<std::string> element_names = {
      "MOD_XOFF", "MOD_YOFF", "MOD_ZOFF", "MOD_XROT", "MOD_YROT", "MOD_ZROT", "MOD_ZPOS", "MOD_PHASE",
      "MOD_EFIELD", "MOD_BFIELD", "AP_R", "A_POS", "A_XOFF", "A_YOFF", "A_XROT", "A_YROT", "A_ZROT", "NUE",
      "MAXE", "FLATNESS", "K_WAVE", "C_XOFF", "C_YOFF", "C_XROT", "C_YROT", "C_ZROT", "C_POS", "P_I0", "P_A4",
      "L_PHI", "L_EPEAK", "L_E0", "L_POW", "L_A0", "L_TAU", "L_XOFF", "L_YOFF", "L_XROT", "L_YROT", "L_ZROT",
      "L_F", "L_SIG0", "L_ZSTART", "L_TSTART", "L_DELTA", "MAXB", "S_XOFF", "S_YOFF", "S_POS", "S_XROT",
      "S_YROT", "Q_GRAD", "Q_K", "Q_POS", "Q_XOFF", "Q_YOFF", "Q_ZROT", "Q_XROT", "Q_YROT", "D_RADIUS",
      "D_STRENGTH", "D_XOFF", "D_YOFF", "D_XROT", "D_YROT", "D_ZROT"};
  const std::vector<std::string> taper_names = {"P_TAPER_U", "P_TAPER_D"};

  // Every real element of every deck variable, with its name and indices.
  struct Element {
    // Name and indices form the text a change is reported with. An index the variable does not
    // have is 0, so a plain variable reads NAME(0,0).
    std::string name;
    int i1, i2;
    double* p;
  };
  std::vector<Element> all;
  for (const deck::DeckGroup& g : deck::deck_groups())
    for (const deck::DeckVar& v : g.vars) {
      // The storage is read as double below, which holds only for variables of kind real.
      if (v.kind != deck::VarKind::real) continue;
      double* base = static_cast<double*>(v.storage);
      const int n1 = v.rank >= 1 ? v.hi1 - v.lo1 + 1 : 1;
      // The first index runs fastest in storage, so k % n1 gives the first index and k / n1 the
      // second. With lower bounds of 1 and n1 = 4, k = 9 gives 1 + 1 = 2 and 1 + 2 = 3, the
      // element (2,3).
      for (long k = 0; k < v.elements(); ++k)
        all.push_back({std::string(v.name), v.rank >= 1 ? v.lo1 + static_cast<int>(k % n1) : 0,
                       v.rank == 2 ? v.lo2 + static_cast<int>(k / n1) : 0, base + k});
    }
  // The values are in the order of all, so position k of a snapshot belongs to all[k].
  auto snapshot = [&] {
    std::vector<double> values;
    for (const Element& e : all) values.push_back(*e.p);
    return values;
  };
  // The deck elements that the scan changed.
  auto changed = [&](const std::vector<double>& before) {
    std::vector<std::string> names;
    // NaN never equals itself, so an element that is NaN both before and after is counted as
    // unchanged by a test of its own; one that becomes NaN, or stops being NaN, is reported.
    for (std::size_t k = 0; k < all.size(); ++k)
      if (!(*all[k].p == before[k]) && !(std::isnan(*all[k].p) && std::isnan(before[k])))
        names.push_back(all[k].name + "(" + std::to_string(all[k].i1) + "," + std::to_string(all[k].i2) + ")");
    return names;
  };

  const double s_min = 1.2345;  // a value no preset has
  // Scans one name and requires that exactly one real deck element changed, the expected one. A
  // failed ASSERT leaves only this lambda, so the loops below still go on to the other names.
  auto check = [&](const std::string& para, const std::string& expected) {
    SCOPED_TRACE(para);
    prepare();
    scanning.S_MIN = s_min;
    // Taken after prepare() and after S_MIN is set, so that only what ini_scan writes can show up
    // as a change.
    const std::vector<double> before = snapshot();
    const auto o = scan(para);
    ASSERT_FALSE(o.stopped) << o.text;
    const std::vector<std::string> names = changed(before);
    ASSERT_EQ(names.size(), 1u) << (names.empty() ? std::string("nothing changed") : names[0] + " ...");
    EXPECT_EQ(names[0], expected);
    // Exact equality is right here because these names are stored without a conversion.
    for (const Element& e : all) {
      if (e.p == scan_mod.set_point) {
        EXPECT_EQ(*e.p, s_min);
      }
    }
  };
  for (const std::string& name : run_names) {
    // The deck's own entry is looked up for its rank and lower bound, from which the expected
    // indices are built.
    const deck::DeckVar* var = nullptr;
    for (const deck::DeckGroup& g : deck::deck_groups())
      for (const deck::DeckVar& v : g.vars)
        if (v.name == name) var = &v;
    ASSERT_NE(var, nullptr) << name;
    check(name, name + "(" + (var->rank >= 1 ? std::to_string(var->lo1) : "0") + ",0)");
  }
  for (const std::string& name : element_names) check(name + "(3)", name + "(3,0)");
  cavities::cavity.c_te(3) = false;
  check("MAXE(4)", "MAXE(4,0)");
  for (const std::string& name : taper_names) check(name + "(2,3)", name + "(2,3)");

  // The cavity phase: radians in the working phase, no deck value changed.
  for (int j : {0, 3}) {
    SCOPED_TRACE(j);
    prepare();
    scanning.S_MIN = s_min;
    const std::vector<double> before = snapshot();
    ASSERT_FALSE(scan("PHI(" + std::to_string(j) + ")").stopped);
    EXPECT_TRUE(changed(before).empty());
    EXPECT_EQ(scan_mod.set_point, &cavities::cavity.c_phi_rad(j));
    // 1.2345 degrees is stored as about 0.021546 rad.
    EXPECT_DOUBLE_EQ(cavities::cavity.c_phi_rad(j), s_min * 0.017453292519944444);  // pi / 180 as the deck reader takes it
  }
}

// Each bad index has to stop the program with a message that repeats SCAN_PARA as it was given and
// names the reason.
TEST_F(ScanSetup, MalformedOrOutOfRangeIndicesStopWithAMessage) {
  // The lower limit depends on the name: PHI accepts 0 while MAXE starts at 1. A missing index is
  // no default for the two-index names, and XOFF(a) stops although XOFF(4) is accepted, since the
  // index is read even where it selects nothing.
  const struct {
    const char* para;
    const char* message;
  } cases[] = {
      {"MAXE(2", "the index has no closing bracket"},
      {"MAXE(x)", "the index \"x\" is not an integer"},
      {"MAXE(2.0)", "the index \"2.0\" is not an integer"},
      {"MAXE()", "the index \"\" is not an integer"},
      {"MAXE(2)X", "text follows the closing bracket"},
      {"MAXE(501)", "element number 501 outside 1 ... 500 (cavities)"},
      {"MAXE(0)", "element number 0 outside 1 ... 500 (cavities)"},
      {"PHI(-1)", "element number -1 outside 0 ... 500 (cavities)"},
      {"MAXB(71)", "element number 71 outside 1 ... 70 (solenoids)"},
      {"L_F(11)", "element number 11 outside 1 ... 10 (lasers)"},
      {"MOD_XOFF(51)", "element number 51 outside 1 ... 50 (element groups)"},
      {"P_TAPER_U(5,1)", "coefficient 5 outside 1 ... 4"},
      {"P_TAPER_D(3)", "P_TAPER_D takes two indices"},
      {"P_TAPER_D", "P_TAPER_D takes two indices"},
      {"MAXE(1,2)", "MAXE takes one index"},
      {"XOFF(a)", "the index \"a\" is not an integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.para);
    prepare();
    const auto o = scan(c.para);
    EXPECT_TRUE(o.stopped);
    EXPECT_TRUE(o.prints(std::string("Error in SCAN_PARA = ") + c.para)) << o.text;
    EXPECT_TRUE(o.prints(c.message)) << o.text;
    EXPECT_TRUE(o.prints("Program stops")) << o.text;
  }
}

TEST_F(ScanSetup, UnknownNamesAndSwitchedOffFamiliesStop) {
  auto o = scan("FOO_BAR(2)");
  EXPECT_TRUE(o.stopped);
  // The whole output is compared, so the name must appear without its index and with its padding.
  EXPECT_EQ(o.text, "\n          No match for scanning parameter:  FOO_BAR                 \n"
                    "          Program stops\n\n");

  // Each row pairs a name with the switch its family needs.
  const struct {
    const char* para;
    bool* family_switch;
    const char* message;
  } off[] = {
      {"AP_R(1)", &contrl.LAPERT, "ERROR: Restart with LApert = .TRUE."},
      {"NUE(1)", &contrl.LEFIELD, "ERROR: Restart with LEfield = .TRUE."},
      {"MAXB(1)", &contrl.LBFIELD, "ERROR: Restart with LBfield = .TRUE."},
      {"Q_GRAD(2)", &contrl.LQUAD, "ERROR: Restart with LQuad = .TRUE."},
      {"MOD_PHASE(1)", &contrl.LMODULE, "ERROR: Restart with LModule = .TRUE."},
  };
  for (const auto& c : off) {
    SCOPED_TRACE(c.para);
    // This has to precede the switching off, because it turns every family on.
    prepare();
    *c.family_switch = false;
    o = scan(c.para);
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.text, std::string("\n          ") + c.message + "\n");
  }
  // Dipoles and lasers are not checked.
  prepare();
  // Both scans run on this one state without another prepare(); only the fact that neither stops
  // is checked.
  contrl.LDIPOLE = contrl.LLASER = false;
  EXPECT_FALSE(scan("D_RADIUS(2)").stopped);
  EXPECT_FALSE(scan("L_E0(1)").stopped);
}

// Every switch is turned on beforehand, so that a false value afterwards can only come from the
// set-up.
TEST_F(ScanSetup, OutputSwitchesGoOffAndTheRunEndsAtZstop) {
  for (bool* f : {&contrl.EMITS, &contrl.C_EMITS, &contrl.C99_EMITS, &contrl.TR_EMITS, &contrl.SUB_EMITS,
                  &contrl.SIGMAS, &contrl.PHASES, &contrl.T_PHASES, &contrl.TRACKS, &contrl.REFS, &contrl.LARMORS,
                  &contrl.DENSITYS, &contrl.LANDFS, &contrl.TCHECKS, &contrl.CATHODES, &contrl.PHASE_SCAN,
                  &contrl.l_emit2, &contrl.l_fields_table, &contrl.LMIRROR, &contrl.L_CURVED_CATHODE})
    *f = true;
  deck::zdump.scrno(1) = 4;
  ASSERT_FALSE(scan("QBUNCH").stopped);
  for (bool f : {contrl.EMITS, contrl.C_EMITS, contrl.TR_EMITS, contrl.SUB_EMITS, contrl.SIGMAS, contrl.PHASES,
                 contrl.T_PHASES, contrl.TRACKS, contrl.REFS, contrl.LARMORS, contrl.DENSITYS, contrl.LANDFS,
                 contrl.TCHECKS, contrl.CATHODES, contrl.PHASE_SCAN, contrl.l_emit2, contrl.l_fields_table})
    EXPECT_FALSE(f);
  // Unlike the switches in the list above, this one has to stay on.
  EXPECT_TRUE(contrl.C99_EMITS);
  // The deck's choice of the two cathode switches has to be found in save_log after the set-up.
  EXPECT_TRUE(save_log.LMIRROR);
  EXPECT_TRUE(save_log.L_CURVED_CATHODE);
  EXPECT_TRUE(updatescan.first_step);
  EXPECT_TRUE(updatescan.first_run);
  EXPECT_FALSE(updatescan.refining);
  // The three requested points are replaced by a single one at ZSTOP, and its screen number 4 is
  // cleared.
  EXPECT_EQ(deck::zdump.ZEMIT, 1);
  EXPECT_EQ(deck::zdump.zpos(1), 2.5);
  EXPECT_EQ(deck::zdump.kind(1), 1.0);
  EXPECT_EQ(deck::zdump.scrno(1), 0);
  EXPECT_DOUBLE_EQ(deck::input.QBUNCH, 1.0);
}

TEST_F(ScanSetup, FewerThanTwoValuesRunOnceWithTheDeckValue) {
  scanning.S_NUMB = 1;
  // Differs from S_MIN = 1, so the check below shows that the first scan value was not written.
  deck::input.QBUNCH = 0.25;
  ASSERT_FALSE(scan("QBUNCH").stopped);
  EXPECT_FALSE(contrl.LSCAN);
  EXPECT_TRUE(contrl.l_scan_done);
  EXPECT_DOUBLE_EQ(deck::input.QBUNCH, 0.25);
  // The output set-up takes place even though no scan follows.
  EXPECT_FALSE(contrl.EMITS);
  EXPECT_EQ(deck::zdump.ZEMIT, 1);
}

// S_DZ is taken as a count of points, with both ends of the window included, and ZSTOP moves to
// the end of the window.
TEST_F(ScanSetup, WindowModeSpreadsItsPointsOverTheWindow) {
  scanning.z_window = true;
  scanning.S_ZMIN = 1.0;
  scanning.S_ZMAX = 2.0;
  scanning.S_DZ = 1;  // a number of points, at least 2
  ASSERT_FALSE(scan("H_MAX").stopped);
  EXPECT_EQ(scanning.S_DZ, 2);
  // A reference, so the checks after the second scan read the new values through it.
  const auto& zd = deck::zdump;
  EXPECT_EQ(zd.ZEMIT, 2);
  EXPECT_EQ(zd.ZSTOP, 2.0);
  EXPECT_EQ(zd.zpos(1), 1.0);
  EXPECT_EQ(zd.zpos(2), 2.0);
  // The points are 1 m apart here and the tolerance is 1e-4; the narrow window below, with points
  // 1e-4 apart, needs a smaller one.
  EXPECT_EQ(zd.tol, 1e-4);
  EXPECT_EQ(label_line(32), "\\fiposition of optimum m");

  prepare();
  scanning.z_window = true;
  scanning.S_ZMIN = 1.0;
  scanning.S_ZMAX = 1.0004;
  scanning.S_DZ = 5;
  ASSERT_FALSE(scan("H_MAX").stopped);
  EXPECT_EQ(zd.ZEMIT, 5);
  // Five points over 0.0004 are 0.0001 apart, which puts the third at 1.0002.
  EXPECT_DOUBLE_EQ(zd.zpos(3), 1.0002);
  // The tolerance is a tenth of the spacing, about 1e-5. The comparison is exact, so the factor
  // must be the single-precision 0.1; the double 0.1 would give a slightly different product.
  EXPECT_EQ(zd.tol, 0.10000000149011612 * ((1.0004 - 1.0) / 4));  // the share 0.1 in single precision
}

TEST_F(ScanSetup, WindowBeyondTheCapacityOrEmptyStops) {
  scanning.z_window = true;
  scanning.S_ZMIN = 1.0;
  scanning.S_ZMAX = 2.0;
  // One point more than the capacity of 4050.
  scanning.S_DZ = 4051;
  auto o = scan("H_MAX");
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(o.prints(" Number of requested output points is too high\n Maximum is set to: 4050\n")) << o.text;

  prepare();
  scanning.z_window = true;
  // Equal limits leave no length to spread the points over, so the set-up stops even though the
  // count of 10 is allowed.
  scanning.S_ZMIN = scanning.S_ZMAX = 2.0;
  scanning.S_DZ = 10;
  o = scan("H_MAX");
  EXPECT_TRUE(o.stopped);
  EXPECT_TRUE(o.prints("The z window of the scan is empty")) << o.text;
}

}  // namespace
}  // namespace kvora::studies
