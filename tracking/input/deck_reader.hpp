// The input deck reader.  `read_parameters` reads one loop pass of the deck
// `<project>.in`: it presets every deck variable, reads the fifteen namelist groups in
// their fixed order (with their loop copies), then the optional steering file, fixes the
// run number of the pass, echoes the deck into the run log and hands over to the set-up
// of the beam line.
//
// The namelist engine below is driven by the group tables of deck_table.hpp: it finds a
// group in the deck (`seek_namelist`), parses its assignments into the tables' storage
// with type and bounds checks (`read_namelist`) and writes a group back in namelist form
// (`write_namelist`), in a layout that the parser reads back to the same values.
#pragma once

#include <cstddef>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tracking/input/deck_table.hpp"

namespace kvora::deck {

// Channel of the input deck and of the steering file.
constexpr int deck_unit = 9;
// Length to which the group search reads a line; longer lines are cut there.
constexpr std::size_t seek_line_length = 512;
// Length to which lines are read while passing over loop copies.
constexpr std::size_t pass_line_length = 100;

// A text file read for namelist input, line by line with a position that can be rewound
// and stepped back by one line.  The whole file is read when it is opened (decks are
// small); a read error while loading is remembered and shows up as an unreadable line
// when the position reaches it.
class DeckFile {
 public:
  enum class LineStatus { ok, end_of_file, error };

  // Opens an existing regular file; false when it is missing, not a regular file or
  // cannot be read at all.
  bool open(const std::string& path);
  // Uses `text` as the file content (tests and in-memory decks); `name` names it in
  // messages.
  void open_text(std::string name, std::string_view text);
  void close();
  bool is_open() const { return open_; }
  const std::string& name() const { return name_; }

  void rewind() { next_ = 0; }
  // Reads the next line (without its line end) and advances.
  LineStatus read_line(std::string& line);
  // Steps back so that the line just read is read again.
  void back_one_line() { if (next_ > 0) --next_; }

  // Index (0-based) of the line the next read returns; lines() gives the parser direct
  // access.
  std::size_t position() const { return next_; }
  void set_position(std::size_t line) { next_ = line; }
  const std::vector<std::string>& lines() const { return lines_; }
  // True when a read error cut the file after lines().
  bool unreadable_tail() const { return bad_tail_; }

 private:
  std::string name_;
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  bool bad_tail_ = false;
  bool open_ = false;
};

// True when `line` (cut to 512 characters) starts group `name`: its first non-blank
// character is the ampersand and the name's length of characters after it, in capitals,
// equal the name.  So a header in small letters or indented by blanks is found, a blank
// after the ampersand hides the group, and a header that merely begins with the name is
// taken for it.
bool is_group_header(std::string_view line, std::string_view name);

// Rewinds `deck` and searches the first line that starts group `name` (given in
// capitals).  True when found; the deck is then positioned so that the next read returns
// that line.  A line that cannot be read prints "ERROR in Function: seek_namelist" and
// counts as not found.
bool seek_namelist(DeckFile& deck, std::string_view name);
// The same on the deck that read_parameters has open.
bool seek_namelist(std::string_view name);

// Outcome of reading one copy of a group.
struct ReadResult {
  enum class Outcome { ok, error, end_of_file };
  Outcome outcome = Outcome::ok;
  int line = 0;       // 1-based line of the deck where the read failed
  std::string what;   // what was wrong, for the message
  bool ok() const { return outcome == Outcome::ok; }
};

// Reads one copy of `group` from the deck's current line, which must be the group's
// header line, up to its closing slash; the deck is left at the line after the slash.
// Every assignment is stored as it is parsed, so after a failure the variables hold what
// the copy set up to the failing assignment.
ReadResult read_namelist(DeckFile& deck, const DeckGroup& group);

// Writes `group` in namelist form: the ampersand and the group name, every variable as
// NAME = value (arrays as all their elements in storage order, equal neighbours as a
// repeat count), and the closing slash.  Reals carry 17 significant digits, so the text
// reads back to the very same values.  With `echo_only` the variables whose `echo` mark
// is off are left out (the run-log echo).
void write_namelist(std::ostream& out, const DeckGroup& group, bool echo_only = false);

// Prints the read-error display of `group` on standard output and stops: the message
// lines, the group in namelist form with its current values, the message lines again and
// a line naming the file and what was wrong.  `message` holds the lines that stand
// between the blank lines ("Error reading PARAMETERS CAVITY", "Program stops").
[[noreturn]] void stop_on_read_error(const DeckGroup& group, const ReadResult& result,
                                     const std::string& file,
                                     std::span<const std::string_view> message);

// The fixed reading order of the fifteen groups.
std::span<const std::string_view> group_reading_order();

// The frame part of one pass: opens the deck named in `fnames.deck` and reads the
// groups of `groups` in the fixed reading order (groups the list lacks are skipped),
// each with its loop copies and its own rules (RUN and NLOOP of NEWRUN, LEXTEND and FOM
// around ERROR, the stop on LFEM), then closes the deck.  Does not preset anything.
void read_deck_groups(std::span<const DeckGroup> groups);

// The reading part of one loop pass: set_defaults, read_deck_groups over deck_groups(),
// the steering file, the run number of the pass, the run-log echo and the head line.
void read_deck_pass();

// One loop pass of the deck: read_deck_pass, then the set-up sequence of the beam line.
void read_parameters();

}  // namespace kvora::deck
