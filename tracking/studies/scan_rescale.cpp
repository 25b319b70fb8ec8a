// The element family of a scanned value set up again after every new scan value.
//
// The set-up routines of the families derive their working values (field tables placed at
// their position, rotation terms, angular frequencies, working phases, strengths in
// internal units) from the deck values, which they leave as the deck gave them; running
// them again after the scan has written a new deck value therefore gives the same element
// as a fresh deck with that value, and no conversion compounds from one scan point to the
// next.
#include "tracking/cavities/cavity.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/dipole.hpp"
#include "tracking/elements/element_groups.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/alloc.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/studies/scanning.hpp"

namespace kvora::studies {

namespace {

namespace cav = ::kvora::cavities;
namespace el = ::kvora::elements;

bool at(const double& value) { return scan_mod.set_point == &value; }

// The next run starts again on the ring grid and makes the transition to the 3D solver
// anew.
void restore_space_charge_transition() {
  deck::Contrl& c = deck::contrl;
  if (c.l_trans_done) {
    c.LSPCH3D = false;
    c.L2D_3D = true;
    c.l_transition = true;
    c.l_mixing = false;
    c.l_trans_done = false;
  }
  if (c.l_trans_done_mg) {
    c.LSPCH3DMG = false;
    c.L2D_3DMG = true;
    c.l_transition = true;
    c.l_mixing = false;
    c.l_trans_done_mg = false;
  }
}

// With one of the four strengths of a laser scanned, the other three are cleared so that
// the laser set-up derives them again from the scanned one.
void clear_derived_laser_values() {
  el::Laser& l = el::laser;
  for (int i = 1; i <= el::max_lasers; ++i) {
    if (at(l.L_EPEAK(i))) {
      for (int k = 1; k <= el::max_lasers; ++k) l.L_E0(k) = l.L_POW(k) = l.L_A0(k) = 0.0;
    } else if (at(l.L_E0(i))) {
      for (int k = 1; k <= el::max_lasers; ++k) l.L_EPEAK(k) = l.L_POW(k) = l.L_A0(k) = 0.0;
    } else if (at(l.L_A0(i))) {
      for (int k = 1; k <= el::max_lasers; ++k) l.L_EPEAK(k) = l.L_E0(k) = l.L_POW(k) = 0.0;
    } else if (at(l.L_POW(i))) {
      for (int k = 1; k <= el::max_lasers; ++k) l.L_EPEAK(k) = l.L_E0(k) = l.L_A0(k) = 0.0;
    } else if (at(l.L_SIG0(i))) {
      l.L_W0(i) = 0.0;
    }
  }
}

}  // namespace

void scan_rescale() {
  deck::Contrl& c = deck::contrl;
  deck::Input& in = deck::input;
  const int elem = scan_mod.elem;
  const bool groups = elem == fam_group;

  // 1. Z_MIN not given in the deck: the set-ups and the distribution reader lower it again
  //    from ZSTOP.
  if (c.l_zmin_default) in.Z_MIN = deck::zdump.ZSTOP;

  // 2. The z shift of a cavity frame comes from the tilt of its group: set_mod_post finds
  //    it again for the groups that are still tilted.
  if (groups) {
    for (int i = 1; i <= cav::max_cavities; ++i) cav::cavity.c_zshift(i) = 0.0;
    el::set_mod_ante();
  }

  // 3.
  if (deck::temp_file.L >= 0) deck::allocate_temp_file(0);

  // 4.
  restore_space_charge_transition();

  // 5. Cavities (the end of the cavity fields is found again as well).
  if (elem == fam_cavity || groups) {
    cav::Cavity& cv = cav::cavity;
    const bool lens_current = scanning.SCAN_PARA == "P_I0";
    in.z_fields_end = deck::zdump.ZSTART;
    for (int i = 1; i <= cv.n_cavity; ++i) {
      if (lens_current) cv.P_A1(i) = 0.0;
      cav::reade(i);
    }
  }

  // 6.
  if (elem == fam_solenoid || groups)
    for (int i = 1; i <= el::sol.n_solenoid; ++i) el::readb(i);

  // 7. A scanned gradient decides the strength of its quadrupole.
  if (elem == fam_quadrupole || groups) {
    el::Quad& q = el::quad;
    for (int i = 1; i <= q.n_quadrupole; ++i) {
      if (at(q.Q_GRAD(i))) q.Q_K(i) = 0.0;
      el::readq(i);
    }
  }

  // 8. The aperture set-up takes the working z range from AP_Z1, AP_Z2 and A_POS itself.
  if (elem == fam_aperture || groups)
    for (int i = 1; i <= el::c_aperture.n_aperture; ++i) el::ini_aperture(i);

  // 9. A scanned field strength decides its dipole.
  if (elem == fam_dipole || groups) {
    el::Dipole& d = el::dipole;
    for (int i = 1; i <= d.n_dipole; ++i) {
      if (at(d.D_STRENGTH(i))) d.D_RADIUS(i) = 0.0;
      el::readd(i);
    }
  }

  // 10.
  if (groups) el::set_mod_post();

  // 11. Lasers (element groups do not reach them).
  if (elem == fam_laser) {
    clear_derived_laser_values();
    for (int i = 1; i <= el::laser.n_laser; ++i) el::readl(i);
  }

  // 12.
  deck::release_temp_file();
}

}  // namespace kvora::studies
