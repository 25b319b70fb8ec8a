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

// A pillbox mesh z 0..length, r 0..radius of nz x nr cells, each cut into two triangles,
// with the metal list of the triangles on the wall (the end plates and the outer
// cylinder) and every wall triangle's vertices ordered so that its wall edge runs from
// vertex 1 to vertex 3.
inline cavities::test::FemMesh pillbox_mesh(double length, double radius, int nz, int nr) {
  using Pt = std::array<double, 2>;  // (r, z)
  const auto on_wall = [&](const Pt& a, const Pt& b) {
    return (a[0] == radius && b[0] == radius) || (a[1] == 0.0 && b[1] == 0.0) || (a[1] == length && b[1] == length);
  };
  cavities::test::FemMesh mesh;
  int number = 1;
  const auto add = [&](Pt a, Pt b, Pt c) {
    // Rotate so that the wall edge, if any, is (vertex 1, vertex 3).
    bool wall = false;
    for (int k = 0; k < 3 && !wall; ++k) {
      if (on_wall(a, c)) wall = true;
      else std::tie(a, b, c) = std::make_tuple(b, c, a);
    }
    cavities::test::FemTriangle t{{a[0], b[0], c[0]}, {a[1], b[1], c[1]}};
    t.number = number++;
    mesh.straight.push_back(t);
    if (wall) mesh.metal.push_back(t.number);
  };
  for (int i = 0; i < nz; ++i)
    for (int j = 0; j < nr; ++j) {
      const double z0 = length * i / nz, z1 = length * (i + 1) / nz;
      const double r0 = radius * j / nr, r1 = radius * (j + 1) / nr;
      if (i == nz - 1 && j == nr - 1) {
        // The corner of the outer cylinder and the exit plate: the other diagonal, so that
        // each triangle holds one wall edge.
        add({r0, z0}, {r1, z0}, {r1, z1});
        add({r0, z0}, {r0, z1}, {r1, z1});
      } else {
        add({r0, z0}, {r0, z1}, {r1, z0});
        add({r1, z1}, {r1, z0}, {r0, z1});
      }
    }
  return mesh;
}

// Writes the mesh and coefficient files "FEMOUT.<name>", "COEFDAT.<name>" of a pillbox of
// the mode psi (text form), with one more mode for the mode table.
inline void write_pillbox(const std::string& name, double length, double radius, int nz, int nr,
                          const cavities::test::ModeFunction& psi) {
  const cavities::test::FemMesh mesh = pillbox_mesh(length, radius, nz, nr);
  const std::vector<cavities::test::FemMode> modes = {cavities::test::FemMode{1, 1300.0, 1.0, psi},
                                                      cavities::test::FemMode{2, 2400.0, 1.0, psi}};
  write_file("FEMOUT." + name, cavities::test::fem_mesh_text(mesh, modes));
  write_file("COEFDAT." + name, cavities::test::fem_coef_text(mesh, modes));
}

}  // namespace kvora::fieldview::test
