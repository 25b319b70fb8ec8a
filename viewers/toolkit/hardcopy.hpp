// Hard copies: `open_file` obtains a file name (asked on the terminal, or built from the
// project, menu page and run while logo word 13 is set), turns its extension into a
// PostScript device and opens it with the viewers' colours and text settings.  The
// caller then selects the device (window.hardcopy_id), draws the plot again into it and
// closes it.
#pragma once

#include <string>
#include <string_view>

namespace kvora::toolkit {

// The device name for a typed file name, by its extension (the first rule that
// matches; "name" is the text before the first occurrence of the extension):
//   no "."         -> the input + ".ps/PS"          black and white, landscape
//   ".ps"          -> name + ".ps/PS"
//   ".vps"         -> name + ".ps/VPS"               black and white, portrait
//   ".cps"         -> name + ".ps/CPS"               colour, landscape
//   ".vcps"/".cvps"-> name + ".ps/VCPS"              colour, portrait
//   anything else  -> rejected (" Invalid extension")
struct HardcopyName {
  bool accepted = false;
  std::string devspec;     // "plot.ps/PS"
  bool colour = false;  // the device takes colour (logo word 11)
};
HardcopyName hardcopy_device(std::string_view input);

// Longest device name (the 80 characters of its text in `chara`).
constexpr std::size_t max_device_spec = 80;

// Opens the hard-copy device; on return (true) it is selected and its identifier is in
// window.hardcopy_id, its device name in chara.device.  The file the copy is for (the
// name the device gives: "old.cps" is old.ps) takes the protection of every file a viewer
// writes under a typed name (check_file_to_write): a file the viewer reads or shows,
// also through a link, a directory or a pipe is refused and a name asked again; another
// existing file is replaced only after a "Y", else no copy is made ("No hard copy made",
// false).  A name with another extension, a name too long for the device name, or a file
// that cannot be written (said with the system's reason) is refused and the name asked
// again.  An empty answer makes no copy: false, "No hard copy made", and the device
// selected before is selected again; the caller then goes on without a copy.  The copy
// is drawn into a new file beside that file (written_files.hpp), which replaces it only
// when close_file finds the copy complete.  The end of the terminal input stops the
// program.
[[nodiscard]] bool open_file();

// The file part of a device name ("plot.ps/PS" -> "plot.ps").
std::string hardcopy_file(std::string_view devspec);

// Ends a finished hard copy: closes the device, clears logo word 3, puts the complete copy
// in place of the file it is named for and prints "saved to file:   " with the file name
// (five blanks ahead, the name right-aligned in 30 places, cut to its first 30
// characters); a copy that was not written in full (a full disc, a name that is a
// device) is reported "NOT saved to file" with the name and the reason instead, the
// unfinished copy is removed and the file named keeps what it held, and the viewer goes
// on.  The caller selects the device it draws into next.
void close_file();

// A copy that the program leaves unfinished (a stop, or an end before close_file; its
// device ended with the plotting library) holds no complete drawing: the file it was
// drawn into is removed, and the file it was named for keeps what it held.  Called by
// run_viewer at the end.
void abandon_copy();

}  // namespace kvora::toolkit
