// Writes the field files of the field viewer's example deck fields.in into the current
// directory: one element of every kind the viewer plots.
//   tm_cell.dat         on-axis table of a 1.3 GHz half-wave TM cell (sin profile)
//   TWS_cells.dat       a 3 GHz 2 pi/3 travelling-wave structure: one period of cos(kz)
//                       with its couplers
//   TE_cell.dat         on-axis Bz table of a TE cavity (sin profile)
//   DX_3D_defl.*        a deflecting (dipole-mode) cavity as a 3D map: Bx and Ey across the
//                       axis, Ez growing with x
//   3D_cav.*            an accelerating cell as a 3D map, Ez with a small x slope
//   DLW_guide.dat       a dielectric-lined waveguide: phase velocity, Ez and Bz along z
//   sol_gauss.dat       a solenoid with a Gaussian profile of 5 cm rms
//   FEMOUT.pill, COEFDAT.pill   a pillbox mode on a triangle mesh, 10 cm long, 5 cm radius
//   cathode.dat         a slightly concave cathode contour of 5 mm radius
// Build with the examples (make_fields) and run in examples/fields.
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tracking/cavities/tests/fem_test_support.hpp"
#include "tracking/cavities/tests/map_files.hpp"

namespace {

namespace ft = kvora::cavities::test;

constexpr double c_light = 299792458.0;  // m/s

void write(const std::string& name, const std::string& text) { std::ofstream(name) << text; }

// "z value" lines of f at n points from z0 to z1.
std::string table(const std::function<double(double)>& f, double z0, double z1, int n) {
  std::ostringstream os;
  os.precision(10);
  for (int i = 0; i < n; ++i) {
    const double z = z0 + (z1 - z0) * i / (n - 1);
    os << z << ' ' << f(z) << '\n';
  }
  return os.str();
}

}  // namespace

int main() {
  const double half_wave = c_light / 1.3e9 / 2.0;
  write("tm_cell.dat", table([&](double z) { return std::sin(M_PI * z / half_wave); }, 0.0, half_wave, 201));
  write("TE_cell.dat", table([&](double z) { return std::sin(M_PI * z / half_wave); }, 0.0, half_wave, 201));

  // 2 pi/3 structure at 3 GHz: one period of three cells, couplers of 2 cm.
  const double k = 2.0 * M_PI * 3.0e9 / c_light, period = 2.0 * M_PI / k;
  std::ostringstream tws;
  tws.precision(10);
  tws << 0.0 << ' ' << period << " 1 3\n";
  write("TWS_cells.dat", tws.str() + table([k](double z) { return std::cos(k * z); }, -0.02, period + 0.02, 301));

  const std::vector<double> xs = ft::nodes(-0.01, 0.005, 5), zs = ft::nodes(0.0, 0.01, 11);
  const auto component = [&](const ft::Func3& f) { return ft::component_text(xs, xs, zs, f); };
  const auto zero = [](double, double, double) { return 0.0; };
  const auto bump = [](double z) { return std::sin(M_PI * z / 0.1); };
  write("DX_3D_defl.bx", component([&](double, double, double z) { return bump(z); }));
  write("DX_3D_defl.ey", component([&](double, double, double z) { return 0.3 * bump(z); }));
  write("DX_3D_defl.ez", component([&](double x, double, double z) { return 20.0 * x * std::cos(M_PI * z / 0.1); }));
  for (const char* e : {".ex", ".by", ".bz"}) write(std::string("DX_3D_defl") + e, component(zero));
  write("3D_cav.ez", component([&](double x, double, double z) { return bump(z) * (1.0 + 10.0 * x); }));
  for (const char* e : {".ex", ".ey", ".bx", ".by", ".bz"}) write(std::string("3D_cav") + e, component(zero));

  // Waveguide: phase velocity slightly below c, Ez and a little Bz, over 20 cm.
  std::ostringstream dlw;
  for (int i = 0; i <= 20; ++i) dlw << 0.01 * i << " 0.98 1.0 0.1\n";
  write("DLW_guide.dat", dlw.str());

  write("sol_gauss.dat", table([](double z) { return std::exp(-z * z / (2 * 0.05 * 0.05)); }, -0.2, 0.2, 401));

  // Pillbox 0..0.1 m, r 0..0.05 m of 10 x 5 cells: psi = r^2 (1 + z/L)/2, Ez uniform
  // across and rising along z.
  const double len = 0.1;
  const ft::FemMesh mesh = ft::pillbox_mesh(len, 0.05, 10, 5);
  const auto psi = [&](double r, double z) { return 0.5 * r * r * (1.0 + z / len); };
  const std::vector<ft::FemMode> modes = {ft::FemMode{1, 1300.0, 1.0, psi}};
  write("FEMOUT.pill", ft::fem_mesh_text(mesh, modes));
  write("COEFDAT.pill", ft::fem_coef_text(mesh, modes));

  // Cathode z = 2 r^2 with its unit tangent.
  std::ostringstream cath;
  cath.precision(10);
  for (int i = 0; i <= 5; ++i) {
    const double r = 0.001 * i, tz = 4.0 * r, n = std::hypot(tz, 1.0);
    cath << 2.0 * r * r << ' ' << r << ' ' << tz / n << ' ' << 1.0 / n << '\n';
  }
  write("cathode.dat", cath.str());
  return 0;
}
