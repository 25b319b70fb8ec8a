// The field viewer: `field_viewer [project]` reads the project's deck with the tracking
// program's deck reader and plots the fields of its elements, driven by clicks in a menu
// of up to four pages (elements; 3D maps and waveguides; lasers and plasma; finite-element
// meshes) and by answers typed on the terminal.  Every value drawn is the tracking
// program's own field routine's value at that point.
#pragma once

namespace kvora::fieldview {

// Start-up (project, windows, deck) and the menu loop, until EXIT.  A fatal stop ends it
// through core::ProgramStop.
void field_viewer(int argc, const char* const* argv);

// The main program: field_viewer with its end turned into the exit status.
int field_viewer_main(int argc, const char* const* argv);

}  // namespace kvora::fieldview
