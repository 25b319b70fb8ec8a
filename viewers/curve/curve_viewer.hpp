// The main program of curve_viewer: opens the menu and the plot window, takes the run to
// show from the command line, opens the output tables of that run, and runs the menu loop:
// build the page of the tables found, wait for a click, draw the chosen plot in the plot
// window or into a hard-copy file, and again.  A run without tables is met with questions
// on the terminal (step back, step forward, or new arguments); every question ends the
// program cleanly at the end of the input.
#pragma once

namespace kvora::curveview {

// The whole program up to "EXIT" (the main runs it through toolkit::run_viewer, which turns
// a fatal stop into the exit status).
void curve_viewer(int argc, const char* const* argv);

}  // namespace kvora::curveview
