// Start-up of the field viewer: project names, the deck read with every element at its
// deck value, the menu pages a deck asks for and the point count of the profiles.
#include <limits>
#include <string>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/units.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "viewers/field/field_deck.hpp"
#include "viewers/field/tests/field_test_support.hpp"

namespace kvora::fieldview {
namespace {

using kvora::test::Outcome;
using kvora::test::write_file;
using FieldDeck = kvora::test::InWorkDir;

TEST(ViewerProjectName, TrailingDotAndDeckExtensionNameTheSameProject) {
  const struct {
    const char* argument;
    const char* project;
  } cases[] = {
      {"gun", "gun"},           {"gun.", "gun"},     {"gun.in", "gun"},
      {"gun.in.", "gun"},       {"gun extra", "gun"}, {"a.b", "a.b"},
      {"x.in", "x"},            {".in", ""},       {"", ""},
      {".", ""},
  };
  for (const auto& k : cases) EXPECT_EQ(viewer_project_name(k.argument), k.project) << k.argument;
  // A name of 80 characters is taken whole; a longer one, cut, would name another deck.
  EXPECT_EQ(viewer_project_name(std::string(80, 'p') + ".in"), std::string(80, 'p'));
  const test::Outcome o = test::run([] { viewer_project_name(std::string(90, 'p')); });
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.text.find("Project name longer than 80 characters: " + std::string(90, 'p')), std::string::npos);
}

TEST(ProfilePoints, OnePointPerMillimetreBeyondOneMetre) {
  EXPECT_EQ(profile_point_count(0.0f, 0.5f), 1000);
  EXPECT_EQ(profile_point_count(0.0f, 2.5f), 2500);
  EXPECT_EQ(profile_point_count(1.0f, 1.0f), 1000);
  EXPECT_EQ(profile_point_count(2.0f, 0.0f), 1000);
  // Long ranges stop at a million samples instead of overflowing the count.
  EXPECT_EQ(profile_point_count(0.0f, 999.0f), 999000);
  EXPECT_EQ(profile_point_count(0.0f, 1000.0f), max_profile_points);
  EXPECT_EQ(profile_point_count(-1e6f, 1e6f), max_profile_points);
  EXPECT_EQ(profile_point_count(-3e38f, 3e38f), max_profile_points);
  EXPECT_EQ(profile_point_count(0.0f, std::numeric_limits<float>::quiet_NaN()), 1000);
}

TEST_F(FieldDeck, PagesFollowTheElementsOfTheDeck) {
  write_file("tm.dat", test::half_wave_table(0.1, 41));
  write_file("DLW_a.dat", "0.0 0.9 1.0 0.0\n0.1 0.9 1.0 0.0\n0.2 0.9 1.0 0.0\n0.3 0.9 1.0 0.0\n0.4 0.9 1.0 0.0\n");
  const struct {
    const char* deck;
    int pages;
  } cases[] = {
      {"&NEWRUN /\n", 1},
      {"&NEWRUN /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='tm.dat' NUE(1)=1.3 MAXE(1)=10 /\n", 1},
      {"&NEWRUN /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='DLW_a.dat' NUE(1)=3.0 MAXE(1)=10 /\n", 2},
      {"&NEWRUN /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='PLASMA_LENS' C_POS(1)=0.1 P_Z1(1)=0.05 P_Z2(1)=0.15\n"
       " P_R1(1)=0.01 P_R2(1)=0.01 P_I0(1)=100 P_RC(1)=1e-3 /\n",
       3},
      {"&NEWRUN /\n&LASER LLASER=T L_TYPE(1)='cw' L_Z1(1)=0 L_Z2(1)=0.5 L_F(1)=0.25 L_LAM(1)=1e-6\n"
       " L_W0(1)=20e-6 L_EPEAK(1)=1e9 /\n",
       3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.deck);
    KVORA_READ_DECK(k.deck);
    EXPECT_EQ(survey_deck().pages, k.pages);
  }
}

TEST_F(FieldDeck, KindsOfCavitiesDecideTheRowsOfThePageOfElements) {
  write_file("tm.dat", test::half_wave_table(0.1, 41));
  write_file("TE_a.dat", test::half_wave_table(0.1, 41));
  write_file("DX_a.dat", test::half_wave_table(0.1, 41));
  KVORA_READ_DECK(
      "&NEWRUN /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='TE_a.dat' NUE(1)=1.3 MAXE(1)=0.1 C_POS(1)=0.0\n"
      " FILE_EFIELD(2)='DX_a.dat' NUE(2)=1.3 MAXE(2)=10 C_POS(2)=0.5 /\n");
  DeckSurvey s = survey_deck();
  EXPECT_TRUE(s.te_cavity);
  EXPECT_TRUE(s.dipole_cavity);
  EXPECT_FALSE(s.other_cavity);
  EXPECT_FALSE(s.map_rows);
  EXPECT_EQ(s.pages, 1);
}

TEST_F(FieldDeck, ElementsStandAtTheirDeckValuesWithAnErrorStudy) {
  // An error study with large random offsets and strength errors: the viewer shows the
  // quadrupole where the deck puts it, with the deck's gradient, and writes no run log.
  const std::string lattice =
      "&QUADRUPOLE LQUAD=T Q_LENGTH(1)=0.1 Q_GRAD(1)=2.0 Q_POS(1)=0.8 Q_BORE(1)=0.01 /\n";
  KVORA_READ_DECK("&NEWRUN RUN=3 /\n" + lattice);
  const double nominal_xoff = elements::quad.Q_XOFF(1);
  const double nominal_grad = elements::quad.Q_GRAD(1);
  const double nominal_zone = elements::quad.q_zone(1, 1);

  KVORA_READ_DECK("&NEWRUN RUN=3 /\n&ERROR LERROR=T ERRORS=T ERR_Q_XOFF=5.0 ERR_Q_GRAD=0.5 ERR_Q_ZROT=0.1 /\n" +
                  lattice);
  EXPECT_EQ(elements::quad.Q_XOFF(1), nominal_xoff);
  EXPECT_EQ(elements::quad.Q_GRAD(1), nominal_grad);
  EXPECT_EQ(elements::quad.q_zone(1, 1), nominal_zone);
  EXPECT_FALSE(elements::quad.q_rotated(1));
  EXPECT_FALSE(deck::contrl.ERRORS);
  EXPECT_FALSE(core::file_exists("vuzer.Log.003"));
}

TEST_F(FieldDeck, AperturesWithSecondaryEmissionAreReadWithoutPreparingIt) {
  // Parameters that the emission set-up would refuse (a zero shape parameter): the viewer
  // never prepares the emission, so the deck reads.
  const Outcome o = test::read_deck(
      "&NEWRUN /\n&APERTURE LAPERT=T FILE_APERTURE(1)='rad' AP_Z1(1)=0.1 AP_Z2(1)=0.2 AP_R(1)=5.0\n"
      " SE_D0(1)=2.0 SE_FS(1)=0.0 SE_EPM(1)=400 /\n");
  ASSERT_FALSE(o.stopped) << o.text;
  EXPECT_FALSE(elements::c_aperture.ap_secondary(1));
  EXPECT_FALSE(deck::contrl.l_secondary);
  EXPECT_DOUBLE_EQ(elements::c_aperture.ap_r(1), 0.005);
}

TEST_F(FieldDeck, ErrorsInTheDeckEndTheStartUp) {
  const Outcome o = test::read_deck("&NEWRUN /\n&CAVITY LEFIELD=T FILE_EFIELD(1)='missing.dat' NUE(1)=1.3 /\n");
  EXPECT_TRUE(o.stopped);
  EXPECT_NE(o.status, 0);
  EXPECT_TRUE(o.prints("missing.dat")) << o.text;
}

}  // namespace
}  // namespace kvora::fieldview
