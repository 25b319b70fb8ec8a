// What the slice analysis and the editing tools share about the particles they work on:
// the selection by row 2 of the steering table (the editing mode keeps particles of
// pending cuts, status -30, in it while it runs), the axial solenoid field that the run
// log gave for the loaded distribution, and the moments of that selection.
#pragma once

namespace kvora::beamview {

// Whether row 2 of the steering table selects the status (codes outside -100..100 never).
bool tool_selected(int status);

// c*Bz (V/m) of the run log's solenoid field at the bunch, while LBFIELD is on; else 0.
double run_log_c_b();

// The bunch moments of the particles row 2 selects, in the run log's field, without
// writing any table.
void tool_moments();

// Sets the Lorentz factor of particle i from its momenta, after a tool changed them.
void update_lorentz_factor(int i);

}  // namespace kvora::beamview
