/*
 * Checks the table konstanten, which set_constants fills with one row per species: the rest energy
 * in eV, keV and MeV, then two factors that carry the sign of the charge. The fixed species come
 * first; ion type i uses row i + 4 and takes its mass from ION_MASS(i) of the deck. The table
 * keeps its contents from one set_constants call to the next, which the last test relies on.
 */
#include "tracking/core/species.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tracking/core/constants.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {
namespace {

class SpeciesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deck::reset_run_state();
    // Needed because set_constants leaves the row of an ion without a mass alone, so ions of an
    // earlier test would otherwise show up in the zero checks.
    reset_constants();
  }
};

// The fixed species, every column to the last digit.
TEST_F(SpeciesTest, FixedSpeciesRows) {
  set_constants();
  struct Row { int s; double e0, kev, mev, k4, k5; };
  const Row rows[] = {
      {kElectron, 511003.0, 511.003, 0.511003, -9.784678367837372e-7, -5.866745557266787e-7},
      {kPositron, 511003.0, 511.003, 0.511003, 9.784678367837372e-7, 5.866745557266787e-7},
      {kProton, 9.3828e8, 938280.0, 938.28, 5.328899688792258e-10, 3.195127872276932e-10},
      {kHydrogenIon, 9.393e8, 939300.0, 939.3, -5.323112956456936e-10, -3.191658234855743e-10},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.s);
    EXPECT_EQ(konstanten(r.s, kRestEnergyEv), r.e0);
    EXPECT_EQ(konstanten(r.s, kRestEnergyKev), r.kev);
    EXPECT_EQ(konstanten(r.s, kRestEnergyMev), r.mev);
    EXPECT_EQ(konstanten(r.s, kHalfChargeOverE0), r.k4);
    EXPECT_EQ(konstanten(r.s, kCChargeOverE0), r.k5);
    // The charge factors are 0.5 q/E0 and c q/E0 with |q| = 1.
    EXPECT_DOUBLE_EQ(std::fabs(konstanten(r.s, kHalfChargeOverE0)) * r.e0, 0.5);
    // clight is about 0.2998 in the units used here: 5.8667e-7 * 511003.
    EXPECT_DOUBLE_EQ(std::fabs(konstanten(r.s, kCChargeOverE0)) * r.e0, clight);
  }
  for (int s = kIonType1; s <= n_species; ++s)
    for (int c = 1; c <= 5; ++c) EXPECT_EQ(konstanten(s, c), 0.0) << s << " " << c;
}

TEST_F(SpeciesTest, TableIsStoredColumnAfterColumn) {
  set_constants();
  // The row index runs fastest over 14 rows, so (s, c) sits at (c - 1) * 14 + s - 1; (4, 5) gives
  // 4 * 14 + 3 = 59.
  const double* raw = konstanten.table.data();
  EXPECT_EQ(raw[0], 511003.0);                     // (1, 1)
  EXPECT_EQ(raw[2], 9.3828e8);                     // (3, 1)
  EXPECT_EQ(raw[14], 511.003);                     // (1, 2)
  EXPECT_EQ(raw[4 * 14 + 3], -3.191658234855743e-10);  // (4, 5)
}

TEST_F(SpeciesTest, IonMassGivesMagnitudeAndChargeSign) {
  deck::input.ION_MASS(3) = -1.2e10;  // negative ion, 12 GeV
  deck::input.ION_MASS(10) = 3.7273794e9;
  set_constants();
  EXPECT_EQ(konstanten(7, kRestEnergyEv), 1.2e10);
  EXPECT_EQ(konstanten(7, kRestEnergyKev), 1.2e7);
  EXPECT_EQ(konstanten(7, kRestEnergyMev), 12000.0);
  // The energies take the absolute value of the mass, the charge factors divide by the signed one.
  EXPECT_EQ(konstanten(7, kHalfChargeOverE0), 0.5 / -1.2e10);
  EXPECT_EQ(konstanten(7, kCChargeOverE0), clight / -1.2e10);
  EXPECT_LT(konstanten(7, kHalfChargeOverE0), 0.0);
  EXPECT_EQ(konstanten(14, kRestEnergyEv), 3.7273794e9);
  EXPECT_GT(konstanten(14, kCChargeOverE0), 0.0);
  // Ion types without a mass stay at zero in the first pass.
  for (int s : {5, 6, 8, 9, 10, 11, 12, 13})
    for (int c = 1; c <= 5; ++c) EXPECT_EQ(konstanten(s, c), 0.0) << s << " " << c;
}

// A later loop pass without the mass keeps the values of the earlier pass; a new mass
// replaces them.
TEST_F(SpeciesTest, LoopPassWithoutMassKeepsEarlierValues) {
  deck::input.ION_MASS(1) = 1.87e9;
  set_constants();
  // Zero counts as no mass given, so row 5 must survive the second call.
  deck::input.ION_MASS(1) = 0.0;
  set_constants();
  EXPECT_EQ(konstanten(5, kRestEnergyEv), 1.87e9);
  EXPECT_EQ(konstanten(5, kHalfChargeOverE0), 0.5 / 1.87e9);
  // The sign changes along with the size, so the charge factors must be renewed together with the
  // energies.
  deck::input.ION_MASS(1) = -2.0e9;
  set_constants();
  EXPECT_EQ(konstanten(5, kRestEnergyMev), 2000.0);
  EXPECT_EQ(konstanten(5, kCChargeOverE0), clight / -2.0e9);
}

}  // namespace
}  // namespace kvora::core
