#include "tracking/core/secondary.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/random.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/status.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::core {

namespace {

// The electron rest energy of the emission model is 511 keV.
constexpr double per_511_kev = 0.0019569471624266144;  // 1/511, keV to units of 511 keV
constexpr double per_511_kev_ev = 1.9569471624266145e-6;  // 1/511000, eV to units of 511 keV
constexpr double two_pi = 6.28318530718;

const std::string indent10(10, ' ');

}  // namespace

void ini_secondary(int i) {
  auto& contrl = deck::contrl;
  auto& a = elements::c_aperture;
  if (!contrl.l_seeded) ini_random();
  if (contrl.LCLEAN_STACK) contrl.TRACKS = false;  // the stack cleaning renumbers the particles
  diagnostics::emitt.n_discarded = 0;

  // The yield curve divides by x^s + s - 1 and x divides by SE_EPM: both must leave a
  // finite yield at every impact energy.
  if (a.SE_FS(i) == 0.0)
    fatal({"", indent10 + fline("('Error: Parameter SE_fs of aperture',I4,' must not be 0')", i),
           indent10 + "Program stops", ""});
  if (!(a.SE_EPM(i) > 0.0))
    fatal({"", indent10 + fline("('Error: Parameter SE_epm of aperture',I4,' must be positive')", i),
           indent10 + "Program stops", ""});
  if (a.SE_FS(i) < 1.0) std::cout << "\n     WARNING: Parameter SE_fs is smaller than 1\n";

  contrl.l_secondary = true;
  a.ap_secondary(i) = true;
  a.ap_se_field(i) = a.SE_FF1(i) > 0.0;
  a.se_epm(i) = a.SE_EPM(i) * per_511_kev;
  a.se_esc(i) = std::abs(a.SE_ESC(i)) * per_511_kev_ev;
  a.se_ff2(i) = a.SE_FF2(i) * 1e6;
}

double secondary_yield(int i, double e) {
  const auto& a = elements::c_aperture;
  const double x = e / a.se_epm(i);
  const double s = a.SE_FS(i);
  return a.SE_D0(i) * s * x / (std::pow(x, s) + s - 1.0);
}

void secondary(double nx, double ny, double nz, int i) {
  auto& contrl = deck::contrl;
  auto& input = deck::input;
  auto& a = elements::c_aperture;
  const FArray<double, 1, 10>& act = vector.act_part;
  const FArray<int, 1, 6>& iact = vector.iact_part;

  // Yield of the impact; the impact energy in units of the electron rest energy, as
  //    the peak energy is.
  const int species = iact(kSpecies);
  const double e = (act(kGamma) - 1.0) * konstanten(species, kRestEnergyEv) /
                   konstanten(kElectron, kRestEnergyEv);
  double delta = secondary_yield(i, e);

  // Kinetic energy of each secondary: together they carry at most the impact energy,
  //    and none carries more than the impact energy.
  double eps = a.se_esc(i);
  if (e < delta * eps) eps = e / delta;
  if (eps > e) eps = e;
  const double p = eps > 0.0 ? std::sqrt((2.0 + eps) * eps) : 0.0;  // beta*gamma

  // Field-enhanced yield where a cavity field pulls electrons off the wall: the force -e E
  //    on an electron points away from the wall, into the vacuum the normal n points to,
  //    when E . n < 0.
  if (a.ap_se_field(i) && contrl.LEFIELD) {
    double ex = 0, ey = 0, ez = 0, bx = 0, by = 0, bz = 0;
    int jcav = 0;
    cavities::getem(act(kX), act(kY), act(kZ), ex, ey, ez, bx, by, bz, vector.t, jcav, 0);
    if (jcav > 0 && ex * nx + ey * ny + ez * nz < 0.0) {
      const double field = std::sqrt(ex * ex + ey * ey + ez * ez);
      const double ff2 = a.se_ff2(i);
      delta *= std::exp(a.SE_FF1(i) * std::exp(-ff2 / field) * (1.0 + ff2 / (2.0 * field)));
    }
  }

  // Number of secondaries.  A yield that is no finite positive number (an impact
  //    energy of 0 with SE_FS = 1, a yield beyond single precision) emits nothing.
  const float mean = static_cast<float>(delta);
  if (!(std::isfinite(mean) && mean > 0.0f)) return;
  const int count = static_cast<int>(poidev(mean));
  if (count == 0) return;

  // Status of the next generation; probes beget probes.
  const int parent = iact(kStatus);
  const int new_status = parent < status::secondary_cap ? parent + 3 : parent;
  const bool probe = probe_count(parent) == 1;

  // Emission frame: n = (s_phi, c_phi s_xi, c_phi c_xi) and two unit vectors across it,
  //    t1 = (c_phi, -s_phi s_xi, -s_phi c_xi) and t2 = (0, c_xi, -s_xi).  A normal along x
  //    takes s_xi = 0, c_xi = 1.
  const double nn = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (!(nn > 0.0)) return;
  const double ux = nx / nn, uy = ny / nn, uz = nz / nn;
  const double c_phi = std::sqrt(uy * uy + uz * uz);
  const double s_phi = ux;
  const double s_xi = c_phi > 0.0 ? uy / c_phi : 0.0;
  const double c_xi = c_phi > 0.0 ? uz / c_phi : 1.0;

  const bool delayed = a.SE_TAU(i) != 0.0;
  const double charge = -std::abs(act(kCharge));  // an electron of the parent's macro charge
  const int capacity = std::min<long>(a.MAX_SECONDARY, vector.particles.hi2() + 1);

  for (int k = 0; k < count; ++k) {
    // A full stack ends all emission and the run after this step; nothing of the
    //    electron that finds no slot is booked.
    const int slot = input.n_particles;
    if (slot >= capacity || (delayed && slot > a.sec_status.hi())) {
      stack_full(" Too many particles on stack", " Maximum number of particles is:");
      return;
    }

    // Direction: cos(theta) to the normal uniform in (0, 1), uniform azimuth.
    double uni[2];
    r_unif(uni, 2);
    const double phi = two_pi * uni[0];
    const double cos_t = uni[1];
    const double sin_t = std::sin(std::acos(cos_t));
    const double pn = p * cos_t;
    const double pa = p * sin_t * std::cos(phi);
    const double pb = p * sin_t * std::sin(phi);

    FArray<double, 1, 10> rec;
    rec(kX) = act(kX);
    rec(kY) = act(kY);
    rec(kZ) = act(kZ);
    rec(kPx) = pn * s_phi + pa * c_phi;
    rec(kPy) = pn * c_phi * s_xi - pa * s_phi * s_xi + pb * c_xi;
    rec(kPz) = pn * c_phi * c_xi - pa * s_phi * c_xi - pb * s_xi;

    // Clock and status.
    int st = new_status;
    if (delayed) {
      double u3 = 0.0;
      do r_unif(&u3, 1);
      while (!(u3 > 0.0));
      rec(kClock) = deck::bunch.t_emit + a.SE_TAU(i) * std::log(u3);
      st = status::secondary_waiting;
    } else {
      rec(kClock) = deck::bunch.t_emit;
    }

    // Charge (booked with the space-charge scaling), gamma, Larmor angle.
    rec(kCharge) = charge;
    diagnostics::emitt.dq_pending = charge;
    spacecharge::q_scale();
    contrl.l_rescale = true;
    rec(kGamma) = std::sqrt(1.0 + rec(kPx) * rec(kPx) + rec(kPy) * rec(kPy) + rec(kPz) * rec(kPz));
    rec(kLarmor) = 0.0;

    // The new slot.
    if (delayed) {
      a.sec_status(slot) = new_status;
      contrl.l_sec_waiting = true;
    }
    vector.iparticles(kNumber, slot) = slot;
    vector.iparticles(kSpecies, slot) = kElectron;
    if (probe) ++input.n_probe;
    FArray<int, 1, 6> irec;
    irec(kNumber) = slot;
    irec(kSpecies) = kElectron;
    irec(kStatus) = st;
    irec(kRadialCell) = iact(kRadialCell);
    irec(kLongCell) = iact(kLongCell);
    irec(kCrossed) = 0;
    input.n_particles = slot + 1;
    const bool local_emit = contrl.LOCAL_EMIT;
    // The new particle has not passed any output plane: no capture is made, and whatever
    // a particle that left the slot held there is emptied.
    if (local_emit) empty_capture(slot);
    contrl.LOCAL_EMIT = false;
    put_data(slot, rec, irec, 0.0);
    contrl.LOCAL_EMIT = local_emit;
  }
}

void stack_full(std::string_view head, std::string_view count_label) {
  auto& a = elements::c_aperture;
  std::cout << list_line(head) << '\n'
            << list_line(count_label, a.MAX_SECONDARY) << '\n'
            << list_line(" Reduce secondary emission yield, or") << '\n'
            << list_line(" increase parameter Max_Secondary and restart") << '\n'
            << list_line(" Program stops") << '\n';
  deck::contrl.l_stop = true;
  a.ap_secondary.fill(false);
}

}  // namespace kvora::core
