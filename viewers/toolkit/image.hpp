// Colour images of two-dimensional maps.  `pgimag_s` takes the arguments of the plotting
// library's PGIMAG and maps every cell to a colour index the same way (the image colour
// range of pg::scir, the transfer function of pg::sitf: linear, logarithmic, square root;
// values beyond the range clamped), with one difference: a cell whose value lies below the
// lower end of the range, min(a1, a2), is not painted, so empty or field-free regions show
// the background instead of the lowest colour.  The cells are painted by the toolkit
// itself (pg::cells), unsmoothed, on every device; pg::wedg paints the ramp of a colour
// wedge the same way.
#pragma once

#include "viewers/toolkit/plot.hpp"

namespace kvora::toolkit {

// The colour index of every cell of a(i1..i2, j1..j2) (array idim x jdim, first index
// fastest, indices from 1), -1 for cells left unpainted; cells centred at the world
// coordinates of the transformation tr (x = tr[0] + tr[1]*i + tr[2]*j, y = tr[3] +
// tr[4]*i + tr[5]*j).  The colour range is lo..hi, the transfer function itf.  A cell
// whose value has no finite place in a1..a2 (an end of the range not finite) is left
// unpainted.
pg::CellImage image_cells(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2,
                          float a1, float a2, const float* tr, int lo, int hi, int itf);

// PGIMAG with the cells below the range left unpainted; the library's checks and warnings
// ("PGIMAG: invalid range I1:I2, J1:J2", "PGIMAG: foreground level = background level",
// "PGIMAG: not enough colors available") come first.
void pgimag_s(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2, float a1,
              float a2, const float* tr);

}  // namespace kvora::toolkit
