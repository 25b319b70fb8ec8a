// Solenoids: the field built from an on-axis table must move particles as the paraxial
// theory says (Larmor rotation, thin-lens focusing), satisfy Maxwell's equations off the
// axis to the order of its expansion, and report and reject tables as specified.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tracking/core/constants.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/elements/tests/magnet_support.hpp"

namespace kvora::elements {
namespace {

using namespace testing;

struct SolenoidDeck {
  std::string file;
  double maxb = 1.0;      // T
  double pos = 0.0;       // m
  bool higher_order = true;
  bool noscale = false;
};

// Sets up the solenoids in order with a table of `rows` rows per solenoid.
void set_up(const std::vector<SolenoidDeck>& list, int rows = 1000) {
  const int n = static_cast<int>(list.size());
  sol.n_solenoid = n;
  sol.s_table.allocate(1, rows, 1, 5, 1, n);
  for (int i = 1; i <= n; ++i) {
    const SolenoidDeck& d = list[i - 1];
    sol.FILE_BFIELD(i) = d.file;
    sol.MAXB(i) = d.maxb;
    sol.S_POS(i) = d.pos;
    sol.S_HIGHER_ORDER(i) = d.higher_order;
    sol.S_NOSCALE(i) = d.noscale;
  }
  for (int i = 1; i <= n; ++i) readb(i);
}

// A report line: five blanks, the label in 36 characters, the value field, the unit.
std::string report(const std::string& label, const std::string& value, const std::string& unit) {
  return "     " + label + std::string(36 - label.size(), ' ') + value + unit;
}

std::array<double, 3> field(double x, double y, double z) {
  return family_field(getb)(x, y, z);
}

// cos^2 profile over [-L/2, L/2]: smooth, zero with zero slope at both ends, so that a
// particle enters and leaves without a jump of the vector potential.
constexpr double kLength = 0.3;
double cos2_profile(double z) {
  const double c = std::cos(core::pi * z / kLength);
  return c * c;
}

TEST(Solenoid, LarmorAngleAndThinLensFocusingFollowTheFieldIntegrals) {
  ScratchDir dir;
  const double b_max = 0.1;  // T
  set_up({{dir.write("sol.dat", table_text(cos2_profile, -0.5 * kLength, 0.5 * kLength, 301)), b_max}});

  // Integrals of the profile: int Bz dz = B L / 2, int Bz^2 dz = 3 B^2 L / 8.
  const double int_b = 0.5 * b_max * kLength;
  const double int_b2 = 0.375 * b_max * b_max * kLength;
  const double p_ev = 20e6;  // eV/c
  const double pz = beta_gamma(core::kElectron, p_ev);
  const double r0 = 1e-3;
  Orbit o{r0, 0.0, -0.16, 0.0, 0.0, pz};
  track_to(o, 0.16, 5e-4, core::kElectron, field);

  // Larmor rotation of the position: -(q / 2p) int Bz dz, positive for an electron.
  const double larmor = c_light * int_b / (2.0 * p_ev);
  EXPECT_NEAR(std::atan2(o.y, o.x), larmor, 2e-4 * larmor);
  // Behind the lens the motion is radial, with slope -r0/f, 1/f = (q / 2p)^2 int Bz^2 dz.
  const double inv_f = std::pow(c_light / (2.0 * p_ev), 2) * int_b2;
  const double r = std::hypot(o.x, o.y);
  const double slope = (o.x * o.px + o.y * o.py) / (r * o.pz);
  EXPECT_NEAR(-slope / r0, inv_f, 0.01 * inv_f);
  // No azimuthal motion remains (zero canonical angular momentum before and after).
  EXPECT_NEAR((o.x * o.py - o.y * o.px) / o.pz, 0.0, 1e-4 * r0 * r0 * inv_f);
}

struct ExpansionCase {
  bool higher_order;
  double curl_ratio_max;  // |curl B| over the first-order term r |B0''| / 2
  double curl_ratio_min;
};

class SolenoidExpansion : public ::testing::TestWithParam<ExpansionCase> {};

// div B vanishes to the table's accuracy with or without the third-order terms; curl B
// keeps its first-order term r B0''/2 without them and loses it with them.
TEST_P(SolenoidExpansion, OffAxisFieldSatisfiesMaxwellToItsOrder) {
  const ExpansionCase c = GetParam();
  ScratchDir dir;
  const double sigma = 0.05;
  auto gauss = [&](double z) { return std::exp(-0.5 * z * z / (sigma * sigma)); };
  SolenoidDeck d{dir.write("g.dat", table_text(gauss, -0.3, 0.3, 601)), 0.2};
  d.higher_order = c.higher_order;
  set_up({d});

  const double r = 3e-3, h = 1e-6;
  for (double zm : {-0.0705, -0.0305, 0.0195, 0.0605}) {  // interval midpoints
    auto b = [&](double x, double y, double z) { return field(x, y, z); };
    const double dbx_dx = (b(r + h, 0, zm)[0] - b(r - h, 0, zm)[0]) / (2 * h);
    const double dby_dy = (b(r, h, zm)[1] - b(r, -h, zm)[1]) / (2 * h);
    const double dbz_dz = (b(r, 0, zm + h)[2] - b(r, 0, zm - h)[2]) / (2 * h);
    const double div = dbx_dx + dby_dy + dbz_dz;
    EXPECT_LT(std::abs(div), 1e-3 * std::abs(dbz_dz)) << "z = " << zm;

    const double dbx_dz = (b(r, 0, zm + h)[0] - b(r, 0, zm - h)[0]) / (2 * h);
    const double dbz_dx = (b(r + h, 0, zm)[2] - b(r - h, 0, zm)[2]) / (2 * h);
    const double curl_y = dbx_dz - dbz_dx;
    // B0'' of the Gaussian, in c*B units.
    const double b2 = 0.2 * c_light * gauss(zm) * (zm * zm / std::pow(sigma, 4) - 1.0 / (sigma * sigma));
    const double first_order = 0.5 * r * std::abs(b2);
    EXPECT_LE(std::abs(curl_y), c.curl_ratio_max * first_order) << "z = " << zm;
    EXPECT_GE(std::abs(curl_y), c.curl_ratio_min * first_order) << "z = " << zm;
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, SolenoidExpansion,
                         ::testing::Values(ExpansionCase{true, 0.01, 0.0}, ExpansionCase{false, 1.01, 0.99}),
                         [](const auto& info) {
                           return std::string(info.param.higher_order ? "third_order" : "first_order");
                         });

TEST(Solenoid, ConstantTableReportsPeakAndIntegralOfBzSquared) {
  ScratchDir dir;
  const std::string file = dir.write("flat.dat", table_text([](double) { return 3.0; }, 0.0, 0.2, 21));
  const std::string out = output_of([&] { set_up({{file, 1.0}}); });
  EXPECT_NE(out.find("     Reading solenoid field data from:    " + file), std::string::npos) << out;
  EXPECT_NE(out.find(report("maximum |Bz| field", "   1.000    ", " T\n")), std::string::npos) << out;
  EXPECT_NE(out.find(report("integral Bz squared", "  0.2000    ", " T^2m\n\n")), std::string::npos) << out;

  // On the axis only Bz, scaled to MAXB.
  double bx = -1, by = -1, bz = -1;
  int j = -1;
  getb(0.0, 0.0, 0.1, bx, by, bz, j);
  EXPECT_EQ(j, 1);
  EXPECT_DOUBLE_EQ(bz, c_light);
  EXPECT_EQ(bx, 0.0);
  EXPECT_EQ(by, 0.0);
}

TEST(Solenoid, UnscaledTableKeepsTheFileValuesAndNegativeMaxbReverses) {
  ScratchDir dir;
  const std::string file = dir.write("s.dat", table_text([](double z) { return 0.5 - z; }, 0.0, 0.1, 11));
  SolenoidDeck kept{file, 7.0};
  kept.noscale = true;
  SolenoidDeck reversed{file, -2.0, 1.0};
  const std::string out = output_of([&] { set_up({kept, reversed}); });
  EXPECT_EQ(sol.MAXB(1), 0.5);
  EXPECT_NE(out.find(report("maximum |Bz| field", "  0.5000    ", " T\n")), std::string::npos) << out;

  double bx, by, bz;
  int j;
  getb(0.0, 0.0, 0.05, bx, by, bz, j);
  EXPECT_DOUBLE_EQ(bz, 0.45 * c_light);
  getb(0.0, 0.0, 1.05, bx, by, bz, j);
  EXPECT_EQ(j, 2);
  EXPECT_DOUBLE_EQ(bz, -2.0 * 0.9 * c_light);
}

TEST(Solenoid, PointOutsideEverySolenoidLeavesTheOutputs) {
  ScratchDir dir;
  set_up({{dir.write("s.dat", table_text([](double) { return 1.0; }, 0.0, 0.1, 11))}});
  double bx = 1.5, by = 2.5, bz = 3.5;
  int j = 9;
  getb(0.0, 0.0, 0.1000001, bx, by, bz, j);
  EXPECT_EQ(j, 0);
  EXPECT_EQ(bx, 1.5);
  EXPECT_EQ(by, 2.5);
  EXPECT_EQ(bz, 3.5);
}

TEST(Solenoid, MayActWherePointsMeetItsTable) {
  // Tables 0 .. 0.1 m and 1.0 .. 1.1 m: the pusher leaves the family out for particles
  // that cannot reach either during a step.
  ScratchDir dir;
  const std::string file = dir.write("s.dat", table_text([](double) { return 1.0; }, 0.0, 0.1, 11));
  set_up({{file, 1.0, 0.0}, {file, 1.0, 1.0}});
  const auto element_at = element_index(getb);
  EXPECT_GT(expect_reach_covers_field(element_at, solenoid_may_act, -0.5, 1.5), 0);
  EXPECT_TRUE(solenoid_may_act(0.1, 0.1));  // the table ends belong to it
  EXPECT_TRUE(solenoid_may_act(-1.0, 0.0));
  EXPECT_FALSE(solenoid_may_act(0.1000001, 0.9999999));
  EXPECT_FALSE(solenoid_may_act(-1.0, -1e-9));
  EXPECT_FALSE(solenoid_may_act(1.1000001, 5.0));
  // A tilted solenoid reaches along z as far as it is turned: it may always act.
  sol.S_XROT(2) = 0.3;
  readb(2);
  EXPECT_GT(expect_reach_covers_field(element_at, solenoid_may_act, -0.5, 1.5), 0);
  EXPECT_TRUE(solenoid_may_act(0.2, 0.9));
}

TEST(Solenoid, TouchingTablesOverlapAndSumTheirFields) {
  ScratchDir dir;
  const std::string file = dir.write("s.dat", table_text([](double) { return 1.0; }, 0.0, 0.1, 11));
  const std::string out = output_of([&] { set_up({{file, 1.0}, {file, 2.0, 0.1}}); });
  EXPECT_NE(out.find("     solenoids number:   1 and   2 overlap\n"), std::string::npos) << out;
  EXPECT_TRUE(s_overlap(1));
  EXPECT_FALSE(s_overlap(2));
  double bx, by, bz;
  int j;
  getb(0.0, 0.0, 0.1, bx, by, bz, j);
  EXPECT_EQ(j, 2);
  EXPECT_DOUBLE_EQ(bz, 3.0 * c_light);
  getb(0.0, 0.0, 0.05, bx, by, bz, j);
  EXPECT_EQ(j, 1);
  EXPECT_DOUBLE_EQ(bz, c_light);
}

struct BadTable {
  const char* name;
  const char* content;  // nullptr: the file does not exist
  const char* message;
};

class SolenoidBadTable : public ::testing::TestWithParam<BadTable> {};

TEST_P(SolenoidBadTable, StopsWithItsMessage) {
  const BadTable c = GetParam();
  ScratchDir dir;
  const std::string file = c.content ? dir.write("t.dat", c.content) : dir.file("missing.dat");
  const std::string out = stop_output([&] { set_up({{file}}); });
  EXPECT_NE(out.find(c.message), std::string::npos) << out;
  EXPECT_NE(out.find("          Program stops\n"), std::string::npos) << out;
  // Every stop names the file (again after the line that announces it).
  EXPECT_NE(out.find(file, out.find('\n')), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SolenoidBadTable,
    ::testing::Values(
        BadTable{"missing", nullptr, " not found\n"},
        BadTable{"four_points", "0 1\n1 1\n2 1\n3 1\n", "Error: At least 5 data points are needed in a field table"},
        BadTable{"repeated_z", "0 1\n1 1\n1 2\n2 1\n3 1\n",
                 "Error: At least 5 data points are needed in a field table"},
        BadTable{"letters", "0 1\n1 1\nz Bz\n2 1\n3 1\n4 1\n", "\nError while reading file: "},
        BadTable{"falling_z", "0 1\n1 1\n0.5 1\n2 1\n3 1\n4 1\n", "Error: z decreases from one point to the next at line 3"},
        BadTable{"all_zero", "0 0\n1 0\n2 0\n3 0\n4 0\n", "Error: the field table holds only zeros and cannot be scaled to MAXB"},
        BadTable{"half_point_at_the_end", "0 1\n1 1\n2 1\n3 1\n4 1\n5\n", "the file ends inside a point"},
        BadTable{"row_short_of_its_value", "0 1\n0.1 1\n0.2\n0.3 1\n0.4 1\n0.5 1\n0.6 1\n",
                 "line 3 holds fewer than 2 numbers: its point would take numbers of line 4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Solenoid, FiveDistinctPointsAreEnoughAndTheFirstOfEqualZStays) {
  ScratchDir dir;
  set_up({{dir.write("t.dat", "0 1\n0.1 1 extra 9\n0.1 5\n0.2\n 2\n0.3 1\n0.4 1\n"), 2.0}});
  EXPECT_EQ(sol.s_npts(1), 5);
  double bx, by, bz;
  int j;
  getb(0.0, 0.0, 0.1, bx, by, bz, j);
  EXPECT_DOUBLE_EQ(bz, 1.0 * c_light);  // scaled to the peak 2 of the kept values
  getb(0.0, 0.0, 0.2, bx, by, bz, j);
  EXPECT_DOUBLE_EQ(bz, 2.0 * c_light);
}


TEST(Solenoid, ExampleTableOfTheGunSolenoidSetsUp) {
  // The table of the example beam line: a current sheet of length 0.16 m and radius 0.06 m,
  // whose field integral over the table is B0 (sqrt((R + L/2)^2 + a^2) - sqrt((R - L/2)^2 + a^2)).
  const std::string out =
      output_of([] { set_up({{std::string(KVORA_SOURCE_DIR) + "/examples/gun_solenoid.dat", 0.25, 1.0}}); });
  EXPECT_EQ(sol.s_npts(1), 501);
  EXPECT_NE(out.find(report("at", "   1.000    ", " m\n")), std::string::npos) << out;
  const double len = 0.16, a = 0.06, range = 0.5;
  const double peak = 0.5 * len / std::hypot(0.5 * len, a);
  const double integral =
      (std::hypot(range + 0.5 * len, a) - std::hypot(range - 0.5 * len, a)) / peak * 0.25;  // T m
  double sum = 0.0;
  for (int k = 1; k < sol.s_npts(1); ++k)
    sum += 0.5 * (sol.s_table(k, 2, 1) + sol.s_table(k + 1, 2, 1)) * (sol.s_table(k + 1, 1, 1) - sol.s_table(k, 1, 1));
  EXPECT_NEAR(sum / c_light, integral, 1e-5 * integral);
}

}  // namespace
}  // namespace kvora::elements
