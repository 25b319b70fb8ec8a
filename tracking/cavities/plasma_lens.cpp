// Plasma lenses: set-up and field.
#include "tracking/cavities/plasma_lens.hpp"

#include <cmath>
#include <iostream>
#include <string>

#include "tracking/cavities/cavity_kinds.hpp"
#include "tracking/cavities/field_table.hpp"
#include "tracking/cavities/map_common.hpp"
#include "tracking/core/numerics.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::cavities {

// Turns the deck values of a plasma lens into radial coefficients and ramp rows, then evaluates
// the azimuthal magnetic field they describe as Cartesian components. The set-up writes
// `lens_coefficients` and the six table rows of the cavity; the field routine only reads them, so
// the set-up must come first for each cavity. Ramp, radial polynomial and tapers multiply into one
// magnitude, which is projected on x and y last.
LensCoefficients lens_coefficients;

namespace {

constexpr double pi_lens = 3.14159265359;         // pi as the current density uses it
// Holds the same rounded pi as above, so pi cancels: with P_A1 = 0 and P_A4 = 0 the field at r =
// P_RC is 59.9584916 I0/P_RC.
constexpr double mu0_c_half = 188.36515673089772;  // 2 pi_lens 29.9792458: mu0 c/2 in V m/A

// Division of a taper with coefficients g(1..4) at distance d.
double taper(const core::FArray2<double, 1, 4, 1, max_cavities>& g, int J, double d) {
  // At d = 0 the divisor is 1, so a taper sets in without a jump. With only g(2) = 0.5 and d = 2
  // it is 2^2 = 4.
  const double t1 = 1.0 + g(1, J) * d;
  const double t2 = 1.0 + g(2, J) * d;
  const double t3 = 1.0 + g(3, J) * d;
  const double t4 = 1.0 + g(4, J) * d;
  const double t4sq = t4 * t4;
  return t1 * (t2 * t2) * (t3 * t3 * t3) * (t4sq * t4sq);
}

}  // namespace

void set_plasma_ramps(int J) {
  Cavity& c = cavity;
  // The widths are divisors in `plasma_ramp`; the negated test also rejects NaN.
  if (!(c.P_R1(J) > 0.0 && c.P_R2(J) > 0.0))
    stop_map_content(c.FILE_EFIELD(J), "Error: the ramp widths P_R1 and P_R2 of cavity " + std::to_string(J) +
                                           " must be positive");
  check_table_rows(J, 6, c.FILE_EFIELD(J));
  const double c0 = c.C_POS(J);
  // 2.5 widths outside the centre the logistic has fallen to 1/(1 + e^10), about 4.5e-5; 1.5
  // widths inside it has reached about 0.9975, where `plasma_ramp` switches to 1.
  c.c_table(1, 1, J) = c0 + c.P_Z1(J) - 2.5 * c.P_R1(J);
  c.c_table(2, 1, J) = c0 + c.P_Z1(J);
  c.c_table(3, 1, J) = c0 + c.P_Z1(J) + 1.5 * c.P_R1(J);
  c.c_table(4, 1, J) = c0 + c.P_Z2(J) - 1.5 * c.P_R2(J);
  c.c_table(5, 1, J) = c0 + c.P_Z2(J);
  c.c_table(6, 1, J) = c0 + c.P_Z2(J) + 2.5 * c.P_R2(J);
  c.c_npts(J) = 6;
  // Equal rows pass and leave a plateau of zero length.
  if (c.c_table(3, 1, J) > c.c_table(4, 1, J))
    core::fatal({core::list_line({"Error: entrance and exit ramp overlap"}), core::list_line({"Program stops"})});
}

void setup_plasma_lens(int J) {
  Cavity& c = cavity;
  LensCoefficients& k = lens_coefficients;
  const std::string& name = c.FILE_EFIELD(J);
  if (c.P_A1(J) == 0.0) {
    if (!(c.P_RC(J) > 0.0))
      stop_map_content(name, "Error: with P_A1 = 0 the lens needs a positive channel radius P_RC (cavity " +
                                 std::to_string(J) + ")");
    k.a1(J) = c.P_I0(J) / (c.P_RC(J) * c.P_RC(J) * pi_lens) - c.P_RC(J) * c.P_RC(J) * c.P_RC(J) * c.P_A4(J);
    k.a3(J) = 0.0;
    k.a5(J) = 0.0;
  } else {
    k.a1(J) = c.P_A1(J);
    k.a3(J) = c.P_A3(J);
    k.a5(J) = c.P_A5(J);
  }
  k.a4(J) = c.P_A4(J);
  set_plasma_ramps(J);

  map_report("Plasma current                 I =", c.P_I0(J), " A");
  map_report("Plasma starts at", c.c_table(2, 1, J), " m");
  map_report("Plasma ends at", c.c_table(5, 1, J), " m");
  static const char* const order[4] = {"1st", "2nd", "3rd", "4th"};
  bool up = false, down = false;
  for (int n = 1; n <= 4; ++n) {
    up = up || c.P_TAPER_U(n, J) != 0.0;
    down = down || c.P_TAPER_D(n, J) != 0.0;
  }
  if (up) {
    // The flag is global and is not cleared here; a lens whose coefficients are all zero still
    // gets a divisor of 1.
    deck::contrl.l_taper_u = true;
    for (int n = 1; n <= 4; ++n)
      map_report(std::string("Taper parameter ") + order[n - 1] + " order up   g =", c.P_TAPER_U(n, J), " m^-1");
  }
  if (down) {
    deck::contrl.l_taper_d = true;
    for (int n = 1; n <= 4; ++n)
      map_report(std::string("Taper parameter ") + order[n - 1] + " order down g =", c.P_TAPER_D(n, J), " m^-1");
  }
  std::cout << " \n";
}

void plasma_lens_field(double x, double y, double z, double& ex, double& ey, double& ez, double& bx, double& by,
                       double& bz, int& jcav) {
  const int J = jcav;
  const Cavity& c = cavity;
  const LensCoefficients& k = lens_coefficients;
  const core::DArray3<double>& t = c.c_table;
  const double f = plasma_ramp(J, z);
  const double r = core::srt(x * x + y * y, "plasma lens");
  const double r2 = r * r;
  // The amplitude factor of the cavity scales the lens current (0 silences the lens).
  double m = c.c_amp(J) * f * mu0_c_half * (k.a1(J) * r + k.a3(J) * r2 * r + k.a4(J) * r2 * r2 + k.a5(J) * r2 * r2 * r);
  const double z3 = t(3, 1, J), z4 = t(4, 1, J);
  // Counted from the plateau start, so this taper goes on through the exit ramp; the other one
  // counts back from the plateau end and covers the entrance ramp.
  if (deck::contrl.l_taper_d && z > z3) m /= taper(c.P_TAPER_D, J, z - z3);
  if (deck::contrl.l_taper_u && z < z4) m /= taper(c.P_TAPER_U, J, z4 - z);
  ex = ey = ez = 0.0;
  bz = 0.0;
  // Every term of m carries a factor r, so the field vanishes on the axis; the branch avoids 0/0.
  if (r > 0.0) {
    // The direction is (-y, x)/r: at (3, 4) with r = 5 this gives bx = -0.8 m and by = 0.6 m.
    bx = -y * m / r;
    by = x * m / r;
  } else {
    bx = by = 0.0;
  }
  if (c.c_rotated(J)) turn_back(J, bx, by, bz);
}

}  // namespace kvora::cavities
