// The slice report and the change of the correlated energy spread, two services of the
// slice analysis.
//
// The report: a table of every slice's charge, position (or energy), x and y emittance
// and correlation and rms energy spread, the charge-weighted average emittances, and a
// table of every slice's Twiss parameters and mismatch with their plain averages.  It is
// printed on the terminal after every slice computation and, on request, written into the
// file "SZ_" (slices by position) or "SE_" (by energy) followed by the base name of the
// loaded file, in the working directory.
//
// The chirp: a linear correlation of the longitudinal momentum with z is added to every
// particle so that the bunch's correlated energy spread (the covariance of z and energy
// over the rms length) takes the value typed on the terminal.
#pragma once

#include <ostream>
#include <string>

namespace kvora::beamview {

// Writes the report of the last slice computation to `out`.
void write_slice_report(std::ostream& out);

// The report file's name for the loaded file `particle_file` in the slice mode of s_plot.
std::string slice_report_name(const std::string& particle_file);

// write_slice: the report on standard output (to_file false), or into its file, which is
// not overwritten unasked (output_files.hpp); one blank line first on the terminal in
// either case.  Returns false when the file was not written (the reason is printed).
bool write_slice(bool to_file);

// change_corre: prints the bunch's correlated energy spread, asks for the new one (keV)
// and adds the chirp pz += k (z - <z>), k = (C1 - C0) / (sigma_z E0), to every particle
// of the table (gamma follows), E0 the bunch's mean rest energy; then the moments of the
// selected particles and their summary.  A bunch without length or energy is left as
// it is.
void change_corre();

// The value last typed for the correlated energy spread (keV), replaced by the slope k
// (normalised momentum per metre) once the chirp is applied.
extern double CORRE_NEW;

}  // namespace kvora::beamview
