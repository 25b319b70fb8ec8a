#include "tracking/elements/quadrupole.hpp"

#include <cmath>
#include <complex>
#include <iostream>
#include <string>
#include <vector>

#include "tracking/cavities/field_table.hpp"
#include "tracking/core/numerics.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/elements/overlap_sum.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::elements {

Quad quad;
SetQ set_q;
PerQuad<bool> q_overlap;

namespace {

constexpr double c_light = 299792458.0;  // m/s: T/m times c gives c*G in V/m^2

enum QuadKind : int { kSingle = 0, kSkew = 1, kDoublet = 2, kTriplet = 3, kProfile = 4 };

// Per quadrupole the profile row found by the last field call (0 starts at row 1).
PerQuad<int> i_old;

// Report words of the kinds 0..3 (a profile quadrupole uses those of kind 0).
const char* const position_word[] = {"quadrupole no.:      ", "skew quadrupole no.: ",
                                     "doublet no.:         ", "triplet no.:         "};
const char* const gradient_word[] = {"gradient of quadrupole no.: ", "gradient of skew quad. no.: ",
                                     "gradient of doublet no.:    ", "gradient of triplet no.:    "};
const char* const strength_word[] = {
    "focussing strength of quadrupole no.: ", "focussing strength of skew quad. no.: ",
    "focussing strength of doublet no.:    ", "focussing strength of triplet no.:    "};

int kind_of(const std::string& q_type) {
  const std::string up = core::upp(q_type);
  if (up.find("DATA") != std::string::npos) return kProfile;
  if (up.find("TR") != std::string::npos) return kTriplet;
  if (up.find("DO") != std::string::npos) return kDoublet;
  if (up.find("SK") != std::string::npos) return kSkew;
  return kSingle;
}

double& zone(int k, int i) { return quad.q_zone(k, i); }

// Zone bounds of the hard-edge kinds (b: fringe half-width 1.5 bore radii).
void set_zones(int i, int kind) {
  const Quad& q = quad;
  const double b = 1.5 * q.Q_BORE(i), len = q.Q_LENGTH(i), gap = q.Q_DIST(i), p = q.Q_POS(i);
  switch (kind) {
    case kSingle:
    case kSkew:
      zone(1, i) = p - 0.5 * len - b;
      zone(2, i) = p - 0.5 * len + b;
      zone(7, i) = p + 0.5 * len - b;
      zone(8, i) = p + 0.5 * len + b;
      break;
    case kDoublet:
      zone(1, i) = p - 0.5 * gap - len - b;
      zone(2, i) = p - 0.5 * gap - len + b;
      zone(3, i) = p - 0.5 * gap - b;
      zone(4, i) = p + 0.5 * gap + b;
      zone(7, i) = p + 0.5 * gap + len - b;
      zone(8, i) = p + 0.5 * gap + len + b;
      break;
    case kTriplet:
      zone(1, i) = p - 2.0 * len - gap - b;
      zone(2, i) = p - 2.0 * len - gap + b;
      zone(3, i) = p - len - gap - b;
      zone(4, i) = p - len + b;
      zone(5, i) = p + len - b;
      zone(6, i) = p + len + gap + b;
      zone(7, i) = p + 2.0 * len + gap - b;
      zone(8, i) = p + 2.0 * len + gap + b;
      break;
    default:
      break;
  }
}

// Reads and prepares the gradient profile of quadrupole i.  Returns the gradient (T/m) the
// profile stands for: Q_GRAD, or the file's own peak with Q_NOSCALE.
double read_profile(int i) {
  Quad& q = quad;
  const std::string& path = q.Q_TYPE(i);
  std::cout << core::fline("(5x,'Reading quadrupole field data from:    ',A80)", {core::to_width(path, 150)})
            << '\n';
  if (q.Q_SMOOTH(i) > 0) std::cout << core::fline("(5x,'field smoothing is applied')", {}) << '\n';

  cavities::FieldFile file(path, cavities::ReadErrorStyle{20, false});
  cavities::TableRules rules;
  rules.z_shift = q.Q_POS(i);
  cavities::TableColumns tab = cavities::read_table(file, rules);
  const int n = tab.size();
  if (!q.q_table.allocated() || q.q_table.hi1() < n || q.q_table.hi3() < i)
    file.data_error("Error: the quadrupole table has no room for " + std::to_string(n) +
                    " rows (the file changed after it was sized?)");
  const std::vector<double>& z = tab.z;
  std::vector<double>& v = tab.v[0];

  for (int pass = 0; pass < q.Q_SMOOTH(i); ++pass) cavities::smooth_pass(z, v);

  const int k_peak = cavities::peak_index(v);
  const double g_max = v[k_peak];
  const double z_max = z[k_peak];

  const bool noscale = q.Q_NOSCALE(i);
  const bool need_grad = set_q.q_need_grad(i);
  if (g_max == 0.0 && !noscale)
    file.data_error("Error: the field table holds only zeros and cannot be scaled to the gradient");
  const double g = noscale ? g_max : q.Q_GRAD(i);
  // Column 2 holds the working gradient c*G with the field sign of the hard-edge kinds
  // (c*Bx = -c*G*y).  A profile given by Q_K holds c times its normalised shape until the
  // first field call multiplies it by the working gradient derived from Q_K.
  const double f = noscale ? -1.0 : need_grad ? 1.0 / std::abs(g_max) : -g / std::abs(g_max);

  // Effective length: integral of |G| over the peak value (trapezoid rule).
  double area = 0.0;
  for (int k = 0; k + 1 < n; ++k) area += 0.5 * std::abs(v[k] + v[k + 1]) * (z[k + 1] - z[k]);
  q.Q_LENGTH(i) = g_max != 0.0 ? area / std::abs(g_max) : 0.0;

  for (int k = 0; k < n; ++k) {
    q.q_table(k + 1, 1, i) = z[k];
    q.q_table(k + 1, 2, i) = noscale ? -c_light * v[k] : std::abs(v[k]) * f * c_light;
  }

  if (!need_grad) {
    cavities::report_value("maximum gradient", noscale ? -std::abs(g_max) : g_max * f, " T/m");
    cavities::report_value("at", z_max, " m");
  } else {
    cavities::report_value("maximum gradient at", z_max, " m");
  }
  cavities::report_value("effective length", q.Q_LENGTH(i), " m");
  std::cout << '\n';

  // Slope dG/dz: interval quotients averaged at the points, extrapolated at the two ends.
  std::vector<double> s(n - 1);
  for (int k = 0; k + 1 < n; ++k)
    s[k] = (q.q_table(k + 2, 2, i) - q.q_table(k + 1, 2, i)) / (z[k + 1] - z[k]);
  q.q_table(1, 3, i) = s[0] + 0.5 * (s[0] - s[1]);
  for (int k = 2; k <= n - 1; ++k) q.q_table(k, 3, i) = 0.5 * (s[k - 2] + s[k - 1]);
  q.q_table(n, 3, i) = s[n - 2] + 0.5 * (s[n - 2] - s[n - 3]);

  zone(1, i) = z.front();
  zone(8, i) = z.back();
  q.q_npts(i) = n;
  return g;
}

// Momentum (eV/c) of the particle being pushed; 0 when no particle is set.
double particle_momentum(const char* tag) {
  const int species = core::vector.iact_part(core::kSpecies);
  if (species < 1 || species > core::n_species) return 0.0;
  const double px = core::vector.act_part(core::kPx), py = core::vector.act_part(core::kPy),
               pz = core::vector.act_part(core::kPz);
  return core::srt(px * px + py * py + pz * pz, tag) * core::konstanten(species, core::kRestEnergyEv);
}

// The first field call that finds quadrupole i derives the gradient from Q_K, or the
// focusing strength from the gradient for the report, with the momentum of the particle
// being pushed.  A particle at rest derives nothing; the next call tries again.
void first_call(int i) {
  Quad& q = quad;
  const int word = q.q_kind(i) == kProfile ? kSingle : q.q_kind(i);
  if (set_q.q_need_grad(i)) {
    const double p = particle_momentum("Quad 1");
    if (p <= 0.0) return;
    q.q_eff_grad(i) = -q.q_eff_k(i) * p;
    q.q_grad_used(i) = q.Q_K(i) * p / c_light;
    set_q.q_need_grad(i) = false;
    std::cout << core::fline("(5x,A,I3,5x,'= ',1PG12.4,' T/m')", {gradient_word[word], i, q.q_grad_used(i)})
              << '\n';
    if (q.q_kind(i) == kProfile) {
      const double factor = q.q_eff_grad(i) / c_light;
      for (int k = 1; k <= q.q_npts(i); ++k) {
        q.q_table(k, 2, i) *= factor;
        q.q_table(k, 3, i) *= factor;
      }
    }
  } else if (set_q.q_need_k(i)) {
    const double p = particle_momentum("Quad 2");
    if (p <= 0.0) return;
    q.q_k_used(i) = q.q_grad_used(i) * c_light / p;
    set_q.q_need_k(i) = false;
    std::cout << core::fline("(5x,A,I3,5x,'= ',1PG12.4,' m^-2')", {strength_word[word], i, q.q_k_used(i)})
              << '\n';
  }
}

// Field factor f and slope term h of one magnet of length len centred at zc with the
// fringe law f = 1/(1 + exp(a)), a = 2 (2 |z - zc| - len) / bore.
struct Fringe {
  double f, h;
};

inline Fringe fringe(double zl, double zc, double len, double bore) {
  const double e = std::exp(2.0 * (2.0 * std::abs(zl - zc) - len) / bore);
  return {1.0 / (1.0 + e), 4.0 * e / ((1.0 + e) * (1.0 + e) * bore)};
}

// The same for the magnets of doublets and triplets, with the far tails cut.
inline Fringe fringe_cut(double zl, double zc, double len, double bore) {
  const double a = 2.0 * (2.0 * std::abs(zl - zc) - len) / bore;
  if (a > 20.0) return {0.0, 0.0};
  if (a < -20.0) return {1.0, 0.0};
  const double e = std::exp(a);
  return {1.0 / (1.0 + e), 4.0 * e / ((1.0 + e) * (1.0 + e) * bore)};
}

constexpr Fringe kFlat{1.0, 0.0};  // inside a magnet's flat zone

// Adds the field of one magnet of gradient s*g (s = +1 or -1) with its fringe factor: on
// the entrance side the factor rises along z (Bz = +s h g x y), on the exit side it falls.
inline void add_magnet(double s, double g, const Fringe& fr, bool entrance, double x, double y, double& bx,
                       double& by, double& bz) {
  bx += s * g * y * fr.f;
  by += s * g * x * fr.f;
  bz += (entrance ? 1.0 : -1.0) * s * fr.h * g * x * y;
}

// In front of z(4): the first magnet (+g, centre c1, flat zone z2..z3) of a doublet or
// triplet, and beyond its flat zone also the entrance of the next magnet (-g, centre
// c_next, length len_next).
inline void first_magnet(double zl, double x, double y, double g, double c1, double len, double z2, double z3,
                         double c_next, double len_next, double bore, double& bx, double& by, double& bz) {
  if (zl >= z2 && zl <= z3) {
    add_magnet(1.0, g, kFlat, true, x, y, bx, by, bz);
    return;
  }
  add_magnet(1.0, g, fringe_cut(zl, c1, len, bore), zl <= z3, x, y, bx, by, bz);
  if (zl > z3) add_magnet(-1.0, g, fringe_cut(zl, c_next, len_next, bore), true, x, y, bx, by, bz);
}

// Multipole terms of orders 1..6 relative to the gradient g: with zeta = X + iY,
//   Bx += g * sum (B_n Im zeta^(n-1) - A_n Re zeta^(n-1)),
//   By += g * sum (B_n Re zeta^(n-1) + A_n Im zeta^(n-1)),
// which is the expansion in r and the polar angle without trigonometric functions; the
// order n = 2 with B_2 = 1 is the quadrupole itself.
inline void add_multipoles(int i, double x, double y, double g, double& bx, double& by) {
  const Quad& q = quad;
  double re = 1.0, im = 0.0;  // zeta^(n-1)
  double sx = 0.0, sy = 0.0;
  for (int n = 1; n <= 6; ++n) {
    const double a = q.Q_MULT_A(n, i), b = q.Q_MULT_B(n, i);
    sx += b * im - a * re;
    sy += b * re + a * im;
    const double t = re * x - im * y;
    im = re * y + im * x;
    re = t;
  }
  bx += g * sx;
  by += g * sy;
}

// Field (c*B, V/m) of quadrupole i at the local point (x, y, zl), in the local frame.
void local_field(int i, double x, double y, double zl, double& bx, double& by, double& bz) {
  const Quad& q = quad;
  const double g = q.q_eff_grad(i), bore = q.Q_BORE(i), len = q.Q_LENGTH(i), gap = q.Q_DIST(i),
               p = q.Q_POS(i);
  const double z2 = zone(2, i), z3 = zone(3, i), z4 = zone(4, i), z5 = zone(5, i), z6 = zone(6, i),
               z7 = zone(7, i);
  switch (q.q_kind(i)) {
    case kSingle: {
      bx = g * y;
      by = g * x;
      bz = 0.0;
      if (q.q_multipole(i)) add_multipoles(i, x, y, g, bx, by);
      if (zl >= z2 && zl <= z7) return;
      const Fringe fr = fringe(zl, p, len, bore);
      bx *= fr.f;
      by *= fr.f;
      bz = (zl <= z7 ? 1.0 : -1.0) * fr.h * g * x * y;
      return;
    }
    case kSkew: {
      bx = g * x;
      by = -g * y;
      bz = 0.0;
      if (zl >= z2 && zl <= z7) return;
      const Fringe fr = fringe(zl, p, len, bore);
      bx *= fr.f;
      by *= fr.f;
      // Scalar potential g f(z) (x^2 - y^2)/2: curl-free with Bz = g f' (x^2 - y^2)/2.
      bz = (zl <= z7 ? 1.0 : -1.0) * fr.h * g * 0.5 * (x * x - y * y);
      return;
    }
    case kDoublet: {
      // Magnets +g and -g centred at p -/+ (L + D)/2.
      const double c1 = p - 0.5 * (len + gap), c2 = p + 0.5 * (len + gap);
      bx = by = bz = 0.0;
      if (zl < z4) {
        first_magnet(zl, x, y, g, c1, len, z2, z3, c2, len, bore, bx, by, bz);
      } else {
        const Fringe f2 = zl <= z7 ? kFlat : fringe_cut(zl, c2, len, bore);
        add_magnet(-1.0, g, f2, false, x, y, bx, by, bz);
      }
      return;
    }
    case kTriplet: {
      // Magnets +g (length L), -g (2L, centred at p) and +g (L) with gaps D between them.
      const double c1 = p - gap - 1.5 * len, c3 = p + gap + 1.5 * len;
      bx = by = bz = 0.0;
      if (zl < z4) {
        first_magnet(zl, x, y, g, c1, len, z2, z3, p, 2.0 * len, bore, bx, by, bz);
      } else if (zl < z6) {
        if (zl <= z5) {
          add_magnet(-1.0, g, kFlat, false, x, y, bx, by, bz);
        } else {
          add_magnet(-1.0, g, fringe_cut(zl, p, 2.0 * len, bore), false, x, y, bx, by, bz);
          add_magnet(1.0, g, fringe_cut(zl, c3, len, bore), true, x, y, bx, by, bz);
        }
      } else {
        const Fringe f3 = zl <= z7 ? kFlat : fringe_cut(zl, c3, len, bore);
        add_magnet(1.0, g, f3, false, x, y, bx, by, bz);
      }
      return;
    }
    case kProfile: {
      const core::DArray3<double>& tab = q.q_table;
      const int np = q.q_npts(i);
      int k = i_old(i);
      if (k < 1 || k > np - 1) k = 1;
      if (tab(k, 1, i) <= zl) {
        while (k < np - 1 && tab(k + 1, 1, i) < zl) ++k;
      } else {
        while (k > 1 && zl < tab(k, 1, i)) --k;
      }
      i_old(i) = k;
      const double t = (zl - tab(k, 1, i)) / (tab(k + 1, 1, i) - tab(k, 1, i));
      const double gt = (1.0 - t) * tab(k, 2, i) + t * tab(k + 1, 2, i);
      const double st = (1.0 - t) * tab(k, 3, i) + t * tab(k + 1, 3, i);
      bx = gt * y;
      by = gt * x;
      bz = st * x * y;
      if (q.q_multipole(i)) add_multipoles(i, x, y, g, bx, by);
      return;
    }
    default:
      return;
  }
}

}  // namespace

void reset_quadrupoles() {
  quad = Quad{};
  set_q = SetQ{};
  q_overlap = {};
  i_old = {};
}

void preset_quad_work() {
  Quad& q = quad;
  q.q_zone.fill(0.0);
  for (auto* a : {&q.q_eff_grad, &q.q_eff_k, &q.q_grad_used, &q.q_k_used, &q.q_rad2, &q.q_cos_x,
                  &q.q_msin_x, &q.q_cos_y, &q.q_msin_y, &q.q_cos_z, &q.q_msin_z})
    a->fill(0.0);
  q.q_rotated.fill(false);
  q.q_multipole.fill(false);
  q.q_kind.fill(0);
  q.q_npts.fill(0);
  q.n_quadrupole = 0;
  q.n_quad_profiles = 0;
}

void readq(int i) {
  Quad& q = quad;
  q.q_rad2(i) = q.Q_RAD(i) * q.Q_RAD(i);

  q.q_rotated(i) = false;
  if (q.Q_XROT(i) != 0.0 || q.Q_YROT(i) != 0.0 || q.Q_ZROT(i) != 0.0) {
    q.q_rotated(i) = true;
    q.q_cos_x(i) = std::cos(q.Q_XROT(i));
    q.q_msin_x(i) = -std::sin(q.Q_XROT(i));
    q.q_cos_y(i) = std::cos(q.Q_YROT(i));
    q.q_msin_y(i) = -std::sin(q.Q_YROT(i));
    q.q_cos_z(i) = std::cos(q.Q_ZROT(i));
    q.q_msin_z(i) = -std::sin(q.Q_ZROT(i));
  }

  const int kind = kind_of(q.Q_TYPE(i));
  q.q_kind(i) = kind;
  // A profile kept at its own gradient (Q_NOSCALE) is given by that gradient, not by Q_K.
  const bool by_k = q.Q_K(i) != 0.0 && !(kind == kProfile && q.Q_NOSCALE(i));
  set_q.q_need_grad(i) = by_k;
  set_q.q_need_k(i) = !by_k;

  double g = q.Q_GRAD(i);
  if (kind != kProfile) {
    std::cout << core::fline("(5x,A,I3,9x,'at = ',1PG12.4,' m')", {position_word[kind], i, q.Q_POS(i)}) << '\n';
    set_zones(i, kind);
  } else {
    g = read_profile(i);
  }

  q.q_eff_grad(i) = g;
  q.q_eff_k(i) = q.Q_K(i);
  q.q_grad_used(i) = g;
  q.q_k_used(i) = q.Q_K(i);

  if (kind != kProfile) {
    if (q.Q_BORE(i) <= 0.0)
      core::fatal({"", "          Error: Bore radius is zero", "          Program stops", ""});
    const double ratio = q.Q_LENGTH(i) / q.Q_BORE(i);
    if (ratio < 3.0) {
      // The fringes of one magnet overlap: raise the working gradient so that the fringe
      // law still peaks at the nominal gradient, and shrink the flat zones to the centres.
      const double e = std::exp(-2.0 * ratio);
      q.q_eff_grad(i) *= 1.0 + e;
      q.q_eff_k(i) *= 1.0 + e;
      std::cout << core::fline("(/,5x,'WARNING: fringe fields of quadrupole no.:  ',I3,' overlap',/,5x,"
                               "'peak gradient renormalized.'/)",
                               {i})
                << '\n';
      ++deck::input.n_warnings;
      const double p = q.Q_POS(i), len = q.Q_LENGTH(i), gap = q.Q_DIST(i);
      switch (kind) {
        case kSingle:
        case kSkew:
          zone(2, i) = zone(7, i) = p;
          break;
        case kDoublet:
          zone(2, i) = zone(3, i) = p - 0.5 * (len + gap);
          zone(4, i) = zone(7, i) = p + 0.5 * (len + gap);
          break;
        case kTriplet:
          zone(2, i) = zone(3, i) = p - (1.5 * len + gap);
          zone(6, i) = zone(7, i) = p + (1.5 * len + gap);
          break;
        default:
          break;
      }
    }
  }

  q.q_multipole(i) = false;
  for (int n = 1; n <= 6; ++n)
    if (q.Q_MULT_A(n, i) != 0.0 || q.Q_MULT_B(n, i) != 0.0) q.q_multipole(i) = true;

  q.q_eff_grad(i) = -c_light * q.q_eff_grad(i);

  q_overlap(i) = false;
  for (int k = 1; k < i; ++k) {
    if (zone(1, k) <= zone(8, i) && zone(1, i) <= zone(8, k)) {
      std::cout << core::fline("(/,10x,'quadrupoles number: ',I3,' and ',I3,' overlap',/)", {k, i}) << '\n';
      q_overlap(k) = true;
    }
  }
}

void getq(double x, double y, double z, double& bx, double& by, double& bz, int& index) {
  index = 0;
  const Quad& q = quad;
  OverlapSum sum;

  for (int j = 1; j <= q.n_quadrupole; ++j) {
    // Local frame: offsets, then the tilts about Q_POS in the order x, y, z.
    double xl = x - q.Q_XOFF(j), yl = y - q.Q_YOFF(j), zl = z;
    double cx = 1.0, sx = 0.0, cy = 1.0, sy = 0.0, cz = 1.0, sz = 0.0;
    if (q.q_rotated(j)) {
      cx = q.q_cos_x(j);
      sx = -q.q_msin_x(j);
      cy = q.q_cos_y(j);
      sy = -q.q_msin_y(j);
      cz = q.q_cos_z(j);
      sz = -q.q_msin_z(j);
      const double dz = z - q.Q_POS(j);
      const double za = dz * cx + xl * sx;
      const double xa = xl * cx - dz * sx;
      const double zb = za * cy + yl * sy;
      const double ya = yl * cy - za * sy;
      xl = xa * cz + ya * sz;
      yl = ya * cz - xa * sz;
      zl = zb + q.Q_POS(j);
    }
    if (zl < zone(1, j) || zl > zone(8, j) || xl * xl + yl * yl >= q.q_rad2(j)) continue;

    index = j;
    if (q_overlap(j)) sum.on = true;
    if (set_q.q_need_grad(j) || set_q.q_need_k(j)) first_call(j);

    double fx = 0.0, fy = 0.0, fz = 0.0;
    local_field(j, xl, yl, zl, fx, fy, fz);
    if (q.q_rotated(j)) {
      const double bx1 = fx * cz - fy * sz;
      const double by1 = fy * cz + fx * sz;
      const double by2 = by1 * cy + fz * sy;
      const double bz1 = fz * cy - by1 * sy;
      fx = bx1 * cx + bz1 * sx;
      fz = bz1 * cx - bx1 * sx;
      fy = by2;
    }
    if (sum.take(fx, fy, fz, bx, by, bz)) return;
  }
  sum.finish(bx, by, bz);
}

bool quad_may_act(double z_lo, double z_hi) {
  const Quad& q = quad;
  for (int j = 1; j <= q.n_quadrupole; ++j) {
    if (q.q_rotated(j)) return true;
    if (q.q_zone(1, j) <= z_hi && z_lo <= q.q_zone(8, j)) return true;
  }
  return false;
}

bool quad_first_call_pending() {
  for (int j = 1; j <= quad.n_quadrupole; ++j)
    if (set_q.q_need_grad(j) || set_q.q_need_k(j)) return true;
  return false;
}

}  // namespace kvora::elements
