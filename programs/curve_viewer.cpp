// curve_viewer: plots the output tables of a run of kvora against z, time, phase or the
// scanned value.
//   curve_viewer [project[,run]]
#include "viewers/curve/curve_viewer.hpp"
#include "viewers/toolkit/frame.hpp"

int main(int argc, char** argv) {
  return kvora::toolkit::run_viewer([&] { kvora::curveview::curve_viewer(argc, argv); });
}
