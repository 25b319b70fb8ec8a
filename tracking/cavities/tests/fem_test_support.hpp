// Synthetic finite-element cavity files for the tests: a triangle mesh in the (r, z) half
// plane, the cubic fit of a mode function on every triangle, and writers of the mesh and
// coefficient files in text and in unformatted form.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tracking/core/textio.hpp"

namespace kvora::cavities::test {

struct FemTriangle {
  double r[3], z[3];              // vertices 1..3 (m)
  double a[4] = {0, 0, 0, 0};     // curved side 1-3: a1..a4 (curved triangles only)
  int number = 0;                 // triangle number as the files print it
};

// psi of a mode as a function of (r, z).
using ModeFunction = std::function<double(double, double)>;

struct FemMode {
  int number = 1;
  double freq_mhz = 1300.0;
  double norm = 1.0;  // electric normalisation
  ModeFunction psi;
};

struct FemMesh {
  std::vector<FemTriangle> straight, curved;
  std::vector<int> metal;  // printed triangle numbers touching the wall
};

// (r, z) of a triangle at reference coordinates (xi, eta), with the curved term.
inline void map_point(const FemTriangle& t, bool curved, double xi, double eta, double& r, double& z) {
  const double zeta = 1.0 - xi - eta;
  r = t.r[0] + xi * (t.r[1] - t.r[0]) + eta * (t.r[2] - t.r[0]);
  z = t.z[0] + xi * (t.z[1] - t.z[0]) + eta * (t.z[2] - t.z[0]);
  if (curved) {
    r += zeta * eta * (t.a[0] + t.a[1] * eta);
    z += zeta * eta * (t.a[2] + t.a[3] * eta);
  }
}

// The complete cubic in (xi, eta) through the values of psi at the ten nodes (i/3, j/3).
inline std::array<double, 10> cubic_fit(const FemTriangle& t, bool curved, const ModeFunction& psi) {
  double m[10][11];
  int row = 0;
  for (int i = 0; i <= 3; ++i)
    for (int j = 0; i + j <= 3; ++j, ++row) {
      const double xi = i / 3.0, eta = j / 3.0;
      const double mono[10] = {1, xi, eta, xi * xi, xi * eta, eta * eta, xi * xi * xi, xi * xi * eta, xi * eta * eta,
                               eta * eta * eta};
      for (int k = 0; k < 10; ++k) m[row][k] = mono[k];
      double r, z;
      map_point(t, curved, xi, eta, r, z);
      m[row][10] = psi(r, z);
    }
  for (int col = 0; col < 10; ++col) {
    int piv = col;
    for (int k = col + 1; k < 10; ++k)
      if (std::fabs(m[k][col]) > std::fabs(m[piv][col])) piv = k;
    for (int k = 0; k < 11; ++k) std::swap(m[col][k], m[piv][k]);
    for (int k = 0; k < 10; ++k) {
      if (k == col) continue;
      const double f = m[k][col] / m[col][col];
      for (int l = col; l < 11; ++l) m[k][l] -= f * m[col][l];
    }
  }
  std::array<double, 10> c;
  for (int k = 0; k < 10; ++k) c[k] = m[k][10] / m[k][k];
  return c;
}

// The cells between the z nodes zs and the r nodes rs, cut into two triangles each; the
// cells of the outermost row become "curved" triangles with straight sides (a = 0) when
// `curved_top` is set.
inline FemMesh grid_mesh(const std::vector<double>& zs, const std::vector<double>& rs, bool curved_top) {
  FemMesh mesh;
  int number = 1;
  const int nz = static_cast<int>(zs.size()) - 1, nr = static_cast<int>(rs.size()) - 1;
  for (int i = 0; i < nz; ++i)
    for (int j = 0; j < nr; ++j) {
      const double z0 = zs[static_cast<std::size_t>(i)], z1 = zs[static_cast<std::size_t>(i) + 1];
      const double r0 = rs[static_cast<std::size_t>(j)], r1 = rs[static_cast<std::size_t>(j) + 1];
      FemTriangle a{{r0, r0, r1}, {z0, z1, z0}};
      FemTriangle b{{r1, r1, r0}, {z1, z0, z1}};
      a.number = number++;
      b.number = number++;
      auto& list = (curved_top && j == nr - 1) ? mesh.curved : mesh.straight;
      list.push_back(a);
      list.push_back(b);
      if (j == nr - 1) mesh.metal.push_back(b.number);
    }
  return mesh;
}

// A rectangle zlo..zhi x rlo..rhi cut into nz x nr equal cells.
inline FemMesh rectangle_mesh(double zlo, double zhi, double rlo, double rhi, int nz, int nr, bool curved_top) {
  std::vector<double> zs, rs;
  for (int i = 0; i <= nz; ++i) zs.push_back(zlo + (zhi - zlo) * i / nz);
  for (int j = 0; j <= nr; ++j) rs.push_back(rlo + (rhi - rlo) * j / nr);
  return grid_mesh(zs, rs, curved_top);
}

// A pillbox mesh z 0..length, r 0..radius of nz x nr cells, each cut into two triangles,
// with the metal list of the triangles on the wall (the end plates and the outer
// cylinder) and every wall triangle's vertices ordered so that its wall edge runs from
// vertex 1 to vertex 3.
inline FemMesh pillbox_mesh(double length, double radius, int nz, int nr) {
  using Pt = std::array<double, 2>;  // (r, z)
  const auto on_wall = [&](const Pt& a, const Pt& b) {
    return (a[0] == radius && b[0] == radius) || (a[1] == 0.0 && b[1] == 0.0) || (a[1] == length && b[1] == length);
  };
  FemMesh mesh;
  int number = 1;
  const auto add = [&](Pt a, Pt b, Pt c) {
    // Rotate so that the wall edge, if any, is (vertex 1, vertex 3).
    bool wall = false;
    for (int k = 0; k < 3 && !wall; ++k) {
      if (on_wall(a, c)) wall = true;
      else std::tie(a, b, c) = std::make_tuple(b, c, a);
    }
    FemTriangle t{{a[0], b[0], c[0]}, {a[1], b[1], c[1]}};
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

// ---- Writers.

inline std::string fem_mesh_text(const FemMesh& mesh, const std::vector<FemMode>& modes) {
  std::ostringstream os;
  os.precision(17);
  os << " *** synthetic eigenmode solver output ***\n"
     << " INPUT DATA\n"
     << " TRIANGLE   MIDPOINT   VERTICES\n"
     << " ==========================\n";
  for (const FemTriangle& t : mesh.straight) os << " " << t.number << " : straight\n";
  os << " ---------------------------\n";
  if (!mesh.curved.empty()) {
    os << " CURVILINEAR TRIANGLES\n"
       << " NO   MIDPOINT\n"
       << " ==========\n";
    for (const FemTriangle& t : mesh.curved) os << " " << t.number << " : curved\n";
    os << " ---------------------------\n"
       << " CURVILINEAR BOUNDARY DATA\n"
       << " OTHER COEFFICIENTS\n"
       << " ==========\n";
    for (const FemTriangle& t : mesh.curved)
      os << " " << t.number << " : T : " << t.a[0] << " : " << t.a[1] << " : " << t.a[2] << " : " << t.a[3] << " :\n";
  }
  os << " METAL MIDPOINTS\n"
     << " ==========\n";
  for (std::size_t k = 0; k < mesh.metal.size(); k += 10) {
    os << " ";
    for (std::size_t j = k; j < std::min(mesh.metal.size(), k + 10); ++j) os << ":" << mesh.metal[j] << " ";
    os << ":\n";
  }
  os << " ---------------------------\n"
     << " MATRIX SIZE            : N :   4321 :\n"
     << " FIRST RES. MODE        : NR :  " << modes.front().number << " :\n"
     << " LAST  RES. MODE        : NR :  " << modes.back().number << " :\n"
     << " OUTPUT DATA\n";
  for (const FemMode& m : modes) {
    os << " RESONANT MODE NO. = " << m.number << "\n"
       << " ==========\n"
       << " FREQUENCY : MHZ : " << m.freq_mhz << " :\n";
    const int skips[4] = {6, 5, 4, 1};
    int value = 3;
    for (int s : skips) {
      for (int k = 0; k < s; ++k) os << " ...\n";
      for (int k = 0; k < 3; ++k) os << " VALUE : X : " << m.number * 100 + value++ << " :\n";
    }
  }
  return os.str();
}

inline std::string fem_coef_text(const FemMesh& mesh, const std::vector<FemMode>& modes) {
  std::ostringstream os;
  os.precision(17);
  for (const FemTriangle& t : mesh.straight)
    for (const FemMode& m : modes) {
      const auto c = cubic_fit(t, false, m.psi);
      os << ' ' << t.number << '\n' << ' ' << m.norm << '\n';
      for (double v : t.r) os << ' ' << v;
      for (double v : t.z) os << ' ' << v;
      os << '\n';
      for (double v : c) os << ' ' << v;
      os << '\n';
      if (t.number > 89999) os << " x\n x\n x\n x\n";
    }
  for (const FemTriangle& t : mesh.curved)
    for (const FemMode& m : modes) {
      const auto c = cubic_fit(t, true, m.psi);
      os << ' ' << t.number << '\n' << ' ' << m.norm;
      for (double v : t.a) os << ' ' << v;
      os << '\n';
      for (double v : t.r) os << ' ' << v;
      for (double v : t.z) os << ' ' << v;
      os << '\n';
      for (double v : c) os << ' ' << v;
      os << '\n';
    }
  return os.str();
}

// Sequential unformatted records.
class RecordWriter {
 public:
  template <class... T>
  void put(const T&... values) {
    std::string payload;
    (append(payload, values), ...);
    const std::int32_t n = static_cast<std::int32_t>(payload.size());
    out_.append(reinterpret_cast<const char*>(&n), 4);
    out_ += payload;
    out_.append(reinterpret_cast<const char*>(&n), 4);
  }
  void put_ints(const std::vector<int>& values) {
    std::string payload;
    for (int v : values) append(payload, v);
    const std::int32_t n = static_cast<std::int32_t>(payload.size());
    out_.append(reinterpret_cast<const char*>(&n), 4);
    out_ += payload;
    out_.append(reinterpret_cast<const char*>(&n), 4);
  }
  const std::string& bytes() const { return out_; }

 private:
  static void append(std::string& p, int v) {
    const std::int32_t x = v;
    p.append(reinterpret_cast<const char*>(&x), 4);
  }
  static void append(std::string& p, double v) { p.append(reinterpret_cast<const char*>(&v), 8); }
  static void append(std::string& p, char v) { p += v; }
  std::string out_;
};

inline std::string fem_mesh_binary(const FemMesh& mesh, const std::vector<FemMode>& modes) {
  RecordWriter w;
  w.put(modes.front().number, modes.back().number);
  w.put(static_cast<int>(mesh.straight.size()), static_cast<int>(mesh.curved.size()),
        static_cast<int>(mesh.metal.size()));
  for (const FemTriangle& t : mesh.straight) w.put(t.number);
  for (const FemTriangle& t : mesh.curved) w.put(t.number);
  for (const FemTriangle& t : mesh.curved) w.put(t.a[0], t.a[1], t.a[2], t.a[3]);
  w.put_ints(mesh.metal);
  w.put(4321);  // matrix size
  w.put('x');
  w.put(2);  // two node records
  w.put(0.0, 0.0);
  w.put(1.0, 1.0);
  for (const FemMode& m : modes) {
    w.put(m.number);
    w.put(m.freq_mhz);
    for (int k = 3; k <= 14; ++k) w.put(static_cast<double>(m.number * 100 + k));
  }
  return w.bytes();
}

inline std::string fem_coef_binary(const FemMesh& mesh, const std::vector<FemMode>& modes) {
  RecordWriter w;
  for (const FemTriangle& t : mesh.straight)
    for (const FemMode& m : modes) {
      const auto c = cubic_fit(t, false, m.psi);
      w.put(t.number);
      w.put(m.norm);
      w.put(t.r[0], t.r[1], t.r[2], t.z[0], t.z[1], t.z[2]);
      w.put(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]);
    }
  for (const FemTriangle& t : mesh.curved)
    for (const FemMode& m : modes) {
      const auto c = cubic_fit(t, true, m.psi);
      w.put(t.number);
      w.put(m.norm, t.a[0], t.a[1], t.a[2], t.a[3]);
      w.put(t.r[0], t.r[1], t.r[2], t.z[0], t.z[1], t.z[2]);
      w.put(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]);
    }
  return w.bytes();
}

}  // namespace kvora::cavities::test
