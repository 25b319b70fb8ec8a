#include "viewers/field/sc_ring_field.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "tracking/core/particles.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/input/alloc.hpp"
#include "tracking/input/distribution.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/spacecharge/scaling.hpp"
#include "viewers/field/sc_names.hpp"
#include "viewers/field/sc_records.hpp"
#include "viewers/field/sc_settings.hpp"
#include "viewers/toolkit/curves.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/windows.hpp"

namespace kvora::fieldview {

namespace {

namespace sc = ::kvora::spacecharge;
namespace pg = toolkit::pg;
namespace lw = toolkit::logo_word;

constexpr float kv_per_v = 0.001f;  // plot unit kV/m
constexpr float start_max = -1.0e10f, start_min = 1.0e10f;

// Field at z (relative to the bunch centre) and r: E_r, E_z, c B_phi (V/m).  Beyond the
// transition plane, where the 3D grid holds the bunch, from the 3D grid at x = y = r/sqrt 2.
void field_at(double z, double r, double& er, double& ez, double& cbphi) {
  const deck::Contrl& c = deck::contrl;
  if (c.l_mixing && z + diagnostics::emitt.cen_z0 > sc::grid.Z_TRANS) {
    const double s = r / std::sqrt(2.0);
    double ex = 0, ey = 0, bx = 0, by = 0, bz = 0;
    sc::scgridinterpolate(s, s, z, ex, ey, ez, bx, by, bz);
    er = (ex + ey) / std::sqrt(2.0);
    cbphi = (by - bx) / std::sqrt(2.0);  // azimuthal component at 45 degrees
    return;
  }
  sc::getsp_chn(z, r, er, ez, cbphi);
}

struct QuantityText {
  const char* radial;
  const char* longitudinal;
  const char* title;
};
constexpr QuantityText quantity_texts[7] = {
    {"\\fiEr kV/m", "\\fiEr kV/m", "radial electric field"},
    {"\\fiE\\gf   kV/m", "\\fiE\\gf  kV/m", "azimuthal electric field"},
    {"\\fiEz kV/m", "\\fiEz kV/m", "longitudinal electric field"},
    {"\\fic*Br kV/m", "\\fic*Br kV/m", "radial magnetic field"},
    {"\\fic*B\\gf   kV/m", "\\fic*B\\gf   kV/m", "azimuthal magnetic field"},
    {"\\fic*Bz kV/m", "\\fic*Bz kV/m", "longitudinal magnetic field"},
    {"\\fiEeff kV/m", "\\fiEeff kV/m", "effective radial field E+\\gbxc*B"},
};

}  // namespace

// ---- Loading

std::string distribution_file(bool name_typed, bool typed_direct) {
  if (!name_typed || typed_direct || toolkit::logo(lw::run_list))
    return std::string(core::trim_right(deck::fnames.DISTRIBUTION));
  return composed_distribution_name();
}

bool load_distribution(const std::string& file) {
  if (!core::file_exists(file)) {
    std::cout << "     distribution not found: " << file << '\n';
    return false;
  }
  deck::read_phase_space(file);
  const diagnostics::Emitt& em = diagnostics::emitt;
  if (deck::contrl.l_cathode) vel_profile.known = true;
  if (!toolkit::logo(lw::run_list)) {
    std::string z = core::fmt_g(em.cen_z, 12, 4, 1);
    z.erase(0, z.find_first_not_of(' '));
    toolkit::chara.title2 = "\\fiz = " + std::string(core::trim_right(z)) + " \\fim";
  }
  vel_profile.cathode = static_cast<float>(deck::zdump.Z_CATHODE - em.cen_z0);
  return true;
}

// ---- The ring-grid field

void pack_velocity_maps() {
  const deck::Contrl& c = deck::contrl;
  sc::Spch& s = sc::spch;
  const sc::Grid& g = sc::grid;
  if (!c.l_merge || c.l_no_field || !s.beta_z.allocated() || !s.msk.allocated()) return;
  const int columns = std::min(g.NLONG_IN, static_cast<int>(s.beta_z.hi2()));
  int kept = 0;
  for (int j = 1; j <= columns && kept < g.nlong; ++j) {
    if (!s.msk(j)) continue;
    ++kept;
    if (kept == j) continue;
    for (int i = 1; i <= g.NRAD; ++i) {
      s.beta_z(i, kept) = s.beta_z(i, j);
      s.beta_r(i, kept) = s.beta_r(i, j);
      s.beta_fi(i, kept) = s.beta_fi(i, j);
    }
  }
}

RingField compute_ring_field() {
  deck::Contrl& c = deck::contrl;
  const diagnostics::Emitt& em = diagnostics::emitt;
  RingField f;
  const double bg = em.bg_mean;
  f.beta = static_cast<float>(bg / std::sqrt(bg * bg + 1.0));
  if (c.LMIRROR) deck::alloc(11);
  sc::ini_set_scale();
  sc::set_scale();
  if (c.LSPCH3D || c.LSPCH3DMG) {
    f.went_3d = true;
    return f;
  }
  pack_velocity_maps();
  clear_running_sums();
  if (c.l_no_field) {
    separator_line();
    std::cout << "     no active charge in the bunch!\n";
    return f;
  }
  f.no_field = false;
  const sc::Grid& g = sc::grid;
  if (g.nlong != g.NLONG_IN && !c.l_merge) {
    separator_line();
    std::cout << "     nominal longitudinal bin size below minimum,\n"
              << "     number of bins is adjusted!\n";
  }
  if (c.l_emission) std::cout << "\n     the cathode is still emitting particles\n";
  const sc::Spch& s = sc::spch;
  const int n = g.nlong;
  f.r_max = static_cast<float>(s.r_bin(g.NRAD + 2) + 2.5 * s.r_binc(2, g.NRAD + 1));
  f.z_low = s.z_bin(-2) - 1.5 * s.z_binc(2, -2);
  f.z_up = s.z_bin(n + 3) + 2.5 * s.z_binc(2, n + 2);
  return f;
}

// ---- Families of field lines

std::string line_legend(const char* label, double ratio) { return std::string(label) + core::fmt_f(ratio, 5, 2); }

LineFamily sample_ring_lines(const RingField& field, int lines, bool radial) {
  const diagnostics::Emitt& em = diagnostics::emitt;
  LineFamily fam;
  fam.radial = radial;
  fam.lines = std::clamp(lines, 0, LineFamily::max_lines);
  for (auto& v : fam.value) v.assign(LineFamily::max_lines * LineFamily::points, 0.0f);
  fam.vmax.fill(start_max);
  fam.vmin.fill(start_min);
  const int K = fam.lines;
  const double sig_z = em.rms_z(1), sig_x = em.rms_x(1), sig_y = em.rms_y(1);
  const double sig_r = std::sqrt(0.5 * (sig_x * sig_x + sig_y * sig_y));
  // The samples are no particle: no cell search of theirs asks for a new calculation.
  auto& irec = core::vector.iact_part;
  irec(core::kStatus) = 1;
  const bool mirror = deck::contrl.LMIRROR;
  for (int k = 1; k <= K; ++k) {
    double line_pos = 0.0;  // z of a radial line, r of a longitudinal one
    if (radial) {
      line_pos = K > 1 ? -2.0 * sig_z + (k - 1) * 4.0 * sig_z / (K - 1) : sig_z;
      fam.legend.push_back(line_legend("z/\\gs\\dz\\u =", sig_z > 0.0 ? line_pos / sig_z : 0.0));
    } else {
      line_pos = K > 1 ? (k - 1) * 2.0 * sig_r / (K - 1) : std::sqrt(sig_x * sig_x + sig_y * sig_y);
      fam.legend.push_back(line_legend("r/\\gs\\dr\\u =", sig_r > 0.0 ? line_pos / sig_r : 0.0));
    }
    irec(core::kRadialCell) = 1;
    irec(core::kLongCell) = 1;
    for (int i = 1; i <= LineFamily::points; ++i) {
      double z = 0.0, r = 0.0;
      if (radial) {
        z = line_pos;
        r = (i - 1) * static_cast<double>(field.r_max) / (LineFamily::points - 1);
        fam.abscissa[i - 1] = static_cast<float>(r);
      } else {
        r = line_pos;
        z = field.z_low + (i - 1) * (field.z_up - field.z_low) / (LineFamily::points - 1);
        fam.abscissa[i - 1] = static_cast<float>(z);
      }
      double er = 0, ez = 0, cbphi = 0;
      field_at(z, r, er, ez, cbphi);
      const float v_er = static_cast<float>(er) * kv_per_v, v_ez = static_cast<float>(ez) * kv_per_v,
                  v_bphi = static_cast<float>(cbphi) * kv_per_v;
      const float values[7] = {v_er, 0.0f, v_ez, 0.0f, v_bphi, 0.0f, v_er - field.beta * v_bphi};
      const bool counts = !mirror || z > vel_profile.cathode;
      for (int q = 0; q < 7; ++q) {
        fam.value[q][(k - 1) + LineFamily::max_lines * (i - 1)] = values[q];
        if (counts) {
          fam.vmax[q] = std::max(fam.vmax[q], values[q]);
          fam.vmin[q] = std::min(fam.vmin[q], values[q]);
        }
      }
    }
  }
  for (int q = 0; q < 7; ++q) {
    if (fam.vmax[q] < fam.vmin[q]) {
      // Nothing sampled (no line, or every point behind the cathode): an empty frame.
      fam.vmax[q] = fam.vmin[q] = 0.0f;
    }
    fam.vmax[q] += std::abs(0.2f * fam.vmax[q]);
    fam.vmin[q] -= std::abs(0.2f * fam.vmin[q]);
  }
  return fam;
}

void draw_ring_lines(const LineFamily& fam, const RingField& field, int q) {
  if (field.no_field) {
    separator_line();
    std::cout << "     no active charge in the bunch!\n";
    return;
  }
  if (q < 1 || q > 7) q = q_er;
  const sc::Grid& g = sc::grid;
  const sc::Spch& s = sc::spch;
  std::array<float, 7> vmax = fam.vmax, vmin = fam.vmin;
  for (int k = 0; k < 7; ++k) toolkit::check(vmax[k], vmin[k]);
  float zmin = fam.radial ? 0.0f : fam.abscissa.front();
  float zmax = fam.abscissa.back();
  toolkit::check(zmax, zmin);
  const float a_min = vmin[q - 1], a_max = vmax[q - 1];
  const QuantityText& t = quantity_texts[q - 1];

  pg::bbuf();
  pg::save();
  pg::sci(1);
  pg::env(zmin, zmax, a_min, a_max, 0, 1);
  pg::lab(fam.radial ? "\\fir m" : "\\gD\\fiz m", fam.radial ? t.radial : t.longitudinal, t.title);
  if (fam.lines > 0)
    toolkit::poly_line(LineFamily::max_lines, LineFamily::points, fam.abscissa.data(), fam.value[q - 1].data(), 1,
                       fam.lines);
  if (logo3(logo3_word::grid_lines)) {
    pg::sci(2);
    pg::sls(2);
    auto vertical = [&](double x) {
      pg::move(static_cast<float>(x), a_min);
      pg::draw(static_cast<float>(x), a_max);
    };
    if (fam.radial) {
      for (int i = 1; i <= g.NRAD + 1; ++i) vertical(s.r_bin(i));
      vertical(s.r_bin(g.NRAD + 2) + s.r_binc(2, g.NRAD + 1));
    } else {
      for (int j = -2; j <= g.nlong + 3; ++j) vertical(s.z_bin(j));
      vertical(s.z_bin(g.nlong + 3) + s.z_binc(2, -2));
    }
    pg::sls(1);
  }
  if (!fam.radial && vel_profile.known) {
    const float cathode = vel_profile.cathode;
    pg::sci(3);
    if (deck::contrl.LMIRROR && cathode > zmin) {
      pg::rect(zmin, cathode, a_min, a_max);
    } else {
      pg::slw(toolkit::win_config.LINE_WIDTH);
      pg::sls(1);
      pg::move(cathode, a_min);
      pg::draw(cathode, a_max);
    }
  }
  pg::sci(4);
  pg::sfs(4);
  pg::sls(1);
  const float lo = fam.radial ? 0.0f : static_cast<float>(g.zmin);
  const float hi = fam.radial ? static_cast<float>(g.rmax) : static_cast<float>(g.zmax);
  pg::rect(lo, hi, a_min + 0.05f * (a_max - a_min), a_min + 0.1f * (a_max - a_min));
  pg::sci(1);
  pg::sfs(1);
  pg::sls(1);
  std::vector<int> numbers;
  for (int k = 1; k <= fam.lines; ++k) numbers.push_back(k);
  float xpos = 0.79f;
  if (fam.lines > 0) toolkit::legend(fam.legend, numbers, xpos, "TR");
  pg::unsa();
  pg::ebuf();
  toolkit::titlez();
  pg::updt();
}

}  // namespace kvora::fieldview
