// Laser field maps: files generated here from analytic fields, read back and evaluated.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include "tracking/core/species.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/input/alloc.hpp"

namespace kvora::elements {
namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double c_si = 299792458.0;  // m/s

// The exact Blackman window at the relative position v (0 .. 1) along a map: the
// coefficients 7938/18608, 9240/18608 and 1430/18608, each taken in single precision.
double blackman(double v) {
  const double a0 = static_cast<float>(7938.0 / 18608.0);
  const double a1 = static_cast<float>(9240.0 / 18608.0);
  const double a2 = static_cast<float>(1430.0 / 18608.0);
  return a0 - a1 * std::cos(2.0 * pi * v) + a2 * std::cos(4.0 * pi * v);
}

struct Grid {
  int n[3];
  double first[3], step[3];
};

// A field map file: per frequency (rad/s) the complex amplitude re + i im at every node.
std::string map_text(const Grid& g, const std::vector<double>& omegas,
                     const std::function<void(int, double, double, double, double&, double&)>& amp) {
  std::ostringstream s;
  s.precision(17);
  for (int d = 0; d < 3; ++d) s << g.n[d] << ' ' << g.first[d] << ", " << g.step[d] << '\n';
  s << omegas.size();
  for (double w : omegas) s << ' ' << w;
  s << '\n';
  for (int l = 0; l < static_cast<int>(omegas.size()); ++l)
    for (int iz = 0; iz < g.n[2]; ++iz)
      for (int iy = 0; iy < g.n[1]; ++iy)
        for (int part = 0; part < 2; ++part) {
          for (int ix = 0; ix < g.n[0]; ++ix) {
            double re, im;
            amp(l, g.first[0] + ix * g.step[0], g.first[1] + iy * g.step[1], g.first[2] + iz * g.step[2], re, im);
            s << (part == 0 ? re : im) << (ix % 4 == 3 ? '\n' : ' ');  // rows may run over lines
          }
          s << '\n';
        }
  return s.str();
}

struct Field {
  double e[3]{}, b[3]{};
  int j = -1;
};

Field field_at(double x, double y, double z, double t) {
  Field f;
  getl(x, y, z, f.e[0], f.e[1], f.e[2], f.b[0], f.b[1], f.b[2], t, f.j);
  return f;
}

class LaserMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    core::set_constants();
    reset_lasers();
    deck::alloc_values = deck::AllocValues{};
  }

  // Adds a map laser reading `file`, acting on z1..z2 with its map moved by l_f.
  void add(const std::string& file, double z1, double z2, double l_f) {
    Laser& L = laser;
    const int i = ++L.n_laser;
    L.L_TYPE(i) = file;
    L.l_kind(i) = 3;
    L.l_map_index(i) = ++L.n_laser_map;
    L.L_Z1(i) = z1;
    L.L_Z2(i) = z2;
    L.L_F(i) = l_f;
    int nx, ny, nz, nk;
    get_map_size(file, nx, ny, nz, nk);
    auto& a = deck::alloc_values;
    a.n_x = std::max(a.n_x, nx), a.n_y = std::max(a.n_y, ny), a.n_z = std::max(a.n_z, nz);
    a.n_freq = std::max(a.n_freq, nk);
  }

  std::string setup() {
    deck::alloc(1);
    test::CaptureStdout out;
    for (int i = 1; i <= laser.n_laser; ++i) readl(i);
    return out.str();
  }

  test::ScratchDir dir;
};

// Products of linear functions of x, y and z are reproduced exactly by the trilinear
// interpolation: the map field is then the analytic field carried by the phase
// omega (t + t0) - k (z - L_F), k = omega / c, for each frequency.
TEST_F(LaserMaps, MapReproducesTrilinearAmplitudesWithTheirCarrier) {
  const Grid g{{5, 4, 6}, {-2e-3, -1e-3, 0.0}, {1e-3, 1e-3, 2e-4}};
  const std::vector<double> omegas{1.8e15, 2.3e15};
  auto amp = [](int l, double x, double y, double z, double& re, double& im) {
    re = (1.0 + 300 * x) * (2.0 - 100 * y) * (1.0 + 500 * z) * 1e8 * (l + 1);
    im = (0.5 - 200 * x) * (1.0 + 400 * z) * 3e7 * (l == 0 ? 1.0 : -2.0);
  };
  const std::string file = dir.write("laser_map_data.txt", map_text(g, omegas, amp));
  add(file, -5.0, 5.0, 0.5);
  laser.L_TSTART(1) = 0.002;
  const std::string report = setup();
  EXPECT_NE(report.find("laser field from map"), std::string::npos);
  EXPECT_NE(report.find("number of frequency components         2"), std::string::npos) << report;

  // The map starts at z = 0.5 m after the shift; the laser acts where the map has data.
  EXPECT_DOUBLE_EQ(laser.L_Z1(1), 0.5);
  EXPECT_DOUBLE_EQ(laser.L_Z2(1), 0.5 + 5 * 2e-4);
  const double t0 = laser.l_t0(1);
  EXPECT_DOUBLE_EQ(t0, 0.002 - 0.5 * 3.335640951981521);

  for (double x : {-2e-3, -1.3e-3, 0.0, 1.77e-3})
    for (double y : {-1e-3, 0.4e-3, 1.9e-3})
      for (double zm : {0.0, 3.3e-4, 9.99e-4}) {
        const double t = 0.37e-6;
        const Field f = field_at(x, y, 0.5 + zm, t);
        ASSERT_EQ(f.j, 1);
        double expected = 0.0;
        for (int l = 0; l < 2; ++l) {
          double re, im;
          amp(l, x, y, zm, re, im);
          const double phi = omegas[l] * 1e-9 * (t + t0) - omegas[l] / c_si * zm;
          expected += re * std::cos(phi) + im * std::sin(phi);
        }
        EXPECT_NEAR(f.e[0], expected, 1e-6 * 1e9) << x << ' ' << y << ' ' << zm;
        EXPECT_EQ(f.b[1], f.e[0]);
        EXPECT_EQ(f.e[1], 0.0);
        EXPECT_EQ(f.e[2], 0.0);
        EXPECT_EQ(f.b[0], 0.0);
        EXPECT_EQ(f.b[2], 0.0);
      }
}

// A Gaussian pulse sampled onto a fine map: between the nodes the interpolated envelope
// stays within the interpolation error of the analytic pulse.
TEST_F(LaserMaps, MapReproducesASampledGaussianPulse) {
  const double w = 1e-3, len = 2e-3, zc = 4e-3, e0 = 5e9, omega = 2.0e15;
  auto envelope = [&](double x, double y, double z) {
    return e0 * std::exp(-(x * x + y * y) / (w * w) - std::pow((z - zc) / len, 2));
  };
  const Grid g{{41, 41, 41}, {-2e-3, -2e-3, 0.0}, {1e-4, 1e-4, 2e-4}};
  const std::string file = dir.write(
      "pulse_map.txt", map_text(g, {omega}, [&](int, double x, double y, double z, double& re, double& im) {
        re = envelope(x, y, z);
        im = 0.0;
      }));
  add(file, 0.0, 1.0, 0.0);
  setup();
  const double t0 = laser.l_t0(1);
  double worst = 0.0;
  for (double x : {-1.23e-3, -0.37e-3, 0.05e-3, 0.91e-3})
    for (double y : {-0.61e-3, 0.0, 0.77e-3})
      for (double z : {1.1e-3, 3.93e-3, 5.55e-3}) {
        const double t = 1e-5;
        const double phi = omega * 1e-9 * (t + t0) - omega / c_si * z;
        const Field f = field_at(x, y, z, t);
        worst = std::max(worst, std::abs(f.e[0] - envelope(x, y, z) * std::cos(phi)));
      }
  EXPECT_LT(worst, 0.01 * e0);  // trilinear error of a Gaussian sampled at 1/10 of its width
}

TEST_F(LaserMaps, GridEdgesWindowsAndOwnFrequencies) {
  const Grid g{{3, 3, 3}, {0.0, 0.0, 0.0}, {1.0, 1.0, 0.5}};
  auto uniform = [](double r) {
    return [r](int, double, double, double, double& re, double& im) { re = r, im = 0.0; };
  };
  add(dir.write("a_map.dat", map_text(g, {1e15}, uniform(100.0))), 0.0, 1.0, 0.0);
  add(dir.write("b_map.dat", map_text(g, {3e15}, uniform(10.0))), 5.0, 6.0, 5.0);
  laser.l_window_kind(2) = 1;
  setup();
  // Each map keeps its own frequency.
  EXPECT_DOUBLE_EQ(laser_map.om_map(1, 1), 1e15 * 1e-9);
  EXPECT_DOUBLE_EQ(laser_map.om_map(1, 2), 3e15 * 1e-9);
  EXPECT_DOUBLE_EQ(laser_map.k_map(1, 1), 1e15 * 3.3356409519815204e-9);

  const double t = -laser.l_t0(1);  // carrier phase 0 at z = 0
  // The first node is inside, the last x node outside; outside the grid all six outputs
  // are zero and no laser is reported.
  EXPECT_NEAR(field_at(0.0, 0.0, 0.0, t).e[0], 100.0, 1e-9);
  Field out;
  for (double& v : out.e) v = 7.0;
  for (double& v : out.b) v = 7.0;
  getl(2.0, 0.5, 0.2, out.e[0], out.e[1], out.e[2], out.b[0], out.b[1], out.b[2], t, out.j);
  EXPECT_EQ(out.j, 0);
  for (int d = 0; d < 3; ++d) {
    EXPECT_EQ(out.e[d], 0.0);
    EXPECT_EQ(out.b[d], 0.0);
  }
  EXPECT_EQ(field_at(-1e-9, 0.5, 0.2, t).j, 0);
  EXPECT_EQ(field_at(1.999, 0.5, 0.2, t).j, 1);

  // The Blackman window of a map is not zero at its start (its single-precision
  // coefficients do not cancel there), and one at its middle.
  const double t2 = -laser.l_t0(2);
  EXPECT_GT(blackman(0.0), 0.006);
  EXPECT_NEAR(field_at(0.0, 0.0, 5.0, t2).e[0], 10.0 * blackman(0.0), 1e-12);
  EXPECT_NEAR(field_at(0.0, 0.0, 5.5, t2 + 0.5 / 0.299792458).e[0], 10.0 * blackman(0.5), 1e-6);
}

TEST_F(LaserMaps, IntervalIsClippedToTheMovedMap) {
  const Grid g{{2, 2, 3}, {0.0, 0.0, 0.0}, {1.0, 1.0, 0.1}};
  const std::string file = dir.write("clip_map.txt", map_text(g, {1e15}, [](int, double, double, double, double& re,
                                                                             double& im) { re = 1.0, im = 0.0; }));
  struct Case {
    double z1, z2, z1_after, z2_after;
  };
  const Case cases[] = {
      {0.0, 2.0, 0.5, 0.7},    // raised to the map start, cut to its end
      {0.55, 0.65, 0.55, 0.65},  // inside: unchanged
      {0.6, 0.3, 0.6, 0.7},    // end below the start: the map end
  };
  for (const Case& c : cases) {
    reset_lasers();
    deck::alloc_values = deck::AllocValues{};
    add(file, c.z1, c.z2, 0.5);
    setup();
    EXPECT_NEAR(laser.L_Z1(1), c.z1_after, 1e-15);
    EXPECT_NEAR(laser.L_Z2(1), c.z2_after, 1e-15);
  }
}

TEST_F(LaserMaps, BadMapFilesStopWithTheirName) {
  const Grid g{{2, 2, 2}, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}};
  const std::string good =
      map_text(g, {1e15}, [](int, double, double, double, double& re, double& im) { re = 1.0, im = 2.0; });
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"truncated data", good.substr(0, good.size() - 6), "the file ends before the data its header announces"},
      {"header cut short", "2 0 1\n2 0 1\n", "the file ends before the data its header announces"},
      {"zero spacing", "2 0 1\n2 0 0\n2 0 1\n1 1e15\n", "node spacings must be positive"},
      {"bad number", "2 0 1\n2 0 1\n2 0 1\n1 1e15\n1 x 1\n", "bad real number"},
      {"not a number", "2 0 1\n2 0 1\n2 0 1\n1 1e15\n1 nan\n", "not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_lasers();
    deck::alloc_values = deck::AllocValues{};
    const std::string file = dir.write("bad_map.dat", c.text);
    add(file, 0.0, 1.0, 0.0);
    deck::alloc_values.n_x = deck::alloc_values.n_y = deck::alloc_values.n_z = 2;
    deck::alloc_values.n_freq = 1;
    deck::alloc(1);
    const std::string out = test::stop_output([] { readl(1); });
    EXPECT_NE(out.find(" Error while reading file: " + file.substr(0, 40)), std::string::npos) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_NE(out.find(" Program stops"), std::string::npos) << out;
  }
  const std::string missing = dir.file("no_such_map.dat");
  const std::string out = test::stop_output([&] {
    int nx, ny, nz, nk;
    get_map_size(missing, nx, ny, nz, nk);
  });
  EXPECT_NE(out.find("          File " + missing), std::string::npos) << out;
  EXPECT_NE(out.find(" not found\n          Program stops\n"), std::string::npos) << out;
}

TEST_F(LaserMaps, SizeOfAMapComesFromItsHeader) {
  const std::string file = dir.write("sized_map.txt", "4 0 1\n5, 0, 1\n6 0 1\n3 1 2\n3\n");
  int nx, ny, nz, nk;
  get_map_size(file, nx, ny, nz, nk);
  EXPECT_EQ(nx, 4);
  EXPECT_EQ(ny, 5);
  EXPECT_EQ(nz, 6);
  EXPECT_EQ(nk, 3);
  get_map_size(dir.write("short_map.txt", "4 0 1\n5 0 1\n"), nx, ny, nz, nk);
  EXPECT_EQ(nx, 4);
  EXPECT_EQ(ny, 5);
  EXPECT_EQ(nz, 0);
  EXPECT_EQ(nk, 0);
}

}  // namespace
}  // namespace kvora::elements
