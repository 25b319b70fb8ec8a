/*
 * Loads a particle distribution, computes its ring-grid field, samples it along families of lines
 * and plots them. The usual path is load_distribution, compute_ring_field, sample_ring_lines,
 * draw_ring_lines and finally draw_lines_page. The steps communicate through global records as
 * well as return values: the beam moments, the space-charge grid and vel_profile must belong to
 * the same distribution, so the order matters. Positions along z are relative to the bunch centre
 * throughout, and fields change from V/m to kV/m when sampled.
 */
#include "viewers/field/sc_ring_field.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "tracking/core/input_files.hpp"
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
#include "viewers/toolkit/binning.hpp"

namespace kvora::fieldview {

namespace {

namespace sc = ::kvora::spacecharge;
namespace pg = toolkit::pg;
namespace lw = toolkit::logo_word;

constexpr float kv_per_v = 0.001f;  // plot unit kV/m

// Field at z (relative to the bunch centre) and r: E_r, E_z, c B_phi (V/m).  Beyond the
// transition plane, where the 3D grid holds the bunch, from the 3D grid at x = y = r/sqrt 2.
void field_at(double z, double r, double& er, double& ez, double& cbphi) {
  const deck::Contrl& c = deck::contrl;
  // Z_TRANS is an absolute position, so the bunch centre is added to z before comparing.
  if (c.l_mixing && z + diagnostics::emitt.cen_z0 > sc::grid.Z_TRANS) {
    const double s = r / std::sqrt(2.0);
    double ex = 0, ey = 0, bx = 0, by = 0, bz = 0;
    sc::scgridinterpolate(s, s, z, ex, ey, ez, bx, by, bz);
    // At x = y the radial direction is (1, 1)/sqrt 2, so er is the projection of (ex, ey) on it:
    // ex = ey = 1 gives 1.41.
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
// Indexed by quantity number minus 1, in the same order as the values array in sample_ring_lines.
// Reordering one without the other would put wrong labels on the curves.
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
  // A typed project or dump name has to be composed only while no run list is in use; otherwise
  // DISTRIBUTION already names the file.
  if (!name_typed || typed_direct || toolkit::logo(lw::run_list))
    return std::string(core::trim_right(deck::fnames.DISTRIBUTION));
  return composed_distribution_name();
}

bool load_distribution(const std::string& file) {
  // Checked before anything is changed, so a missing file leaves the present bunch and records as
  // they were.
  if (!core::file_exists(file)) {
    std::cout << "     distribution not found: " << file << '\n';
    return false;
  }
  // The bunch on show and the run log that named it are inputs of the viewer: no file it
  // writes may replace them.
  core::note_input_file(file, "particle distribution");
  if (toolkit::logo(lw::run_list)) core::note_input_file(deck::fnames.log_name, "run log");
  deck::read_phase_space(file);
  const diagnostics::Emitt& em = diagnostics::emitt;
  if (deck::contrl.l_cathode) vel_profile.known = true;
  // Without a run list the title line is made from the mean z of the bunch just read, so this has
  // to follow read_phase_space.
  if (!toolkit::logo(lw::run_list)) {
    std::string z = core::fmt_g(em.cen_z, 12, 4, 1);
    z.erase(0, z.find_first_not_of(' '));
    toolkit::chara.title2 = "\\fiz = " + std::string(core::trim_right(z)) + " \\fim";
  }
  // Shifted into the bunch frame so that it compares directly with sample positions: a cathode at
  // 0 and a centre at 0.15 m give -0.15 m.
  vel_profile.cathode = static_cast<float>(deck::zdump.Z_CATHODE - em.cen_z0);
  return true;
}

// ---- The ring-grid field

void pack_velocity_maps() {
  const deck::Contrl& c = deck::contrl;
  sc::Spch& s = sc::spch;
  const sc::Grid& g = sc::grid;
  // Columns need closing up only when slices were merged and both the velocity and mask arrays
  // exist.
  if (!c.l_merge || c.l_no_field || !s.beta_z.allocated() || !s.msk.allocated()) return;
  const int columns = std::min(g.NLONG_IN, static_cast<int>(s.beta_z.hi2()));
  int kept = 0;
  // Moves the columns whose mask is set to the front, in place. With mask true, false, true, true,
  // column 3 goes to 2 and column 4 to 3. As kept never exceeds j, no column is overwritten before
  // it is read. The mask stays unchanged, so a second pass over the same arrays would shift the
  // packed columns again.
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

float mean_beta() {
  const double bg = diagnostics::emitt.bg_mean;
  // bg is beta times gamma, and gamma is sqrt(bg^2 + 1), so the quotient is beta: bg = 1 gives
  // 0.707.
  return static_cast<float>(bg / std::sqrt(bg * bg + 1.0));
}

RingField compute_ring_field() {
  deck::Contrl& c = deck::contrl;
  RingField f;
  f.beta = mean_beta();
  if (c.LMIRROR) deck::alloc(11);
  sc::ini_set_scale();
  sc::set_scale();
  // Tested after set_scale, so 3D flags set by then are honoured. The result then carries beta and
  // went_3d but no sampling limits.
  if (c.LSPCH3D || c.LSPCH3DMG) {
    f.went_3d = true;
    return f;
  }
  pack_velocity_maps();
  clear_running_sums();
  // This return leaves no_field at its initial value and the limits unset; callers must look at
  // the flags before sampling.
  if (c.l_no_field) {
    no_active_charge();
    return f;
  }
  f.no_field = false;
  const sc::Grid& g = sc::grid;
  // A differing slice count is reported only without merging, because merging changes the count as
  // well.
  if (g.nlong != g.NLONG_IN && !c.l_merge) {
    separator_line();
    std::cout << "     nominal longitudinal bin size below minimum,\n"
              << "     number of bins is adjusted!\n";
  }
  if (c.l_emission) std::cout << "\n     the cathode is still emitting particles\n";
  const sc::Spch& s = sc::spch;
  const int n = g.nlong;
  // The sampling range runs past the last grid line that is drawn. With r_bin(NRAD + 2) at 10 mm
  // and r_binc(2, NRAD + 1) at 1 mm, that line lies at 11 mm and the samples end at 12.5 mm. The z
  // limits extend beyond both ends of the grid in the same way.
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
  fam.start(lines);
  // The count is read back from the family after start, so the loops follow the number it holds,
  // not the argument.
  const int K = fam.lines;
  const double sig_z = em.rms_z(1), sig_x = em.rms_x(1), sig_y = em.rms_y(1);
  // The mean of the two transverse widths in the square: 3 and 4 mm give 3.54 mm.
  const double sig_r = std::sqrt(0.5 * (sig_x * sig_x + sig_y * sig_y));
  // The samples are no particle: no cell search of theirs asks for a new calculation.
  auto& irec = core::vector.iact_part;
  irec(core::kStatus) = 1;
  const bool mirror = deck::contrl.LMIRROR;
  for (int k = 1; k <= K; ++k) {
    double line_pos = 0.0;  // z of a radial line, r of a longitudinal one
    if (radial) {
      // Several lines spread evenly from -2 to +2 sig_z: five lines lie at -2, -1, 0, 1 and 2. A
      // single line is placed at +1 sig_z, which also avoids dividing by K - 1 = 0.
      line_pos = K > 1 ? -2.0 * sig_z + (k - 1) * 4.0 * sig_z / (K - 1) : sig_z;
      fam.legend.push_back(line_legend("z/\\gs\\dz\\u =", sig_z > 0.0 ? line_pos / sig_z : 0.0));
    } else {
      // Several lines run from the axis to 2 sig_r. A single one lies at the unhalved root sum, so
      // for equal widths its legend reads 1.41. A zero width gives a legend of 0 instead of a
      // division by zero.
      line_pos = K > 1 ? (k - 1) * 2.0 * sig_r / (K - 1) : std::sqrt(sig_x * sig_x + sig_y * sig_y);
      fam.legend.push_back(line_legend("r/\\gs\\dr\\u =", sig_r > 0.0 ? line_pos / sig_r : 0.0));
    }
    // Reset for each line, so that none begins with the cell numbers left at the far end of the
    // line before.
    irec(core::kRadialCell) = 1;
    irec(core::kLongCell) = 1;
    for (int i = 1; i <= LineFamily::points; ++i) {
      double z = 0.0, r = 0.0;
      if (radial) {
        z = line_pos;
        // Dividing by points - 1 puts the first sample on the axis and the last on r_max. The
        // abscissa does not depend on k, so each line rewrites the same values.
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
      // The zeros are the components the ring field does not supply. The last entry is the net
      // radial field on a particle moving with the bunch: er = 100, cbphi = 99 and beta = 0.99
      // leave 1.99 kV/m.
      const float values[7] = {v_er, 0.0f, v_ez, 0.0f, v_bphi, 0.0f, v_er - field.beta * v_bphi};
      // With mirror charge, samples at or behind the cathode are flagged as not valid; without it
      // every sample counts.
      fam.store(k, i, values, !mirror || z > vel_profile.cathode);
    }
  }
  fam.finish();
  return fam;
}

void draw_ring_lines(const LineFamily& fam, int q) {
  const sc::Grid& g = sc::grid;
  const sc::Spch& s = sc::spch;
  // q runs from 1 to 7 and also selects the labels. A radial page always starts at the axis, a
  // longitudinal one at the first sampled z.
  LinesPage page = lines_page(fam, q, fam.radial ? 0.0f : fam.abscissa.front(), fam.abscissa.back());
  const QuantityText& t = quantity_texts[q - 1];
  page.xlabel = fam.radial ? "\\fir m" : "\\gD\\fiz m";
  page.ylabel = fam.radial ? t.radial : t.longitudinal;
  page.title = t.title;
  if (fam.radial) {
    for (int i = 1; i <= g.NRAD + 1; ++i) page.grid.push_back(static_cast<float>(s.r_bin(i)));
    page.grid.push_back(static_cast<float>(s.r_bin(g.NRAD + 2) + s.r_binc(2, g.NRAD + 1)));
    page.bar_lo = 0.0f;
    page.bar_hi = static_cast<float>(g.rmax);
  } else {
    for (int j = -2; j <= g.nlong + 3; ++j) page.grid.push_back(static_cast<float>(s.z_bin(j)));
    page.grid.push_back(static_cast<float>(s.z_bin(g.nlong + 3) + s.z_binc(2, -2)));
    page.bar_lo = static_cast<float>(g.zmin);
    page.bar_hi = static_cast<float>(g.zmax);
    // The cathode is a position in z, so it can be marked only where z is the horizontal axis. It
    // becomes an area from the left edge only with mirror charge and when it lies inside that
    // edge; otherwise it is a line.
    if (vel_profile.known) {
      page.cathode = vel_profile.cathode;
      page.cathode_area = deck::contrl.LMIRROR && vel_profile.cathode > page.xmin;
    }
  }
  draw_lines_page(page);
}

void draw_lines_page(const LinesPage& p) {
  pg::bbuf();
  // Paired with unsa below, which restores the colour, line and fill settings changed in between;
  // an early return would leave them and the buffering open.
  pg::save();
  pg::sci(1);
  pg::env(p.xmin, p.xmax, p.ymin, p.ymax, 0, 1);
  pg::lab(p.xlabel, p.ylabel, p.title);
  if (p.lines > 0) toolkit::poly_line(LineFamily::max_lines, LineFamily::points, p.abscissa, p.values, 1, p.lines);
  if (logo3(logo3_word::grid_lines)) {
    pg::sci(2);
    pg::sls(2);
    for (float x : p.grid) {
      pg::move(x, p.ymin);
      pg::draw(x, p.ymax);
    }
    pg::sls(1);
  }
  if (p.cathode) {
    pg::sci(3);
    if (p.cathode_area) {
      pg::rect(p.xmin, *p.cathode, p.ymin, p.ymax);
    } else {
      pg::slw(toolkit::win_config.LINE_WIDTH);
      pg::move(*p.cathode, p.ymin);
      pg::draw(*p.cathode, p.ymax);
    }
  }
  pg::sci(4);
  pg::sfs(4);
  pg::sls(1);
  // The bar lies between 5 and 10 % of the height above the lower edge: limits -10 and 10 put it
  // from -9 to -8. The height is formed in double before narrowing to single.
  const double height = static_cast<double>(p.ymax) - p.ymin;
  pg::rect(p.bar_lo, p.bar_hi, toolkit::within_single(p.ymin + 0.05 * height), toolkit::within_single(p.ymin + 0.1 * height));
  pg::sci(1);
  pg::sfs(1);
  pg::sls(1);
  if (p.lines > 0 && p.legend != nullptr) {
    // Legend numbers count from 1, matching the line numbers given to poly_line.
    std::vector<int> numbers;
    for (int k = 1; k <= p.lines; ++k) numbers.push_back(k);
    float xpos = 0.79f;
    toolkit::legend(*p.legend, numbers, xpos, "TR");
  }
  pg::unsa();
  pg::ebuf();
  toolkit::titlez();
  pg::updt();
}

}  // namespace kvora::fieldview
