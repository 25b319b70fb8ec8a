// The distribution names the space-charge viewer accepts when the user types a new
// distribution: a particle dump of a run, "<project>.<zpos>.<run>" (the position tag of
// four digits, the run of up to three digits, ".001" when it is left out), a project with a
// run, "<project>,<run>" (the last distribution of that run's list), a project alone (the
// last distribution of run 1), or a distribution file read under its own name, recognised
// by the letters "ini" after its first point ("beam.ini").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvora::fieldview {

// What a typed name asks for.
struct DistributionRequest {
  bool direct = false;          // a distribution file, read under its own name `file`
  bool position_given = false;  // the name carries a position tag: the run list is searched for it
  std::string file;             // direct: the file name (the name up to its first blank)
  std::string project;          // the project name (the name before its first point or comma)
  std::string zpos;             // position suffix: a point and four digits, or ".end"
  std::string run_suffix;       // a point and the run in three digits (".001"); empty when direct
  int run = 0;                  // the run number; 0 for a direct file
};

// Splits a typed name (its first 80 characters).  Nothing when a position tag or a run
// number is not made of digits where the form puts them, or when text follows the run:
// such a name cannot name a file of a run and is asked for again.
std::optional<DistributionRequest> parse_distribution_name(std::string_view name);

// Parses the name and puts the request into the viewer's records: for a direct file the
// distribution name (deck::fnames.DISTRIBUTION), run 0, no run list (logo word 1 false),
// empty suffixes and second title line, after the warning that the solenoid field there
// is unknown; otherwise the project, the position and run suffixes of `toolkit::chara`,
// the run number of the deck (deck::input.RUN) and logo word 1 true (the run list is
// used), with the lines "Project name is: ", "position is:   " and "Run number is:   ".
// A name that does not parse writes why and changes nothing: the result is then nothing.
std::optional<DistributionRequest> find_project(std::string_view name);

// The name of the file a request names when no run list is at hand: the project, the
// first five characters of the position suffix and the run suffix ("vuzer.0150.001").
std::string composed_distribution_name();

}  // namespace kvora::fieldview
