/*
 * Loads an input deck into memory as lines, finds namelist groups in it and stores their values
 * into the variables that the group tables point to. For one group, a seek leaves the deck on the
 * header line, Parser turns the text from there to the closing slash into stores, and
 * read_namelist moves the deck past the slash, so that a further copy can be sought from there.
 * The functions that drive a pass share the_deck and the flags in contrl, input and reader; they
 * take the groups in a fixed order, whatever their order in the file. A failed read comes back as
 * a ReadResult, and the driving code then prints the group and calls core::exit_prog.
 */
#include "tracking/input/deck_reader.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <utility>

#include "tracking/core/numerics.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/elements/element_groups.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/input/set_defaults.hpp"
#include "tracking/input/setup.hpp"
#include "tracking/input/steering.hpp"

namespace kvora::deck {

// ---------------------------------------------------------------------------------------
// The deck file

bool DeckFile::open(const std::string& path) {
  // Drops an earlier deck before the path is checked, so a failed open leaves none of its lines
  // behind.
  close();
  std::error_code ec;
  // With the error code argument a missing path gives false instead of an exception; a directory
  // is refused here too, before the stream is tried.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  std::string line;
  while (std::getline(in, line)) lines_.push_back(std::move(line));
  // An ordinary end of file does not set badbit, so this tells a device failure from a complete
  // read. The lines read before the failure are kept and stay usable.
  bad_tail_ = in.bad();
  if (bad_tail_ && lines_.empty()) return false;  // nothing of it can be read
  name_ = path;
  open_ = true;
  return true;
}

// Leaves the deck in the same state as open, but from text in memory. A final newline adds no
// empty line: "a\nb\n" gives two lines, as std::getline would.
void DeckFile::open_text(std::string name, std::string_view text) {
  close();
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    lines_.emplace_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  name_ = std::move(name);
  open_ = true;
}

void DeckFile::close() {
  lines_.clear();
  name_.clear();
  next_ = 0;
  bad_tail_ = false;
  open_ = false;
}

// Hands out the lines in order. Once they are used up, next_ stays where it is and repeated calls
// give the same status; a failed tail is reported after the readable lines, not before them.
DeckFile::LineStatus DeckFile::read_line(std::string& line) {
  if (next_ < lines_.size()) {
    // Copied, not moved out: the stored line is needed again after a rewind or a step back, and by
    // the parser.
    line = lines_[next_++];
    return LineStatus::ok;
  }
  return bad_tail_ ? LineStatus::error : LineStatus::end_of_file;
}

// ---------------------------------------------------------------------------------------
// The group search

namespace {

// Changes ASCII letters alone and does not depend on the locale, so names compare the same
// everywhere.
char to_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string upper_name(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = to_upper(c);
  return u;
}

// The deck that read_parameters has open (channel 9).
DeckFile the_deck;

}  // namespace

// Compares just as many characters after the ampersand as the name has without trailing blanks.
// The line side alone is put in capitals, so `name` must come in capitals: "  &scan" matches
// "SCAN". A header that begins beyond seek_line_length is not seen.
bool is_group_header(std::string_view line, std::string_view name) {
  line = line.substr(0, std::min(line.size(), seek_line_length));
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos || line[first] != '&') return false;
  const std::size_t last = name.find_last_not_of(' ');
  const std::size_t n = last == std::string_view::npos ? 0 : last + 1;
  // The n characters after the ampersand, padded with blanks, in capitals.
  std::string after(line.substr(first + 1, n));
  // A line that ends early is filled with blanks, so the comparison below is between texts of
  // equal length and "&SC" cannot match "SCAN".
  after.resize(n, ' ');
  after = core::upp(after);
  after.resize(n, ' ');
  return after == name.substr(0, n);
}

namespace {

// Searches group `name` from the deck's current line on.
bool seek_from_here(DeckFile& deck, std::string_view name) {
  std::string line;
  for (;;) {
    switch (deck.read_line(line)) {
      case DeckFile::LineStatus::end_of_file:
        return false;
      case DeckFile::LineStatus::error:
        std::cout << "     ERROR in Function: seek_namelist" << name << '\n';
        return false;
      case DeckFile::LineStatus::ok:
        break;
    }
    if (is_group_header(line, name)) {
      // read_line has already moved past the header; the parser starts at the deck's position and
      // needs the header itself there.
      deck.back_one_line();
      return true;
    }
  }
}

}  // namespace

// Starts from the top of the deck, so groups may stand in the file in any order. Later copies of a
// looped group need seek_from_here instead, since a rewind would find the first copy again.
bool seek_namelist(DeckFile& deck, std::string_view name) {
  deck.rewind();
  return seek_from_here(deck, name);
}

bool seek_namelist(std::string_view name) { return seek_namelist(the_deck, name); }

// ---------------------------------------------------------------------------------------
// The namelist parser

namespace {

// Negative, so it cannot equal a character from peek, which returns bytes as 0 to 255.
constexpr int end_of_input = -1;

struct ParseError {
  std::size_t line;  // 0-based
  std::string what;
};
// Thrown when the lines run out before the closing slash. It is a type of its own so that
// read_namelist can report end_of_file rather than a syntax error.
struct ParseEnd {};

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_alpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_name_char(int c) { return is_alpha(c) || is_digit(c) || c == '_'; }
// Characters that end a value: blanks, line ends, the comma, the closing slash and the
// start of a comment.
bool ends_value(int c) {
  return is_blank(c) || c == ',' || c == '/' || c == '!' || c == end_of_input;
}

std::string describe(int c) {
  if (c == '\n') return "the end of the line";
  if (c >= 32 && c < 127) return std::string("'") + char(c) + "'";
  return "character code " + std::to_string(c);
}

// One parsed value, of the kind of the variable it is stored into.
struct Value {
  // Parser::value sets the one member that fits the variable's kind, and Parser::store reads that
  // same member; the others keep their defaults.
  bool b = false;
  int i = 0;
  double d = 0.0;
  std::complex<double> c;
  std::string s;
};

// The elements an assignment fills: a run of consecutive elements from the named one
// to the end of the array, or an array section, in storage order.
struct Target {
  long start = 0;           // element offset of the first element (no section)
  long count = 0;           // elements that may be filled
  bool section = false;
  long a1 = 0, n1 = 1;      // section: first index and extent of dimension 1
  long a2 = 0;              // section: first index of dimension 2

  // Turns the k-th value of the list into an element offset, with the first index running fastest.
  // For bounds (1:3,1:4) and the section (2:3,2:3), a1 = 2, n1 = 2 and a2 = 2; k = 2 gives i = 2,
  // j = 3 and the offset 1 + 3*2 = 7.
  long offset(const DeckVar& v, long k) const {
    if (!section) return start + k;
    const long i = a1 + k % n1;
    const long j = a2 + k / n1;
    const long ext1 = v.hi1 - v.lo1 + 1;
    return v.rank == 1 ? i - v.lo1 : (i - v.lo1) + ext1 * (j - v.lo2);
  }
};

// The element at offset `off` of a variable as the deck names it: NAME, NAME(i), NAME(i,j).
std::string element_name(const DeckVar& v, long off) {
  std::string name(v.name);
  if (v.rank == 0) return name;
  // Undoes the offset arithmetic for messages: with bounds (1:3,1:4), offset 7 gives 1 + 7 % 3 = 2
  // and 1 + 7 / 3 = 3, so NAME(2,3).
  const long ext1 = v.hi1 - v.lo1 + 1;
  name += "(" + std::to_string(v.lo1 + off % ext1);
  if (v.rank == 2) name += "," + std::to_string(v.lo2 + off / ext1);
  return name + ")";
}

// Characters a text variable may hold, trailing blanks aside (none: no limit).
std::size_t text_limit(const DeckVar& v) {
  // A positive used_len takes precedence over text_len. Without either, npos is returned, which no
  // text size exceeds, so store neither cuts nor refuses.
  if (v.used_len > 0) return std::size_t(v.used_len);
  return v.text_len > 0 ? std::size_t(v.text_len) : std::string::npos;
}

// Reads one group by descent: read_group finds the names, assignment resolves the variable and its
// subscripts, and values reads the list and stores it. The state is the place ln_, col_, which
// peek looks at and advance moves. The parser holds references to the deck's lines and to the
// group, so both must outlive it, and it leaves the deck's own position alone.
class Parser {
 public:
  Parser(const DeckFile& deck, const DeckGroup& group)
      : lines_(deck.lines()), bad_tail_(deck.unreadable_tail()), group_(group),
        ln_(deck.position()) {}

  // Reads the group from its header line to its closing slash; returns the index of the
  // line that holds the slash.
  std::size_t read_group() {
    if (ln_ >= lines_.size()) end_reached();
    const std::string& header = lines_[ln_];
    const std::size_t amp = header.find_first_not_of(' ');
    if (amp == std::string::npos || header[amp] != '&')
      fail("the header of namelist " + std::string(group_.name) + " was expected");
    // The group name is passed over without a check, since the seek has matched it. Whatever
    // follows on the header line is read as assignments.
    col_ = amp + 1;
    while (is_name_char(peek())) advance();
    for (;;) {
      skip_space();
      const int c = peek();
      if (c == end_of_input) end_reached();
      // The slash is left unread; its line index is all the caller needs to go on after it.
      if (c == '/') return ln_;
      // Commas that stand before a name carry no value and are dropped, as in "&SCAN , A = 1".
      if (c == ',') {
        advance();
        continue;
      }
      if (is_alpha(c)) {
        assignment();
        continue;
      }
      // values() stops at an ampersand without consuming it, so a forgotten slash is reported here
      // instead of the next group being read into this one.
      if (c == '&')
        fail("a new group begins before the closing slash of namelist " + std::string(group_.name));
      fail(describe(c) + " where a variable name was expected");
    }
  }

 private:
  // Gives '\n' at the end of each line, though the stored lines hold no newline, so a value cannot
  // run on into the next line unnoticed. The cast keeps bytes above 127 positive and apart from
  // end_of_input.
  int peek() const {
    if (ln_ >= lines_.size()) return end_of_input;
    const std::string& s = lines_[ln_];
    return col_ < s.size() ? static_cast<unsigned char>(s[col_]) : '\n';
  }
  // Moves one character on. At a line's end the step goes to the start of the next line, so even
  // an empty line takes one step; past the last line nothing happens.
  void advance() {
    if (ln_ >= lines_.size()) return;
    if (col_ < lines_[ln_].size()) {
      ++col_;
    } else {
      ++ln_;
      col_ = 0;
    }
  }
  // Passes blanks, line ends and comments.
  void skip_space() {
    for (;;) {
      const int c = peek();
      if (c == end_of_input) return;
      if (is_blank(c)) {
        advance();
      } else if (c == '!') {
        // Jumps to the line's end, where peek gives '\n'; the next turn of the loop then passes to
        // the following line.
        col_ = lines_[ln_].size();
      } else {
        return;
      }
    }
  }
  // Passes space inside a value; the end of the file there ends the group unfinished.
  void skip_space_in_value() {
    skip_space();
    if (peek() == end_of_input) end_reached();
  }
  // Reports the line where the parser stands, so callers must fail before they move on to another
  // line.
  [[noreturn]] void fail(std::string what) const { throw ParseError{ln_, std::move(what)}; }

  // Stores one value into the element at offset `off`.  A text keeps no trailing blanks;
  // a name longer than its field is refused rather than cut, since a cut file name names
  // another file (a title or a keyword is cut).
  void store(const DeckVar& v, long off, const Value& val) {
    // The casts rely on `kind` naming the real type behind `storage`. The offset is not checked
    // here: values() calls reserve first, which keeps it within the target.
    switch (v.kind) {
      case VarKind::logical: static_cast<bool*>(v.storage)[off] = val.b; break;
      case VarKind::integer: static_cast<int*>(v.storage)[off] = val.i; break;
      case VarKind::real: static_cast<double*>(v.storage)[off] = val.d; break;
      case VarKind::complex: static_cast<std::complex<double>*>(v.storage)[off] = val.c; break;
      case VarKind::text: {
        // Trimmed before the length test, so blanks that pad a name do not count against its
        // limit.
        std::string s(core::trim_right(val.s));
        const std::size_t limit = text_limit(v);
        if (s.size() > limit) {
          if (!v.free_text)
            fail("the text of " + element_name(v, off) + " has " + std::to_string(s.size()) +
                 " characters; at most " + std::to_string(limit) + " are allowed");
          // The cut itself can leave a blank at the end: with a limit of 5, "ABCD EF" becomes
          // "ABCD " and is stored as "ABCD".
          s = std::string(core::trim_right(s.substr(0, limit)));
        }
        static_cast<std::string*>(v.storage)[off] = std::move(s);
        break;
      }
    }
  }

  // Running out of lines means two things: after a failed read it is an error at the first line
  // that could not be had, otherwise the group simply lacks its end.
  [[noreturn]] void end_reached() const {
    if (bad_tail_) throw ParseError{ln_, "the line cannot be read"};
    throw ParseEnd{};
  }

  // Collects the name in capitals; find_var compares exactly, so the names in the group tables
  // must be in capitals to be found.
  std::string read_name() {
    std::string name;
    while (is_name_char(peek())) {
      name += to_upper(char(peek()));
      advance();
    }
    return name;
  }

  const DeckVar* find_var(const std::string& name) const {
    for (const DeckVar& v : group_.vars)
      if (v.name == name) return &v;
    return nullptr;
  }

  // An optionally signed integer; false when none stands here.
  bool read_integer(long long& value) {
    // Kept so that a lone sign can be given back: the column returns to where it was and the
    // caller sees the sign as the offending character.
    const std::size_t begin = col_;
    if (peek() == '+' || peek() == '-') advance();
    if (!is_digit(peek())) {
      col_ = begin;
      return false;
    }
    while (is_digit(peek())) advance();
    const std::string& s = lines_[ln_];
    // std::from_chars takes a minus sign but not a plus, so the plus is stepped over.
    const char* first = s.data() + begin + (s[begin] == '+' ? 1 : 0);
    const auto r = std::from_chars(first, s.data() + col_, value);
    // The digits have been checked above, so the conversion can fail for overflow alone.
    if (r.ec != std::errc()) fail("the integer " + s.substr(begin, col_ - begin) + " is too large");
    return true;
  }

  // True when a name followed by "=" (or by subscripts and "=") stands here: the next
  // assignment, which ends the value list of the previous one.
  bool next_assignment_follows() {
    // The lookahead may cross lines and comments, and the place is put back whatever it finds. It
    // is needed because T and F are values as well as possible names: in "L = T, F, X = 1" the F
    // is a value, while X ends the list.
    const std::size_t save_ln = ln_, save_col = col_;
    bool found = false;
    while (is_name_char(peek())) advance();
    skip_space();
    if (peek() == '=') {
      found = true;
    } else if (peek() == '(') {
      advance();
      for (;;) {
        skip_space();
        const int c = peek();
        if (c == ')') {
          advance();
          skip_space();
          found = peek() == '=';
          break;
        }
        // Accepts just what subscripts can contain; another character settles that no assignment
        // stands here, and the text is then tried as a value.
        if (!(is_digit(c) || c == '+' || c == '-' || c == ':' || c == ',')) break;
        advance();
      }
    }
    ln_ = save_ln;
    col_ = save_col;
    return found;
  }

  void assignment() {
    const std::string name = read_name();
    const DeckVar* v = find_var(name);
    if (v == nullptr) fail("no variable " + name + " in namelist " + std::string(group_.name));
    skip_space();
    Target t;
    // Without subscripts the list may fill the whole variable from its first element; a scalar is
    // the same case with its own element count.
    t.count = v->elements();
    if (peek() == '(') t = subscripts(*v);
    skip_space();
    if (peek() != '=') fail(describe(peek()) + " where '=' was expected after " + name);
    advance();
    values(*v, t);
  }

  // Reads the parenthesised subscripts and checks them against the declared bounds before an
  // offset is formed from them. A missing end of a range is taken from the bounds, so ":" alone
  // means the whole dimension.
  Target subscripts(const DeckVar& v) {
    const std::string name(v.name);
    advance();  // '('
    struct Dim { long lo, hi; bool range; };
    std::array<Dim, 2> dims{};
    int n = 0;
    for (;;) {
      skip_space();
      long long lo = 0, hi = 0;
      const bool has_lo = read_integer(lo);
      bool range = false, has_hi = false;
      skip_space();
      if (peek() == ':') {
        advance();
        range = true;
        skip_space();
        has_hi = read_integer(hi);
      }
      if (!has_lo && !range) fail(describe(peek()) + " where a subscript of " + name + " was expected");
      if (v.rank == 0) fail(name + " is not an array");
      if (n >= v.rank) fail(name + " takes " + std::to_string(v.rank) + " subscript(s)");
      const long dlo = n == 0 ? v.lo1 : v.lo2;
      const long dhi = n == 0 ? v.hi1 : v.hi2;
      // The defaults go in before the bounds check, so that one test covers given and omitted ends
      // alike.
      if (!has_lo) lo = dlo;
      if (!range) hi = lo;
      else if (!has_hi) hi = dhi;
      if (lo < dlo || lo > dhi || hi < dlo || hi > dhi)
        fail("subscript of " + name + " outside its bounds " + std::to_string(dlo) + ":" + std::to_string(dhi));
      if (lo > hi) fail("empty subscript range of " + name);
      dims[std::size_t(n++)] = Dim{long(lo), long(hi), range};
      skip_space();
      const int c = peek();
      if (c == ',') {
        advance();
        continue;
      }
      if (c == ')') {
        advance();
        break;
      }
      fail(describe(c) + " in the subscripts of " + name);
    }
    if (n != v.rank) fail(name + " takes " + std::to_string(v.rank) + " subscript(s)");
    Target t;
    // An index and a range of one element differ: A(3) = 1, 2, 3 goes on into A(4) and A(5), while
    // A(3:3) takes a single value.
    const bool any_range = dims[0].range || (n == 2 && dims[1].range);
    const long ext1 = v.hi1 - v.lo1 + 1;
    if (!any_range) {
      const long j = n == 2 ? dims[1].lo - v.lo2 : 0;
      // With bounds (1:3,1:4), the element (2,3) gives start = 1 + 3*2 = 7 and leaves room for 12
      // - 7 = 5 values.
      t.start = (dims[0].lo - v.lo1) + ext1 * j;
      t.count = v.elements() - t.start;
    } else {
      t.section = true;
      t.a1 = dims[0].lo;
      // A plain index beside a range has lo equal to hi and so an extent of 1: (2:3,2) gives n1 =
      // 2, n2 = 1 and a count of 2.
      t.n1 = dims[0].hi - dims[0].lo + 1;
      t.a2 = n == 2 ? dims[1].lo : 0;
      const long n2 = n == 2 ? dims[1].hi - dims[1].lo + 1 : 1;
      t.count = t.n1 * n2;
    }
    return t;
  }

  // Reserves `n` elements of the target from `k` on.
  long reserve(long& k, long long n, const DeckVar& v, const Target& t) {
    // Compared by subtraction, since k + n could overflow for a huge repeat count. k never exceeds
    // the count, and once the test has passed n fits a long.
    if (n > t.count - k)
      fail("more values than " + std::string(v.name) + " holds from the named element on (" +
           std::to_string(t.count) + ")");
    const long first = k;
    k += long(n);
    return first;
  }

  // Reads values until a slash, an ampersand or the next assignment, and leaves that character for
  // read_group. A list may be shorter than the target; the remaining elements keep what they held.
  void values(const DeckVar& v, const Target& t) {
    long k = 0;
    bool expect_value = true;  // a comma here stands for an empty value
    for (;;) {
      skip_space();
      int c = peek();
      if (c == end_of_input) end_reached();
      if (c == '/' || c == '&') return;  // the group's end, or a missing slash before a new group
      if (c == ',') {
        // In "1,,3" the first comma just ends the 1, the second finds a value still expected and
        // skips one element, and the 3 goes to the third. The skipped element keeps its former
        // value.
        if (expect_value) reserve(k, 1, v, t);
        advance();
        expect_value = true;
        continue;
      }
      if (is_alpha(c) && next_assignment_follows()) return;
      long long repeat = 1;
      if (is_digit(c)) {
        // The digits may be a repeat count or the start of the value itself. The star decides;
        // without it the column goes back and value() reads the digits again.
        const std::size_t begin = col_;
        while (is_digit(peek())) advance();
        if (peek() == '*') {
          const std::string& s = lines_[ln_];
          const auto r = std::from_chars(s.data() + begin, s.data() + col_, repeat);
          if (r.ec != std::errc() || repeat < 1) fail("bad repeat count " + s.substr(begin, col_ - begin));
          advance();
          // "3*" followed by a separator passes over three elements without changing them. The
          // comma after it is then a plain separator, hence expect_value is cleared.
          if (ends_value(peek())) {  // r* alone: r empty values
            reserve(k, repeat, v, t);
            expect_value = false;
            continue;
          }
        } else {
          col_ = begin;
        }
      }
      const Value val = value(v);
      // Catches text stuck to a finished value, such as letters right after a closing quote or
      // parenthesis.
      if (!ends_value(peek())) fail(describe(peek()) + " after a value of " + std::string(v.name));
      // Room for the whole repeat is claimed before the first store, so a count that is too large
      // writes none of its elements.
      const long first = reserve(k, repeat, v, t);
      for (long m = 0; m < repeat; ++m) store(v, t.offset(v, first + m), val);
      expect_value = false;
    }
  }

  Value value(const DeckVar& v) {
    Value val;
    const std::string name(v.name);
    switch (v.kind) {
      case VarKind::logical: {
        // After an optional dot the first letter decides, and the rest up to the separator is
        // passed over: T, .TRUE. and true all give true.
        if (peek() == '.') advance();
        const char u = to_upper(char(peek()));
        if (u != 'T' && u != 'F') fail("a logical value (T or F) was expected for " + name);
        val.b = u == 'T';
        while (!ends_value(peek())) advance();
        break;
      }
      case VarKind::integer: {
        const std::string tok = token(false);
        long long x = 0;
        const char* first = tok.data() + (!tok.empty() && tok[0] == '+' ? 1 : 0);
        const auto r = std::from_chars(first, tok.data() + tok.size(), x);
        // Digits must reach the end of the token, so "3.0" is refused for an integer. Overflow is
        // let through to the next test, which has a message of its own.
        if (tok.empty() || r.ptr != tok.data() + tok.size() || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
          fail("an integer value was expected for " + name + ", found " + shown(tok));
        // The conversion is done in long long, so a number that fits there but not in an int still
        // has to be caught before the narrowing cast.
        if (r.ec == std::errc::result_out_of_range || x < std::numeric_limits<int>::min() ||
            x > std::numeric_limits<int>::max())
          fail("the integer " + tok + " does not fit " + name);
        val.i = int(x);
        break;
      }
      case VarKind::real:
        val.d = real(token(false), name);
        break;
      case VarKind::complex: {
        if (peek() != '(') fail("a complex value (re, im) was expected for " + name);
        advance();
        // Blanks, line ends and comments may stand around the two parts and the comma, but not
        // inside a number.
        skip_space_in_value();
        const double re = real(token(true), name);
        skip_space_in_value();
        if (peek() != ',') fail("a comma was expected inside the complex value of " + name);
        advance();
        skip_space_in_value();
        const double im = real(token(true), name);
        skip_space_in_value();
        if (peek() != ')') fail("a closing parenthesis was expected in the complex value of " + name);
        advance();
        val.c = {re, im};
        break;
      }
      case VarKind::text: {
        const int q = peek();
        if (q != '\'' && q != '"') fail("a text in quotes was expected for " + name);
        advance();
        // Characters are taken as they are, so a slash, comma or exclamation mark in quotes has no
        // special meaning. The quote that opened the text closes it, and a doubled one stands for
        // itself: 'it''s' gives it's. A text must close on its own line.
        for (;;) {
          const int c = peek();
          if (c == '\n' || c == end_of_input) fail("a text of " + name + " lacks its closing quote");
          advance();
          if (c == q) {
            if (peek() != q) break;
            advance();
          }
          val.s += char(c);
        }
        break;
      }
    }
    return val;
  }

  static std::string shown(const std::string& tok) {
    return tok.empty() ? "nothing" : "'" + tok + "'";
  }

  // The characters of one number, up to the next separator (inside a complex pair also
  // up to its comma or closing parenthesis).
  std::string token(bool in_pair) {
    // The comma of a complex pair already ends a token as a separator, so the closing parenthesis
    // alone needs the flag.
    std::string tok;
    for (;;) {
      const int c = peek();
      if (ends_value(c) || (in_pair && c == ')')) break;
      tok += char(c);
      advance();
    }
    return tok;
  }

  // A real in decimal or exponent form (E or D).  Every deck real is a finite number: NaN
  // and infinities (and values beyond the range of a double) are refused, since no
  // quantity of a run can take them and they would end only in tables full of NaN.
  double real(const std::string& tok, const std::string& name) {
    // Checks the form by hand before std::strtod sees it, because strtod also takes forms that a
    // deck may not use, such as hexadecimal. "0x10" stops at the x and is refused.
    std::size_t p = 0;
    const std::size_t n = tok.size();
    if (p < n && (tok[p] == '+' || tok[p] == '-')) ++p;
    const std::string rest = upper_name(tok.substr(p));
    if (rest == "NAN" || rest == "INF" || rest == "INFINITY")
      fail("the value " + tok + " of " + name + " is not a finite number");
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." alone does not.
    std::size_t digits = 0;
    while (p < n && is_digit(tok[p])) ++p, ++digits;
    if (p < n && tok[p] == '.') {
      ++p;
      while (p < n && is_digit(tok[p])) ++p, ++digits;
    }
    bool good = digits > 0;
    std::string text = tok;
    if (good && p < n) {
      const char e = to_upper(tok[p]);
      if (e == 'E' || e == 'D') {
        // strtod does not know the D exponent, so the copy gets an E: "1.5D-3" is converted as
        // "1.5E-3". Messages still quote the token as written.
        text[p] = 'E';
        ++p;
        if (p < n && (tok[p] == '+' || tok[p] == '-')) ++p;
        std::size_t exp_digits = 0;
        while (p < n && is_digit(tok[p])) ++p, ++exp_digits;
        good = exp_digits > 0;
      }
    }
    if (!good || p != n) fail("a real value was expected for " + name + ", found " + shown(tok));
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE has to
    // be removed first.
    errno = 0;
    const double x = std::strtod(text.c_str(), nullptr);
    // ERANGE may also be set for underflow; testing for infinity lets tiny values through as the
    // small number or zero that strtod returns.
    if (errno == ERANGE && std::isinf(x)) fail("the real " + tok + " is out of range for " + name);
    return x;
  }

  const std::vector<std::string>& lines_;
  const bool bad_tail_;
  const DeckGroup& group_;
  std::size_t ln_;
  // May equal the length of the line, which is the place where peek reports the line's end.
  std::size_t col_ = 0;
};

}  // namespace

// Turns the parser's exceptions into a ReadResult. The deck's position changes on success alone,
// but values stored before an error stay in their variables, so a failed read leaves the group
// partly filled.
ReadResult read_namelist(DeckFile& deck, const DeckGroup& group) {
  Parser parser(deck, group);
  ReadResult result;
  try {
    const std::size_t slash_line = parser.read_group();
    deck.set_position(slash_line + 1);  // the rest of the slash's line is not read
  } catch (const ParseError& e) {
    result.outcome = ReadResult::Outcome::error;
    // The parser counts lines from 0, messages from 1.
    result.line = int(e.line) + 1;
    result.what = e.what;
  } catch (const ParseEnd&) {
    result.outcome = ReadResult::Outcome::end_of_file;
    result.line = int(deck.lines().size());
    result.what = "end of file inside namelist " + std::string(group.name) +
                  ": the closing slash is missing";
  }
  return result;
}

// ---------------------------------------------------------------------------------------
// The namelist form

namespace {

std::string format_real(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-Inf" : "Inf";
  // A sign, 17 digits, the point and an exponent such as e-308 take 24 characters, so the
  // conversion cannot run out of room.
  char buf[48];
  // 17 significant digits: one before the point and 16 after, exact for every double.
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, 16);
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

// Doubles each apostrophe, which is how Parser::value reads one inside a text.
std::string format_text(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string format_element(const DeckVar& v, long off) {
  switch (v.kind) {
    case VarKind::logical: return static_cast<const bool*>(v.storage)[off] ? "T" : "F";
    case VarKind::integer: return std::to_string(static_cast<const int*>(v.storage)[off]);
    case VarKind::real: return format_real(static_cast<const double*>(v.storage)[off]);
    case VarKind::complex: {
      const auto c = static_cast<const std::complex<double>*>(v.storage)[off];
      return "(" + format_real(c.real()) + ", " + format_real(c.imag()) + ")";
    }
    case VarKind::text: return format_text(static_cast<const std::string*>(v.storage)[off]);
  }
  return {};
}

// Lines of the namelist form are wrapped after this many characters.
constexpr std::size_t namelist_line_width = 100;

void write_variable(std::ostream& out, const DeckVar& v) {
  std::string line(" ");
  line.append(v.name).append(" = ");
  const std::size_t head = line.size();
  const long n = v.elements();
  long k = 0;
  while (k < n) {
    const std::string item = format_element(v, k);
    // Neighbours are compared in their written form, so equal text is what makes a run: the
    // integers 0, 0, 0, 1 become "3*0, 1". Comparing text also joins NaN values, which are unequal
    // as numbers.
    long run = 1;
    while (k + run < n && format_element(v, k + run) == item) ++run;
    const std::string shown = run > 1 ? std::to_string(run) + "*" + item : item;
    if (line.size() > head) {
      if (line.size() + 2 + shown.size() > namelist_line_width) {
        out << line << ",\n";
        line = "   ";
      } else {
        line += ", ";
      }
    }
    line += shown;
    k += run;
  }
  out << line << '\n';
}

}  // namespace

// With echo_only, variables whose echo flag is unset are left out; the header and the slash are
// written in either case.
void write_namelist(std::ostream& out, const DeckGroup& group, bool echo_only) {
  out << '&' << group.name << '\n';
  for (const DeckVar& v : group.vars)
    if (!echo_only || v.echo) write_variable(out, v);
  out << "/\n";
}

// Lists the group between two copies of the message, so that the reason shows at both ends of a
// long listing. The listing holds the values as the failed read left them, including those already
// taken from the deck.
void stop_on_read_error(const DeckGroup& group, const ReadResult& result, const std::string& file,
                        std::span<const std::string_view> message) {
  auto block = [&] {
    std::cout << '\n';
    for (std::string_view m : message) std::cout << "          " << m << '\n';
    std::cout << '\n';
  };
  block();
  write_namelist(std::cout, group);
  block();
  // A missing slash has no single faulty line, so the file name alone goes before the text.
  if (result.outcome == ReadResult::Outcome::end_of_file)
    std::cout << "          " << file << ": " << result.what << '\n';
  else
    std::cout << "          " << file << ", line " << result.line << ": " << result.what << '\n';
  core::exit_prog();
}

// ---------------------------------------------------------------------------------------
// The frame

namespace {

// NEWRUN comes first because it sets the n_loop that the later groups use to pass over copies.
// ERROR must come after SCAN: its step saves LEXTEND and FOM as the groups before it left them,
// and may put them back.
constexpr std::array<std::string_view, 15> reading_order = {
    "NEWRUN", "OUTPUT",  "SCAN",     "MODULES",  "ERROR",      "CHARGE", "CSR",  "WAKE",
    "APERTURE", "FEM", "CAVITY", "SOLENOID", "QUADRUPOLE", "DIPOLE", "LASER"};

const DeckGroup* find_in(std::span<const DeckGroup> groups, std::string_view name) {
  for (const DeckGroup& g : groups)
    if (g.name == name) return &g;
  return nullptr;
}

const DeckVar* find_var(const DeckGroup& g, std::string_view name) {
  for (const DeckVar& v : g.vars)
    if (v.name == name) return &v;
  return nullptr;
}

// A copy of the values of one variable, to be put back later.
class SavedValues {
 public:
  // Fills the one vector that fits the variable's kind. A null pointer is accepted, and then
  // neither the copy nor restore does anything, so a group without the variable needs no special
  // case.
  explicit SavedValues(const DeckVar* v) : var_(v) {
    if (v == nullptr) return;
    for (long k = 0; k < v->elements(); ++k) {
      switch (v->kind) {
        case VarKind::logical: b_.push_back(static_cast<const bool*>(v->storage)[k]); break;
        case VarKind::integer: i_.push_back(static_cast<const int*>(v->storage)[k]); break;
        case VarKind::real: d_.push_back(static_cast<const double*>(v->storage)[k]); break;
        case VarKind::complex: c_.push_back(static_cast<const std::complex<double>*>(v->storage)[k]); break;
        case VarKind::text: s_.push_back(static_cast<const std::string*>(v->storage)[k]); break;
      }
    }
  }
  void restore() const {
    if (var_ == nullptr) return;
    for (long k = 0; k < var_->elements(); ++k) {
      const std::size_t u = std::size_t(k);
      switch (var_->kind) {
        case VarKind::logical: static_cast<bool*>(var_->storage)[k] = b_[u]; break;
        case VarKind::integer: static_cast<int*>(var_->storage)[k] = i_[u]; break;
        case VarKind::real: static_cast<double*>(var_->storage)[k] = d_[u]; break;
        case VarKind::complex: static_cast<std::complex<double>*>(var_->storage)[k] = c_[u]; break;
        case VarKind::text: static_cast<std::string*>(var_->storage)[k] = s_[u]; break;
      }
    }
  }

 private:
  // Not owned; the variable and its storage must still be there when restore runs.
  const DeckVar* var_;
  std::vector<bool> b_;
  std::vector<int> i_;
  std::vector<double> d_;
  std::vector<std::complex<double>> c_;
  std::vector<std::string> s_;
};

// Reads the copy of `group` at the deck's position; a failure takes the read-error path.
void read_copy(const DeckGroup& group) {
  // Needs the deck on the group's header, where both seeks leave it. Success leaves it on the line
  // after the slash, ready for the search for the next copy.
  const ReadResult r = read_namelist(the_deck, group);
  if (r.ok()) return;
  const std::string head = "Error reading PARAMETERS " + std::string(group.name);
  if (group.name == "FEM") {
    static constexpr std::array<std::string_view, 3> fem_lines = {
        "Error reading PARAMETERS FEM", "THE NAMELIST FEM IS OBDSOLETE", "Program stops"};
    stop_on_read_error(group, r, the_deck.name(), fem_lines);
  }
  const std::array<std::string_view, 2> lines = {head, "Program stops"};
  stop_on_read_error(group, r, the_deck.name(), lines);
}

[[noreturn]] void stop_missing_copy(std::string_view group, int copy) {
  std::cout << '\n'
            << "          Loop copy " << copy << " of namelist " << group
            << " not found in input file " << the_deck.name() << '\n'
            << "          Program stops\n\n";
  core::exit_prog();
}

// Passes over the loop copies that later passes read: per copy, lines are read until one
// whose first non-blank character is the slash (CSR and WAKE: until a line with a slash
// anywhere in its first 100 characters).  The lines are not interpreted.
void pass_over_copies(std::string_view group, int first_copy, int last_copy) {
  const bool slash_anywhere = group == "CSR" || group == "WAKE";
  std::string line;
  // Does nothing when first_copy lies beyond last_copy, as on the last pass.
  for (int copy = first_copy; copy <= last_copy; ++copy) {
    for (;;) {
      const DeckFile::LineStatus st = the_deck.read_line(line);
      // Running out of lines before the last copy's slash stops the run already in the current
      // pass, not when that copy would be read.
      if (st != DeckFile::LineStatus::ok) {
        std::cout << '\n'
                  << "          End of input file " << the_deck.name() << " while passing over loop copy "
                  << copy << " of namelist " << group << '\n'
                  << "          Program stops\n\n";
        core::exit_prog();
      }
      // A slash beyond pass_line_length is not seen and does not end the copy.
      const std::string_view buf = std::string_view(line).substr(0, std::min(line.size(), pass_line_length));
      if (slash_anywhere) {
        if (buf.find('/') != std::string_view::npos) break;
      } else {
        const std::size_t first = buf.find_first_not_of(' ');
        if (first != std::string_view::npos && buf[first] == '/') break;
      }
    }
  }
}

void stop_newrun_missing() {
  std::cout << ' ' << std::string(74, '-') << '\n'
            << '\n'
            << "          Namelist NEWRUN not found. This namelist is required.\n"
            << "          Program stops\n"
            << '\n';
  core::exit_prog();
}

void stop_on_lfem() {
  std::cout << ' ' << std::string(74, '-') << '\n'
            << " FEM:\n"
            << '\n'
            << '\n'
            << "          THE NAMELIST FEM IS OBSOLETE\n"
            << "          Programm Stops\n";
  core::exit_prog();
}

// ERROR: one copy whatever the pass; an error study uses LEXTEND and FOM of ERROR, every
// other run those of SCAN.
void read_error_group(const DeckGroup& group) {
  // The group is optional: without it the settings from the earlier groups stand.
  if (!seek_namelist(the_deck, group.name)) return;
  // Both values are taken before the read, which may overwrite them.
  const bool saved_lextend = contrl.LEXTEND;
  const SavedValues saved_fom(find_var(group, "FOM"));
  // All groups report through this one flag, so it is cleared to keep an earlier group's setting
  // from counting for this one.
  contrl.LOOP = false;
  read_copy(group);
  if (contrl.LERROR && contrl.LOOP) contrl.l_loop = true;
  if (contrl.LERROR && contrl.LSCAN)
    std::cout << '\n' << "     WARNING: Mixing of SCAN and ERROR, FOM parameters set to SCAN\n";
  // The settings of ERROR survive when LERROR is set and LSCAN is not. In the other cases its
  // flags are switched off and the saved values put back, although the group has been read in
  // full.
  if (!contrl.LERROR || contrl.LSCAN) {
    contrl.ERRORS = false;
    contrl.SUPPRESS_OUTPUT = false;
    contrl.LEXTEND = saved_lextend;
    saved_fom.restore();
  } else if (contrl.SUPPRESS_OUTPUT) {
    contrl.l_log = false;  // an error study without a scan writes no run log
  }
}

// Every group but ERROR: the first copy, and with LOOP the copies 2 .. loop_pass, then
// passing over the copies of later passes.
void read_group_with_copies(const DeckGroup& group) {
  const std::string_view name = group.name;
  const bool newrun = name == "NEWRUN";
  if (!seek_namelist(the_deck, name)) {
    if (newrun) stop_newrun_missing();
    return;
  }
  contrl.LOOP = false;
  // l_loop gathers over the pass whether a group had LOOP set. It is reset here because NEWRUN is
  // the first group read.
  if (newrun) contrl.l_loop = false;
  read_copy(group);
  // Taken after the first copy and before any further one, which may overwrite it.
  const int first_run = input.RUN;
  // Copied here, before the later copies are read, so a different NLOOP in one of them does not
  // change n_loop.
  if (newrun) input.n_loop = reader.NLOOP;
  if (contrl.LOOP) {
    contrl.l_loop = true;
    const int pass = input.loop_pass;
    // The copies are read over one another, so a variable that a later copy does not name keeps
    // the value of the earlier one.
    for (int copy = 2; copy <= pass; ++copy) {
      if (!seek_from_here(the_deck, name)) stop_missing_copy(name, copy);
      read_copy(group);
    }
    // With loop_pass = 3 and n_loop = 5, copies 1 to 3 have been read and 4 and 5 are passed over.
    // The maximum covers a pass number below 1, where copy 1 has still been read and passing
    // starts at copy 2.
    pass_over_copies(name, std::max(pass, 1) + 1, input.n_loop);
    if (newrun) input.RUN = first_run;  // later copies change neither RUN nor NLOOP
  }
  // Tested after the read, so a FEM group that leaves LFEM false is accepted.
  if (name == "FEM" && contrl.LFEM) stop_on_lfem();
}

}  // namespace

std::span<const std::string_view> group_reading_order() { return reading_order; }

// Opens the deck, reads the groups it is given in reading order and closes the deck again.
void read_deck_groups(std::span<const DeckGroup> groups) {
  if (!the_deck.open(fnames.deck)) {
    std::cout << '\n'
              << "          Unable to open input file " << fnames.deck.substr(0, 100) << '\n'
              << "          Program stops\n"
              << '\n';
    core::exit_prog();
  }
  try {
    for (std::string_view name : reading_order) {
      const DeckGroup* group = find_in(groups, name);
      // A name without an entry in the tables is skipped, even NEWRUN; the check that NEWRUN is
      // present in the deck is made only when its table exists.
      if (group == nullptr) continue;
      if (name == "ERROR") {
        read_error_group(*group);
      } else {
        read_group_with_copies(*group);
      }
    }
  } catch (...) {
    // the_deck outlives this call, so it is closed on the way out of an exception as well.
    the_deck.close();
    throw;
  }
  the_deck.close();
}

// Prepares and reads one pass. The order matters: the defaults go in before the deck, so that what
// the deck names overrides them, and the steering step runs once the groups have been read.
void read_deck_pass() {
  elements::restore_mod_nominal();  // this pass starts from the deck's values
  set_defaults();
  read_deck_groups(deck_groups());
  read_steering_and_log(deck_groups());
}

// The set-up sequence runs after the whole pass, when the deck's values are in place.
void read_parameters() {
  read_deck_pass();
  run_setup_sequence();
}

}  // namespace kvora::deck
