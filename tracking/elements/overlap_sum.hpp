// The field of overlapping elements within one field call.  A field routine searches its
// elements in index order; the first that holds the point decides: without its overlap
// flag its field is returned at once, with it the fields of all later elements that hold
// the point are summed into this record, which the routine writes out at the end.
#pragma once

namespace kvora::elements {

struct OverlapSum {
  bool on = false;  // the search goes on after the first element found
  bool used = false;
  double x = 0.0, y = 0.0, z = 0.0;

  // Takes the field (fx, fy, fz) of one element: returns true when it is the answer of
  // the call (written into the outputs), false when the search has to go on.
  bool take(double fx, double fy, double fz, double& bx, double& by, double& bz) {
    if (!on) {
      bx = fx;
      by = fy;
      bz = fz;
      return true;
    }
    x += fx;
    y += fy;
    z += fz;
    used = true;
    return false;
  }

  // At the end of the search: the sum into the outputs when any field was summed; the
  // outputs stay as the caller passed them otherwise.
  void finish(double& bx, double& by, double& bz) const {
    if (!used) return;
    bx = x;
    by = y;
    bz = z;
  }
};

}  // namespace kvora::elements
