#include "tracking/elements/element_groups.hpp"

#include <cmath>
#include <complex>
#include <iostream>
#include <limits>

#include "tracking/core/numerics.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::elements {

ModPara mod_para;
ZeroMod zero_mod;

namespace {

// Cavity phases: degrees to radians with the factor 3.14159265359/180 of the deck reader.
constexpr double deg_to_rad = 0.017453292519944444;

enum Family : int { kNoFamily, kAperture, kCavity, kDipole, kSolenoid, kQuadrupole };

struct FamilyInfo {
  const char* kind;   // the entry's kind text, upper case
  const char* name;   // as the error message names it
  int capacity;
};
const FamilyInfo families[] = {{"", "", 0},
                               {"APERTURE", "Aperture", max_apertures},
                               {"CAVITY", "Cavity", cavities::max_cavities},
                               {"DIPOLE", "Dipole", max_dipoles},
                               {"SOLENOID", "Solenoid", max_solenoids},
                               {"QUADRUPOLE", "Quadrupole", max_quadrupoles}};

// The kind text of the last entry with a bracket, one per pass: an entry without a bracket
// names element 1 of that kind.
std::string ante_kind, post_kind;

[[noreturn]] void member_stop(Family f, int n) {
  const std::string layout =
      std::string("(/,10x,'Error in Module definition: ") + families[f].name + " No.: ',I4,' not found',/,10x,'Program stops')";
  std::cout << core::fline(layout, {n}) << '\n';
  core::exit_prog();
}

bool blank(const std::string& s) { return core::trim_right(s).empty(); }

// Walks the members of every group: for j = 1, 2, ... while MODULE(j, 1) is not blank, for
// i = 1, 2, ... while MODULE(j, i) is not blank, parses KIND(n) (or KIND alone: element 1 of
// the kind last named) and calls visit(j, family, n) for the five known kinds.
template <class Visit>
void walk_members(std::string& kind, Visit&& visit) {
  const ModPara& m = mod_para;
  for (int j = 1; j <= max_groups && !blank(m.MODULE(j, 1)); ++j) {
    for (int i = 1; i <= max_groups && !blank(m.MODULE(j, i)); ++i) {
      const std::string& entry = m.MODULE(j, i);
      int n = 1;
      const std::size_t open = entry.find('(');
      if (open != std::string::npos) {
        const std::size_t close = entry.find(')');
        const std::string number =
            close != std::string::npos && close > open + 1 ? entry.substr(open + 1, close - open - 1) : "";
        n = std::numeric_limits<int>::min();  // a null value leaves it: no number given
        if (core::read_list(number, n) != core::ReadStatus::ok || n == std::numeric_limits<int>::min())
          core::fatal({"", "          Error in Module definition: no element number in \"" +
                               std::string(core::trim_right(entry)) + "\"",
                       "          Program stops", ""});
        kind = entry.substr(0, open);
      }
      const std::string up = core::upp(kind);
      for (int f = kAperture; f <= kQuadrupole; ++f)
        if (up == families[f].kind) visit(j, static_cast<Family>(f), n);
    }
  }
}

// Turning the beam axis about the pivot MOD_ZPOS(j) by the group's tilts moves a point on
// the axis at distance d from the pivot sideways by sin(angle)*d and along z by delta.
struct PivotMove {
  double dx, dy, dz;
};
PivotMove pivot_move(int j, double zc) {
  const ModPara& m = mod_para;
  const double d = zc - m.MOD_ZPOS(j);
  return {std::sin(m.MOD_XROT(j)) * d, std::sin(m.MOD_YROT(j)) * d,
          (std::cos(m.MOD_YROT(j)) * std::cos(m.MOD_XROT(j)) - 1.0) * d};
}

bool tilted(int j) { return mod_para.MOD_XROT(j) != 0.0 || mod_para.MOD_YROT(j) != 0.0; }

void apply_ante(int j, Family f, int n) {
  if (n < 1 || n > families[f].capacity) member_stop(f, n);
  const ModPara& m = mod_para;
  const ZeroMod& z = zero_mod;
  switch (f) {
    case kAperture: {
      CAperture& a = c_aperture;
      a.A_XROT(n) = z.a_xrot0(n) + m.MOD_XROT(j);
      a.A_YROT(n) = z.a_yrot0(n) + m.MOD_YROT(j);
      a.A_ZROT(n) = z.a_zrot0(n) + m.MOD_ZROT(j);
      a.A_XOFF(n) = z.a_xoff0(n) + m.MOD_XOFF(j);
      a.A_YOFF(n) = z.a_yoff0(n) + m.MOD_YOFF(j);
      a.A_POS(n) = z.a_pos0(n) + m.MOD_ZOFF(j);
      break;
    }
    case kCavity: {
      cavities::Cavity& c = cavities::cavity;
      c.C_XROT(n) = z.c_xrot0(n) + m.MOD_XROT(j);
      c.C_YROT(n) = z.c_yrot0(n) + m.MOD_YROT(j);
      c.C_ZROT(n) = z.c_zrot0(n) + m.MOD_ZROT(j);
      c.C_XOFF(n) = z.c_xoff0(n) + m.MOD_XOFF(j);
      c.C_YOFF(n) = z.c_yoff0(n) + m.MOD_YOFF(j);
      c.C_POS(n) = z.c_pos0(n) + m.MOD_ZOFF(j);
      c.c_field_factor(n) = m.MOD_EFIELD(j);
      c.c_mod_phase(n) = m.MOD_PHASE(j) * deg_to_rad;
      break;
    }
    case kDipole: {
      Dipole& d = dipole;
      d.D_XROT(n) = z.d_xrot0(n) + m.MOD_XROT(j);
      d.D_YROT(n) = z.d_yrot0(n) + m.MOD_YROT(j);
      d.D_ZROT(n) = z.d_zrot0(n) + m.MOD_ZROT(j);
      d.D_XOFF(n) = z.d_xoff0(n) + m.MOD_XOFF(j);
      d.D_YOFF(n) = z.d_yoff0(n) + m.MOD_YOFF(j);
      d.D_ZOFF(n) = z.d_zoff0(n) + m.MOD_ZOFF(j);
      d.D_STRENGTH(n) = m.MOD_BFIELD(j) * z.d_strength0(n);
      if (tilted(j)) {
        // The dipole's set-up builds its corners from these offsets; its centre (the mean
        // of the corners' z) is known from the deck already.
        const double zc =
            0.25 * (d.D1(n).imag() + d.D2(n).imag() + d.D3(n).imag() + d.D4(n).imag()) + d.D_ZOFF(n);
        const PivotMove mv = pivot_move(j, zc);
        d.D_XOFF(n) += mv.dx;
        d.D_YOFF(n) += mv.dy;
        d.D_ZOFF(n) += mv.dz;
      }
      break;
    }
    case kSolenoid: {
      Sol& s = sol;
      s.S_XROT(n) = z.s_xrot0(n) + m.MOD_XROT(j);
      s.S_YROT(n) = z.s_yrot0(n) + m.MOD_YROT(j);
      s.S_XOFF(n) = z.s_xoff0(n) + m.MOD_XOFF(j);
      s.S_YOFF(n) = z.s_yoff0(n) + m.MOD_YOFF(j);
      s.S_POS(n) = z.s_pos0(n) + m.MOD_ZOFF(j);
      s.MAXB(n) = m.MOD_BFIELD(j) * z.maxb0(n);
      break;
    }
    case kQuadrupole: {
      Quad& q = quad;
      q.Q_XROT(n) = z.q_xrot0(n) + m.MOD_XROT(j);
      q.Q_YROT(n) = z.q_yrot0(n) + m.MOD_YROT(j);
      q.Q_ZROT(n) = z.q_zrot0(n) + m.MOD_ZROT(j);
      q.Q_XOFF(n) = z.q_xoff0(n) + m.MOD_XOFF(j);
      q.Q_YOFF(n) = z.q_yoff0(n) + m.MOD_YOFF(j);
      q.Q_POS(n) = z.q_pos0(n) + m.MOD_ZOFF(j);
      q.Q_GRAD(n) = z.q_grad0(n) * m.MOD_BFIELD(j);
      q.Q_K(n) = z.q_k0(n) * m.MOD_BFIELD(j);
      if (tilted(j)) {
        const PivotMove mv = pivot_move(j, q.Q_POS(n));
        q.Q_XOFF(n) += mv.dx;
        q.Q_YOFF(n) += mv.dy;
        q.Q_POS(n) += mv.dz;
      }
      break;
    }
    default:
      break;
  }
}

// Number of elements the deck reader set up in the family, or -1 when the family is
// switched off (nothing was set up, so there is nothing to move).
int family_count(Family f) {
  const deck::Contrl& s = deck::contrl;
  switch (f) {
    case kAperture: return s.LAPERT ? c_aperture.n_aperture : -1;
    case kCavity: return s.LEFIELD ? cavities::cavity.n_cavity : -1;
    case kDipole: return s.LDIPOLE ? dipole.n_dipole : -1;
    case kSolenoid: return s.LBFIELD ? sol.n_solenoid : -1;
    case kQuadrupole: return s.LQUAD ? quad.n_quadrupole : -1;
    default: return -1;
  }
}

void apply_post(int j, Family f, int n) {
  if (!tilted(j)) return;
  const int count = family_count(f);
  if (count < 0) return;
  if (n < 1 || n > count) member_stop(f, n);
  switch (f) {
    case kAperture: {
      CAperture& a = c_aperture;
      // The z range as the set-up placed it (the deck's AP_Z1 and AP_Z2 stay as given).
      const PivotMove mv = pivot_move(j, 0.5 * (a.ap_z1(n) + a.ap_z2(n)));
      a.A_XOFF(n) += mv.dx;
      a.A_YOFF(n) += mv.dy;
      a.ap_z1(n) += mv.dz;
      a.ap_z2(n) += mv.dz;
      core::DArray3<double>& prof = a.ap_profile;
      if (prof.allocated() && n >= prof.lo3() && n <= prof.hi3())
        for (long k = prof.lo1(); k <= prof.hi1(); ++k) prof(k, 1, n) += mv.dz;
      break;
    }
    case kCavity: {
      cavities::Cavity& c = cavities::cavity;
      const PivotMove mv = pivot_move(j, 0.5 * (c.c_table(1, 1, n) + c.c_table(c.c_npts(n), 1, n)));
      c.C_XOFF(n) += mv.dx;
      c.C_YOFF(n) += mv.dy;
      c.c_zshift(n) = mv.dz;
      break;
    }
    case kSolenoid: {
      Sol& s = sol;
      const int np = s.s_npts(n);
      const PivotMove mv = pivot_move(j, 0.5 * (s.s_table(1, 1, n) + s.s_table(np, 1, n)));
      s.S_XOFF(n) += mv.dx;
      s.S_YOFF(n) += mv.dy;
      for (int k = 1; k <= np; ++k) s.s_table(k, 1, n) += mv.dz;
      break;
    }
    default:
      break;  // dipoles and quadrupoles were turned about the pivot before their set-up
  }
}

}  // namespace

void reset_element_groups() {
  mod_para = ModPara{};
  zero_mod = ZeroMod{};
  ante_kind.clear();
  post_kind.clear();
}

namespace {

// Every parameter an element group changes, paired with its saved nominal value; `f` is
// called as f(deck_value, saved_value) for each pair.
template <class F>
void for_each_nominal(F&& f) {
  ZeroMod& z = zero_mod;
  CAperture& a = c_aperture;
  f(a.A_POS, z.a_pos0);
  f(a.A_XOFF, z.a_xoff0);
  f(a.A_YOFF, z.a_yoff0);
  f(a.A_XROT, z.a_xrot0);
  f(a.A_YROT, z.a_yrot0);
  f(a.A_ZROT, z.a_zrot0);
  cavities::Cavity& c = cavities::cavity;
  f(c.C_POS, z.c_pos0);
  f(c.C_XOFF, z.c_xoff0);
  f(c.C_YOFF, z.c_yoff0);
  f(c.C_XROT, z.c_xrot0);
  f(c.C_YROT, z.c_yrot0);
  f(c.C_ZROT, z.c_zrot0);
  Dipole& d = dipole;
  f(d.D_XOFF, z.d_xoff0);
  f(d.D_YOFF, z.d_yoff0);
  f(d.D_ZOFF, z.d_zoff0);
  f(d.D_XROT, z.d_xrot0);
  f(d.D_YROT, z.d_yrot0);
  f(d.D_ZROT, z.d_zrot0);
  f(d.D_STRENGTH, z.d_strength0);
  Quad& q = quad;
  f(q.Q_POS, z.q_pos0);
  f(q.Q_XOFF, z.q_xoff0);
  f(q.Q_YOFF, z.q_yoff0);
  f(q.Q_XROT, z.q_xrot0);
  f(q.Q_YROT, z.q_yrot0);
  f(q.Q_ZROT, z.q_zrot0);
  f(q.Q_GRAD, z.q_grad0);
  f(q.Q_K, z.q_k0);
  Sol& s = sol;
  f(s.S_POS, z.s_pos0);
  f(s.S_XOFF, z.s_xoff0);
  f(s.S_YOFF, z.s_yoff0);
  f(s.S_XROT, z.s_xrot0);
  f(s.S_YROT, z.s_yrot0);
  f(s.MAXB, z.maxb0);
}

}  // namespace

void ini_mod() {
  for_each_nominal([](const auto& deck_value, auto& saved) { saved = deck_value; });
  zero_mod.saved = true;
}

void restore_mod_nominal() {
  if (!zero_mod.saved) return;
  for_each_nominal([](auto& deck_value, const auto& saved) { deck_value = saved; });
  zero_mod.saved = false;
}

void set_mod_ante() { walk_members(ante_kind, apply_ante); }

void set_mod_post() { walk_members(post_kind, apply_post); }

}  // namespace kvora::elements
