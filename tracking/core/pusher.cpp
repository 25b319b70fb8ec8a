/*
 * Binds the templated lock-step push to the real field sources and holds the run-dependent
 * decisions around it. A plan takes the switches and the centre table from the run state; the
 * template code then asks for fields through one policy struct, which forwards to the element
 * families and the space-charge grids. The single-particle entry points build a fresh plan on each
 * call, while the lane push uses the plan its caller hands in. Tracking one particle to a target z
 * repeats the single push, choosing each step length and testing for the end after it.
 */
#include "tracking/core/pusher.hpp"
#include "tracking/core/track_log.hpp"

#include <optional>
#include <string>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/pusher_impl.hpp"
#include "tracking/core/step_control.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/core/units.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/dipole.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::core {

RelDist rel_dist;

namespace {

// The field source of the program: the element families and the space-charge grids.
struct ElementFields {
  static void getem(double x, double y, double z, double& ex, double& ey, double& ez,
                    double& bx, double& by, double& bz, double t, int& j, int stage) {
    cavities::getem(x, y, z, ex, ey, ez, bx, by, bz, t, j, stage);
  }
  static void getl(double x, double y, double z, double& ex, double& ey, double& ez,
                   double& bx, double& by, double& bz, double t, int& j) {
    elements::getl(x, y, z, ex, ey, ez, bx, by, bz, t, j);
  }
  static void getb(double x, double y, double z, double& bx, double& by, double& bz, int& j) {
    elements::getb(x, y, z, bx, by, bz, j);
  }
  static void getq(double x, double y, double z, double& bx, double& by, double& bz, int& j) {
    elements::getq(x, y, z, bx, by, bz, j);
  }
  static void getd(double x, double y, double z, double& bx, double& by, double& bz, int& j) {
    elements::getd(x, y, z, bx, by, bz, j);
  }
  // The cell indices go through by reference, so the search can leave its result in the lane as
  // the starting point of the next stage.
  static void ring_field(double z, double r, int& radial_cell, int& long_cell, int status, double& er,
                         double& ez, double& cbphi) {
    spacecharge::ring_field_at(z, r, radial_cell, long_cell, status, er, ez, cbphi);
  }
  template <int W>
  [[gnu::always_inline]] static void grid_fields(const spacecharge::GridLookup& grid, int n, const bool (&use)[W], const double (&x)[W],
                          const double (&y)[W], const double (&z)[W], const int (&status)[W],
                          spacecharge::GridLanes<W>& kept, double (&out)[6][W]) {
    grid.fields<W>(n, use, x, y, z, status, kept, out);
  }
};

// A layout parsed once and parsed again only when its text changes (HIGH_RES between
// loop passes).
class CachedLayout {
 public:
  const Layout& get(const std::string& text) {
    // Replacing the layout ends the old one's life, so a reference from an earlier call must not
    // be used for the old format after the text has changed.
    if (!layout_ || layout_->text() != text) layout_.emplace(text);
    return *layout_;
  }

 private:
  std::optional<Layout> layout_;
};

}  // namespace

namespace detail {

void write_probe_line(int k, int status, double t, const double* y, const double* beta,
                      const double* field) {
  ProbeLine line;
  line.status = status;
  if (deck::contrl.ALL_PROBE)
    line.values = {y[2], y[0], y[1], beta[2], beta[0], beta[1], t};
  else
    line.values = {y[2], y[0] * 1000.0, y[1] * 1000.0, field[0], field[1], field[2], 0.0};
  tracks_line(k, line);
}

}  // namespace detail

PushPlan PushPlan::current() {
  const auto& contrl = deck::contrl;
  PushPlan p;
  p.efield = contrl.LEFIELD;
  p.laser = contrl.LLASER;
  p.bfield = contrl.LBFIELD;
  p.quad = contrl.LQUAD;
  p.dipole = contrl.LDIPOLE;
  p.larmor = contrl.l_larmor && contrl.LBFIELD;
  p.tracks = contrl.TRACKS;
  // Only the pointer is copied: centre positions stored later in the same table are seen by this
  // plan, but pointing rel_dist.dist at another table needs a new plan.
  p.dist = rel_dist.dist;
  if (contrl.l_space_charge) {
    using SC = SpaceCharge;
    p.z_trans = spacecharge::grid.Z_TRANS;
    // Either 3D switch wins over l_mixing, and the ring field is what remains when none of the
    // three is set.
    p.space_charge = contrl.LSPCH3D || contrl.LSPCH3DMG ? SC::grid3d : contrl.l_mixing ? SC::by_z_trans : SC::ring;
    if (p.space_charge != SC::ring) p.grid.prepare();
  }
  return p;
}

// Families are only ever removed, so a plan narrowed for one z range cannot serve another; start
// again from an unnarrowed plan for each block.
void PushPlan::keep_families_reaching(double z_lo, double z_hi) {
  if (efield) efield = cavities::cavity_may_act(z_lo, z_hi);
  if (laser) laser = elements::laser_may_act(z_lo, z_hi);
  if (bfield) bfield = elements::solenoid_may_act(z_lo, z_hi);
  if (quad) quad = elements::quad_may_act(z_lo, z_hi);
  if (dipole) dipole = elements::dipole_may_act(z_lo, z_hi);
}

// The pending-first-call tests depend on state that can change during a run, so an answer should
// not be kept for later steps.
bool fields_read_current_particle() {
  const auto& contrl = deck::contrl;
  return (contrl.LEFIELD && cavities::cavity_field_reads_particle()) ||
         (contrl.LQUAD && elements::quad_first_call_pending()) ||
         (contrl.LDIPOLE && elements::dipole_first_call_pending());
}

// The compiler builds this function once for AVX2 and once for the baseline, and the choice is
// made at load time from the processor. The push templates are forced inline so that their loops
// are compiled for each target too.
__attribute__((target_clones("avx2", "default"))) void push_lanes(Lanes<lane_width>& lanes, const PushPlan& plan, double t, double h) {
  push_lanes_with<ElementFields, lane_width>(lanes, plan, t, h);
}

void sum_force(double t, const double* y, double* dydt, int stage) {
  sum_force_with<ElementFields>(t, y, dydt, stage);
}

void runge4(double t, double* y, double h) { runge4_with<ElementFields>(t, y, h); }

void push(double h) { push_with<ElementFields>(h); }

void push_single(bool lwrite, int& istat, double zend) {
  auto& contrl = deck::contrl;
  auto& input = deck::input;
  auto& bunch = deck::bunch;
  auto& p = vector.act_part;

  int count = 1;
  istat = 0;
  // The step control below is given this one particle as the whole bunch, so the real bunch limits
  // are kept here and put back after the loop. The early return comes before they are touched.
  const double tail_saved = bunch.z_tail, head_saved = bunch.z_head;
  double gamma_prev = p(kGamma);  // gamma of the last reference line whose z changed

  if (p(kZ) >= zend) {
    istat = 4;
    return;
  }

  static CachedLayout track_layout;
  const Layout* line = nullptr;
  if (lwrite)
    line = &track_layout.get(deck::fnames.fmt_track.empty() ? std::string("(1P,9E12.4)")
                                                            : deck::fnames.fmt_track);
  const int species = vector.iact_part(kSpecies);

  do {
    const double beta_z = p(kPz) / p(kGamma);
    double h = input.H_MAX;
    // The step is cut to the time needed to reach zend at the present velocity: with 0.0149896229
    // m left and beta_z = 0.5 that is 0.1 ns, used if H_MAX is larger. Slow or backward particles
    // keep the full H_MAX, since the quotient would be huge, negative or undefined.
    if (beta_z > landing_beta_min) {
      bunch.z_tail = bunch.z_head = p(kZ);
      set_h();
      const double h_land = (zend - p(kZ)) / (beta_z * clight);
      h = h_land < input.H_MAX ? h_land : input.H_MAX;
    }
    const double z_prev = p(kZ);
    push(h);
    // The push takes vector.t as the start of the step, so the clock may move only afterwards.
    vector.t += h;
    ++count;

    if (p(kZ) >= zend) istat = 1;
    if (contrl.LAPERT) elements::aperture(p(kX), p(kY), p(kZ), istat);
    if (p(kZ) < input.Z_MIN) istat = 3;
    if (contrl.L_RM_BACK && p(kPz) < 0.0) istat = 4;
    if (count > input.MAX_STEP) istat = 5;
    if (contrl.l_stop) istat = 6;

    vector.larmor_single = p(kLarmor);

    // Written after the tests, so the step that ends the tracking also gets its line.
    if (line) {
      const double e0_mev = konstanten(species, kRestEnergyMev);
      const double e0_ev = konstanten(species, kRestEnergyEv);
      double de_dz = 0.0;
      // Without a change of z the slope stays 0 and gamma_prev is kept, so that energy change goes
      // into the next line with a moved z. For example, gamma from 2.0 to 2.1 over 0.01 m at 0.511
      // MeV rest energy gives 5.11 MeV/m.
      if (p(kZ) != z_prev) {
        de_dz = (p(kGamma) - gamma_prev) * e0_mev / (p(kZ) - z_prev);
        gamma_prev = p(kGamma);
      }
      line->write(unit(ref_unit), p(kZ), vector.t, p(kPz) * e0_mev, de_dz, p(kLarmor),
                  p(kX) * 1000.0, p(kY) * 1000.0, p(kPx) * e0_ev, p(kPy) * e0_ev);
    }
  } while (istat == 0);

  bunch.z_tail = tail_saved;
  bunch.z_head = head_saved;
}

void reset_rel_dist() {
  rel_dist.step_dist = {};
  // Also drops any shortened copy of the table that the pointer was set to.
  rel_dist.dist = &rel_dist.step_dist;
}

}  // namespace kvora::core
