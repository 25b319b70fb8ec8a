/*
 * Builds the plot pages of the solenoids and quadrupoles: samples the tracking field routines
 * along z or around a circle, or integrates a solenoid's table, and returns curves, axis limits
 * and texts in a ProfilePage. Both page functions write the folded page number back through
 * subpage and may adjust the caller's z range through check. Fields and table values carry a
 * factor of the speed of light, which is divided out before plotting. Two file-level objects
 * outlive the calls, so a drawing can depend on earlier ones: the last table row per solenoid and
 * a minimum gradient range.
 */
#include "viewers/field/magnet_profiles.hpp"

#include <array>
#include <cmath>
#include <iostream>

#include "tracking/cavities/field_table.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "viewers/field/test_particle.hpp"
#include "viewers/toolkit/binning.hpp"

namespace kvora::fieldview {

namespace {

using elements::sol;

// Squared speed of light, for integrals whose integrand is a product of two table values and so
// carries the factor twice.
constexpr double c2_si = 89875517873681760.0;  // (m/s)^2
constexpr double r_probe = 0.001;              // m, off-axis point of the magnet profiles

// What the solenoid profile keeps between calls: the table interval of the last radius
// search of every solenoid.
struct SolenoidState {
  // Indexed by solenoid number from 1, so slot 0 is spare; the start value 1 is the first table
  // row.
  std::array<int, elements::max_solenoids + 1> i_old;
  SolenoidState() { i_old.fill(1); }
} sol_state;

// What the quadrupole profile keeps between calls: a gradient range that, once spread to
// +-0.1 T/m, every later drawing of pages 1 and 2 takes in.
struct QuadState {
  float ymax = 0.0f, ymin = 0.0f;
} quad_state;

// Average of `count` values summing to `sum`; the bare sum (0) when there are none.
float average(float sum, int count) { return count > 0 ? sum / static_cast<float>(count) : sum; }

}  // namespace

// Works in one pass over the table's intervals, with running sums in double and only the stored
// copies rounded to float. A table of fewer than two rows gives empty vectors, so a caller using
// back() needs at least one interval.
SolenoidIntegrals solenoid_integrals(int j) {
  const core::DArray3<double>& t = sol.s_table;
  const int n = sol.s_npts(j) - 1;
  SolenoidIntegrals r;
  for (auto* v : {&r.z, &r.zeroth, &r.first, &r.first_abs, &r.second, &r.third}) v->resize(std::size_t(std::max(n, 0)));
  double f0 = 0, f1 = 0, f1abs = 0, f2 = 0, f3 = 0;
  for (int i = 1; i <= n; ++i) {
    // Half the row spacing, so that (a + b) * h is the trapezoid area: rows at 0.10 and 0.12 m
    // with values 2 and 4 give 6 * 0.01 = 0.06.
    const double h = 0.5 * (t(i + 1, 1, j) - t(i, 1, j));
    const double a2 = t(i, 2, j), b2 = t(i + 1, 2, j);
    // Column 3 holds the first-order Br coefficient, -1/2 dBz/dz, hence the minus sign.
    f0 += -(t(i, 3, j) + t(i + 1, 3, j)) * h;
    f1 += (a2 + b2) * h;
    f1abs += std::fabs(a2 + b2) * h;
    f2 += (a2 * a2 + b2 * b2) * h;
    // The product of the two end sums times h is twice the product of the means times the spacing:
    // ends 1, 3 and 2, 4 over 1 m give 4 * 6 * 0.5 = 12 = 2 * 2 * 3. Without the higher-order
    // terms column 4 is not read and f3 stays 0.
    if (sol.S_HIGHER_ORDER(j)) f3 += (t(i, 4, j) + t(i + 1, 4, j)) * (a2 + b2) * h;
    const std::size_t k = std::size_t(i - 1);
    r.z[k] = static_cast<float>(0.5 * (t(i, 1, j) + t(i + 1, 1, j)));
    // Each sum already includes the whole of interval i, so the last entry is the integral over
    // the full table.
    r.zeroth[k] = static_cast<float>(f0 / c_si);
    r.first[k] = static_cast<float>(f1 / c_si);
    r.first_abs[k] = static_cast<float>(f1abs / c_si);
    r.second[k] = static_cast<float>(f2 / c2_si);
    r.third[k] = static_cast<float>(f3 / c2_si);
  }
  return r;
}

// Page 5 works from the tables alone and returns early, leaving z untouched. Pages 1 to 3 sample
// getb, page 4 reads the table coefficients, and all four then share the axis handling and the
// final switch.
ProfilePage solenoid_profile(int n, int& subpage, ZRange& z) {
  if (subpage > 5) subpage = 1;
  const int page = subpage;
  const core::DArray3<double>& t = sol.s_table;
  ProfilePage p;
  p.xlabel = "\\fiz m";

  if (page == 5) {
    if (sol.n_solenoid == 0) {
      std::cout << "     No solenoid in the deck: no field integrals\n";
      return p;
    }
    SolenoidIntegrals last;
    for (int j = 1; j <= sol.n_solenoid; ++j) {
      SolenoidIntegrals s = solenoid_integrals(j);
      const float f2 = s.second.back(), f3 = s.third.back();
      // Without third-order terms the third integral is 0 and the ratio has no value.
      const std::string ratio = f3 != 0.0f ? core::fline("(1P,G12.4)", f2 / f3) : "   undefined";
      std::cout << core::fline("(/,5X,'Solenoid number:  ',I3,/,"
                               "5X,'Zeroth field integral:         ',1P,G12.4,' T',/,"
                               "5X,'First field integral:          ',1P,G12.4,' Tm',/,"
                               "5X,'First absolute field integral: ',1P,G12.4,' Tm',/,"
                               "5X,'Second field integral:         ',1P,G12.4,' T^2m',/,"
                               "5X,'Third field integral:          ',1P,G12.4,' T^2/m',/,"
                               "5X,'Second/third integral:         ',A,' m^2')",
                               j, s.zeroth.back(), s.first.back(), s.first_abs.back(), f2, f3, ratio)
                << '\n';
      last = std::move(s);
    }
    float hi = -1e10f, lo = 1e10f;
    for (float v : last.third) hi = std::max(hi, v), lo = std::min(lo, v);
    // In double precision, held to the single-precision range.
    const double top = hi + 0.1 * std::abs(static_cast<double>(hi) - lo);
    float ymax = toolkit::within_single(top);
    // The lower margin is a tenth of the span already raised at the top: a curve from 0 to 10 gets
    // the limits 11 and -1.1.
    float ymin = toolkit::within_single(lo - 0.1 * std::abs(top - lo));
    check(ymax, ymin);
    p.x = last.z;
    p.y = {last.third};
    p.xmin = last.z.front(), p.xmax = last.z.back();
    check(p.xmax, p.xmin);
    p.ymin = ymin, p.ymax = ymax;
    p.ylabel = "   ";
    return p;
  }

  p.x = profile_samples(z, n);
  std::vector<float> bz(p.x.size(), 0.0f), grad(p.x.size(), 0.0f), radius(p.x.size(), 1.0f);
  Extremes ez, ex, ey;  // Bz; dBr/dr (or the radius on page 4); page 1's common axis
  if (page <= 3) {
    for (std::size_t s = 0; s < p.x.size(); ++s) {
      double bx = 0, by = 0, b = 0;
      int j = 0;
      // At y = 0 the transverse component bx is Br itself, so dividing by the probe radius gives
      // dBr/dr near the axis.
      elements::getb(r_probe, 0.0, p.x[s], bx, by, b, j);
      if (j == 0) bx = by = b = 0.0;
      bz[s] = tesla(b);
      grad[s] = static_cast<float>(bx / (r_probe * c_si));
      ez.add(bz[s]);
      ex.add(grad[s]);
    }
  } else {
    // Local to the call, so the notice appears once per solenoid and drawing, not once per sample.
    std::array<bool, elements::max_solenoids + 1> may_report;
    may_report.fill(true);
    float total = 0.0f;
    int count = 0;
    for (std::size_t s = 0; s < p.x.size(); ++s) {
      const double zs = p.x[s];
      double sum = 0.0;
      for (int j = 1; j <= sol.n_solenoid; ++j) {
        // Both table ends count as inside; samples outside never reach the row search.
        if (!(t(1, 1, j) <= zs && zs <= t(sol.s_npts(j), 1, j))) continue;
        if (!sol.S_HIGHER_ORDER(j)) {
          if (may_report[std::size_t(j)])
            std::cout << core::fline("(1X,A,I12,A)", " No calculation for Solenoid ", j,
                                     ": Higher order calculation not activated")
                      << '\n';
          may_report[std::size_t(j)] = false;
          // A solenoid without a usable limit counts as 1 m. Contributions of overlapping
          // solenoids add up.
          sum += 1.0;
          continue;
        }
        // A reference, so the row found is kept as the starting row of the next search.
        int& k = sol_state.i_old[std::size_t(j)];
        k = cavities::find_row(t, j, sol.s_npts(j), zs, k);
        const double w = cavities::row_weight(t, j, k, zs);
        // Either row having no third-order term would put a zero in a divisor below.
        if (t(k, 5, j) == 0.0 || t(k + 1, 5, j) == 0.0) {
          sum += 1.0;
          continue;
        }
        // The radius where r^3 |T5| equals 0.01 r |T3|.
        const float rk = static_cast<float>(std::sqrt(std::fabs(0.01 * t(k, 3, j) / t(k, 5, j))));
        const float rk1 = static_cast<float>(std::sqrt(std::fabs(0.01 * t(k + 1, 3, j) / t(k + 1, 5, j))));
        // The radii are interpolated, not the coefficients: 0.02 and 0.04 m with w = 0.25 give
        // 0.025 m.
        sum += (1.0 - w) * rk + w * rk1;
      }
      // A zero sum means no table covers the sample; it keeps the preset 1 m and stays out of the
      // average.
      if (sum != 0.0) {
        radius[s] = static_cast<float>(sum);
        total += radius[s];
        ++count;
        // Larger sums, such as 1.02 from an overlap, enter the average but do not stretch the
        // axis.
        if (radius[s] <= 1.0f) ex.add(radius[s]);
      }
    }
    std::cout << core::fline("(/,5X,'Average radius for Br: ',1P,G12.4,' m')", average(total, count)) << '\n';
    // Where no radius up to 1 m was found the page shows the 1 m of "no limit found".
    if (ex.max < 0.0f) ex.max = 1.0f;
  }
  if (page == 1) {
    ey.max = std::max(ez.max, ex.max);
    ey.min = -ey.max;
  }
  for (Extremes* e : {&ez, &ex, &ey}) e->widen();
  check(z.zmax, z.zmin);
  for (Extremes* e : {&ez, &ex, &ey}) check(e->max, e->min);

  p.xmin = z.zmin, p.xmax = z.zmax;
  p.title = "Solenoid Field";
  p.fit_curves = 1;
  switch (page) {
    case 1:
      p.y = {bz, grad};
      p.ymin = ey.min, p.ymax = ey.max;
      p.ylabel = "\\fiBz T  \\gd\\fiBr/\\gdr T/m";
      p.mono_dashed = true;
      break;
    case 2:
      p.y = {bz};
      p.ymin = ez.min, p.ymax = ez.max;
      p.ylabel = "\\fiBz T";
      break;
    case 3:
      p.y = {grad};
      p.ymin = ex.min, p.ymax = ex.max;
      p.ylabel = "\\gd\\fiBr/\\gdr T/m";
      break;
    default:
      p.y = {radius};
      p.ymin = 0.0f, p.ymax = ex.max;
      p.ylabel = "\\fir m  ";
      p.title = "radius of 1% 3\\urd\\d order contribution";
      break;
  }
  return p;
}

// The test particle is not named again, but as a local object it lives until the return and so
// spans the getq calls. Pages 1 and 2 sample along z; page 3 ignores z and walks round a circle.
ProfilePage quadrupole_profile(int n, int& subpage, ZRange& z) {
  // The particle whose momentum turns a focusing strength into a gradient: a positron of
  // beta*gamma 1.9569 along z.
  const TestParticle particle(static_cast<double>(1.9569f), core::kPositron);
  // Only numbers above 3 are folded; page - 1 indexes the texts below, so subpage must arrive as 1
  // or more.
  if (subpage > 3) subpage = 1;
  const int page = subpage;
  ProfilePage p;
  Extremes ex, ez;
  std::vector<float> c1, c2, c3;
  if (page <= 2) {
    p.x = profile_samples(z, n);
    for (float zs : p.x) {
      double bx = 0, by = 0, bz = 0;
      int j = 0;
      // Off axis in both x and y, because an ideal quadrupole has Bx proportional to y, By to x,
      // and the fringe Bz to x*y.
      elements::getq(r_probe, r_probe, zs, bx, by, bz, j);
      if (j == 0) bx = by = bz = 0.0;
      c3.push_back(static_cast<float>(bz / (c_si * r_probe * r_probe)));
      // A gradient of 5 T/m gives 0.005 T at 1 mm, and the division restores 5.
      c1.push_back(static_cast<float>(bx / (c_si * r_probe)));
      c2.push_back(static_cast<float>(by / (c_si * r_probe)));
      ez.add(c3.back());
      ex.add(c1.back());
      ex.add(c2.back());
    }
    // Merged before the check below spreads the kept range: the first drawing only takes in zero,
    // later ones the spread range.
    ex.max = std::max(ex.max, quad_state.ymax);
    ex.min = std::min(ex.min, quad_state.ymin);
    ez.widen();
    ex.widen();
    check(z.zmax, z.zmin);
    check(quad_state.ymax, quad_state.ymin);
    check(ez.max, ez.min);
    check(ex.max, ex.min);
    p.xmin = z.zmin, p.xmax = z.zmax;
    p.xlabel = "\\fiz m";
  } else {
    constexpr double r = 0.01;  // m
    const elements::Quad& q = elements::quad;
    const double zm = 0.5 * (q.q_zone(1, 1) + q.q_zone(8, 1));
    for (int u = 0; u < n; ++u) {
      // Needs n of at least 2. Both ends of the circle are sampled: n = 5 gives 0, 90, 180, 270
      // and 360 degrees.
      const double phi = 6.28318530718 / (n - 1) * u;
      p.x.push_back(static_cast<float>(static_cast<float>(phi) / 3.14159265359 * 180.0));
      double bx = 0, by = 0, bz = 0;
      int j = 0;
      elements::getq(r * std::cos(phi), r * std::sin(phi), zm, bx, by, bz, j);
      if (j == 0) bx = by = 0.0;
      c1.push_back(tesla(bx));
      c2.push_back(tesla(by));
      ex.add(c1.back());
      ex.add(c2.back());
    }
    ex.widen();
    check(ex.max, ex.min);
    p.xmin = 0.0f, p.xmax = 360.0f;
    p.xlabel = "\\gf deg";
  }
  // Per page: the curves, their range, texts, the curves fitted and the dashed second
  // curve of a device without colour.
  static constexpr PageText texts[3] = {
      {"\\gd\\fiBx,y/\\gdx,y T/m", "Quadrupole Gradient", 2},
      {"\\fiBz/(x*y)\\d[x=y]\\u T/m\\u2\\d  \\gd\\fiBx,y/\\gdx,y T/m", "Quadrupole Field", 1},
      {"\\fiBx T  \\fiBy T", "Field of Quadrupole 1 at r=1cm", 2}};
  texts[page - 1].apply(p);
  if (page == 2) p.y = {c3};
  else p.y = {c1, c2};
  const Extremes& e = page == 2 ? ez : ex;
  p.ymin = e.min, p.ymax = e.max;
  p.mono_dashed = page != 2;
  return p;
}

}  // namespace kvora::fieldview
