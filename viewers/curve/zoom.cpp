/*
 * Lets the user narrow the abscissa of a plot and tells which values fall inside. zoom_words maps
 * a kind of abscissa to a flag and two bounds among the shared toolkit words; sub_zoom writes
 * those words and in_window reads them, so both depend on the same table.
 */
#include "viewers/curve/zoom.hpp"

#include <iostream>
#include <string>

#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::curveview {

namespace {

using toolkit::graph;
using toolkit::logo;

// One bound, asked until the answer is a finite number of single precision.
void ask_bound(const char* prompt, float& bound) {
  while (!toolkit::ask_values(prompt, bound)) std::cout << "     Not a number\n";
}

}  // namespace

ZoomWords zoom_words(Abscissa kind) {
  switch (kind) {
    case Abscissa::z: return {toolkit::logo_word::zoom, 1, 2};
    case Abscissa::phase: return {6, 3, 4};
    // For a scan and for the time the lower bound sits in the higher-numbered word, so the order
    // here matters.
    case Abscissa::scan: return {7, 6, 5};
    case Abscissa::time: return {8, 8, 7};
  }
  return {toolkit::logo_word::zoom, 1, 2};
}

Abscissa abscissa_of(int page, int current) {
  if (page == 3) return Abscissa::scan;
  if (page == 2 && current <= 4) return Abscissa::phase;
  if (page == 4 && current >= 15) return Abscissa::time;
  return Abscissa::z;
}

void sub_zoom() {
  const ZoomWords w = zoom_words(abscissa_of(toolkit::window.page, toolkit::window.current));
  for (;;) {
    // Working copies, reloaded on each round, so a rejected pair leaves no trace.
    float lower = graph(w.lower), upper = graph(w.upper);
    ask_bound("     Lower boundary of abscissa: ", lower);
    ask_bound("     Upper boundary of abscissa: ", upper);
    if (lower < upper) {
      graph(w.lower) = lower;
      graph(w.upper) = upper;
      logo(w.flag) = true;
      return;
    }
    std::cout << "     The upper boundary must lie above the lower one\n";
  }
}

bool in_window(Abscissa kind, float v) {
  const ZoomWords w = zoom_words(kind);
  return !logo(w.flag) || (v >= graph(w.lower) && v <= graph(w.upper));
}

}  // namespace kvora::curveview
