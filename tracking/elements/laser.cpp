// Laser pulses: set-up of the analytic beam models and their field at a point and time.
// The field maps of map lasers are in laser_map.cpp.
//
// All analytic models are paraxial Gaussian-beam forms about the laser's own axis, with
// Z = z_local - L_F measured from the focus:
//   u = Z / ZR,  q = 1 + u^2,  W^2 = q w0^2 (beam radius),  psi = atan u (Gouy phase),
//   phase of the carrier phi0 = omega (t + t0) - k Z, wave-front curvature u r^2 / W^2,
// with the Rayleigh length ZR = 2 k sigma0^2 = k w0^2 / 2.  Pulses carry a sech envelope
// 1/cosh(phi0 / xi0) that falls to 1/e at +-L_TAU, or (complex forms and TEST_EZ0) a
// Gaussian envelope exp(-(phi0 / (omega L_TAU))^2).  The magnetic field of the transverse
// part is that of a plane wave along +z: c*Bx = -Ey, c*By = Ex.
#include "tracking/elements/laser.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <string_view>

#include "tracking/core/numerics.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::elements {

Laser laser;
LaserMap laser_map;
PerLaser<bool> l_overlap;

void reset_lasers() {
  laser = Laser{};
  laser_map = LaserMap{};
  l_overlap = {};
}

void preset_laser_work() {
  Laser& l = laser;
  for (auto* a : {&l.l_w0_sq, &l.l_wn, &l.l_wn_sq, &l.l_t0, &l.l_zr, &l.l_wavenumber, &l.l_omega,
                  &l.l_delta_perp, &l.l_tukey, &l.l_xi0, &l.l_cos_x, &l.l_msin_x, &l.l_cos_y,
                  &l.l_msin_y, &l.l_cos_z, &l.l_msin_z})
    a->fill(0.0);
  l.l_rotated.fill(false);
  for (auto* a : {&l.l_kind, &l.l_window_kind, &l.l_map_index}) a->fill(0);
  for (auto& c : l.l_fgb_coef.v) c.clear();
  l.n_laser = 0;
  l.n_laser_map = 0;
}

namespace {

// Model numbers (`l_kind`) and window numbers (`l_window_kind`).
enum LaserKind : int {
  kContinuous = 0,   // CW: continuous Gaussian beam
  kRadial = 1,       // RPL: Gaussian pulse, radial polarisation
  kLinear = 2,       // GLB: Gaussian pulse, linear or elliptical polarisation, Ez and Bz
  kMap = 3,          // DATA: field map
  kComplexGauss = 4, // FB_GAUSS: Gaussian pulse in complex form
  kNoLongitudinal = 5,  // TEST_EZ0: Gaussian envelope, no longitudinal fields
  kComplexLg = 6,    // FB_LGL: Laguerre-Gaussian mode in complex form
  kLaguerre = 7,     // LGL: Laguerre-Gaussian pulse with longitudinal fields
  kFlattened = 8,    // FLATTENED_GAUSS: flattened Gaussian beam of order N
};
enum WindowKind : int { kNoWindow = 0, kBlackman = 1, kTukey = 2 };

// Constants fixed digit by digit.
constexpr double two_pi = 6.28318530718;             // 2 pi as the laser models take it
constexpr double four_pi = 12.56637061436;           // 4 pi, second Blackman term
constexpr double pi_w = 3.14159265359;               // pi of the Tukey window
constexpr double half_pi = 1.570796326795;           // pi/2, phase step of the flattened beam
constexpr double c_si = 299792458.0;                 // m/s
constexpr double inv_c_ns_per_m = 3.335640951981521; // ns/m, 1/c
constexpr double acosh_e = 1.6574543714523315;       // arccosh(e) in single precision
constexpr double power_factor = 0.008339102285510295;         // pi/Z0 (1/Ohm): P = E^2 sigma0^2 pi/Z0
constexpr double power_factor_radial = 0.004169551142755148;  // half of it, radial polarisation
constexpr double z0_over_pi = 119.91698455810547;    // Ohm, impedance of free space over pi (single)
constexpr double sqrt2_single = 1.4142135381698608;  // sqrt 2 in single precision
// Blackman window of the continuous beam (single-precision coefficients).
constexpr double blackman_a0 = 0.41999998688697815;
constexpr double blackman_a2 = 0.07999999821186066;

const std::string indent10(10, ' ');

[[noreturn]] void stop_setup(const std::string& text) {
  core::fatal({"", indent10 + text, indent10 + "Program stops", ""});
}

void say(const std::string& line) { std::cout << line << '\n'; }

// Window of the continuous beam at the relative position s of the laboratory z within
// L_W1..L_W2.
double beam_window(int kind, double tukey, double s) {
  if (kind == kNoWindow) return 1.0;
  if (s < 0.0 || s > 1.0) return 0.0;
  if (kind == kBlackman)
    return blackman_a0 - 0.5 * std::cos(two_pi * s) + blackman_a2 * std::cos(four_pi * s);
  if (s <= 1.0 / tukey) return 0.5 + 0.5 * std::cos(pi_w * (tukey * s - 1.0));
  if (s >= 1.0 - 1.0 / tukey) return 0.5 + 0.5 * std::cos(pi_w * (tukey * (s - 1.0) + 1.0));
  return 1.0;
}

// Coefficients c_n = ((-1)^n / (N+1)) sum_{k=n..N} C(N,k) / 2^k of the flattened beam.
void flattened_coefficients(int order, std::vector<double>& c) {
  c.assign(static_cast<std::size_t>(order) + 1, 0.0);
  const double ln_n = std::lgamma(order + 1.0);
  double tail = 0.0;  // the sum from k = n to N, built from the top down
  for (int n = order; n >= 0; --n) {
    tail += std::exp(ln_n - std::lgamma(n + 1.0) - std::lgamma(order - n + 1.0) - n * std::log(2.0));
    c[static_cast<std::size_t>(n)] = (n % 2 == 0 ? 1.0 : -1.0) * tail / (order + 1.0);
  }
}

// Paraxial longitudinal fields of a linearly or elliptically polarised mode of amplitude
// a and phase phi: pre = w^2 a / (ZR W^2) with w the waist of the mode.
inline void paraxial_longitudinal(double pre, double x, double y, double u, double delta,
                                  double delta_perp, double phi, double& ez, double& bz) {
  const double c = std::cos(phi), s = std::sin(phi);
  ez -= pre * ((delta_perp * y + u * delta * x) * c + (delta * x - u * delta_perp * y) * s);
  bz -= pre * ((u * delta * y - delta_perp * x) * c + (delta_perp * u * x + delta * y) * s);
}

// Field of the analytic laser i at the local point (x, y, zl) (m), laboratory z (m) and
// clock t (ns); f = Ex, Ey, Ez, c*Bx, c*By, c*Bz (V/m).
void analytic_field(int i, double x, double y, double zl, double z_lab, double t, double f[6]) {
  const Laser& L = laser;
  const int kind = L.l_kind(i);
  const double zr = L.l_zr(i);
  const double big_z = zl - L.L_F(i);
  const double u = big_z / zr;
  const double q = 1.0 + u * u;
  const double psi = std::atan(u);
  const double w2 = q * L.l_w0_sq(i);
  const double r2 = x * x + y * y;
  const double omega = L.l_omega(i);
  const double phi0 = omega * (t + L.l_t0(i)) - L.l_wavenumber(i) * big_z;
  const double e = L.L_EPEAK(i);
  const double w0 = L.L_W0(i);
  const double delta = L.L_DELTA(i);
  const double delta_perp = L.l_delta_perp(i);
  const double curvature = u * r2 / w2;
  double ex = 0.0, ey = 0.0, ez = 0.0, bz = 0.0;

  switch (kind) {
    case kContinuous: {
      const double wl = L.L_W2(i) - L.L_W1(i);
      const double s = wl != 0.0 ? (z_lab - L.L_W1(i)) / wl : 0.0;
      const double a = e * w0 / std::sqrt(w2) * std::exp(-r2 / w2) *
                       beam_window(L.l_window_kind(i), L.l_tukey(i), s);
      const double phi = phi0 + psi - curvature + L.L_PHI(i);
      ex = delta * a * std::cos(phi);
      ey = -delta_perp * a * std::sin(phi);
      break;
    }
    case kRadial: {
      const double a = e * w0 * std::exp(-r2 / w2) / (w2 * std::cosh(phi0 / L.l_xi0(i)));
      const double phi = phi0 + 2.0 * psi - curvature + L.L_PHI(i);
      const double c = std::cos(phi);
      ex = x * a * c;
      ey = y * a * c;
      ez = L.l_w0_sq(i) * a / zr * ((1.0 - r2 / w2) * std::sin(phi) - curvature * c);
      break;
    }
    case kLinear:
    case kNoLongitudinal: {
      const double env = kind == kLinear ? 1.0 / std::cosh(phi0 / L.l_xi0(i))
                                         : std::exp(-std::pow(phi0 / (omega * 1e9 * L.L_TAU(i)), 2));
      const double a = e * w0 / std::sqrt(w2) * std::exp(-r2 / w2) * env;
      const double phi = phi0 + psi - curvature + L.L_PHI(i);
      ex = delta * a * std::cos(phi);
      ey = -delta_perp * a * std::sin(phi);
      if (kind == kLinear)
        paraxial_longitudinal(L.l_w0_sq(i) * a / (zr * w2), x, y, u, delta, delta_perp, phi, ez, bz);
      break;
    }
    case kComplexGauss:
    case kComplexLg: {
      const double dt = phi0 / (omega * 1e9 * L.L_TAU(i));
      double phase = curvature - phi0;
      double mode = 1.0;
      if (kind == kComplexLg) {
        const int m = L.LAG_M(i), p = L.LAG_P(i);
        const double r = std::sqrt(r2);
        const double theta = r > 0.0 ? std::acos(std::clamp(x / r, -1.0, 1.0)) : 0.0;
        const double rho2 = 2.0 * r2 / w2;
        phase -= (2.0 * p + m) * psi;
        mode = std::cos(m * theta) * std::pow(std::sqrt(rho2), m) * lm_poly(m, p, rho2);
      }
      const double mag = std::exp(-(dt * dt + r2 / w2));
      const double fval = e * mag * (std::cos(phase) + u * std::sin(phase)) * mode / q;
      ex = delta * fval;
      ey = delta_perp * fval;
      break;
    }
    case kLaguerre: {
      const int m = L.LAG_M(i), p = L.LAG_P(i);
      const double r = std::sqrt(r2);
      const double theta = r > 0.0 ? std::acos(std::clamp(x / r, -1.0, 1.0)) : 0.0;
      const double rho2 = 2.0 * r2 / w2;
      const double a = e * w0 / std::sqrt(w2) * std::pow(std::sqrt(rho2), m) * lm_poly(m, p, rho2) *
                       std::exp(-r2 / w2) / std::cosh(phi0 / L.l_xi0(i));
      const double phi = phi0 + m * theta + (m + 2.0 * p) * psi - curvature + L.L_PHI(i);
      ex = delta * a * std::cos(phi);
      ey = -delta_perp * a * std::sin(phi);
      paraxial_longitudinal(L.l_w0_sq(i) * a / (zr * w2), x, y, u, delta, delta_perp, phi, ez, bz);
      break;
    }
    case kFlattened: {
      const double wn2 = q * L.l_wn_sq(i);
      const double rho2 = 2.0 * r2 / wn2;
      const double curv_n = u * r2 / wn2;
      const double a = e * L.l_wn(i) / std::sqrt(wn2) * std::exp(-r2 / wn2) / std::cosh(phi0 / L.l_xi0(i));
      const double pre = L.l_wn_sq(i) / (zr * wn2);
      const std::vector<double>& c = L.l_fgb_coef(i);
      // Laguerre polynomials L_n^(0)(rho2) by their recurrence, alongside the sum.
      double lag_prev = 0.0, lag = 1.0;
      const int order = static_cast<int>(c.size()) - 1;
      for (int n = 0; n <= order; ++n) {
        if (n == 1) {
          lag_prev = 1.0;
          lag = 1.0 - rho2;
        } else if (n > 1) {
          const double next = ((2.0 * (n - 1) + 1.0 - rho2) * lag - (n - 1) * lag_prev) / n;
          lag_prev = lag;
          lag = next;
        }
        const double an = a * c[static_cast<std::size_t>(n)] * lag;
        const double phi = phi0 + 2.0 * n * psi + 2.0 * n * half_pi - curv_n + L.L_PHI(i);
        ex += delta * an * std::cos(phi);
        ey -= delta_perp * an * std::sin(phi);
        paraxial_longitudinal(pre * an, x, y, u, delta, delta_perp, phi, ez, bz);
      }
      break;
    }
    default:
      break;
  }
  f[0] = ex;
  f[1] = ey;
  f[2] = ez;
  f[3] = -ey;
  f[4] = ex;
  f[5] = bz;
}

}  // namespace

double lm_poly(int m, int p, double x) {
  if (p <= 0) return 1.0;
  double l_prev = 1.0;
  double l = 1.0 + m - x;
  for (int k = 1; k < p; ++k) {
    const double next = ((2.0 * k + 1.0 + m - x) * l - (k + m) * l_prev) / (k + 1.0);
    l_prev = l;
    l = next;
  }
  return l;
}

void readl(int i) {
  Laser& L = laser;
  const int kind = L.l_kind(i);

  // 1. Tilts: cosine and minus sine of each angle, turning the laboratory frame into the
  //    laser's.
  L.l_rotated(i) = L.L_XROT(i) != 0.0 || L.L_YROT(i) != 0.0 || L.L_ZROT(i) != 0.0;
  if (L.l_rotated(i)) {
    L.l_cos_x(i) = std::cos(L.L_XROT(i));
    L.l_msin_x(i) = -std::sin(L.L_XROT(i));
    L.l_cos_y(i) = std::cos(L.L_YROT(i));
    L.l_msin_y(i) = -std::sin(L.L_YROT(i));
    L.l_cos_z(i) = std::cos(L.L_ZROT(i));
    L.l_msin_z(i) = -std::sin(L.L_ZROT(i));
  }

  // 2. Spot size and waist complete each other (waist radius = 2 rms spot size).
  if (L.L_SIG0(i) == 0.0) L.L_SIG0(i) = L.L_W0(i) / 2.0;
  if (L.L_W0(i) == 0.0) L.L_W0(i) = 2.0 * L.L_SIG0(i);
  L.l_w0_sq(i) = L.L_W0(i) * L.L_W0(i);

  // 3. Time origin: the pulse centre passes the focus L_F at -t0 + (L_F - L_ZSTART)/c.
  L.l_t0(i) = L.L_TSTART(i) + (L.L_ZSTART(i) - L.L_F(i)) * inv_c_ns_per_m;

  // Every analytic model divides by the wave number and by the Rayleigh length.
  if (kind != kMap) {
    if (!(L.L_LAM(i) > 0.0))
      stop_setup(core::fline("('Error: wavelength L_LAM of laser',I3,' must be positive')", i));
    if (!(L.L_W0(i) > 0.0))
      stop_setup(core::fline("('Error: waist L_W0 (or spot size L_SIG0) of laser',I3,' must be positive')", i));
  }

  // 4. Wave number, angular frequency (rad/s until the end), Rayleigh length.
  const double k = L.L_LAM(i) > 0.0 ? two_pi / L.L_LAM(i) : 0.0;
  L.l_wavenumber(i) = k;
  L.l_omega(i) = c_si * k;
  L.l_zr(i) = 2.0 * k * L.L_SIG0(i) * L.L_SIG0(i);
  double scale_fac = 1.0;
  const double mc2 = core::konstanten(core::kElectron, core::kRestEnergyEv);  // eV

  // 5. The model's report and its own preparations.
  static constexpr std::string_view first_line[] = {
      "(5x,'CW gaussian laser',/)",
      "(5x,'Gaussian laser with radial polarization',/)",
      "(5x,'Gaussian laser with linear polarization',/)",
      "(5x,'laser field from map',/)",
      "(5x,'FB_PIC test: Gauss',/)",
      "(5x,'Gaussian laser without longitudinal fields',/)",
  };
  if (kind >= 0 && kind <= kNoLongitudinal) {
    say(core::fline(first_line[kind], {}));
  } else if (kind == kComplexLg || kind == kLaguerre) {
    say(core::fline(kind == kComplexLg ? "(5x,'FB-PIC Laguerre-Gaussian mode')" : "(5x,'Laguerre-Gaussian mode')", {}));
    say(core::fline("(5x,'order of Laguerre polynomial   P = ',I4)", L.LAG_P(i)));
    say(core::fline("(5x,'azimuthal order                M = ',I4,/)", L.LAG_M(i)));
  } else if (kind == kFlattened) {
    say(core::fline("(5x,'flattened Gaussian Beam')", {}));
    say(core::fline("(5x,'N                                = ',I4,/)", L.L_N(i)));
  }

  if (kind != kRadial && kind != kMap) {
    if (std::abs(L.L_DELTA(i)) > 1.0) stop_setup("ERROR in specification of laser beam polarization");
    L.l_delta_perp(i) = core::srt(1.0 - L.L_DELTA(i) * L.L_DELTA(i), "Laser 1");
  }

  bool amplitude_steps = true;  // steps 6 to 8
  bool report = true;           // step 9
  switch (kind) {
    case kContinuous:
      if (L.L_EPEAK(i) == 0.0 && L.L_A0(i) == 0.0)
        stop_setup("ERROR: Electic field amplitude or vector potential of the laser must be specified");
      if (L.L_EPEAK(i) != 0.0)
        L.L_A0(i) = L.L_EPEAK(i) / (mc2 * k);
      else
        L.L_EPEAK(i) = mc2 * k * L.L_A0(i);
      amplitude_steps = false;
      break;
    case kMap:
      if (L.l_window_kind(i) == kBlackman) say(core::fline("(5x,'with Blackman window',/)", {}));
      if (L.l_window_kind(i) == kTukey)
        say(core::fline("(5x,'with Turkey window, alpha =',1PG12.4)", L.L_ALPHA(i)));
      setup_laser(i);
      L.l_t0(i) = L.L_TSTART(i) + (L.L_ZSTART(i) - L.L_F(i)) * inv_c_ns_per_m;
      amplitude_steps = false;
      report = false;
      break;
    case kComplexLg:
    case kLaguerre:
      if (L.LAG_M(i) != 0)
        scale_fac = std::exp(0.5 * (std::log(2.0) + std::lgamma(L.LAG_P(i) + 1.0) -
                                    std::lgamma(L.LAG_P(i) + L.LAG_M(i) + 1.0)));
      break;
    case kFlattened:
      L.l_wn(i) = std::sqrt(L.L_N(i) + 1.0) * L.L_W0(i);
      L.l_wn_sq(i) = L.l_wn(i) * L.l_wn(i);
      flattened_coefficients(std::max(L.L_N(i), 0), L.l_fgb_coef(i));
      break;
    default:
      break;
  }

  if (amplitude_steps) {
    // 6. Pulse length: T of the sech envelope, and the phase xi0 it spans.
    if (L.L_TAU(i) == 0.0) stop_setup("Error: No laser pulse length specified");
    const double t_pulse = L.L_TAU(i) / acosh_e;  // s
    L.l_xi0(i) = L.l_omega(i) * t_pulse;

    // 7. Amplitude from the first of pulse energy, peak field, a0 given, else from the
    //    peak power; the others follow.  Peak power and peak field of a Gaussian focus:
    //    P = E^2 sigma0^2 pi/Z0 (half of it for radial polarisation).
    if (L.L_E0(i) < 0.0 || L.L_POW(i) < 0.0)
      stop_setup(core::fline("('Error: pulse energy and power of laser',I3,' must not be negative')", i));
    const double sig2 = L.L_SIG0(i) * L.L_SIG0(i);
    const double fac = kind == kRadial ? power_factor_radial : power_factor;
    auto field_of_power = [&](double p) {
      const double ef = std::sqrt(p * z0_over_pi / sig2);
      return kind == kRadial ? ef * sqrt2_single : ef;
    };
    auto power_of_field = [&](double ef) { return ef * ef * sig2 * fac; };
    double ef;
    if (L.L_E0(i) != 0.0) {
      L.L_POW(i) = L.L_E0(i) / (2.0 * t_pulse);
      ef = field_of_power(L.L_POW(i));
    } else if (L.L_EPEAK(i) != 0.0) {
      ef = L.L_EPEAK(i);
      L.L_POW(i) = power_of_field(ef);
      L.L_E0(i) = 2.0 * t_pulse * L.L_POW(i);
    } else if (L.L_A0(i) != 0.0) {
      ef = mc2 * k * L.L_A0(i);
      L.L_POW(i) = power_of_field(ef);
      L.L_E0(i) = 2.0 * t_pulse * L.L_POW(i);
    } else {
      L.L_E0(i) = 2.0 * t_pulse * L.L_POW(i);
      ef = field_of_power(L.L_POW(i));
    }
    L.L_A0(i) = ef / (mc2 * k);
    L.L_EPEAK(i) = ef * scale_fac;
  }

  // 9. Report.
  if (report) {
    const std::string zr = core::fline("(5x,'Rayleigh length               ZR =',1PG12.4,' m')", L.l_zr(i));
    const std::string epeak =
        core::fline("(5x,'peak field                 Epeak =',1PG12.4,' MV/m')", L.L_EPEAK(i) * 1e-6);
    const std::string a0 = core::fline("(5x,'norm. vector potential        a0 =',1PG12.4)", L.L_A0(i));
    say(zr);
    switch (kind) {
      case kRadial:
      case kLinear:
      case kComplexGauss:
        say(core::fline("(5x,'Pulse power                  Pow =',1PG12.4,' W')", L.L_POW(i)));
        say(core::fline("(5x,'Pulse energy                  E0 =',1PG12.4,' J')", L.L_E0(i)));
        say(epeak);
        say(a0);
        say(core::fline("(5x,'Ksi nought                       =',1PG12.4)", L.l_xi0(i)));
        break;
      case kComplexLg:
      case kLaguerre:
        say(a0);
        break;
      default:
        say(epeak);
        say(a0);
        break;
    }
    say("");
  }

  // 10. Overlap with the earlier lasers: closed intervals that share a point.
  for (int j = 1; j < i; ++j) {
    if (L.L_Z1(j) <= L.L_Z2(i) && L.L_Z1(i) <= L.L_Z2(j)) {
      say(core::fline("(5x,'laser beams number:',I3,' and ',I3,' overlap')", j, i));
      l_overlap(j) = true;
    }
  }

  // 11. Angular frequency in rad/ns for the field routine.
  L.l_omega(i) *= 1e-9;
}

void getl(double x, double y, double z, double& ex, double& ey, double& ez,
          double& bx, double& by, double& bz, double t, int& j) {
  const Laser& L = laser;
  j = 0;
  bool overlap = false;  // the first laser found overlaps a later one: sum them all
  double sum[6] = {0, 0, 0, 0, 0, 0};
  bool summed = false;
  for (int i = 1; i <= L.n_laser; ++i) {
    if (!(L.L_Z1(i) <= z && z <= L.L_Z2(i))) continue;

    // Local frame of laser i.
    const LaserPoint p = laser_frame_point(i, x, y, z);
    const double xl = p.x, yl = p.y, zl = p.z;
    if (l_overlap(i)) overlap = true;

    double f[6];
    if (L.l_kind(i) == kMap) {
      int index = i;
      laser_field(xl, yl, zl, f[0], f[1], f[2], f[3], f[4], f[5], t, index);
      if (index != 0) j = i;  // outside the grid: the number stays that of an earlier laser
    } else {
      analytic_field(i, xl, yl, zl, z, t, f);
      j = i;
    }

    // Back to the laboratory frame: the inverse turns in reverse order, for E and for B.
    if (L.l_rotated(i)) {
      laser_turn_back(i, f[0], f[1], f[2]);
      laser_turn_back(i, f[3], f[4], f[5]);
    }

    if (!overlap) {
      ex = f[0], ey = f[1], ez = f[2], bx = f[3], by = f[4], bz = f[5];
      return;
    }
    for (int v = 0; v < 6; ++v) sum[v] += f[v];
    summed = true;
  }
  if (summed) ex = sum[0], ey = sum[1], ez = sum[2], bx = sum[3], by = sum[4], bz = sum[5];
}

bool laser_may_act(double z_lo, double z_hi) {
  const Laser& L = laser;
  for (int i = 1; i <= L.n_laser; ++i)
    if (L.L_Z1(i) <= z_hi && z_lo <= L.L_Z2(i)) return true;
  return false;
}

}  // namespace kvora::elements
