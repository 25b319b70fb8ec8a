// Text and record input/output shared by every table writer and file reader.
//
// 1. Fixed-width lines described by an edit-descriptor layout, e.g. "(1P,8E12.4,2I4)":
//      Iw Iw.m  Fw.d  Ew.d Ew.dEe  Dw.d  Gw.d Gw.dEe  Lw  Aw A  nX  kP  'text' "text"  /
//    with repeat counts (8E12.4, 2(I4,1X)), nested groups, I0 and F0.d (shortest field).
//    The scale factor kP holds from where it stands to the end of the layout (also after
//    reversion).  When items remain after the layout ends, a new record starts and the
//    layout resumes at the last group at the outermost level (with its repeat count), or
//    at its start when it has no group.  When the items run out, output stops at the next
//    data descriptor or at the end of the layout; texts and blanks before it are written.
//    Blanks from nX are written only when something follows them on the same record.
//    Numbers are rounded half-to-even on their exact binary value; a field too narrow for
//    its value is filled with w asterisks; exponents beyond two digits drop the letter
//    (" 1.0000-100"); negative zero keeps its sign ("-0.0000E+00").  Gw.d writes the
//    fixed form, followed by 4 (or e+2) blanks, when the value rounded to d significant
//    digits lies in [0.1, 10**d) or is zero, else the exponent form.  A float item is
//    written from its single-precision value.
//      std::string s = fline("(5x,'z = ',1PG12.4,' m')", {z});   // records joined by '\n'
//      Layout dump("(1P,8E12.4,2I4)");          // parse once, use per particle
//      dump.append(buffer, x, y, z, px, py, pz, t, q, species, status);  // ends with '\n'
//      dump.write(stream, x, y, z, px, py, pz, t, q, species, status);   // ends with '\n'
//    A malformed layout, or a descriptor given an item of the wrong type (I with a
//    real, F/E/D with an integer, L with a non-logical, A with a non-text) is a
//    programming error: std::invalid_argument.  G accepts every item type (an integer
//    is written as Iw, a logical as Lw, a text as Aw).
//
// 2. List-directed lines: one leading blank, then the items separated by blanks (two
//    adjacent texts are not separated), integers right-aligned in 11 columns (20 for 64-bit
//    ones), reals with 17 significant digits (9 for float) in fixed form for magnitudes in
//    [0.1, 1e17) (float: [0.1, 1e9)), else in exponent form, logicals as T or F, texts
//    as they are.
//
// 3. List-directed reading (ListReader): values separated by blanks or commas over as many
//    lines as needed; r*value repeats, r* and empty values leave their targets unchanged;
//    "/" ends the read (the remaining targets stay unchanged); texts in ' or " with doubled
//    quotes, or unquoted up to the next blank, comma or slash; logicals T, F, .TRUE.,
//    .false. (only the first letter after an optional point counts); reals with E, D or no
//    exponent letter, integers accepted as reals, Inf and NaN; a number too large for its
//    target is an error, a real below the smallest double reads as zero.  A read statement
//    starts on a new record and what follows its last value on that record is skipped.
//      ListReader r(file);
//      while (r.next_record()) {              // one read statement per record
//        ReadStatus st = r.read(z, ez);       // end_of_file, or error with r.message()
//        ...
//      }
//
// 4. Sequential unformatted records: a 4-byte little-endian length before and after the
//    payload.  The particle record of the distribution files is 72 payload bytes.
//
// 5. Blank-padded text helpers.
//
// 6. Fixed-width reading (Layout::read): one record split into the fields of a layout by
//    their widths, as a formatted read does, not at blanks, so that the 12-character
//    fields "-1.2345E+00-2.0000E-01" of a "(7E12.4)" table give two numbers.  Iw takes an
//    integer; Fw.d, Ew.d, Dw.d and Gw.d a real (with an E, D or no exponent letter, as
//    the writer makes them: " 1.0000-100"); blanks inside a number field are ignored and
//    an all-blank field reads as zero; a real without a decimal point has d implied
//    decimals, and without an exponent a scale factor kP divides it by 10**k.  Lw takes
//    T or F (the first letter after an optional point; blank is F), Aw its w characters
//    (A: the rest of the record).  nX skips n characters; groups repeat.  Reading ends
//    at the last target, so a layout may describe more fields than are read.  A field
//    that begins at or beyond the end of the record is missing: the read fails.
//      static const Layout seven("(7E12.4)");
//      std::string why;
//      if (!seven.read(line, why, z, t, x, sx, sxp, ex, cxp)) ...   // why: the field and what
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvora::core {

// ---------------------------------------------------------------------------------------
// Output items

// One value to be written.  A text item refers to the caller's characters: items live only
// for the call that writes them.
class Item {
 public:
  enum class Kind : unsigned char { int4, int8, real8, real4, logical, text };

  Item(double v) : kind_(Kind::real8), r_(v) {}
  Item(float v) : kind_(Kind::real4), r_(v) {}
  Item(bool v) : kind_(Kind::logical), b_(v) {}
  Item(const char* s) : kind_(Kind::text), s_(s) {}
  Item(std::string_view s) : kind_(Kind::text), s_(s) {}
  Item(const std::string& s) : kind_(Kind::text), s_(s) {}
  // Integers of 4 bytes or less are written like 4-byte integers, wider ones like 8-byte.
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Item(T v)
      : kind_(sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>) ? Kind::int4 : Kind::int8),
        i_(static_cast<long long>(v)) {}

  Kind kind() const { return kind_; }
  bool is_integer() const { return kind_ == Kind::int4 || kind_ == Kind::int8; }
  bool is_real() const { return kind_ == Kind::real8 || kind_ == Kind::real4; }
  long long integer() const { return i_; }
  double real() const { return r_; }
  bool logical() const { return b_; }
  std::string_view text() const { return s_; }

 private:
  Kind kind_;
  union {
    long long i_;
    double r_;
    bool b_;
  };
  std::string_view s_;
};

template <class T>
concept ItemValue = std::constructible_from<Item, const T&>;

// ---------------------------------------------------------------------------------------
// Fixed-width lines

// One variable to be read from a fixed-width record (Layout::read).  It refers to the
// caller's variable: targets live only for the call that reads them.
class ReadTarget {
 public:
  enum class Kind : unsigned char { real8, real4, int4, int8, logical, text };

  ReadTarget(double& v) : kind_(Kind::real8), p_(&v) {}
  ReadTarget(float& v) : kind_(Kind::real4), p_(&v) {}
  ReadTarget(int& v) : kind_(Kind::int4), p_(&v) {}
  ReadTarget(long& v) : kind_(Kind::int8), p_(&v) {}
  ReadTarget(bool& v) : kind_(Kind::logical), p_(&v) {}
  ReadTarget(std::string& v) : kind_(Kind::text), p_(&v) {}

  Kind kind() const { return kind_; }
  template <class T>
  T& as() const { return *static_cast<T*>(p_); }

 private:
  Kind kind_;
  void* p_;
};

template <class T>
concept ReadValue = std::constructible_from<ReadTarget, T&>;

// A parsed edit-descriptor layout, reusable for any number of lines.
class Layout {
 public:
  explicit Layout(std::string_view text);  // throws std::invalid_argument when malformed

  const std::string& text() const { return text_; }

  // The record(s) of one write, separated by '\n', without a newline after the last.
  std::string format(std::span<const Item> items) const;
  std::string format(std::initializer_list<Item> items) const {
    return format(std::span<const Item>(items.begin(), items.size()));
  }
  template <ItemValue... T>
  std::string operator()(const T&... items) const {
    const Item list[] = {Item(items)..., Item(0)};
    return format(std::span<const Item>(list, sizeof...(T)));
  }

  // Appends the record(s) of one write to `out`, each ended by '\n'.
  void append(std::string& out, std::span<const Item> items) const;
  void append(std::string& out, std::initializer_list<Item> items) const {
    append(out, std::span<const Item>(items.begin(), items.size()));
  }
  template <ItemValue... T>
  void append(std::string& out, const T&... items) const {
    const Item list[] = {Item(items)..., Item(0)};
    append(out, std::span<const Item>(list, sizeof...(T)));
  }

  // Writes the record(s) of one write to `os`, each ended by '\n'.  Returns false when
  // the stream has failed.
  bool write(std::ostream& os, std::span<const Item> items) const;
  bool write(std::ostream& os, std::initializer_list<Item> items) const {
    return write(os, std::span<const Item>(items.begin(), items.size()));
  }
  template <ItemValue... T>
  bool write(std::ostream& os, const T&... items) const {
    const Item list[] = {Item(items)..., Item(0)};
    return write(os, std::span<const Item>(list, sizeof...(T)));
  }

  // Reads the fields of one record (without its line end) into `targets`, in order (see
  // 6. above).  False when a field is missing or is no value of its descriptor; `why`
  // then names the field (counted from 1) and what was wrong.  A target whose type does
  // not fit its descriptor (A with a number, a number descriptor with a text, I with a
  // real, L with a number), a quoted text or "/" in the layout, or more targets than the
  // layout has fields is a programming error: std::invalid_argument.
  bool read(std::string_view record, std::span<const ReadTarget> targets, std::string& why) const;
  template <ReadValue... T>
  bool read(std::string_view record, std::string& why, T&... targets) const {
    const ReadTarget list[] = {ReadTarget(targets)...};
    return read(record, std::span<const ReadTarget>(list, sizeof...(T)), why);
  }

  // One parsed element of a layout.
  struct Step {
    enum Op : unsigned char { I, F, E, D, G, L, A, X, Lit, Slash, Scale, Open, Close };
    Op op;
    int count = 1;  // repeat count; blanks of nX; records of n/
    int w = 0, d = 0;
    int e = 0;      // exponent digits (E, G); minimum digits (I)
    int k = 0;      // scale factor (Scale); matching Close (Open) or Open (Close)
    std::size_t lit = 0, lit_len = 0;  // quoted text in literals_
  };

 private:
  void run(std::string& out, std::span<const Item> items) const;

  std::string text_;
  std::vector<Step> steps_;
  std::string literals_;     // the quoted texts of the layout, one after the other
  std::size_t revert_ = 0;   // step where a new record resumes when items remain
  bool revert_has_data_ = false;
};

// One write through a layout parsed for this call only (messages, rare lines).
std::string fline(std::string_view layout, std::initializer_list<Item> items);
template <ItemValue... T>
std::string fline(std::string_view layout, const T&... items) {
  return Layout(layout)(items...);
}

// Single fields.  `scale` is the kP factor, `exp_digits` the e of Ew.dEe (0: two digits,
// or three without the letter when needed).  Invalid w, d or scale: std::invalid_argument.
std::string fmt_i(long long v, int w, int m = 1);  // Iw.m (Iw is Iw.1); w = 0: shortest
std::string fmt_f(double v, int w, int d, int scale = 0);  // Fw.d; w = 0: shortest
std::string fmt_e(double v, int w, int d, int scale = 0, int exp_digits = 0);
std::string fmt_d(double v, int w, int d, int scale = 0);
std::string fmt_g(double v, int w, int d, int scale = 0, int exp_digits = 0);
std::string fmt_l(bool v, int w);
std::string fmt_a(std::string_view s, int w);  // right-aligned, or cut to its first w

// ---------------------------------------------------------------------------------------
// List-directed lines

std::string list_line(std::span<const Item> items);
inline std::string list_line(std::initializer_list<Item> items) {
  return list_line(std::span<const Item>(items.begin(), items.size()));
}
template <ItemValue... T>
std::string list_line(const T&... items) {
  const Item list[] = {Item(items)..., Item(0)};
  return list_line(std::span<const Item>(list, sizeof...(T)));
}
// Writes the line and '\n'; returns false when the stream has failed.
bool write_list(std::ostream& os, std::initializer_list<Item> items);
template <ItemValue... T>
bool write_list(std::ostream& os, const T&... items) {
  return write_list(os, {Item(items)...});
}

// ---------------------------------------------------------------------------------------
// List-directed reading

enum class ReadStatus { ok, end_of_file, error };

// Longest record (characters) of the data files whose records hold a few numbers: the
// particle files, field tables, wake files, contours and profiles.  Far more than any
// layout of their numbers needs; a longer line is no record of such a file.
constexpr std::size_t record_line_limit = 4096;

class ListReader {
 public:
  explicit ListReader(std::istream& in);
  // Reads `text` (which must outlive the reader); lines end at '\n'.
  explicit ListReader(std::string_view text);

  // Starts a new read statement on the next record: drops the rest of the current record
  // and loads the next line.  Returns false at the end of the input.  Without a call the
  // first read starts on the first line.
  bool next_record();

  // Reads the next value of the current statement.  A null value, or any value after a
  // "/", leaves the target unchanged and gives ok.  After an error every further read
  // of the statement gives error again.
  ReadStatus read(double& v);
  ReadStatus read(float& v);
  ReadStatus read(int& v);
  ReadStatus read(long& v);
  ReadStatus read(bool& v);
  ReadStatus read(std::string& v);
  // Several values in order; stops at the first that is not ok.
  template <class... T>
    requires(sizeof...(T) > 1)
  ReadStatus read(T&... values) {
    ReadStatus st = ReadStatus::ok;
    ((st == ReadStatus::ok ? (st = read(values), 0) : 0), ...);
    return st;
  }

  // Refuses records longer than `n` characters (0: no limit): a reader of a format whose
  // records hold a few numbers sets a limit, so that a file that is no such text (one
  // endless line) is not taken into memory whole.  A longer line ends the input; the read
  // that meets it gives error ("a line longer than n characters ... on line k").
  void limit_line_length(std::size_t n) { max_line_ = n; }

  // Line number (from 1) of the record read last; 0 before the first.
  long line_number() const { return line_no_; }
  // Whether the current record still holds values after those read (a "/" ends them).
  // A statement that took its values across records and leaves some of its last record
  // unread has joined two rows of a table: a number was missing on a row before.
  bool record_has_values() const;
  // Why the last read failed: "end of file", or what was wrong, with the number of the
  // item in the statement and the line, e.g. `bad real number "1.2.3" in item 3 on line 7`.
  const std::string& message() const { return message_; }

 private:
  enum class Tok { value, null, slash, eof, error };
  bool load_line();
  bool read_stream_line();
  Tok next_token();
  Tok scan_value();
  Tok scan_error(const std::string& what);
  template <class F>
  ReadStatus convert(F&& parse, const char* what);

  std::istream* in_ = nullptr;
  std::string_view text_;     // the rest of the source when reading from a text
  bool text_done_ = false;
  std::string line_;          // current record
  std::size_t max_line_ = 0;  // longest record accepted (0: any)
  bool long_line_ = false;    // the current record was longer: the input ends with it
  std::size_t pos_ = 0;
  long line_no_ = 0;
  bool have_line_ = false;
  bool at_end_ = false;       // no further line
  bool stopped_ = false;      // "/" seen in this statement
  bool failed_ = false;       // an error in this statement
  bool need_sep_ = false;     // a value was taken; a comma may still end it
  int item_ = 0;              // values taken by this statement
  int repeat_left_ = 0;       // copies still to come of a repeated value
  bool repeat_null_ = false;
  std::string value_;         // the current value's characters
  bool quoted_ = false;
  std::string message_;
};

// Reads values from one line of text (a value missing gives end_of_file).
template <class... T>
ReadStatus read_list(std::string_view line, T&... values) {
  ListReader r(line);
  return r.read(values...);
}

// The value parsers of the reader, for texts already split into values.
bool parse_real(std::string_view s, double& v);   // 1, -1.5, 2.E3, 1.0D-2, 1.0+3, Inf, NaN
bool parse_int(std::string_view s, long& v);      // [sign] digits
bool parse_logical(std::string_view s, bool& v);  // [.]T... / [.]F... in any case

// ---------------------------------------------------------------------------------------
// Sequential unformatted records

enum class RecordStatus {
  ok,
  end_of_file,  // no byte left where a record would start
  truncated,    // the file ends inside a record
  bad_marker,   // the length markers disagree, or do not fit the expected record
};
const char* record_status_text(RecordStatus s);

// Writes length, payload, length.  Returns false when the stream has failed.
bool write_record(std::ostream& out, std::span<const std::byte> payload);
RecordStatus read_record(std::istream& in, std::vector<std::byte>& payload);

// One particle as stored in a distribution file (units of the file).
struct ParticleFileRecord {
  double x = 0, y = 0, z = 0;     // m
  double px = 0, py = 0, pz = 0;  // eV/c
  double clock = 0;               // ns
  double charge = 0;              // nC, macro charge
  std::int32_t species = 0;       // 1..14
  std::int32_t status = 0;        // status code

  // The eight reals in the order of the files: x, y, z, px, py, pz, clock, charge.
  std::array<double, 8> reals() const { return {x, y, z, px, py, pz, clock, charge}; }
  void set_reals(const double (&v)[8]) {
    x = v[0];
    y = v[1];
    z = v[2];
    px = v[3];
    py = v[4];
    pz = v[5];
    clock = v[6];
    charge = v[7];
  }
};
constexpr std::int32_t particle_record_bytes = 72;  // 8 doubles and 2 4-byte integers

bool write_particle_record(std::ostream& out, const ParticleFileRecord& p);
// The same 80 bytes appended to `out`.
void append_particle_record(std::string& out, const ParticleFileRecord& p);
// A record longer than 72 bytes is read from its first 72; a shorter one is bad_marker.
RecordStatus read_particle_record(std::istream& in, ParticleFileRecord& p);

// ---------------------------------------------------------------------------------------
// Blank-padded texts

std::string_view trim_right(std::string_view s);             // without trailing blanks
std::string to_width(std::string_view s, std::size_t width);  // padded with blanks or cut
std::string upper_copy(std::string_view s);                   // ASCII letters in capitals

}  // namespace kvora::core
