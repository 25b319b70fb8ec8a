// Helpers of the space-charge viewer's tests: a deck read as the field viewer reads it, a
// distribution file written from lattice bunches (the space-charge tests' own bunches),
// and the viewer's load and field computation in the working directory.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "tracking/core/dumps.hpp"
#include "tracking/core/species.hpp"
#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/tests/sc_test_support.hpp"
#include "viewers/field/field_deck.hpp"
#include "viewers/field/sc_records.hpp"
#include "viewers/field/sc_ring_field.hpp"
#include "viewers/field/sc_settings.hpp"
#include "viewers/toolkit/tests/support/viewer_test_support.hpp"

namespace kvora::fieldview::test {

using namespace kvora::test;
using spacecharge::test::Particle;
using spacecharge::test::uniform_body;

// A test of the space-charge viewer: its own working directory, the viewer records fresh.
class SpaceChargeTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    reset_space_charge_records();
  }
};

// Writes a distribution file (text records): the first particle is the reference, the
// others are stored relative to it in z, pz and clock; momenta beta*gamma are written in
// eV/c of an electron, charges in nC as given (electrons carry negative charges).
inline void write_bunch(const std::string& file, const std::vector<Particle>& ps) {
  core::set_constants();
  const double electron_rest_ev = core::konstanten(core::kElectron, core::kRestEnergyEv);
  std::ofstream out(file);
  deck::fnames.fmt_dump = "(1P,8E20.12,2I4)";  // all digits of the lattice's charges
  core::ParticleFileWriter w(false);
  for (std::size_t i = 0; i < ps.size(); ++i) {
    const Particle& p = ps[i];
    core::ParticleFileRecord r;
    r.x = p.x;
    r.y = p.y;
    r.z = i == 0 ? p.z : p.z - ps[0].z;
    r.px = p.px * electron_rest_ev;
    r.py = p.py * electron_rest_ev;
    r.pz = (i == 0 ? p.pz : p.pz - ps[0].pz) * electron_rest_ev;
    r.clock = 0.0;
    r.charge = p.q;
    r.species = core::kElectron;
    r.status = p.status;
    ASSERT_TRUE(w.write(out, r));
  }
}

// Writes the deck "vuzer.in" with the distribution `file` and the group CHARGE `charge`
// (a text of assignments), and reads it through the field viewer's start-up.
inline Outcome read_deck(const std::string& file, const std::string& charge) {
  write_file("vuzer.in", "&NEWRUN\n  RUN=1\n  Distribution='" + file +
                             "'\n  ZSTART=0.0, ZSTOP=1.0\n  Track_All=T\n/\n&CHARGE\n  LSPCH=T\n" + charge + "\n/\n");
  deck::fnames.project = "vuzer";
  deck::fnames.deck = "vuzer.in";
  return run([] { read_deck_for_viewing(); });
}

// The viewer's full load of the deck's distribution and its ring-grid field.
inline Outcome load_and_compute(RingField& field) {
  return run([&] {
    prepare_reading();
    prepare_solver();
    ASSERT_TRUE(load_distribution(distribution_file(false, false)));
    field = compute_ring_field();
  });
}

// Reads the deck, loads the distribution and computes the ring-grid field; fails the
// test when anything stops.
#define KVORA_LOAD(bunch_file, charge_text, field)                                      \
  do {                                                                                   \
    const ::kvora::test::Outcome deck_ = ::kvora::fieldview::test::read_deck(bunch_file, charge_text); \
    ASSERT_FALSE(deck_.stopped) << deck_.text;                                           \
    const ::kvora::test::Outcome load_ = ::kvora::fieldview::test::load_and_compute(field); \
    ASSERT_FALSE(load_.stopped) << load_.text;                                           \
  } while (0)

// A uniformly charged cylinder of radius R from z0 to z0 + L (charge q in nC, negative for
// electrons) on a lattice of nz slices and nr rings whose edges fall on the ring grid's
// cells when nz and nr are multiples of its slices and rings; four particles without charge
// mark the corners (z0, R) and (z0 + L, R), so that the grid spans exactly the cylinder.
inline std::vector<Particle> uniform_cylinder(double q, double R, double z0, double L, int nz, int nr, int n_phi,
                                              double pz = 0.0) {
  std::vector<Particle> ps = uniform_body(q, z0, z0 + L, [R](double) { return R; }, nz, nr, n_phi, pz);
  for (double z : {z0, z0 + L})
    for (double sign : {-1.0, 1.0}) {
      Particle p;
      p.x = sign * R;
      p.z = z;
      p.pz = pz;
      p.q = 0.0;
      ps.push_back(p);
    }
  // The reference particle sits at the centre of the bunch.
  Particle ref;
  ref.z = z0 + 0.5 * L;
  ref.pz = pz;
  ref.q = 0.0;
  ps.insert(ps.begin(), ref);
  return ps;
}

}  // namespace kvora::fieldview::test
