// Record `laser`: the laser pulses of deck group LASER (at most 10) and their set-up
// values; module `laser_map`: the field maps of map lasers; `l_overlap`: overlap flag of
// each laser.  Lengths in m, angles in rad.
#pragma once

#include <string>
#include <vector>

#include "tracking/core/farray.hpp"

namespace kvora::elements {

namespace core = ::kvora::core;

constexpr int max_lasers = 10;

template <class T>
using PerLaser = core::FArray<T, 1, max_lasers>;

struct Laser {
  PerLaser<std::string> L_TYPE;    // 150 characters, model keyword or map file name
  PerLaser<std::string> L_WINDOW;  // 150 characters, window keyword (BLACKMAN, TUKEY)
  PerLaser<int> LAG_P;             // radial order p of a Laguerre-Gaussian mode
  PerLaser<int> LAG_M;             // azimuthal order m of a Laguerre-Gaussian mode
  PerLaser<int> L_N;               // order N of a flattened Gaussian beam
  PerLaser<double> L_Z1;           // m, start of the z interval where the laser acts
  PerLaser<double> L_Z2;           // m, end of that interval
  PerLaser<double> L_W1;           // m, start of the window range
  PerLaser<double> L_W2;           // m, end of the window range
  PerLaser<double> L_H;            // ns, time step inside the laser step zone
  PerLaser<double> L_F;            // m, z of the focus (map laser: shift of the map)
  PerLaser<double> L_ZSTART;       // m, position fixing the pulse timing
  PerLaser<double> L_TSTART;       // ns, time fixing the pulse timing
  PerLaser<double> L_XOFF;         // m, horizontal offset
  PerLaser<double> L_YOFF;         // m, vertical offset
  PerLaser<double> L_XROT;         // rad, rotation about x
  PerLaser<double> L_YROT;         // rad, rotation about y
  PerLaser<double> L_ZROT;         // rad, rotation about z
  PerLaser<double> L_E0;           // J, pulse energy
  PerLaser<double> L_POW;          // W, peak power
  PerLaser<double> L_A0;           // normalised vector potential a0
  PerLaser<double> L_EPEAK;        // V/m, peak electric field
  PerLaser<double> L_TAU;          // s, pulse length
  PerLaser<double> L_PHI;          // rad, phase added to the carrier
  PerLaser<double> L_LAM;          // m, wavelength
  PerLaser<double> L_SIG0;         // m, rms spot size at the focus
  PerLaser<double> L_W0;           // m, waist radius
  PerLaser<double> L_DELTA;        // polarisation: share of the x component
  PerLaser<double> L_ALPHA;        // Tukey window parameter
  PerLaser<double> l_w0_sq;        // m^2, L_W0 squared
  PerLaser<double> l_wn;           // m, waist of a flattened beam, sqrt(L_N + 1) L_W0
  PerLaser<double> l_wn_sq;        // m^2, its square
  PerLaser<double> l_t0;           // ns, time origin of the pulse
  PerLaser<double> l_zr;           // m, Rayleigh length
  PerLaser<double> l_wavenumber;   // 1/m, wave number
  PerLaser<double> l_omega;        // rad/ns, angular frequency
  PerLaser<double> l_delta_perp;   // sqrt(1 - L_DELTA^2)
  PerLaser<double> l_tukey;        // 2/L_ALPHA
  PerLaser<double> l_xi0;          // rad, pulse-length phase
  PerLaser<double> l_cos_x;        // cos L_XROT
  PerLaser<double> l_msin_x;       // -sin L_XROT
  PerLaser<double> l_cos_y;        // cos L_YROT
  PerLaser<double> l_msin_y;       // -sin L_YROT
  PerLaser<double> l_cos_z;        // cos L_ZROT
  PerLaser<double> l_msin_z;       // -sin L_ZROT
  PerLaser<bool> l_rotated;        // some rotation angle is non-zero
  PerLaser<int> l_kind;            // field model 0..8
  PerLaser<int> l_window_kind;     // 0 none, 1 Blackman, 2 Tukey
  PerLaser<int> l_map_index;       // map number of a map laser
  PerLaser<std::vector<double>> l_fgb_coef;  // c_n, n = 0..L_N, of a flattened Gaussian beam
  int n_laser{};                   // number of lasers
  int n_laser_map{};               // number of map lasers
};

// Module `laser_map`, one slice per map laser, allocated at run time.
struct LaserMap {
  core::DArray<int> l_nx, l_ny, l_nz;  // node counts as read; highest node index after set-up
  core::DArray<int> l_k;               // number of frequency components
  core::DArray<double> lxmin, lymin, lzmin;  // m, first node (lzmin includes L_F after set-up)
  core::DArray<double> ldx, ldy, ldz;        // m, node spacings
  core::DArray2<double> om_map;        // (frequency, map) rad/s in the file, rad/ns after set-up
  core::DArray2<double> k_map;         // (frequency, map) 1/m, om_map/c
  core::DArray5<double> las_fldr;      // V/m, (ix 0.., iy 0.., iz 0.., frequency, map) real part
  core::DArray5<double> las_fldi;      // V/m, imaginary part
};

extern Laser laser;
extern LaserMap laser_map;
extern PerLaser<bool> l_overlap;  // the laser's z interval meets that of a later laser

// Back to the program-start state.
void reset_lasers();

// Working fields of `laser` that no deck group lists, preset (zero, false) by the deck
// reader's defaults at the start of every pass.  A new working field gets its preset here.
void preset_laser_work();

// Largest number of frequency components of a laser field map.
constexpr int max_map_frequencies = 10000;

// Sets up laser j (1..n_laser, in increasing order) from its deck values: derived beam
// parameters, the amplitude in all four forms (L_E0, L_POW, L_A0, L_EPEAK, which stay in
// the deck variables), the report, the overlap with earlier lasers; a map laser reads its
// map.  The kind, window and map index come from the deck reader.  Stops the program on
// an impossible polarisation, a missing amplitude of a continuous beam, a missing pulse
// length, and a missing wavelength or waist of an analytic model.
void readl(int j);

// Field of the lasers whose interval L_Z1..L_Z2 holds the laboratory z, at (x, y, z) (m)
// and clock t (ns): E in V/m, c*B in V/m.  The first such laser supplies the field; when
// it overlaps a later laser the fields of all later lasers holding z are added.  j is the
// number of the (last) laser that supplied a field, 0 when none; with j = 0 the outputs
// are left as passed, except after a map laser whose grid misses the point (zeros).
// Arithmetic only: called per particle and Runge-Kutta stage.
void getl(double x, double y, double z, double& ex, double& ey, double& ez,
          double& bx, double& by, double& bz, double t, int& j);
// Whether some laser may act on a point with z (m) between z_lo and z_hi: false only when
// every laser's interval L_Z1..L_Z2 lies outside.
bool laser_may_act(double z_lo, double z_hi);

// A point (m) in the frame of one laser.
struct LaserPoint {
  double x, y, z;
};

// The beam-line point (x, y, z) (m) in the frame of laser i: the transverse offsets, then
// the turns about x, y and z (in this order) about the middle of its interval L_Z1..L_Z2.
inline LaserPoint laser_frame_point(int i, double x, double y, double z) {
  const Laser& L = laser;
  double xl = x - L.L_XOFF(i), yl = y - L.L_YOFF(i), zl = z;
  if (L.l_rotated(i)) {
    const double zc = 0.5 * (L.L_Z1(i) + L.L_Z2(i));
    const double dz = z - zc;
    const double ca = L.l_cos_x(i), sa = -L.l_msin_x(i);
    const double cb = L.l_cos_y(i), sb = -L.l_msin_y(i);
    const double cc = L.l_cos_z(i), sc = -L.l_msin_z(i);
    const double za = dz * ca + xl * sa;
    const double xa = xl * ca - dz * sa;
    const double zb = za * cb + yl * sb;
    const double yb = yl * cb - za * sb;
    xl = xa * cc + yb * sc;
    yl = yb * cc - xa * sc;
    zl = zb + zc;
  }
  return {xl, yl, zl};
}

// Turns a vector (fx, fy, fz) of the frame of rotated laser i back into the beam-line
// frame: the inverse turns in reverse order (about z, then y, then x).
inline void laser_turn_back(int i, double& fx, double& fy, double& fz) {
  const Laser& L = laser;
  const double ca = L.l_cos_x(i), sa = -L.l_msin_x(i);
  const double cb = L.l_cos_y(i), sb = -L.l_msin_y(i);
  const double cc = L.l_cos_z(i), sc = -L.l_msin_z(i);
  const double fx1 = fx * cc - fy * sc;
  const double fy1 = fy * cc + fx * sc;
  const double fy2 = fy1 * cb + fz * sb;
  const double fz1 = fz * cb - fy1 * sb;
  fx = fx1 * ca + fz1 * sa;
  fy = fy2;
  fz = fz1 * ca - fx1 * sa;
}

// Generalised Laguerre polynomial L_p^(m)(x) (p >= 0) by the three-term recurrence.
double lm_poly(int m, int p, double x);

// Node counts along x, y, z and number of frequencies from the header of a laser field
// map; a count the file does not reach is 0.  A missing or unreadable file stops the
// program.
void get_map_size(const std::string& file, int& nx, int& ny, int& nz, int& n_freq);

// Reads the field map of map laser i into its slice of `laser_map`, moves it by L_F(i),
// clips L_Z1(i), L_Z2(i) to it and prints the report.  A missing file, an unreadable
// value, an impossible header (counts, spacings) and a file that ends before the data
// its header announces stop the program.
void setup_laser(int i);

// Field of map laser i at the point (x, y, z) of its own frame (m) and clock t (ns):
// Ex = c*By from the map, the other components 0.  A point outside the grid gives zero
// fields and index := 0; otherwise index is left as passed (the laser number).
void laser_field(double x, double y, double z, double& ex, double& ey, double& ez,
                 double& bx, double& by, double& bz, double t, int& index);

}  // namespace kvora::elements
