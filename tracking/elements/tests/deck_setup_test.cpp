// Lasers and apertures through the whole deck: read, set up in two loop passes, and used.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tracking/elements/aperture.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/input/deck_reader.hpp"
#include "tracking/input/tests/setup_test_support.hpp"

namespace kvora::elements {
namespace {

using deck::testing::fresh_pass;
using deck::testing::Outcome;
using deck::testing::run;
using deck::testing::ScratchDir;

TEST(DeckSetUp, LasersAndAperturesFromTheDeckGiveTheSameBeamLineInEveryPass) {
  ScratchDir dir;
  const std::string profile = dir.write("pipe_profile.dat", "0.0 10.0\n0.2 5.0\n0.4 5.0\n");
  fresh_pass();
  deck::fnames.project = "vuzer";
  deck::fnames.deck = dir.write(
      "vuzer.in",
      "&NEWRUN ZSTOP=2.0 /\n"
      "&APERTURE LAPERT=T FILE_APERTURE(1)='rad', AP_Z1(1)=0.1, AP_Z2(1)=0.2, AP_R(1)=5.0, A_POS(1)=1.0,\n"
      "  FILE_APERTURE(2)='" + profile + "', A_POS(2)=1.5, THETA_TOT(2)=85.0 /\n"
      "&LASER LLASER=T L_TYPE(1)='cw', L_Z1(1)=0.0, L_Z2(1)=0.5, L_F(1)=0.25, L_LAM(1)=1.0E-6,\n"
      "  L_W0(1)=20.0E-6, L_EPEAK(1)=1.0E9, L_WINDOW(1)='blackman' /\n");
  deck::contrl.l_log = false;
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    deck::input.loop_pass = pass;
    const Outcome o = run([] { deck::read_parameters(); });
    ASSERT_FALSE(o.stopped) << o.text;
    EXPECT_TRUE(o.prints("     CW gaussian laser\n")) << o.text;
    EXPECT_TRUE(o.prints("     Reading aperture data from: " + profile)) << o.text;

    const CAperture& a = c_aperture;
    EXPECT_DOUBLE_EQ(a.ap_r(1), 0.005);
    EXPECT_DOUBLE_EQ(a.ap_z1(1), 1.1);
    EXPECT_DOUBLE_EQ(a.ap_z2(2), 1.9);
    EXPECT_TRUE(a.ap_reflect(2));
    EXPECT_EQ(laser.l_window_kind(1), 1);
    EXPECT_DOUBLE_EQ(laser.L_W2(1), 0.5);

    // The loss test on the set-up apertures.
    core::vector.iact_part(core::kNumber) = -1;  // no slot: no wall correction
    auto lost = [](double x, double z) {
      double px = x, py = 0.0, pz = z;
      int code = 0;
      aperture(px, py, pz, code);
      return code == 2;
    };
    EXPECT_FALSE(lost(4.9e-3, 1.15));
    EXPECT_TRUE(lost(5.0e-3, 1.15));
    EXPECT_FALSE(lost(9.9e-3, 1.5 + 1e-9));
    EXPECT_TRUE(lost(7.6e-3, 1.6));

    // The laser field in the focus, in the middle of its Blackman window.
    double ex = 0, ey = 0, ez = 0, bx = 0, by = 0, bz = 0;
    int j = 0;
    const double t = -laser.l_t0(1);  // carrier phase 0 in the focus
    getl(0.0, 0.0, 0.25, ex, ey, ez, bx, by, bz, t, j);
    EXPECT_EQ(j, 1);
    EXPECT_NEAR(std::abs(ex), 1e9 * 1.0, 1e9 * 1e-6);
  }
}

}  // namespace
}  // namespace kvora::elements
