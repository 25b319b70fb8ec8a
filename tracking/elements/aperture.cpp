// Apertures: the record, the set-up of one aperture from its deck values and profile
// file, the cathode contour as aperture 0.  The loss test is in aperture_loss.cpp.
#include "tracking/elements/aperture.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "tracking/core/numerics.hpp"
#include "tracking/core/secondary.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::elements {

CAperture c_aperture;
PerAperture0<bool> a_overlap;

void reset_apertures() {
  c_aperture = CAperture{};
  a_overlap = {};
}

void preset_aperture_work() {
  CAperture& a = c_aperture;
  a.ap_r2.fill(0.0);
  for (auto* v : {&a.ap_z1, &a.ap_z2}) v->fill(0.0);
  a.ap_z1(0) = -10.0;  // slot 0 out of reach until a cathode contour is loaded
  a.ap_z2(0) = -1.0;
  a.ap_r.fill(0.0);
  a.ap_gr.fill(0.0);
  a.ap_gr2.fill(0.0);
  for (auto* v : {&a.a_cos_x, &a.a_sin_x, &a.a_cos_y, &a.a_sin_y, &a.a_cos_z, &a.a_sin_z, &a.cos_tot,
                  &a.se_epm, &a.se_esc, &a.se_ff2})
    v->fill(0.0);
  for (auto* v : {&a.ap_pipe, &a.ap_disc, &a.ap_rings, &a.ap_secondary, &a.ap_rotated, &a.ap_reflect})
    v->fill(false);
  a.ap_se_field.fill(false);
  a.n_aperture = 0;
  a.ap_kind.fill(0);
  a.ap_npts.fill(0);
}

namespace {

constexpr double mm = 0.001;                        // m per mm
constexpr double pi_deg = 3.14159265359 / 180.0;    // rad per degree, pi as the set-up takes it
const std::string indent5(5, ' ');
const std::string indent10(10, ' ');

[[noreturn]] void stop_lines(std::initializer_list<std::string> lines) {
  std::cout << '\n';
  for (const std::string& l : lines) std::cout << l << '\n';
  std::cout << indent10 << "Program stops\n\n";
  core::exit_prog();
}

std::string name80(const std::string& file) { return core::to_width(file, 80); }

// Base name of a deck name for the keyword test: the first 80 characters, upper-cased,
// after the last '/' or '\'.
std::string keyword_base(const std::string& name) {
  std::string up = core::upp(std::string_view(name).substr(0, std::min<std::size_t>(name.size(), 80)));
  const std::size_t cut = up.find_last_of("/\\");
  return cut == std::string::npos ? up : up.substr(cut + 1);
}

// Reads the profile file of aperture j into its slice of ap_profile: z + A_POS (m),
// r in metres; returns the number of rows.
int read_profile(int j) {
  CAperture& a = c_aperture;
  const std::string& file = a.FILE_APERTURE(j);
  std::cout << core::fline("(5x,'Reading aperture data from: ',A80)", name80(file)) << '\n';
  std::ifstream in(file);
  if (!in) stop_lines({indent10 + "File not found", indent10 + name80(file)});
  auto read_error = [&](const std::string& detail) {
    stop_lines({"Error while reading file: " + name80(file), indent10 + detail});
  };
  if (!a.ap_profile.allocated() || j > a.ap_profile.hi3())
    read_error("the aperture profile table holds no slice for this aperture");

  core::ListReader r(in);
  int n = 0;
  while (r.next_record()) {
    double z = 0.0, rad = 0.0;
    core::ReadStatus st = r.read(z);
    if (st == core::ReadStatus::end_of_file) break;  // blank lines at the end
    if (st == core::ReadStatus::ok) st = r.read(rad);
    if (st == core::ReadStatus::end_of_file) read_error("the file ends inside a row (z without r)");
    if (st == core::ReadStatus::error) read_error(r.message());
    if (!std::isfinite(z) || !std::isfinite(rad))
      read_error("value that is not a finite number on line " + std::to_string(r.line_number()));
    ++n;
    if (n > a.ap_profile.hi1())
      read_error("more rows than the profile table holds (" + std::to_string(a.ap_profile.hi1()) + ")");
    const double zs = z + a.A_POS(j);
    if (n > 1 && zs < a.ap_profile(n - 1, 1, j))
      read_error("z falls from one row to the next on line " + std::to_string(r.line_number()));
    a.ap_profile(n, 1, j) = zs;
    a.ap_profile(n, 2, j) = rad * mm;
  }
  if (n == 0)
    stop_lines({indent10 + core::fline("('Error: Aperture',I3,' profile file holds no rows:')", j),
                indent10 + name80(file)});
  return n;
}

}  // namespace

void ini_aperture(int j) {
  CAperture& a = c_aperture;

  // 1. Tilts.
  a.ap_rotated(j) = a.A_XROT(j) != 0.0 || a.A_YROT(j) != 0.0 || a.A_ZROT(j) != 0.0;
  if (a.ap_rotated(j)) {
    a.a_cos_x(j) = std::cos(a.A_XROT(j));
    a.a_sin_x(j) = std::sin(a.A_XROT(j));
    a.a_cos_y(j) = std::cos(a.A_YROT(j));
    a.a_sin_y(j) = std::sin(a.A_YROT(j));
    a.a_cos_z(j) = std::cos(a.A_ZROT(j));
    a.a_sin_z(j) = std::sin(a.A_ZROT(j));
  }

  // 2. Everything this set-up decides starts cleared, so that a set-up of changed values
  //    (loop pass, scan point) keeps nothing of the previous one.
  a.ap_pipe(j) = a.ap_disc(j) = a.ap_rings(j) = false;
  a.ap_kind(j) = 0;
  a.ap_npts(j) = 0;
  a.ap_reflect(j) = false;
  a.ap_secondary(j) = false;
  a.ap_se_field(j) = false;

  // 3. Shape from the keyword, or the profile file.  Keyword apertures act from
  //    A_POS + AP_Z1 to A_POS + AP_Z2; their deck values are in mm.
  const std::string base = keyword_base(a.FILE_APERTURE(j));
  const std::string key = base.substr(0, 3);
  const bool keyword = key == "RAD" || key == "CIR" || key == "SCR" || key == "COL";
  if (keyword) {
    a.ap_z1(j) = a.AP_Z1(j) + a.A_POS(j);
    a.ap_z2(j) = a.AP_Z2(j) + a.A_POS(j);
    a.ap_r(j) = a.AP_R(j) * mm;
  }
  if (key == "RAD") {
    a.ap_r2(j) = a.ap_r(j) * a.ap_r(j);
    (a.ap_r(j) >= 0.0 ? a.ap_pipe(j) : a.ap_disc(j)) = true;
  } else if (key == "CIR") {
    for (int k = 1; k <= 40; ++k) {
      a.ap_gr(j, k) = a.AP_GR(j, k) * mm;
      a.ap_gr2(j, k) = a.ap_gr(j, k) * a.ap_gr(j, k);
    }
    a.ap_rings(j) = true;
  } else if (key == "SCR" || key == "COL") {
    const char plane = base.size() > 4 ? base[4] : ' ';
    if (plane != 'X' && plane != 'Y')
      stop_lines({indent10 + core::fline("('Error: Aperture',I3,' needs X or Y as fifth character of:')", j),
                  indent10 + name80(a.FILE_APERTURE(j))});
    a.ap_kind(j) = (key == "SCR" ? 1 : 3) + (plane == 'Y' ? 1 : 0);
  } else {
    const int n = read_profile(j);
    a.ap_npts(j) = n;
    a.ap_z1(j) = a.ap_profile(1, 1, j);
    a.ap_z2(j) = a.ap_profile(n, 1, j);
  }

  // 4. The z range must not be empty.
  if (a.ap_z1(j) >= a.ap_z2(j))
    stop_lines({indent10 + core::fline("('Error: Aperture',I3,' z1 > z2')", j)});

  // 5. Without a Z_MIN from the deck, particles are kept up to the first aperture start.
  if (deck::contrl.l_zmin_default) deck::input.Z_MIN = std::min(deck::input.Z_MIN, a.ap_z1(j));

  // 6. Overlaps with earlier apertures (touching ranges included); the earlier one is
  //    marked.
  for (int i = 0; i < j; ++i) {
    if (a.ap_z1(i) <= a.ap_z2(j) && a.ap_z1(j) <= a.ap_z2(i)) {
      std::cout << core::fline("(5x,'apertures number: ',I3,' and ',I3,' overlap!')", i, j) << '\n';
      a_overlap(i) = true;
    }
  }

  // 7. Secondary emission.
  if (a.SE_D0(j) > 0.0) core::ini_secondary(j);

  // 8. Total reflection.
  if (a.THETA_TOT(j) != 0.0) {
    if (a.THETA_TOT(j) < 0.0) {
      std::cout << '\n'
                << core::fline("(5x,'WARNING: Angle of total reflection is invalid for aperture',I4)", j) << '\n';
      ++deck::input.n_warnings;
    } else {
      a.ap_reflect(j) = true;
      a.cos_tot(j) = std::cos(a.THETA_TOT(j) * pi_deg);
    }
  }
}

SecondaryEmissionOff::SecondaryEmissionOff() : saved_(c_aperture.ap_secondary) {
  c_aperture.ap_secondary.fill(false);
}

SecondaryEmissionOff::~SecondaryEmissionOff() { c_aperture.ap_secondary = saved_; }

}  // namespace kvora::elements
