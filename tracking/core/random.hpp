// Random numbers.  One uniform generator serves the whole tracking program (thinning of
// distributions, secondary emission, error studies): L'Ecuyer's combination of two
// multiplicative congruential generators (moduli 2147483563 and 2147483399, each stepped
// with Schrage's method so that 32-bit integers never overflow) followed by a Bays-Durham
// shuffle of 32 entries.  Normal deviates (polar method) and Poisson deviates draw from
// the same stream, so a run is reproduced exactly from its seed.
//
// The seed file "NORRAN" in the working directory holds one integer; `ini_random` reads
// it, and the program driver writes the state back at the end of a seeded run, so that
// consecutive runs continue the sequence.
#pragma once

#include "tracking/core/farray.hpp"

namespace kvora::core {

// Record `c_r_unif`: the state of the generator, 35 four-byte integers.
struct CRUnif {
  int state1 = 0;            // state of the first congruential generator
  int state2 = 0;            // state of the second congruential generator
  int last = 0;              // last output integer; it also picks the next table entry
  FArray<int, 1, 32> table;  // shuffle table
};
extern CRUnif c_r_unif;

// The seed file, and the role under which it stands among the outputs of a run that
// writes it back (input_files.hpp).
constexpr const char* seed_file = "NORRAN";
constexpr const char* seed_file_role = "seed file";

// Seeds from "NORRAN" (its first integer, read list-directed; 12 when the file is
// missing or holds no readable integer; a device, a pipe or a first line longer than
// record_line_limit stops the run naming the file), writes "Random Seed = " and the seed to the run
// log when deck::contrl.l_log is set, seeds the generator (0 becomes 1) and raises
// deck::contrl.l_seeded.
void ini_random();

// Seeds the generator with `seed`; a seed of 0 is replaced by 1, also in the caller's
// variable.  Seeding again restarts the sequence.
void r_unif_in(int& seed);

// values[0..n-1] := n successive uniform deviates, strictly inside (0, 1).  Nothing when
// n < 1.
void r_unif(double* values, int n);

// seed := the state of the first generator.
void r_unif_out(int& seed);

// values[0..n-1] := n standard normal deviates.  Nothing when n < 1.
void r_gaus(double* values, int n);

// One standard normal deviate x with |x| <= cut; deviates beyond the cut are discarded.
// A cut of 0 or less (or not a number) cannot be met by any deviate: it is taken as no
// cut and the first deviate is returned, instead of drawing for ever.
// `r_gaus` and `gaus` each keep their own spare deviate of the last pair.
double gaus(double cut);

// A Poisson deviate of mean xm, in single precision: the product of uniforms for
// xm < 12, the rejection method with a Lorentzian comparison function for xm >= 12.
// A mean that is not finite can never be accepted: the program stops with a message.
float poidev(float xm);

// ln Gamma(xx) for xx > 0 by the Lanczos approximation (about 1e-10 relative), computed
// in double precision and returned in single precision.
float gammln(float xx);

// Back to the program-start state: generator unseeded (all zeros), no spare deviates.
void reset_random();

}  // namespace kvora::core
