#include "tracking/core/species.hpp"

#include <cmath>

#include "tracking/core/constants.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {

Konstanten konstanten;

namespace {

// One row of the fixed species: the rest energy in eV and, literally, the charge
// factors 0.5 q / E0 and c q / E0 the tracking has always used with these energies.
struct FixedSpecies {
  double e0_ev;              // eV, rest energy
  double half_charge_e0;     // 1/eV, 0.5 q / E0
  double c_charge_e0;        // m/(ns eV), 0.299792458 q / E0
};

// The electron and positron keep 0.511003 MeV (not the present 0.51099895 MeV), the
// proton 938.28 MeV and the hydrogen ion 939.3 MeV.
constexpr FixedSpecies fixed_species[4] = {
    {511003.0, -9.784678367837372e-7, -5.866745557266787e-7},   // electron
    {511003.0, 9.784678367837372e-7, 5.866745557266787e-7},     // positron
    {9.3828e8, 5.328899688792258e-10, 3.195127872276932e-10},   // proton
    {9.393e8, -5.323112956456936e-10, -3.191658234855743e-10},  // hydrogen ion
};

}  // namespace

void set_constants() {
  for (int s = 1; s <= 4; ++s) {
    const FixedSpecies& f = fixed_species[s - 1];
    konstanten(s, kRestEnergyEv) = f.e0_ev;
    konstanten(s, kRestEnergyKev) = f.e0_ev * 0.001;
    konstanten(s, kRestEnergyMev) = f.e0_ev * 1e-6;
    konstanten(s, kHalfChargeOverE0) = f.half_charge_e0;
    konstanten(s, kCChargeOverE0) = f.c_charge_e0;
  }
  for (int k = 1; k <= 10; ++k) {
    const double mass = deck::input.ION_MASS(k);  // eV, sign = sign of the ion's charge
    if (mass == 0.0) continue;
    const int s = 4 + k;
    const double e0 = std::fabs(mass);
    konstanten(s, kRestEnergyEv) = e0;
    konstanten(s, kRestEnergyKev) = 0.001 * e0;
    konstanten(s, kRestEnergyMev) = 1e-6 * e0;
    konstanten(s, kHalfChargeOverE0) = 0.5 / mass;
    konstanten(s, kCChargeOverE0) = clight / mass;
  }
}

void reset_constants() { konstanten = Konstanten{}; }

}  // namespace kvora::core
