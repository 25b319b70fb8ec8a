// BRANCH ONLY, never landed: stand-ins for the toolkit's fit menu and outline loading
// until they are on main.
#pragma once
#include <span>
#include "viewers/toolkit/records.hpp"
namespace kvora::toolkit {
inline void fit_menu(int& id) { (void)id; }
inline void fit(int, int, int, int, std::span<const float>, std::span<const float>) {}
inline void fit_overlay(int&, std::span<const float>, std::span<const float>, std::span<const float> = {}, int = 1) {}
inline void load_geom(Geometry& g, bool) { g.NG = 0; g.RMAX = 0.1f; }
}  // namespace kvora::toolkit
