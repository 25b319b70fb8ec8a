/*
 * Collects the (z, r) points of an aperture outline and draws the radius scale that goes with it.
 * load_geom picks the source, the input deck or a text file, and both readers hand their points
 * one at a time to OutlineBuffer::add. The buffer lies over the arrays of the Geometry record, so
 * points land there directly, while the count and limits are copied in once reading is over.
 */
#include "viewers/toolkit/aperture_outline.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tracking/core/textio.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/input/run_state.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::toolkit {

// The shorter of the two spans sets the room. A refused point sets full, which both readers test
// to stop. The ranges change only for a stored point, so they describe exactly the points counted.
bool OutlineBuffer::add(float zp, float rp) {
  const std::size_t room = std::min(z.size(), r.size());
  if (full || static_cast<std::size_t>(count) >= room) {
    if (!full) std::cout << "Aperture files too large\n";
    full = true;
    return false;
  }
  // The first point sets the ranges outright; widening from the zero defaults would pull z = 0
  // into an outline lying between 2 and 3 m.
  if (count == 0) {
    zmin = zmax = zp;
    rmax = rp;
  } else {
    zmin = std::min(zmin, zp);
    zmax = std::max(zmax, zp);
    rmax = std::max(rmax, rp);
  }
  z[count] = zp;
  r[count] = rp;
  ++count;
  return true;
}

void read_outline_file(const std::string& name, OutlineBuffer& out) {
  std::ifstream in(name);
  if (!in) stop_viewer({"Error reading aperture file", name + ": cannot be opened"});
  core::ListReader reader(in);
  while (!out.full && reader.next_record()) {
    float zp = 0.0f, rp = 0.0f;
    const core::ReadStatus st = reader.read(zp, rp);
    if (st == core::ReadStatus::end_of_file) break;
    if (st == core::ReadStatus::error) stop_viewer({"Error reading aperture file", name + ": " + reader.message()});
    if (!std::isfinite(zp) || !std::isfinite(rp))
      stop_viewer({"Error reading aperture file",
                   name + ": a number that is not finite on line " + std::to_string(reader.line_number())});
    out.add(zp, rp);
  }
}

void outline_from_deck(OutlineBuffer& out) {
  const auto& a = elements::c_aperture;
  for (int j = 1; j <= a.n_aperture && !out.full; ++j) {
    if (a.ap_pipe(j) || a.ap_disc(j)) {
      const float z1 = static_cast<float>(a.ap_z1(j)), z2 = static_cast<float>(a.ap_z2(j));
      const float r = static_cast<float>(a.ap_r(j));
      // For example, radius 0.02 from z 0.1 to 0.3 gives (0.1, 0.04), (0.1, 0.02), (0.3, 0.02),
      // (0.3, 0.04): down, along and up again.
      if (!out.add(z1, 2.0f * r) || !out.add(z1, r) || !out.add(z2, r) || !out.add(z2, 2.0f * r)) break;
    } else if (a.ap_npts(j) > 0) {
      // The break leaves only this loop; full, set by the refused point, ends the outer one.
      for (int p = 1; p <= a.ap_npts(j); ++p)
        if (!out.add(static_cast<float>(a.ap_profile(p, 1, j)), static_cast<float>(a.ap_profile(p, 2, j))))
          break;
    }
  }
}

namespace {

// With the error code passed in, a failed lookup gives false instead of throwing, so load_geom can
// ask for another name.
bool is_file(const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(name, ec);
}

}  // namespace

void load_geom(Geometry& g, bool deck_switch) {
  OutlineBuffer out{std::span<float>(g.ZG.data(), Geometry::capacity),
                    std::span<float>(g.RG.data(), Geometry::capacity)};
  if (deck_switch && deck::contrl.LAPERT) {
    outline_from_deck(out);
  } else {
    std::string name = "Geometry.dat";
    if (!is_file(name)) {
      for (;;) {
        name = ask_word("     Enter aperture file name: ");
        if (is_file(name)) break;
        std::cout << "     File doesn't exist\n";
      }
    }
    read_outline_file(name, out);
  }
  g.NG = out.count;
  g.ZMIN = out.zmin;
  g.ZMAX = out.zmax;
  g.RMAX = out.rmax == 0.0f ? 0.1f : out.rmax;
}

void outline_scale(float reach_m) {
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  pg::qwin(x1, x2, y1, y2);
  const float reach_mm = 1000.0f * reach_m;
  // From the bottom to the top of the right edge: "right" of the axis is outside the frame.
  pg::axis("N", x2, y1, x2, y2, -reach_mm, reach_mm, 0.0f, 0, 0.0f, 0.6f, 0.5f, 0.7f, 0.0f);
  pg::mtxt("R", 2.6f, 0.5f, 0.5f, outline_scale_label);
}

}  // namespace kvora::toolkit
