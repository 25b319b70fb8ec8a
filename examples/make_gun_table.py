#!/usr/bin/env python3
"""Writes the on-axis field table of a 1.6-cell L-band RF gun: gun_1p6cell.dat.

The gun is a pi-mode standing wave at 1.3 GHz.  With the cell length d = lambda/2 of the
full cell, the cathode half cell is 0.6 d long and the full cell d, so the cells meet at
0.6 d and the gun ends at 1.6 d.  The on-axis profile is cos(theta(z)) with a smooth phase
theta(z) = a z + b z^2 that passes pi/2 at the iris (0.6 d) and 3 pi/2 at the exit
(1.6 d): the field is largest on the cathode (z = 0), changes sign at the iris, reaches the
opposite peak in the full cell (balanced field, equal peaks) and falls to zero at the exit.
Behind the exit a fringe field leaks into the beam pipe, s exp(-s/l) times the slope at
the exit (s = z - 1.6 d, l = 10 mm), so that field and slope are continuous.

The table holds z in m and the field in arbitrary units (peak 1); the tracking program
scales it to the deck's MAXE.  Run: python3 examples/make_gun_table.py
"""

import math
import os

FREQUENCY = 1.3e9             # Hz
C_LIGHT = 299792458.0         # m/s
CELL = C_LIGHT / FREQUENCY / 2.0  # m, length of the full cell (pi mode: half a wavelength)
DECAY = 0.010                 # m, decay length of the fringe field in the beam pipe
STEP = 0.0005                 # m, spacing of the table
TAIL = 8.0 * DECAY            # m, length of the fringe region written

# theta(z) = A z + B z^2 with theta(0.6 d) = pi/2 and theta(1.6 d) = 3 pi/2 (z in units of d):
#   0.6 A + 0.36 B = pi/2,  1.6 A + 2.56 B = 3 pi/2.
B_COEF = (math.pi / 6.0) / 1.6
A_COEF = (math.pi / 2.0 - 0.36 * B_COEF) / 0.6


def field(z):
    """On-axis field at z (m), peak 1 on the cathode."""
    u = z / CELL
    if u <= 1.6:
        return math.cos(A_COEF * u + B_COEF * u * u)
    slope = (A_COEF + 2.0 * B_COEF * 1.6) / CELL  # d/dz of cos(theta) at the exit (sin = -1)
    s = z - 1.6 * CELL
    return slope * s * math.exp(-s / DECAY)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "gun_1p6cell.dat")
    n = int(round((1.6 * CELL + TAIL) / STEP))
    with open(path, "w") as out:
        for j in range(n + 1):
            z = j * STEP
            out.write("%.6e %.9e\n" % (z, field(z)))
    print("wrote %s (%d points, %.4f m)" % (path, n + 1, n * STEP))


if __name__ == "__main__":
    main()
