#include "viewers/toolkit/binning.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <numeric>
#include <vector>

#include "tracking/core/numerics.hpp"
#include "tracking/core/textio.hpp"

namespace kvora::toolkit {

namespace {

constexpr int sort_stack_entries = 50;  // 25 pending ranges of the index sort
constexpr double same_value = 3e-8;     // values closer than this share one bin

// The three-bin result of a degenerate range: heights 0, 1, 0 at lo, mid, hi (computed in
// double precision, held to the single-precision range).
void three_bins(double lo, double mid, double hi, int& nbins, std::span<float> centres,
                std::span<float> heights) {
  nbins = 3;
  centres[0] = within_single(lo);
  centres[1] = within_single(mid);
  centres[2] = within_single(hi);
  heights[0] = 0.0f;
  heights[1] = 1.0f;
  heights[2] = 0.0f;
}

// One bin while the histogram is built: its edges and the absolute weight it holds.
struct Bin {
  double low;     // lower edge
  double high;    // upper edge
  double weight;  // sum of the absolute weights taken
};

// A bin whose density cannot be shown: zero (or negative) width, or a density beyond the
// range of a single-precision real.
bool unshowable(const Bin& b) {
  const double width = b.high - b.low;
  if (!(width > 0.0)) return true;
  return !std::isfinite(static_cast<float>(b.weight / width));
}

}  // namespace

void index4(int n, std::span<const float> values, std::span<int> order) {
  core::detail::index_sort(n, values, order, sort_stack_entries, "Index4");
}

void dyn_bin(std::span<const float> values, std::span<const float> weights, float& upper,
             float& lower, int& nbins, std::span<float> centres, std::span<float> heights) {
  const int requested = nbins;

  if (upper == lower) {
    // A range of one value: a single bar around it, the limits widened to show it.
    const double u = upper;
    const double lo = u > 0.0 ? 0.9 * u : (u < 0.0 ? 1.1 * u : -0.1);
    const double hi = u > 0.0 ? 1.1 * u : (u < 0.0 ? 0.9 * u : 0.1);
    three_bins(lo, u, hi, nbins, centres, heights);
    upper = within_single(hi);
    lower = within_single(lo);
    return;
  }

  // The values inside the closed range, in input order, and their total absolute weight;
  // the extremes of all values, starting from the opposite limits.
  const int n = static_cast<int>(std::min(values.size(), weights.size()));
  std::vector<int> selected;
  selected.reserve(static_cast<std::size_t>(n));
  double total = 0.0;
  float smallest = upper, largest = lower;
  for (int i = 0; i < n; ++i) {
    const float v = values[i];
    if (v >= lower && v <= upper) {
      selected.push_back(i + 1);
      total += std::abs(static_cast<double>(weights[i]));
    }
    smallest = std::min(smallest, v);
    largest = std::max(largest, v);
  }
  if (requested < 1 || !(total > 0.0)) {
    nbins = 0;  // nothing to show
    return;
  }
  const float lo = std::max(lower, smallest);
  const float hi = std::min(upper, largest);
  if (smallest == largest || !(hi > lo)) {
    // Every value taken is the same: one bar at that value.
    const double v = lo;
    const double half = 0.05 * (static_cast<double>(upper) - lower);
    three_bins(v - half, v, v + half, nbins, centres, heights);
    return;
  }

  const int m = static_cast<int>(selected.size());
  core::detail::index_sort(m, values, std::span<int>(selected), sort_stack_entries, "Index4");
  auto value_at = [&](int k) { return static_cast<double>(values[selected[k] - 1]); };
  auto weight_at = [&](int k) { return std::abs(static_cast<double>(weights[selected[k] - 1])); };

  // Deal the sorted values out: each bin takes at least one value and goes on while it
  // holds less than the target weight or while its values repeat the previous bin's
  // upper edge; the last bin wanted takes whatever is left.
  const double target = total / requested;
  std::vector<Bin> bins;
  bins.reserve(static_cast<std::size_t>(requested));
  int k = 0;
  double previous_edge = -std::numeric_limits<double>::infinity();
  for (int b = 1; b <= requested && k < m; ++b) {
    Bin cur{0.0, 0.0, 0.0};
    const bool last_wanted = b == requested;
    do {
      cur.weight += weight_at(k);
      cur.high = value_at(k);
      ++k;
    } while (k < m && (last_wanted || cur.weight < target ||
                       (b > 1 && cur.high <= previous_edge + same_value)));
    previous_edge = cur.high;
    bins.push_back(cur);
  }

  // Merge the zero-width bins at the top into the last real one, keeping at least 3.
  while (bins.size() > 3 && bins.back().high <= bins[bins.size() - 2].high + same_value) {
    bins[bins.size() - 2].weight += bins.back().weight;
    bins.pop_back();
  }

  // Spans: the first bin from lo, the last one to hi, the others between upper edges.
  const std::size_t count = bins.size();
  for (std::size_t b = 0; b < count; ++b) bins[b].low = b == 0 ? lo : bins[b - 1].high;
  bins.back().high = hi;

  // A bin without a finite density passes its weight and its span on to the next bin
  // (the last one to the previous bin); the spans still tile [lo, hi].
  std::vector<Bin> shown;
  shown.reserve(count);
  for (std::size_t b = 0; b < count; ++b) {
    Bin cur = bins[b];
    if (unshowable(cur) && b + 1 < count) {
      bins[b + 1].low = cur.low;
      bins[b + 1].weight += cur.weight;
      continue;
    }
    while (unshowable(cur) && !shown.empty()) {
      cur.low = shown.back().low;
      cur.weight += shown.back().weight;
      shown.pop_back();
    }
    shown.push_back(cur);
  }
  if (unshowable(shown.back())) {
    // The whole range is too narrow for a finite density: one bar at its lower end.
    const double half = 0.05 * (static_cast<double>(upper) - lower);
    three_bins(lo - half, lo, lo + half, nbins, centres, heights);
    return;
  }

  nbins = static_cast<int>(shown.size());
  for (int b = 0; b < nbins; ++b) {
    const Bin& s = shown[b];
    centres[b] = static_cast<float>(0.5 * (s.low + s.high));
    heights[b] = static_cast<float>(s.weight / (s.high - s.low));
  }
}

void bin(double value, double upper, double lower, double width, int nbins, int& ibin, int& inside) {
  const double quotient = (upper - lower) / width;
  const bool representable =
      std::isfinite(quotient) && std::abs(quotient) < static_cast<double>(std::numeric_limits<int>::max());
  const int nearest = representable ? static_cast<int>(std::lround(quotient)) : 0;
  if (!representable || nearest != nbins) {
    std::cout << " Mismatch of intervals in SUBROUTINE BIN\n";
    if (representable)
      core::write_list(std::cout, upper, lower, width, nbins, quotient, nearest);
    else
      core::write_list(std::cout, upper, lower, width, nbins, quotient);
  }
  if (std::isnan(value)) {
    ibin = 0;
    inside = 0;
    return;
  }
  if (value >= upper) {
    ibin = nbins + 1;
    inside = 0;
    return;
  }
  if (value < lower) {
    ibin = 0;
    inside = 0;
    return;
  }
  inside = 1;
  if (nbins <= 0) {
    ibin = 1;
    return;
  }
  // Bin i holds lower + (i - 1) width <= value < lower + i width: the grid's upper end
  // belongs to no bin, nor does a value beyond it that a short width leaves uncovered.
  const double top = lower + nbins * width;
  const int cell = value < top ? grid_cell(value, lower, top, nbins) : 0;
  ibin = cell > 0 ? cell : nbins + 1;
}

int grid_cell(double value, double lower, double upper, int cells) {
  if (cells < 1) return 0;
  const double width = (upper - lower) / cells;
  if (!std::isfinite(width) || width == 0.0) return 0;
  // On the grid, edges included (a value that is not a number fails both tests).
  const bool on_grid = lower <= upper ? lower <= value && value <= upper : upper <= value && value <= lower;
  if (!on_grid) return 0;
  // Between the edges the distance from `lower` has the sign of the width and is finite
  // (at most upper - lower): the quotient lies in [0, cells], give or take a rounding at
  // the upper edge, which stays in the last cell.
  const double quotient = (value - lower) / width;
  return quotient >= cells ? cells : static_cast<int>(quotient) + 1;
}

float within_single(double x) {
  constexpr double largest = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(x, -largest, largest));
}

}  // namespace kvora::toolkit
