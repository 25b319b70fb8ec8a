// Energy bookkeeping inside whole runs of the tracking loop, with a static accelerating
// gap: a field Ez(z) = E0 sin^2(pi (z - z1) / L) between z1 and z1 + L, whose voltage is
// E0 L / 2.  The field is conservative, so every electron gains e E0 L / 2 whatever its
// path.  The lost-and-found table books the gain of the bunch, the charge times the energy
// of each particle; a gap with stored energy (beam loading) gives the energy the beam took
// back out of its store, so that its field falls as the square root of what is left.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tracking/core/tests/whole_run.hpp"

namespace kvora::test {
namespace {

constexpr double gap_start = 0.1, gap_length = 0.1;  // m
constexpr double gap_field = 10.0;                   // MV/m, pulling electrons forward
constexpr double kPi = 3.14159265358979323846;

// The deck of the gap with the given cavity extras, and a bunch of electrons on the axis
// with different energies and charges.
std::vector<FileParticle> gap_line(const std::string& extra) {
  write_file("gap.dat", table_text([](double z) { return std::pow(std::sin(kPi * z / gap_length), 2); }, 0.0,
                                   gap_length, 201));
  std::vector<FileParticle> start;
  for (int i = 0; i < 10; ++i) {
    FileParticle p;
    p.z = -1e-3 * (i % 4);
    p.pz = 5e6 * (1.0 + 0.05 * i);
    p.q = -0.1 * (1.0 + 0.2 * i);
    start.push_back(p);
  }
  write_distribution("gap.ini", start);
  write_file("gap.in", "&NEWRUN Distribution='gap.ini' Auto_Phase=F H_max=1e-3 High_res=T\n"
                       "  ZSTART=0.0 ZSTOP=0.3 Zphase=1 PhaseS=T LandFS=T /\n"
                       "&CAVITY LEField=T File_Efield(1)='gap.dat' Nue(1)=0.0 MaxE(1)=" + num(-gap_field) +
                       " C_pos(1)=" + num(gap_start) + " " + extra + " /\n");
  return start;
}

// Charge times energy gain of the bunch, nC MeV (= mJ), from the start particles and the
// last dump.
double bunch_gain(const std::vector<FileParticle>& start, const std::vector<FileParticle>& end) {
  double w = 0.0;
  for (std::size_t i = 0; i < start.size(); ++i)
    w += std::abs(start[i].q) * (kinetic_energy(end[i]) - kinetic_energy(start[i])) * 1e-6;
  return w;
}

TEST_F(WholeRun, EveryElectronGainsTheGapVoltageAndTheTableBooksTheGain) {
  const std::vector<FileParticle> start = gap_line("");
  run_to_end("gap");
  const std::vector<FileParticle> end = last_dump("gap");
  ASSERT_EQ(end.size(), start.size());
  const double voltage = gap_field * 1e6 * gap_length / 2.0;  // V
  for (std::size_t i = 0; i < end.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(end[i].status, 5);
    ASSERT_GT(end[i].z, gap_start + gap_length);
    EXPECT_NEAR(kinetic_energy(end[i]) - kinetic_energy(start[i]), voltage, 1e-6 * voltage);
  }
  // Lost-and-found lines at ZSTART and ZSTOP; the last column is the gain in J.
  const auto rows = read_rows("gap.LandF.001");
  ASSERT_EQ(rows.size(), 2u);
  double q = 0.0;
  for (const FileParticle& p : start) q += std::abs(p.q);
  const double gain_j = q * voltage * 1e-6 * 1e-3;
  EXPECT_EQ(rows[0][5], 0.0);
  EXPECT_NEAR(rows[1][5], gain_j, 1e-4 * gain_j);
  EXPECT_NEAR(rows[1][5], bunch_gain(start, end) * 1e-3, 1e-4 * gain_j);
}

TEST_F(WholeRun, BeamLoadingTakesTheBeamsGainOutOfTheStoredEnergy) {
  // Stored energy U = E_STORED MAXE^2 (J with MAXE in MV/m): 1.5 mJ, about three times what
  // the bunch takes.
  const double e_stored = 1.5e-5;
  const std::vector<FileParticle> start = gap_line("E_stored(1)=" + num(e_stored));
  run_to_end("gap");
  const std::vector<FileParticle> end = last_dump("gap");
  ASSERT_EQ(end.size(), start.size());
  const double u0 = e_stored * gap_field * gap_field * 1e3;  // mJ
  const double w = bunch_gain(start, end);                    // mJ
  ASSERT_GT(w, 0.2 * u0);
  // The field of the cavity-field table at the end: MAXE times the amplitude factor, which
  // has fallen to the square root of the energy left in the store.
  const auto fields = read_rows("gap.Fields.001");
  ASSERT_FALSE(fields.empty());
  const double amplitude = std::abs(fields.back()[2]) / gap_field;
  EXPECT_NEAR(amplitude * amplitude, 1.0 - w / u0, 1e-4);
  EXPECT_NEAR(std::abs(fields.front()[2]), gap_field, 1e-4 * gap_field);
  // The lost-and-found table books the same gain.
  EXPECT_NEAR(read_rows("gap.LandF.001").back()[5], w * 1e-3, 1e-4 * w * 1e-3);
}

}  // namespace
}  // namespace kvora::test
