// Records of the RF cavities (at most 500) and of their field maps.
//   `cavity`       deck values of group CAVITY, the set-up results and the on-axis tables
//   `local_cavity` the two text settings of each cavity
//   `c_overlap`    overlap flag of each cavity
//   `cavity3d`     three-dimensional field maps (free grids and equidistant grids)
//   `plasmacavity` the plasma model shared by all plasma cavities, and the a0 maps
//   `set_t`        wake amplitude and phase-anchoring flag of the plasma field
//   `fem_cavity`, `femcavity`, `hashsteps`, `act_par`, `fitpar`: finite-element cavity
//                  modes, their triangle hash and the triangle being evaluated
// Lengths in m, time in ns, angles in rad unless noted; electric fields in V/m and
// magnetic fields as c*B in V/m once a cavity is set up.
#pragma once

#include <string>
#include <vector>

#include "tracking/core/farray.hpp"

namespace kvora::cavities {

namespace core = ::kvora::core;

constexpr int max_cavities = 500;

template <class T>
using PerCavity = core::FArray<T, 1, max_cavities>;
template <class T>
using PerCavity0 = core::FArray<T, 0, max_cavities>;  // with slot 0

// Record `cavity`, in declared order.
struct Cavity {
  PerCavity<double> NUE;             // GHz, RF frequency; 0 static field
  PerCavity<double> K_WAVE;          // 1/m, wave number (travelling wave; omega/c for a 1D table)
  PerCavity<double> MAXE;            // MV/m (T for a table of Bz), amplitude the table is scaled to
  PerCavity<double> FLATNESS;        // linear tilt of a 1D on-axis profile
  PerCavity0<double> PHI;            // deg in the deck (PHI(0) added to every cavity); rad after set-up
  PerCavity0<double> c_phi_rad;      // rad, deck phases converted before the set-up; written by phase scans
  PerCavity<double> c_mod_phase;     // rad, phase offset of an element group
  PerCavity<double> c_omega;         // rad/ns, angular frequency 2*pi*NUE
  PerCavity<double> C_POS;           // m, z shift of the field table
  PerCavity<double> c_zshift;        // m, z offset of the cavity frame from element-group tilts
  PerCavity<double> C_ZKICKMIN;      // m, start of the coupler-kick range (cavity frame)
  PerCavity<double> C_ZKICKMAX;      // m, end of the coupler-kick range
  core::FArray2<double, 1, 2, 1, max_cavities> c_kick;  // (1) m, kick centre; (2) 1/m, kick wave number
  PerCavity<double> C_XKICK;         // m, horizontal displacement of the field axis at the kick centre
  PerCavity<double> C_YKICK;         // m, vertical displacement
  PerCavity<double> C_XOFF;          // m, horizontal offset
  PerCavity<double> P_Z1;            // m, plasma lens: start of the plasma relative to C_POS
  PerCavity<double> P_Z2;            // m, plasma lens: end of the plasma relative to C_POS
  PerCavity<double> P_R1;            // m, length of the entrance ramp
  PerCavity<double> P_R2;            // m, length of the exit ramp
  PerCavity<double> P_RC;            // m, capillary radius
  PerCavity<double> P_I0;            // A, lens current
  PerCavity<double> P_A1;            // A/m^2, coefficient of r in the azimuthal field mu0/2 (A1 r + A3 r^3 + ...)
  PerCavity<double> P_A3;            // A/m^4, coefficient of r^3
  PerCavity<double> P_A4;            // A/m^5, coefficient of r^4
  PerCavity<double> P_A5;            // A/m^6, coefficient of r^5
  core::FArray2<double, 1, 4, 1, max_cavities> P_TAPER_U;  // 1/m, taper coefficients g1..g4 before the exit ramp
  core::FArray2<double, 1, 4, 1, max_cavities> P_TAPER_D;  // 1/m, taper coefficients behind the entrance ramp
  PerCavity<double> C_YOFF;          // m, vertical offset
  PerCavity<double> C_XROT;          // rad, rotation about x
  PerCavity<double> C_YROT;          // rad, rotation about y
  PerCavity<double> C_ZROT;          // rad, rotation about z
  PerCavity<double> c_cos_x;         // cos C_XROT
  PerCavity<double> c_msin_x;        // -sin C_XROT
  PerCavity<double> c_cos_y;         // cos C_YROT
  PerCavity<double> c_msin_y;        // -sin C_YROT
  PerCavity<double> c_cos_z;         // cos C_ZROT
  PerCavity<double> c_msin_z;        // -sin C_ZROT
  PerCavity<double> c_period;        // m, length of one period (travelling wave, 3D maps)
  PerCavity<double> c_zend;          // m, end of the periodic structure
  PerCavity<double> c_zstart;        // m, start of the periodic structure
  PerCavity<double> c_amp;           // amplitude factor (time dependence, beam loading); preset 1
  PerCavity<double> c_field_factor;  // field factor of an element group; preset 1
  PerCavity<double> C_TAU;           // ns, filling time or Gaussian envelope width
  PerCavity<double> C_VG;            // units of c, group velocity of the Gaussian envelope
  PerCavity<double> E_STORED;        // J m^2/MV^2, stored energy per squared amplitude (beam loading)
  PerCavity<double> BF_RATIO;        // backward-wave over forward-wave amplitude of a tapered structure
  PerCavity<double> T_NULL;          // ns, start (or centre) time of the time dependence
  // Derived by the set-up, never read from the deck (so that a repeated set-up after a new
  // frequency or wave number gives the same result as the first one):
  PerCavity<double> c_k_wave;        // 1/m, wave number the field uses: omega/c for a 1D table and
                                     // for a travelling wave with K_WAVE = 0, else K_WAVE
  PerCavity<double> c_cos_psi;       // cos of the phase advance per cell of a travelling wave
  PerCavity<double> c_sin_psi;       // sin of the phase advance per cell (never 0 after set-up)
  PerCavity<int> c_kind;             // field routine getem hands the cavity to (enum CavityKind)
  int n_cavity{};                    // number of cavities
  int n_fem_map{};                   // number of finite-element cavities
  PerCavity<int> c_map3d;            // 3D map number of the cavity
  PerCavity<int> c_pointer_target;   // cavity whose map a map pointer reuses
  PerCavity<int> c_fem_map;          // finite-element map number
  PerCavity<int> MODE;               // FEM mode number, or field-term order of a dielectric-lined waveguide
  int n_plasma_map{};                // number of plasma a0 maps
  PerCavity<int> c_plasma_map;       // a0 map number of a plasma cavity
  PerCavity<int> c_npts;             // last used row of the cavity's table
  PerCavity<int> C_SMOOTH;           // passes, smoothing of the field table
  PerCavity<int> C_NUMB;             // cells of a travelling-wave structure, periods of a 3D map
  PerCavity<bool> C_NOSCALE;         // keep the file's amplitudes instead of scaling to MAXE
  PerCavity<bool> c_kicked;          // C_XKICK or C_YKICK non-zero
  PerCavity<bool> c_tw;              // travelling-wave structure
  PerCavity<bool> c_dlw;             // dielectric-lined waveguide
  PerCavity<bool> c_taper;           // tapered travelling-wave structure
  PerCavity<bool> c_backward;        // backward travelling wave
  PerCavity<bool> c_static;          // static field, no RF time factor
  PerCavity<bool> c_magnetostatic;   // static magnetic 3D map
  PerCavity<bool> BX_STAT;           // the map holds a static Bx
  PerCavity<bool> BY_STAT;           // the map holds a static By
  PerCavity<bool> BZ_STAT;           // the map holds a static Bz
  PerCavity<bool> EX_STAT;           // the map holds a static Ex
  PerCavity<bool> EY_STAT;           // the map holds a static Ey
  PerCavity<bool> c_plasma;          // plasma cavity
  PerCavity<bool> c_has_table;       // the field file is a table to be sized and read; preset true
  PerCavity<bool> c_a0_map;          // plasma cavity with an a0 map
  PerCavity<bool> c_lens;            // plasma lens
  PerCavity<bool> c_3d;              // 3D field map
  PerCavity<bool> c_e3d;             // equidistant static 3D map
  PerCavity<bool> c_pointer;         // map pointer to another cavity's map
  PerCavity<bool> c_fem;             // finite-element mode
  PerCavity<bool> C_HIGHER_ORDER;    // third-order terms of the off-axis expansion
  PerCavity<bool> c_rotated;         // some rotation angle is non-zero
  PerCavity<bool> c_rising;          // T_DEPENDENCE FILL
  PerCavity<bool> c_decaying;        // T_DEPENDENCE DECAY
  PerCavity<bool> c_gauss;           // T_DEPENDENCE GAUSS
  bool c_time_dep{};                 // some cavity rises or decays
  bool c_beam_loading{};             // some cavity has a non-zero E_STORED
  PerCavity0<bool> c_te;             // file prefix TE_: the table holds Bz
  PerCavity0<bool> c_dx;             // file prefix DX_: dipole mode in x
  PerCavity0<bool> c_dy;             // file prefix DY_: dipole mode in y
  PerCavity<bool> c_grid_eb;         // COM_GRID E,B: E files share one grid, B files another
  PerCavity<bool> c_grid_all;        // COM_GRID ALL: the six files share one grid
  core::FArray<std::string, 1, max_cavities + 1> FILE_EFIELD;  // 150 characters, field file (kind by its name)
  PerCavity<std::string> FILE_A0;    // 150 characters, a0 map of a plasma cavity; blank: none
  core::DArray3<double> c_table;     // (row, column 1..5, cavity) on-axis profiles; column 1 z in m
};

// Record `local_cavity`: the text settings of each cavity.
struct LocalCavity {
  PerCavity<std::string> T_DEPENDENCE;  // 8 characters: FILL, DECAY, GAUSS, or constant
  PerCavity<std::string> COM_GRID;      // 8 characters: ALL or E,B for shared 3D map grids
};

// Module `cavity3d`: the 3D field maps of both kinds, numbered together by c_map3d.
// Allocated at run time for m_maf maps with the largest node counts over all maps.
struct Cavity3d {
  int m_maf{};  // number of distinct 3D maps
  // Remembered cell per map, component and axis (upper node in end-to-end numbering).
  core::DArray<int> exi_oldx, exi_oldy, exi_oldz, eyi_oldx, eyi_oldy, eyi_oldz;
  core::DArray<int> ezi_oldx, ezi_oldy, ezi_oldz;
  core::DArray<int> bxi_oldx, bxi_oldy, bxi_oldz, byi_oldx, byi_oldy, byi_oldz;
  core::DArray<int> bzi_oldx, bzi_oldy, bzi_oldz;
  // Equidistant maps: node counts per map and their axis table (x, y, z nodes end to end, m).
  core::DArray<int> eq3dnx, eq3dny, eq3dnz;
  core::DArray2<double> eq3dxyz;
  // Free-grid maps: node counts of each component's grid, per map.
  core::DArray<int> maf3exnx, maf3exny, maf3exnz, maf3eynx, maf3eyny, maf3eynz;
  core::DArray<int> maf3eznx, maf3ezny, maf3eznz;
  core::DArray<int> maf3bxnx, maf3bxny, maf3bxnz, maf3bynx, maf3byny, maf3bynz;
  core::DArray<int> maf3bznx, maf3bzny, maf3bznz;
  // Free-grid maps: node coordinates of each component's grid laid end to end (m).
  core::DArray2<double> maf3xyzex, maf3xyzey, maf3xyzez, maf3xyzbx, maf3xyzby, maf3xyzbz;
  // Free-grid maps: E (V/m) and c*B (V/m) at the nodes, (ix, iy, iz, map).
  core::DArray4<double> exfld, eyfld, ezfld, bxfld, byfld, bzfld;
  // Equidistant maps: sine and cosine parts of E and c*B (V/m), (ix, iy, iz, map).
  core::DArray4<double> exsifld, excofld, eysifld, eycofld, ezsifld, ezcofld;
  core::DArray4<double> bxsifld, bxcofld, bysifld, bycofld, bzsifld, bzcofld;
  // Equidistant maps: blocks present (electric sine, electric cosine, magnetic sine,
  // magnetic cosine), per map; logical, non-zero true.
  core::DArray<int> lesi, leco, lbsi, lbco;
};

// Module `plasmacavity`: the plasma model shared by all plasma cavities, and the a0 maps.
struct PlasmaCavity {
  double P_N{};     // cm^-3, plateau plasma density
  double E_A0{};    // normalised peak laser amplitude a0
  double E_SIG{};   // m, rms transverse driver size at the waist
  double E_ZR{};    // m, Rayleigh length; 0: E_SIG^2/E_EPS
  double E_EPS{};   // m, driver emittance
  double E_Z0{};    // m, z of the driver waist
  double E_SIGZ{};  // m, rms driver length
  double E_LAM{};   // m, driver wavelength; 0: driver at c
  double ZETA{};    // m, driver-particle distance at the anchoring evaluation
  double e_sig2{};  // m^2, E_SIG^2
  double zr2{};     // 1/m^2, 1/E_ZR^2
  double lam_p{};   // m, plasma wavelength
  double e_omeg{};  // rad/ns, driver angular frequency; 0 when E_LAM is 0
  // a0 maps, per map: highest node index (count - 1 after set-up), first node and spacing (m).
  core::DArray<int> p_nx, p_ny, p_nz;
  core::DArray<double> pxmin, pymin, pzmin, pdx, pdy, pdz;
  core::DArray4<double> a0_map;  // (0..nx, 0..ny, 0..nz, map) scaled a0^2
};

// Record `set_t`: shared by the plasma field and the auto-phasing.
struct SetT {
  double e0{};        // V/m, wake amplitude factor
  bool restart{};     // the next plasma-field evaluation anchors the wake phase
};

// Record `fem_cavity`.
struct FemCavity {
  core::DArray<double> fem_zmin;  // m, lowest z of each mesh (mesh frame)
  core::DArray<double> fem_zmax;  // m, highest z of each mesh, never below 0
  core::DArray<double> fem_rmax;  // m, largest r of each mesh
  bool fem_read_info{};           // also keep the metal-boundary list and the mode table
};

// Module `femcavity`: mesh, fit coefficients and triangle hash, one slice per FEM map.
struct Femcavity {
  core::DArray<int> ntriangle;       // straight triangles per map
  core::DArray<int> ncurvelin;       // curved triangles per map
  core::DArray<int> nmetal;          // metal-boundary entries per map
  core::DArray3<double> fit_t_rpos;  // m, (triangle, vertex 1..3, map) r of straight triangles
  core::DArray3<double> fit_t_zpos;  // m, z of straight triangles
  core::DArray3<double> fit_triang;  // (triangle, 1..10, map) fit coefficients of straight triangles
  core::DArray3<double> fit_c_rpos;  // m, r of curved triangles
  core::DArray3<double> fit_c_zpos;  // m, z of curved triangles
  core::DArray3<double> fit_curves;  // fit coefficients of curved triangles
  core::DArray3<double> curvboun;    // (triangle, 1..4, map) curved-edge coefficients a1..a4
  core::DArray2<int> imetal;         // (entry, map) straight triangles touching the metal wall
  core::DArray3<double> fem_info;    // (1..14, mode 1..10, map) mode table of the mesh file
  core::DArray<double> fem_enorm;    // electric normalisation of the selected mode
  core::DArray<double> fem_bnorm;    // magnetic normalisation
  core::DArray4<int> mytri;          // (iz 1..500, ir 1..70, first/last 1..2, map) hash cell lists
  core::DArray2<int> myhash;         // (position, map) cell lists: +t straight, -c curved triangle
};

// Record `hashsteps`: hash cell sizes per FEM map.
struct Hashsteps {
  core::DArray<double> hash_dz;      // m, z size of a hash cell
  core::DArray<double> hash_dr;      // m, r size of a hash cell
  core::DArray<double> hash_dz_inv;  // 1/m
  core::DArray<double> hash_dr_inv;  // 1/m
};

extern Cavity cavity;
extern LocalCavity local_cavity;
extern core::FArray<bool, 1, max_cavities> c_overlap;  // earlier cavity of an overlapping pair
extern Cavity3d cavity3d;
extern PlasmaCavity plasmacavity;
extern SetT set_t;
extern FemCavity fem_cavity;
extern Femcavity femcavity;
extern Hashsteps hashsteps;
// Record `act_par`: the triangle last examined: r1, r2, r3, z1, z2, z3, r2-r1, z2-z1,
// r3-r1, z3-z1 (m), the curved-edge coefficients a1..a4, the point's r and z (m), xi, eta.
extern core::FArray<double, 1, 18> act_par;
// Record `fitpar`: the ten fit coefficients of the triangle being evaluated.
extern core::FArray<double, 1, 10> fitpar;

// Back to the program-start state (all zero, false, empty, nothing allocated).
void reset_cavities();

// Working fields of `cavity` that no deck group lists, preset by the deck reader's
// defaults at the start of every pass: c_amp and c_field_factor 1, c_has_table true,
// the others zero or false.  The on-axis tables are left alone.  A new working field
// of the record gets its preset here.
void preset_cavity_work();

// Field routine of a cavity, fixed by `reade` from the kind flags in the order in which
// it hands the cavity to the kind set-ups (so that set-up and field always agree).
enum CavityKind : int {
  kind_table = 0,       // one-dimensional on-axis table (standing wave, static, TE_)
  kind_dlw = 1,         // dielectric-lined waveguide
  kind_plasma = 2,      // plasma cavity
  kind_lens = 3,        // plasma lens
  kind_3d = 4,          // 3D map on free grids
  kind_e3d = 5,         // equidistant 3D map
  kind_tw = 6,          // travelling-wave structure
  kind_fem = 7,         // finite-element mode
  kind_taper = 8,       // tapered travelling-wave structure
};

// The tapered travelling-wave structure is a kind of the parallel program: when it is
// offered, a field file whose base name begins with "TAPER" selects it and the deck's
// CAVITY group reads BF_RATIO; otherwise (the serial program) such a name selects a
// dielectric-lined waveguide and BF_RATIO is no deck variable.  Set before the deck is read.
void offer_tapered_structures(bool offered);
bool tapered_structures_offered();

// ---- Set-up and field of the cavities.
// Sets up cavity j (1..n_cavity) from its deck values and field file: phase, frequency,
// kick and rotation terms, time dependence, the kind's own set-up (or the on-axis table),
// the z extent and the overlap flags.  Bad files stop the program with a message.
void reade(int j);
// Amplitude factor of a filling (FILL) or decaying (DECAY) cavity j at T_NULL; stops
// when C_TAU is not positive.
void ini_cavity_field(int j);
// Sum of the fields of every cavity holding (x, y, z) (m) at clock t (ns): E in V/m,
// magnetic field as c*B in V/m.  j = a cavity holding the point, 0 when none (then the
// outputs are left as passed).  stage: Runge-Kutta stage 1..4, 0 outside a step.
void getem(double x, double y, double z, double& ex, double& ey, double& ez,
           double& bx, double& by, double& bz, double t, int& j, int stage);
// Whether some cavity may hold a point with z (m) between z_lo and z_hi: false only when
// every cavity's z range (shifted with its frame) lies outside.  A tilted cavity reaches
// along z as far as it is turned off the axis, so it always may.
bool cavity_may_act(double z_lo, double z_hi);
// Whether the cavity fields read the record of the particle being pushed (a plasma
// cavity takes the particle's position at its first evaluation of a run).
bool cavity_field_reads_particle();
// Books the energy a particle took from the fields (MeV nC) on the cavity holding z (m).
void beam_load(double energy, double z);

// The amplitude factors c_amp of cavities 1..n_cavity, taken before a time step of a
// parallel run.
std::vector<double> stored_amplitudes();
// After a time step in which every process took the energy its own particles gained out
// of the cavities (beam_load): the stored energy of each cavity falls by the energy all
// particles took, and every process holds the same amplitudes.  Collective.
void share_beam_loading(const std::vector<double>& amplitudes_before);
// Advances the filling and decay amplitude factors by a step of h ns.
void scale_cavity_field(double h);
// Present peak field of cavity i in MV/m: MAXE (MV/m; a plasma cavity's set-up derives it
// in V/m) times its amplitude factor.  The cavity-field table shows it.
double present_peak_field(int i);
// Grid sizes of the 3D map (per-component files) named after `file`; nrec := 3.
void get_maf_size(const std::string& file, int& nx, int& ny, int& nz, int& nrec, int jcav);
// Grid sizes of an equidistant static 3D map file; nrec := 3.
void get_eqd_size(const std::string& file, int& nx, int& ny, int& nz, int& nrec, int jcav);
// Numbers of straight triangles, curved triangles and metal boundaries of a FEM mesh.
void get_fem_size(const std::string& file, int& n_tri, int& n_curved, int& n_metal);
// Grid sizes of a plasma a0 map.
void get_plas_size(const std::string& file, int& nx, int& ny, int& nz);

}  // namespace kvora::cavities
