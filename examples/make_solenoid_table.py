#!/usr/bin/env python3
"""Writes the on-axis field table of the focusing solenoid behind the RF gun: gun_solenoid.dat.

The coil is modelled as a finite current sheet (a thin solenoid) of length L and radius a,
centred at z = 0.  Its field on the axis is

    Bz(z) = B0/2 * [ (z - z1) / sqrt((z - z1)^2 + a^2) - (z - z2) / sqrt((z - z2)^2 + a^2) ]

with z1 = -L/2 and z2 = +L/2 the ends of the sheet.  The table is normalised to a peak of 1
(at the centre); the tracking program scales it to the deck's MAXB and shifts it by S_POS.
It extends far enough (RANGE on either side) for the field to fall below 0.3 % of the peak.

Run: python3 examples/make_solenoid_table.py
"""

import math
import os

LENGTH = 0.16   # m, length of the current sheet
RADIUS = 0.06   # m, radius of the current sheet
RANGE = 0.50    # m, the table covers -RANGE .. +RANGE
STEP = 0.002    # m, spacing of the table


def sheet(z):
    """On-axis field of the current sheet at z (m), in units of B0."""
    z1, z2 = -0.5 * LENGTH, 0.5 * LENGTH
    return 0.5 * ((z - z1) / math.hypot(z - z1, RADIUS) - (z - z2) / math.hypot(z - z2, RADIUS))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "gun_solenoid.dat")
    peak = sheet(0.0)
    n = int(round(2.0 * RANGE / STEP))
    with open(path, "w") as out:
        for j in range(n + 1):
            z = -RANGE + j * STEP
            out.write("%.6e %.9e\n" % (z, sheet(z) / peak))
    print("wrote", path, "with", n + 1, "points")


if __name__ == "__main__":
    main()
