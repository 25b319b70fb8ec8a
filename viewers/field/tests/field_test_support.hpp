// Helpers of the field viewer's tests: the shared test helpers, a deck read through the
// viewer's start-up in the working directory, and small field files.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "tracking/core/tests/support/test_support.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/field/field_deck.hpp"

namespace kvora::fieldview::test {

using namespace kvora::test;

// Writes `text` as the deck "vuzer.in" of the working directory and reads it through the
// viewer's start-up.
inline Outcome read_deck(const std::string& text) {
  write_file("vuzer.in", text);
  deck::fnames.project = "vuzer";
  deck::fnames.deck = "vuzer.in";
  return run([] { read_deck_for_viewing(); });
}

// Reads the deck and fails the test when the start-up stops.
#define KVORA_READ_DECK(deck_text)                                            \
  do {                                                                        \
    const ::kvora::test::Outcome read_outcome_ = ::kvora::fieldview::test::read_deck(deck_text); \
    ASSERT_FALSE(read_outcome_.stopped) << read_outcome_.text;                \
  } while (0)

// On-axis profile exp(-z^2 / (2 a^2)) on `points` equidistant z from z0 to z1.
inline std::string gaussian_table(double a, double z0, double z1, int points) {
  return table_text([a](double z) { return std::exp(-z * z / (2.0 * a * a)); }, z0, z1, points);
}

// Profile sin(pi z / L) of a half-wave cell 0..L.
inline std::string half_wave_table(double length, int points) {
  return table_text([length](double z) { return std::sin(M_PI * z / length); }, 0.0, length, points);
}

}  // namespace kvora::fieldview::test

#include <array>

#include "tracking/cavities/tests/fem_test_support.hpp"

namespace kvora::fieldview::test {

// Writes the mesh and coefficient files "FEMOUT.<name>", "COEFDAT.<name>" of a pillbox of
// the mode psi (text form), with one more mode for the mode table.
inline void write_pillbox(const std::string& name, double length, double radius, int nz, int nr,
                          const cavities::test::ModeFunction& psi) {
  const cavities::test::FemMesh mesh = cavities::test::pillbox_mesh(length, radius, nz, nr);
  const std::vector<cavities::test::FemMode> modes = {cavities::test::FemMode{1, 1300.0, 1.0, psi},
                                                      cavities::test::FemMode{2, 2400.0, 1.0, psi}};
  write_file("FEMOUT." + name, cavities::test::fem_mesh_text(mesh, modes));
  write_file("COEFDAT." + name, cavities::test::fem_coef_text(mesh, modes));
}

}  // namespace kvora::fieldview::test
