/*
 * Carries out an allocation request by freeing what a category holds and then making its arrays
 * anew. alloc turns away unused numbers, frees the category and the solvers it displaces, and
 * hands over to the matching allocate function, which takes its conditions and sizes from the
 * shared records. Those functions go through make, which checks the byte count before it touches
 * an array. The flags in alloc_values decide what gets released, so they have to agree with the
 * arrays really held. Sizes, counts and switches must be written before alloc is called. The file
 * reading buffer takes a separate, shorter path with the same check.
 */
#include "tracking/input/alloc.hpp"

#include <algorithm>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <string>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/particles.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/diagnostics/core_emit.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/spacecharge/curved_cathode.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"

namespace kvora::deck {

// The caller fills in the sizes, while alloc keeps the flags and allocate_4 writes n_axes. A size
// stays in force until it is overwritten or reset_alloc clears it.
AllocValues alloc_values;
TempFile temp_file;

namespace {

// Number of elements of one dimension lo..hi; an upper bound below the lower one gives an
// empty dimension.
long extent(long lo, long hi) { return hi >= lo ? hi - lo + 1 : 0; }

// Refuses (as an allocation failure) a request whose byte count does not fit: the element
// count of every array is formed in 64 bits, and a product that overflows would otherwise
// give a wrong, small array.
void check_byte_count(std::initializer_list<long> extents, std::size_t element_size) {
  // The product starts at the element size, so it counts bytes: 8-byte reals in a 10 by 20 array
  // give 8 * 10 * 20 = 1600.
  std::int64_t total = static_cast<std::int64_t>(element_size);
  for (long n : extents) {
    // One empty dimension makes the whole array empty, so the extents after it no longer matter.
    if (n == 0) return;
    // The builtin returns true when the product leaves the 64-bit range. With 8-byte elements and
    // two extents of 2^31 the product is 2^65, which would otherwise wrap round to 0.
    if (__builtin_mul_overflow(total, static_cast<std::int64_t>(n), &total)) throw std::bad_alloc();
  }
  // The product already fits a signed 64-bit integer here, so this test only bites on a platform
  // whose ptrdiff_t is narrower.
  if (static_cast<std::uint64_t>(total) > static_cast<std::uint64_t>(PTRDIFF_MAX)) throw std::bad_alloc();
}

// Bounds are inclusive, as in allocate itself: -2..13 makes 16 elements. The check comes first, so
// a refused request throws before the array is changed.
template <class T>
void make(core::DArray<T>& a, long lo, long hi) {
  check_byte_count({extent(lo, hi)}, sizeof(T));
  a.allocate(lo, hi);
}
// The versions for higher rank differ only in the number of bound pairs; the overload is picked by
// the rank of the array.
template <class T>
void make(core::DArray2<T>& a, long lo1, long hi1, long lo2, long hi2) {
  check_byte_count({extent(lo1, hi1), extent(lo2, hi2)}, sizeof(T));
  a.allocate(lo1, hi1, lo2, hi2);
}
template <class T>
void make(core::DArray3<T>& a, long lo1, long hi1, long lo2, long hi2, long lo3, long hi3) {
  check_byte_count({extent(lo1, hi1), extent(lo2, hi2), extent(lo3, hi3)}, sizeof(T));
  a.allocate(lo1, hi1, lo2, hi2, lo3, hi3);
}
template <class T>
void make(core::DArray4<T>& a, long lo1, long hi1, long lo2, long hi2, long lo3, long hi3, long lo4,
          long hi4) {
  check_byte_count({extent(lo1, hi1), extent(lo2, hi2), extent(lo3, hi3), extent(lo4, hi4)}, sizeof(T));
  a.allocate(lo1, hi1, lo2, hi2, lo3, hi3, lo4, hi4);
}
template <class T>
void make(core::DArray5<T>& a, long lo1, long hi1, long lo2, long hi2, long lo3, long hi3, long lo4,
          long hi4, long lo5, long hi5) {
  check_byte_count({extent(lo1, hi1), extent(lo2, hi2), extent(lo3, hi3), extent(lo4, hi4),
                    extent(lo5, hi5)},
                   sizeof(T));
  a.allocate(lo1, hi1, lo2, hi2, lo3, hi3, lo4, hi4, lo5, hi5);
}

// The fold over the comma operator deallocates from left to right and accepts arrays of different
// rank and element type in one call.
template <class... A>
void release(A&... arrays) {
  (arrays.deallocate(), ...);
}

// ---- Releases, one per category.  Each leaves the arrays of its category unallocated.

void release_1() {
  // Each release list must name the arrays that the allocate function of the same number makes.
  // One left out would keep its storage while the flag says the category is empty.
  auto& m = elements::laser_map;
  release(m.las_fldr, m.las_fldi, m.l_nx, m.l_ny, m.l_nz, m.l_k, m.om_map, m.k_map, m.lxmin, m.ldx,
          m.lymin, m.ldy, m.lzmin, m.ldz);
}

void release_2() { elements::c_aperture.ap_profile.deallocate(); }
void release_3() { cavities::cavity.c_table.deallocate(); }

void release_4() {
  auto& c = cavities::cavity3d;
  release(c.exi_oldx, c.exi_oldy, c.exi_oldz, c.eyi_oldx, c.eyi_oldy, c.eyi_oldz, c.ezi_oldx, c.ezi_oldy,
          c.ezi_oldz, c.eq3dnx, c.eq3dny, c.eq3dnz, c.eq3dxyz, c.maf3exnx, c.maf3exny, c.maf3exnz,
          c.maf3eynx, c.maf3eyny, c.maf3eynz, c.maf3eznx, c.maf3ezny, c.maf3eznz, c.maf3xyzex, c.maf3xyzey,
          c.maf3xyzez, c.exfld, c.eyfld, c.ezfld, c.exsifld, c.excofld, c.eysifld, c.eycofld, c.ezsifld,
          c.ezcofld, c.lesi, c.leco, c.lbsi, c.lbco, c.bxi_oldx, c.bxi_oldy, c.bxi_oldz, c.byi_oldx,
          c.byi_oldy, c.byi_oldz, c.bzi_oldx, c.bzi_oldy, c.bzi_oldz, c.maf3bxnx, c.maf3bxny, c.maf3bxnz,
          c.maf3bynx, c.maf3byny, c.maf3bynz, c.maf3bznx, c.maf3bzny, c.maf3bznz, c.maf3xyzbx, c.maf3xyzby,
          c.maf3xyzbz, c.bxfld, c.byfld, c.bzfld, c.bxsifld, c.bxcofld, c.bysifld, c.bycofld, c.bzsifld,
          c.bzcofld);
}

// Also releases the triangle hash list, which the hash set-up of the FEM cavities creates.
void release_5() {
  // The list also names imetal and fem_info, which allocate_5 makes only when fem_read_info is
  // set, so the release does not depend on how that switch stands now.
  auto& f = cavities::femcavity;
  auto& fc = cavities::fem_cavity;
  release(f.ntriangle, f.ncurvelin, f.nmetal, f.curvboun, f.fit_triang, f.fit_curves, f.fit_t_rpos,
          f.fit_t_zpos, f.fit_c_rpos, f.fit_c_zpos, f.mytri, f.imetal, f.fem_info, f.fem_enorm, f.fem_bnorm,
          f.myhash, fc.fem_zmin, fc.fem_zmax, fc.fem_rmax);
}

void release_6() { elements::quad.q_table.deallocate(); }
void release_7() { elements::sol.s_table.deallocate(); }

void release_8() {
  // The point count np_caco is not touched here; alloc clears it itself when category 12 displaces
  // the contour.
  auto& c = spacecharge::curve_cath;
  release(c.cath_con, c.zc, c.rc, c.ec, c.qc, c.matrix_a);
}

void release_9() {
  auto& s = spacecharge::spch;
  release(s.er, s.ez, s.er_gen, s.ez_gen, s.c_er, s.c_ez, s.msk, s.r_bin, s.z_bin, s.r_binc, s.z_binc,
          s.s_charge);
}

void release_10() {
  // mel_mirror belongs to this category and not to the mirror tables of category 11, in step with
  // allocate_10.
  auto& s = spacecharge::spch;
  release(s.bfi, s.c_bfi, s.beta_z, s.beta_r, s.beta_fi, s.as_charge, s.mel_mirror);
}

void release_11() {
  auto& s = spacecharge::spch;
  release(s.mer_gen, s.mez_gen);
}

void release_12() {  // also the arrays of category 15
  auto& s = spacecharge::spch3d;
  release(s.sc3exg, s.sc3eyg, s.sc3ezg);
}

// The FFT solver's transforms are planned for this storage and its Green's function is
// kept in it: both go with it.
void release_13() {
  auto& s = spacecharge::spch3d;
  release(s.rtmp, s.grnxtr, s.rhoxtr, s.rho);
  spacecharge::forget_fft_tables();
}

void release_14() {
  auto& m = spacecharge::mg_fields;
  release(m.box_lines, m.node_potential, m.node_charge, m.solver_rhs, m.solver_solution);
  // The box solver must rebuild its matrix and mesh tables at its next call.
  m.reset_flag = 2;
}

void release_19() {
  auto& v = core::vector;
  release(v.particles, v.iparticles);
  // The current-particle and reference records have the fixed room of ten reals and six
  // integers; they start empty again with new tables.
  v.act_part.fill(0.0);
  v.ref_part.fill(0.0);
  v.iact_part.fill(0);
  v.iref_part.fill(0);
}

void release_20() { core::vector.cparticles.deallocate(); }

void release_21() {
  auto& c = diagnostics::coreemit;
  release(c.percx, c.epsix, c.cemitx, c.percy, c.epsiy, c.cemity, c.percz, c.epsiz, c.cemitz, c.i_arrx,
          c.i_arry, c.i_arrz);
}

void release_22() { elements::c_aperture.sec_status.deallocate(); }

void release_23() {
  auto& c = core::crossover;
  release(c.lcross, c.quadrant, c.quadrant2);
}

void release_24() { spacecharge::spch3d.r_part.deallocate(); }

void release_25() {
  auto& p = cavities::plasmacavity;
  release(p.a0_map, p.p_nx, p.p_ny, p.p_nz, p.pxmin, p.pymin, p.pzmin, p.pdx, p.pdy, p.pdz);
}

// Neither reads nor changes the flags. Callers go through release_if_allocated, which keeps flag
// and arrays in step.
void release_category(int k) {
  switch (k) {
    case 1: release_1(); break;
    case 2: release_2(); break;
    case 3: release_3(); break;
    case 4: release_4(); break;
    case 5: release_5(); break;
    case 6: release_6(); break;
    case 7: release_7(); break;
    case 8: release_8(); break;
    case 9: release_9(); break;
    case 10: release_10(); break;
    case 11: release_11(); break;
    case 12: release_12(); break;
    case 13: release_13(); break;
    case 14: release_14(); break;
    case 15: release_12(); break;
    case 19: release_19(); break;
    case 20: release_20(); break;
    case 21: release_21(); break;
    case 22: release_22(); break;
    case 23: release_23(); break;
    case 24: release_24(); break;
    case 25: release_25(); break;
    default: break;
  }
}

// Releases category k when it holds arrays, and marks it empty.
void release_if_allocated(int k) {
  // A second call finds the flag false and does nothing. That matters for category 14, whose
  // release also sets the reset code of the box solver.
  if (alloc_values.allocated(k)) {
    release_category(k);
    alloc_values.allocated(k) = false;
  }
}

// ---- Allocations.  Each returns false when its condition fails (nothing allocated).

bool allocate_1() {
  const AllocValues& a = alloc_values;
  const long L = elements::laser.n_laser_map;
  if (L == 0) return false;
  auto& m = elements::laser_map;
  // Map nodes are indexed from 0, so n_x = 10 gives 11 planes along x. Frequencies and maps count
  // from 1.
  for (auto* f : {&m.las_fldr, &m.las_fldi}) make(*f, 0, a.n_x, 0, a.n_y, 0, a.n_z, 1, a.n_freq, 1, L);
  for (auto* n : {&m.l_nx, &m.l_ny, &m.l_nz, &m.l_k}) make(*n, 1, L);
  for (auto* f : {&m.om_map, &m.k_map}) make(*f, 1, a.n_freq, 1, L);
  for (auto* f : {&m.lxmin, &m.ldx, &m.lymin, &m.ldy, &m.lzmin, &m.ldz}) make(*f, 1, L);
  return true;
}

bool allocate_2() {
  const long A = elements::c_aperture.n_aperture;
  // With no aperture but a curved cathode, the last dimension 0..A is 0..0, so slot 0 still gets
  // its profile.
  if (A == 0 && !contrl.L_CURVED_CATHODE) return false;
  make(elements::c_aperture.ap_profile, 1, alloc_values.n_points, 1, 2, 0, A);
  return true;
}

bool allocate_3() {
  const long C = cavities::cavity.n_cavity;
  if (C == 0) return false;
  // The conversion to long comes before the addition, so that the extra row cannot overflow an
  // int.
  make(cavities::cavity.c_table, 1, long(alloc_values.n_points) + 1, 1, 5, 1, C);
  return true;
}

bool allocate_4() {
  AllocValues& a = alloc_values;
  // The axis tables hold the x, y and z nodes of a map end to end.
  const long axes = long(a.n_y) + a.n_x + a.n_z;
  // n_axes is an int, so a sum beyond its range is refused as a memory failure instead of being
  // cut short.
  if (axes > INT_MAX) throw std::bad_alloc();
  // Written before the map count is tested, so n_axes follows the sizes even when there is no map
  // and nothing is allocated.
  a.n_axes = static_cast<int>(axes);
  const long M = cavities::cavity3d.m_maf;
  if (M < 1) return false;
  auto& c = cavities::cavity3d;
  const long nx = a.n_x, ny = a.n_y, nz = a.n_z, na = a.n_axes;
  for (auto* i : {&c.exi_oldx, &c.exi_oldy, &c.exi_oldz, &c.eyi_oldx, &c.eyi_oldy, &c.eyi_oldz,
                  &c.ezi_oldx, &c.ezi_oldy, &c.ezi_oldz})
    make(*i, 1, M);
  for (auto* i : {&c.eq3dnx, &c.eq3dny, &c.eq3dnz}) make(*i, 1, M);
  // Sizes of 10, 20 and 30 nodes give each map a column of 60 axis entries.
  make(c.eq3dxyz, 1, na, 1, M);
  for (auto* i : {&c.maf3exnx, &c.maf3exny, &c.maf3exnz, &c.maf3eynx, &c.maf3eyny, &c.maf3eynz,
                  &c.maf3eznx, &c.maf3ezny, &c.maf3eznz})
    make(*i, 1, M);
  for (auto* t : {&c.maf3xyzex, &c.maf3xyzey, &c.maf3xyzez}) make(*t, 1, na, 1, M);
  // Every map gets the full nx by ny by nz room, so the largest map sets the cost of all: 100
  // nodes a side and 2 maps make 2,000,000 elements in each of these arrays.
  for (auto* f : {&c.exfld, &c.eyfld, &c.ezfld, &c.exsifld, &c.excofld, &c.eysifld, &c.eycofld, &c.ezsifld,
                  &c.ezcofld})
    make(*f, 1, nx, 1, ny, 1, nz, 1, M);
  for (auto* l : {&c.lesi, &c.leco, &c.lbsi, &c.lbco}) make(*l, 1, M);
  for (auto* i : {&c.bxi_oldx, &c.bxi_oldy, &c.bxi_oldz, &c.byi_oldx, &c.byi_oldy, &c.byi_oldz,
                  &c.bzi_oldx, &c.bzi_oldy, &c.bzi_oldz})
    make(*i, 1, M);
  for (auto* i : {&c.maf3bxnx, &c.maf3bxny, &c.maf3bxnz, &c.maf3bynx, &c.maf3byny, &c.maf3bynz,
                  &c.maf3bznx, &c.maf3bzny, &c.maf3bznz})
    make(*i, 1, M);
  for (auto* t : {&c.maf3xyzbx, &c.maf3xyzby, &c.maf3xyzbz}) make(*t, 1, na, 1, M);
  for (auto* f : {&c.bxfld, &c.byfld, &c.bzfld, &c.bxsifld, &c.bxcofld, &c.bysifld, &c.bycofld, &c.bzsifld,
                  &c.bzcofld})
    make(*f, 1, nx, 1, ny, 1, nz, 1, M);
  return true;
}

bool allocate_5() {
  const long F = cavities::cavity.n_fem_map;
  if (F <= 0) return false;
  const AllocValues& a = alloc_values;
  auto& f = cavities::femcavity;
  for (auto* n : {&f.ntriangle, &f.ncurvelin, &f.nmetal}) make(*n, 1, F);
  make(f.curvboun, 1, a.n_curved, 1, 4, 1, F);
  make(f.fit_triang, 1, a.n_tri, 1, 10, 1, F);
  make(f.fit_curves, 1, a.n_curved, 1, 10, 1, F);
  make(f.fit_t_rpos, 1, a.n_tri, 1, 3, 1, F);
  make(f.fit_t_zpos, 1, a.n_tri, 1, 3, 1, F);
  make(f.fit_c_rpos, 1, a.n_curved, 1, 3, 1, F);
  make(f.fit_c_zpos, 1, a.n_curved, 1, 3, 1, F);
  // This table has a fixed shape that does not follow the mesh sizes: 500 * 70 * 2 = 70,000
  // elements for each map.
  make(f.mytri, 1, 500, 1, 70, 1, 2, 1, F);
  auto& fc = cavities::fem_cavity;
  for (auto* g : {&fc.fem_zmin, &fc.fem_zmax, &fc.fem_rmax}) make(*g, 1, F);
  make(f.fem_enorm, 1, F);
  make(f.fem_bnorm, 1, F);
  // The metal-boundary list and the mode table are kept only on request.
  if (fc.fem_read_info) {
    make(f.imetal, 1, a.n_metal, 1, F);
    make(f.fem_info, 1, 14, 1, 10, 1, F);
  }
  return true;
}

bool allocate_6() {
  const long Q = elements::quad.n_quadrupole;
  if (Q == 0) return false;
  make(elements::quad.q_table, 1, alloc_values.n_points, 1, 3, 1, Q);
  return true;
}

bool allocate_7() {
  const long S = elements::sol.n_solenoid;
  if (S == 0) return false;
  make(elements::sol.s_table, 1, alloc_values.n_points, 1, 5, 1, S);
  return true;
}

bool allocate_8() {
  auto& c = spacecharge::curve_cath;
  const long P = c.np_caco;
  if (P == 0) return false;
  make(c.cath_con, 1, 4, 1, P);
  for (auto* v : {&c.zc, &c.rc, &c.ec, &c.qc}) make(*v, 1, P);
  // The matrix is square in the number of contour points, so its storage grows quadratically: 100
  // points need 10,000 elements.
  make(c.matrix_a, 1, P, 1, P);
  return true;
}

bool allocate_9() {
  const long nr = spacecharge::grid.NRAD, nz = spacecharge::grid.NLONG_IN;
  auto& s = spacecharge::spch;
  // The fields carry margins around the grid. With NRAD = 10 and NLONG_IN = 10 the indices run
  // over 1..12 and -2..13, or 12 * 16 = 192 elements.
  for (auto* f : {&s.er, &s.ez, &s.er_gen, &s.ez_gen}) make(*f, 1, nr + 2, -2, nz + 3);
  for (auto* c : {&s.c_er, &s.c_ez}) make(*c, 1, 4, 1, nr + 2, -2, nz + 3);
  make(s.msk, -2, nz + 3);
  make(s.r_bin, 1, nr + 2);
  make(s.z_bin, -2, nz + 3);
  // r_binc and z_binc start one index below r_bin and z_bin, so the two kinds of table do not
  // share their lower bounds.
  make(s.r_binc, 1, 6, 0, nr + 2);
  make(s.z_binc, 1, 6, -3, nz + 3);
  make(s.s_charge, 1, nr, 1, nz);
  return true;
}

bool allocate_10() {
  if (!contrl.l_velocity_groups) return false;
  const long nr = spacecharge::grid.NRAD, nz = spacecharge::grid.NLONG_IN;
  auto& s = spacecharge::spch;
  make(s.bfi, 1, nr + 2, -2, nz + 3);
  make(s.c_bfi, 1, 4, 1, nr + 2, -2, nz + 3);
  for (auto* f : {&s.beta_z, &s.beta_r, &s.beta_fi, &s.as_charge}) make(*f, 1, nr, 1, nz);
  make(s.mel_mirror, 1, nr + 2);
  return true;
}

bool allocate_11() {
  if (!contrl.LMIRROR) return false;
  const long nr = spacecharge::grid.NRAD, nz = spacecharge::grid.NLONG_IN;
  auto& s = spacecharge::spch;
  // The second dimension covers twice the longitudinal cells: NLONG_IN = 10 gives -1..23, or 25
  // entries. nz is a long, so the doubling is done in long.
  for (auto* f : {&s.mer_gen, &s.mez_gen}) make(*f, 1, nr + 2, -1, 2 * nz + 3);
  return true;
}

bool allocate_12() {  // also category 15
  auto& s = spacecharge::spch3d;
  for (auto* f : {&s.sc3exg, &s.sc3eyg, &s.sc3ezg})
    make(*f, 1, long(s.NXF) + 1, 1, long(s.NYF) + 1, 1, long(s.NZF) + 1);
  return true;
}

bool allocate_13() {
  auto& s = spacecharge::spch3d;
  // One buffer serves the longest of the three directions: sizes of 16, 16 and 32 give 64 entries.
  make(s.rtmp, 1, 2L * std::max({s.nx2, s.ny2, s.nz2}));
  // These two arrays run in the order z, y, x, whereas rho below runs x, y, z. Code that moves
  // data between them has to swap the indices.
  for (auto* c : {&s.grnxtr, &s.rhoxtr}) make(*c, 1, s.nz2, 1, s.ny2, 1, s.nx2);
  make(s.rho, 1, s.nx2, 1, s.ny2, 1, s.nz2);
  for (double& h : s.green_h) h = 0.0;  // the new storage holds no Green's function spectrum
  return true;
}

bool allocate_14() {
  // The sizes n_lines and n_nodes come from the solver's own record and not from alloc_values, so
  // they must be set there before category 14 is requested.
  auto& m = spacecharge::mg_fields;
  make(m.box_lines, 1, m.n_lines);
  for (auto* u : {&m.node_potential, &m.node_charge, &m.solver_rhs, &m.solver_solution})
    make(*u, 1, m.n_nodes);
  return true;
}

bool allocate_19() {
  // Particle slots count from 0. With n_points = 0 the range becomes 0..-1, which is an empty
  // table and no error.
  const long n = alloc_values.n_points;
  auto& v = core::vector;
  make(v.particles, 1, input.n_comp, 0, n - 1);
  make(v.iparticles, 1, input.n_icomp, 0, n - 1);
  return true;
}

bool allocate_20() {
  if (!contrl.LOCAL_EMIT) return false;
  make(core::vector.cparticles, 1, 8, 0, long(alloc_values.n_points) - 1);
  return true;
}

bool allocate_21() {
  if (!contrl.C_EMITS && !contrl.l_core_emit) return false;
  const long n = alloc_values.n_points;
  auto& c = diagnostics::coreemit;
  for (auto* r : {&c.percx, &c.epsix, &c.cemitx, &c.percy, &c.epsiy, &c.cemity, &c.percz, &c.epsiz, &c.cemitz})
    make(*r, 1, n);
  for (auto* i : {&c.i_arrx, &c.i_arry, &c.i_arrz}) make(*i, 1, n);
  return true;
}

bool allocate_22() {
  if (!contrl.l_secondary) return false;
  make(elements::c_aperture.sec_status, 0, long(alloc_values.n_points) - 1);
  return true;
}

bool allocate_23() {
  if (!contrl.l_cross) return false;
  const long n = alloc_values.n_points;
  auto& c = core::crossover;
  make(c.lcross, 0, n - 1);
  make(c.quadrant, 0, n - 1);
  make(c.quadrant2, 0, n - 1);
  return true;
}

bool allocate_24() {
  make(spacecharge::spch3d.r_part, 1, 3, 0, long(alloc_values.n_points) - 1);
  return true;
}

bool allocate_25() {
  const long Pm = cavities::cavity.n_plasma_map;
  if (Pm == 0) return false;
  const AllocValues& a = alloc_values;
  auto& p = cavities::plasmacavity;
  make(p.a0_map, 0, a.n_px, 0, a.n_py, 0, a.n_pz, 1, Pm);
  for (auto* n : {&p.p_nx, &p.p_ny, &p.p_nz}) make(*n, 1, Pm);
  for (auto* r : {&p.pxmin, &p.pymin, &p.pzmin, &p.pdx, &p.pdy, &p.pdz}) make(*r, 1, Pm);
  return true;
}

// A false result means that the deck does not ask for these arrays. Lack of memory is reported by
// an exception instead.
bool allocate_category(int k) {
  switch (k) {
    case 1: return allocate_1();
    case 2: return allocate_2();
    case 3: return allocate_3();
    case 4: return allocate_4();
    case 5: return allocate_5();
    case 6: return allocate_6();
    case 7: return allocate_7();
    case 8: return allocate_8();
    case 9: return allocate_9();
    case 10: return allocate_10();
    case 11: return allocate_11();
    case 12: return allocate_12();
    case 13: return allocate_13();
    case 14: return allocate_14();
    case 15: return allocate_12();
    case 19: return allocate_19();
    case 20: return allocate_20();
    case 21: return allocate_21();
    case 22: return allocate_22();
    case 23: return allocate_23();
    case 24: return allocate_24();
    case 25: return allocate_25();
    default: return false;
  }
}

// The particle tables keep their storage and contents when a new distribution needs the
// same shape (same slot count and record widths).
bool particle_tables_unchanged() {
  const auto& v = core::vector;
  // The flag is tested first, so the bounds are compared only for tables that exist. With 5000
  // slots the upper bound must be 4999, as the slots start at 0.
  return alloc_values.allocated(19) && v.particles.hi2() == long(alloc_values.n_points) - 1 &&
         v.particles.hi1() == input.n_comp && v.iparticles.hi1() == input.n_icomp;
}

}  // namespace

void alloc(int kind) {
  if (kind < 1 || kind > n_alloc_categories || (kind >= 16 && kind <= 18)) return;
  // This must come before the release. It also leaves the current-particle and reference records
  // alone, which release_19 would clear.
  if (kind == 19 && particle_tables_unchanged()) return;

  // The release comes before the allocation condition is tested, so a category whose element count
  // has dropped to zero ends up empty. Old and new arrays of a category are also not held side by
  // side.
  release_if_allocated(kind);
  // A space-charge solver releases the solvers it replaces.
  switch (kind) {
    case 9:
      for (int k : {12, 13, 14}) release_if_allocated(k);
      break;
    case 12:
      // allocate_8 reads the count cleared below, so the contour comes back only after np_caco has
      // been written again.
      for (int k : {8, 9, 10, 11}) release_if_allocated(k);
      // The contour goes with its arrays: no reader may take the count for points.
      spacecharge::curve_cath.np_caco = 0;
      break;
    // The FFT and box solvers exclude each other, so a request for one frees the work arrays of
    // the other.
    case 13: release_if_allocated(14); break;
    case 14: release_if_allocated(13); break;
    default: break;
  }

  try {
    // The flag stays false here, since nothing was allocated.
    if (!allocate_category(kind)) return;
  } catch (const std::bad_alloc&) {
    core::fatal({" Not enough memory for the run-time arrays of allocation category " + std::to_string(kind),
                 " Program stops"});
  } catch (const std::length_error&) {
    // Standard containers throw length_error for a length beyond their maximum, where operator new
    // throws bad_alloc. Both get the same message.
    core::fatal({" Not enough memory for the run-time arrays of allocation category " + std::to_string(kind),
                 " Program stops"});
  }
  // Set only after every array of the category exists. This relies on core::fatal not returning to
  // the handlers above.
  alloc_values.allocated(kind) = true;
}

// temp_file.L must be set first. With first = 1 and L = 0 the buffer is empty.
void allocate_temp_file(int first) {
  try {
    check_byte_count({extent(first, temp_file.L)}, sizeof(double));
    temp_file.work.allocate(first, temp_file.L);
  } catch (const std::bad_alloc&) {
    core::fatal({" Not enough memory for the file reading buffer", " Program stops"});
  } catch (const std::length_error&) {
    core::fatal({" Not enough memory for the file reading buffer", " Program stops"});
  }
}

void release_temp_file() { temp_file.work.deallocate(); }

void reset_alloc() {
  // This clears the flags without freeing any category's arrays. The next alloc would therefore
  // skip their release, so the owning records have to be reset as well.
  alloc_values = AllocValues{};
  temp_file = TempFile{};
}

}  // namespace kvora::deck
