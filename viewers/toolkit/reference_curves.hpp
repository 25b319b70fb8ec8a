// Reference curves: a curve of a plot kept in a small text file, to compare a plot with an
// earlier one or with data from elsewhere.  One point per line: the abscissa and the
// ordinate (plot of one curve), or the abscissa and the ordinates of curves 1 and 2 (plot
// of two curves), in free format; no header.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kvora::toolkit {

// "read reference file": asks for the file name (the name asked for last is used again
// during a hard copy), reads the file and hands its curve(s) back in fit_variables
// (ref_curve set), reporting beginning, end, extremes and average of each curve.  In a
// plot of two curves the curve-1 call reads both curves and the curve-2 call keeps them.
// A name that names no file is asked for again; a value that cannot be read, or that is
// not a finite number, stops the program with a message naming the file and the line.
void get_ref(int icurve, int ncurves, std::span<const float> x, std::span<const float> y);

// "store reference file": asks for a file name in the curve-1 call and writes the points
// of the plot's curve(s) into it; in a plot of two curves the curve-2 call writes both.
// Hands back no curve.  The name of a file of the run on show (set_run_files) or of any
// other file the viewer reads (core::note_input_file) is refused and asked for again, so is
// a name that cannot be opened for writing (with the reason); another existing file, not
// written by this session, is replaced only when the user answers "Y" to the question,
// else nothing is stored.  The file is written once the points of every curve are known:
// a curve with a point that is not a finite number is not stored (an existing file keeps
// its content), and a file that cannot be written in full is reported as not saved, with
// the reason: a file there before keeps its whole content, a new name is left unused.
void store(int icurve, int ncurves, std::span<const float> x, std::span<const float> y);

// The protection "store reference file" gives the file it is about to write, for every
// file a viewer writes under a name the user types: the name of a file of the run on show
// (set_run_files) or of any other file the viewer reads (core::input_behind) is refused, so
// is a directory, pipe or socket, or a file that cannot be written (the terminal says why;
// the caller asks for another name); another existing file that this session has not
// written is replaced only when the user answers "Y" to "exists already; overwrite it?
// (Y/N)" (declined: nothing is written).  A symbolic link is judged by the file it leads
// to, and the look leaves it as it was: a link whose target does not exist yet is a new
// file, written through the link, which stays a link.
// A caller whose name is built by the viewer rather than typed passes AskAgain::no: a
// refusal then does not invite another name.
enum class FileToWrite { allowed, refused, declined };
enum class AskAgain { yes, no };
FileToWrite check_file_to_write(const std::string& file, AskAgain ask_again = AskAgain::yes);

// The refusals of check_file_to_write without its question and without a word on the
// terminal, for a file the viewer rewrites by itself (the window settings): `input` names
// the file of the run on show or other file the viewer reads that `file` would replace
// (also through a link: "./t.Xemit.001 (table)"), else `reason` says why `file` cannot
// be written ("it is a directory", "it is a pipe or socket", or the system's reason, such
// as "Permission denied" for a file the user may not write); both empty: it may be
// written, an existing file replaced.
struct WriteRefusal {
  std::string input;
  std::string reason;
  explicit operator bool() const { return !input.empty() || !reason.empty(); }
  // The whole reason: "it would replace <input> of the run on show", or `reason`.
  std::string why() const;
};
WriteRefusal write_refusal(const std::string& file);
// Notes a file this session has written in full: it is replaced again without a question.
void note_file_written(const std::string& file);

// The run on show, whose files "store reference file" never replaces: every file named
// <project>.<tag><run> (its tables, particle dumps and run log, e.g. vuzer.Xemit.001,
// vuzer.0150.001, vuzer.Log.001), <project>_E.Log<run> and the deck <project>.in.  They
// are compared by identity on disk at the time of the question, so another spelling or a
// link of one of them is refused too.  Each viewer sets the run when it loads one; an
// empty project protects nothing.
void set_run_files(std::string_view project, std::string_view run_suffix);

// The remembered names back to blank, no run set, no file noted as written (tests).
void reset_reference_names();

}  // namespace kvora::toolkit
