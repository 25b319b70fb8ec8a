// Record `scalefac`: the bunch values at the last full space-charge calculation and the
// exponents of the power laws by which the stored field is rescaled until the next one.
#pragma once

#include <array>

namespace kvora::spacecharge {

struct Scalefac {
  double gam0{};         // mean Lorentz factor; 0: no valid field, recompute at the next check
  double bet0{};         // mean beta
  double q0{};           // nC, total bunch charge
  double sigr0{};        // m, rms radius
  double sigz0{};        // m, rms length
  double sigx0{};        // m, rms x size (3D solvers)
  double sigy0{};        // m, rms y size (3D solvers)
  double a_ratio{};      // rest-frame aspect ratio sigz0 gam0 / sigr0
  double nr_gam{};       // exponent of the energy factor of the transverse field
  double nz_gamz{};      // exponent of the length-over-energy factor of the longitudinal field
  double nr_r{};         // exponent of the radial-size factor of the transverse field
  double nz_r{};         // exponent of the radial-size factor of the longitudinal field
  double nr_z{};         // exponent of the length factor of the transverse field
  double field_ratio{};  // mirror-charge field over the bunch's own field
};

extern Scalefac scalefac;

// What the ring-grid decision keeps between its calls for the whole run (zero at program
// start and at the start of every tracking run).
struct RingScaleState {
  int s_count = 0;           // rescales since the last full calculation
  int max_count0 = 0;        // current cap on consecutive rescales, grows up to MAX_COUNT
  double sigr = 0, sigz = 0; // m, rms radius and length at the last rescale or calculation
  double bnr = 0, cnr = 0, dnr = 0, bnz = 0, cnz = 0;  // factors of the last check
  std::array<double, 3> r_scale{};  // rf, rf^2, rf^3 of the last rescale
  std::array<double, 3> z_scale{};  // zf, zf^2, zf^3 of the last rescale
  double h_did = 0;          // ns, time since the last full calculation
  double h_er = 0, h_ez = 0; // ns, steps allowed by the E_r and E_z factors
};
const RingScaleState& ring_scale_state();

// Back to the program-start state of `scalefac` and of the state the scaling decisions
// keep between their calls.
void reset_scalefac();

// Exponents of the rescale law fitted to the rest-frame aspect ratio A = sigz gamma/sigr of
// the bunch (stored as a_ratio).  Empirical fit; the constants are single-precision values.
void fit_rescale_exponents(double A);

// The last step of every full calculation: the reference values of the bunch (mean gamma,
// mean beta, total charge in nC, rms length and rms radius in m), then with `fit` the
// aspect ratio and the exponents; without (while particles are emitted) a_ratio := 1 and
// the exponents of the previous calculation stay.
void store_reference_values(double gamma, double beta, double charge, double sigz, double sigr, bool fit);

// The step of a check that leaves no space-charge field (too few particles, a bunch
// without extent): nothing limits it but what limits the step without space charge,
// H_MAX, except that particles still leaving the cathode keep the emission step H_MIN.
void take_field_free_step();

// The scaling decisions of the 3D solvers (FFT grid, box grid) and their reset.  A check
// that leaves no field sets the step of take_field_free_step.
void set_scale3d();
void set_scale3d_mg();
void ini_set_scale3d();

}  // namespace kvora::spacecharge
