// Species constants.  Every particle carries a species index 1..14; the record
// `konstanten` turns it into the rest energy and the signed charge factors the pusher,
// the diagnostics, the element fields and the distribution reader and writer need.
//
//   species 1 electron, 2 positron, 3 proton, 4 hydrogen ion (H-),
//           5..14 ion types 1..10 (rest energy and charge sign from the deck's ION_MASS)
//
// Columns of the table (8-byte reals, all 14 values of column 1 first):
//   1 rest energy E0 (eV)          2 E0 (keV)          3 E0 (MeV)
//   4 0.5 q / E0 (1/eV)            5 c q / E0 (m/(ns eV)), c = 0.299792458 m/ns
// where q = +1 or -1 is the sign of the species' charge; the charge magnitude is one for
// every species (the macro charge of a particle is separate).
#pragma once

#include "tracking/core/farray.hpp"

namespace kvora::core {

constexpr int n_species = 14;

// Species indices and column numbers of `konstanten`.
enum Species : int { kElectron = 1, kPositron, kProton, kHydrogenIon, kIonType1 };
enum SpeciesColumn : int { kRestEnergyEv = 1, kRestEnergyKev, kRestEnergyMev, kHalfChargeOverE0, kCChargeOverE0 };

// Record `konstanten`: table (species 1..14, column 1..5), first index fastest.
struct Konstanten {
  FArray2<double, 1, n_species, 1, 5> table;

  double& operator()(int species, int column) { return table(species, column); }
  const double& operator()(int species, int column) const { return table(species, column); }
};
extern Konstanten konstanten;

// Fills `konstanten` for the present loop pass: rows 1..4 from the fixed rest energies,
// row 4 + k from deck::input.ION_MASS(k) (eV, signed with the ion's charge) when that is
// not 0.  A row of an ion type without a mass keeps what it held: zero at program start,
// or the values of an earlier loop pass that gave a mass.
void set_constants();

// Back to the program-start state (all zero).
void reset_constants();

}  // namespace kvora::core
