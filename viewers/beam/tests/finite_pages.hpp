// What a page drawn from values near the single-precision limit must show, whatever the
// page: a window that can be drawn and what was drawn inside it at finite places.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "viewers/toolkit/plot_record.hpp"

namespace kvora::beamview::testing {

inline bool all_finite(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

// The page recorded last: every window set (env, swin) finite and not empty, every marker,
// line, outline, rectangle and arrow at finite places, something drawn, and the page
// title written.
inline void expect_drawn_in_finite_windows(const toolkit::pg::RecordingPlotter& rec, const std::string& title) {
  const auto windows = rec.all("env"), world = rec.all("swin");
  ASSERT_FALSE(windows.empty() && world.empty()) << "no window set";
  for (const char* op : {"env", "swin"})
    for (const toolkit::pg::PlotCall* w : rec.all(op)) {
      EXPECT_TRUE(all_finite(w->v)) << op << " " << w->v[0] << " " << w->v[1] << " " << w->v[2] << " " << w->v[3];
      if (std::string_view(op) == "env") {
        EXPECT_LT(w->v[0], w->v[1]) << op;
        EXPECT_LT(w->v[2], w->v[3]) << op;
      } else {  // a world window may be turned (a legend counts its lines downwards)
        EXPECT_NE(w->v[0], w->v[1]) << op;
        EXPECT_NE(w->v[2], w->v[3]) << op;
      }
    }
  std::size_t points = 0;
  for (const char* op : {"pt", "line", "poly"})
    for (const toolkit::pg::PlotCall* p : rec.all(op)) {
      EXPECT_TRUE(all_finite(p->x) && all_finite(p->y)) << op;
      points += p->x.size();
    }
  EXPECT_GT(points, 0u);
  for (const char* op : {"rect", "arro"})
    for (const toolkit::pg::PlotCall* p : rec.all(op)) EXPECT_TRUE(all_finite(p->v)) << op;
  const auto texts = rec.all("ptxt");
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                          [&](const toolkit::pg::PlotCall* t) { return !t->s.empty() && t->s[0] == title; }))
      << "no page title";
}

}  // namespace kvora::beamview::testing
