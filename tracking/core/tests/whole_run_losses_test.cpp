// Apertures inside a whole run of the tracking loop: a beam of particles parallel to the
// axis at known radii passes a round pipe and then a slit in y.  Exactly the particles at or
// beyond the wall of each are lost there, and the lost-and-found table counts them at the
// next dump point with their charge-weighted kinetic energy.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tracking/core/tests/whole_run.hpp"

namespace kvora::test {
namespace {

TEST_F(WholeRun, AperturesRemoveExactlyTheParticlesOutsideThemAndTheTableCountsThem) {
  const double pipe_r = 1.0e-3, slit_half = 0.39e-3;  // m
  // Radii from the axis out to twice the pipe radius, one exactly on its wall; charges and
  // energies differ from particle to particle.
  std::vector<FileParticle> start(1);
  start[0].pz = 5e6;
  start[0].q = -1e-4;
  const double radii[] = {0.2e-3, 0.5e-3, 0.7e-3, 0.9e-3, 0.99e-3, 1.0e-3, 1.01e-3, 1.3e-3, 2.0e-3,
                          0.8e-3, 0.95e-3, 0.65e-3, 0.1e-3, 0.3e-3, 0.25e-3, 0.15e-3};
  for (int i = 0; i < 16; ++i) {
    FileParticle p;
    const double r = radii[i], a = 0.9 * i;
    p.x = i == 5 ? r : r * std::cos(a);  // particle 6 exactly on the pipe wall
    p.y = i == 5 ? 0.0 : r * std::sin(a);
    p.pz = 5e6 * (1.0 + 0.1 * i);
    p.q = -1e-4 * (1 + i);
    start.push_back(p);
  }
  write_distribution("ap.ini", start);
  write_file("ap.in", "&NEWRUN Distribution='ap.ini' Auto_Phase=F Check_Ref_Part=F H_max=1e-3 High_res=T\n"
                      "  ZSTART=0.0 ZSTOP=0.4 Zemit=4 Zphase=2 EmitS=T PhaseS=T LandFS=T /\n"
                      "&APERTURE LApert=T\n"
                      "  File_Aperture(1)='RAD' Ap_R(1)=" + num(pipe_r * 1e3) + " Ap_Z1(1)=0.05 Ap_Z2(1)=0.15\n"
                      "  File_Aperture(2)='COL_Y' Ap_R(2)=" + num(slit_half * 1e3) + " Ap_Z1(2)=0.25 Ap_Z2(2)=0.3 /\n");
  run_to_end("ap");

  // Which particles each aperture takes, and what they carry: count, charge (nC) and
  // charge times kinetic energy (nC MeV = mJ).
  struct Loss {
    int n = 0;
    double q = 0.0, energy = 0.0;
  } pipe, slit;
  double q_kept = 0.0;
  std::vector<bool> kept;
  for (const FileParticle& p : start) {
    const bool in_pipe = std::hypot(p.x, p.y) < pipe_r;
    const bool in_slit = std::abs(p.y) < slit_half;
    Loss* l = !in_pipe ? &pipe : !in_slit ? &slit : nullptr;
    kept.push_back(l == nullptr);
    if (l == nullptr) {
      q_kept += p.q;
      continue;
    }
    ++l->n;
    l->q += p.q;
    l->energy += std::abs(p.q) * kinetic_energy(p) * 1e-6;
  }
  ASSERT_GT(pipe.n, 2);
  ASSERT_GT(slit.n, 2);

  const std::vector<FileParticle> end = last_dump("ap");
  ASSERT_EQ(end.size(), start.size());
  for (std::size_t i = 0; i < end.size(); ++i) {
    SCOPED_TRACE(i);
    if (kept[i]) {
      EXPECT_EQ(end[i].status, 5);
    } else {
      EXPECT_EQ(end[i].status, -15);  // lost at an aperture
    }
  }

  // Lost-and-found lines: ZSTART, the dump point at 0.2 m behind the pipe and the one at
  // ZSTOP behind the slit.  Columns: z, particle count, total charge (nC), particles lost,
  // their energy and the energy gained since the previous line (J).
  const auto rows = read_rows("ap.LandF.001");
  ASSERT_EQ(rows.size(), 3u);
  const double mj_to_j = 1e-3;
  const double n_start = static_cast<double>(start.size());
  EXPECT_EQ(rows[0][1], n_start);
  EXPECT_EQ(rows[0][3], 0.0);
  EXPECT_EQ(rows[1][1], n_start - pipe.n);
  EXPECT_EQ(rows[2][1], n_start - pipe.n - slit.n);
  EXPECT_NEAR(rows[1][0], 0.2, 1e-4);
  EXPECT_EQ(rows[1][3], pipe.n);
  EXPECT_NEAR(rows[1][4], pipe.energy * mj_to_j, 2e-4 * pipe.energy * mj_to_j);
  EXPECT_NEAR(rows[2][0], 0.4, 1e-4);
  EXPECT_EQ(rows[2][3], slit.n);
  EXPECT_NEAR(rows[2][4], slit.energy * mj_to_j, 2e-4 * slit.energy * mj_to_j);
  EXPECT_NEAR(rows[2][2], q_kept, 1e-4 * std::abs(q_kept));
  for (const auto& r : rows) EXPECT_EQ(r[5], 0.0);  // no field: nothing gained
}

}  // namespace
}  // namespace kvora::test
