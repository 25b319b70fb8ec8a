// List-directed lines: writing and reading.
#include <cctype>
#include <charconv>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <system_error>

#include "tracking/core/textio.hpp"
#include "tracking/core/textio_fields.hpp"

namespace kvora::core {

using namespace fields;

// ---------------------------------------------------------------------------------------
// Writing

namespace {

// A real in the general form of list output: `digits` significant digits, fixed form for
// magnitudes in [0.1, 10**digits) followed by e+2 blanks, exponent form with one digit
// before the point otherwise.
void put_list_real(std::string& out, double v, int width, int digits, int exp_digits) {
  const int blanks = exp_digits + 2;
  if (!std::isfinite(v)) {
    // put_a right-justifies the word, so it ends at the last column, without the trailing blanks
    // of the fixed form.
    put_a(out, std::isnan(v) ? "NaN" : std::signbit(v) ? "-Infinity" : "Infinity", width);
    return;
  }
  // Zero keeps s = 1 and so is written in fixed form with digits - 1 decimals.
  int s = 1;
  if (v != 0.0) {
    char dig[32];
    s = sig_digits(std::fabs(v), digits, dig);
  }
  if (s >= 0 && s <= digits) {
    // 1.5 with width 25, 17 digits and 3 exponent digits gives s = 1: a 20-column field with 16
    // decimals, then 5 blanks. The tightest case is a negative value with s = 0, where sign, zero,
    // point and 17 decimals fill exactly 20 columns.
    put_f(out, v, width - blanks, digits - s, 0);
    out.append(static_cast<std::size_t>(blanks), ' ');
  } else {
    // With scale factor 1, put_e shows one digit more than its d, so digits - 1 keeps the
    // precision equal to that of the fixed form.
    put_e(out, v, width, digits - 1, exp_digits, 1, 'E');
  }
}

}  // namespace

// Builds one line without its line end. It starts with a blank, and items are separated by a blank
// except where two texts meet: "a", "b" gives " ab".
std::string list_line(std::span<const Item> items) {
  std::string out = " ";
  bool prev_text = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    const bool text = it.kind() == Item::Kind::text;
    if (i > 0 && !(text && prev_text)) out += ' ';
    switch (it.kind()) {
      case Item::Kind::int4: put_i(out, it.integer(), 11, 1); break;
      case Item::Kind::int8: put_i(out, it.integer(), 20, 1); break;
      case Item::Kind::real8: put_list_real(out, it.real(), 25, 17, 3); break;
      case Item::Kind::real4: put_list_real(out, it.real(), 16, 9, 2); break;
      case Item::Kind::logical: out += it.logical() ? 'T' : 'F'; break;
      case Item::Kind::text: out += it.text(); break;
    }
    prev_text = text;
  }
  return out;
}

bool write_list(std::ostream& os, std::initializer_list<Item> items) {
  std::string line = list_line(items);
  line += '\n';
  os.write(line.data(), static_cast<std::streamsize>(line.size()));
  return static_cast<bool>(os);
}

// ---------------------------------------------------------------------------------------
// Value parsers

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only a is lowered, so b must be given in lower case.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// Splits a real in the written forms of the language: [sign] mantissa [exponent], the
// exponent with E, D or Q, or only a sign.  The mantissa digits (with the point) go to
// `mant`, the exponent value to `expo`.  Returns false when the text is no real.
bool split_real(std::string_view s, bool& neg, std::string_view& mant, long& expo) {
  std::size_t i = 0;
  neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  const std::size_t m0 = i;
  int ndig = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++ndig;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++ndig;
  }
  // A sign or a point alone is no number, while "5." and ".5" both pass.
  if (ndig == 0) return false;
  mant = s.substr(m0, i - m0);
  expo = 0;
  if (i == s.size()) return true;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
  // Without a letter the sign itself starts the exponent and is left for the code below: "1.5-3"
  // gives mantissa "1.5" and exponent -3.
  if (c == 'E' || c == 'D' || c == 'Q') ++i;
  else if (c != '+' && c != '-') return false;
  bool eneg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return false;
    // The exponent stops growing after six digits, which prevents overflow, while the remaining
    // characters are still checked to be digits.
    if (expo < 100000) expo = expo * 10 + (s[i] - '0');
  }
  if (eneg) expo = -expo;
  return true;
}

// Parses the whole of s as a T and leaves v unchanged on failure. Infinity and NaN are matched by
// name first; other text is split by split_real and rebuilt as mantissa, 'e' and exponent, because
// from_chars knows neither the letters D and Q nor an exponent without a letter.
template <class T>
bool parse_float(std::string_view s, T& v) {
  if (s.empty()) return false;
  bool neg = s[0] == '-';
  std::string_view body = (s[0] == '+' || s[0] == '-') ? s.substr(1) : s;
  if (iequals(body, "inf") || iequals(body, "infinity")) {
    v = neg ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    return true;
  }
  if (iequals(body.substr(0, 3), "nan") &&
      (body.size() == 3 || (body[3] == '(' && body.back() == ')'))) {
    v = std::numeric_limits<T>::quiet_NaN();
    return true;
  }
  std::string_view mant;
  long expo;
  if (!split_real(s, neg, mant, expo)) return false;
  char buf[128];
  std::string big;
  char* p = buf;
  // The 16 spare characters cover the 'e' and the 12 offered to to_chars for the exponent; longer
  // mantissas move to a string.
  if (mant.size() + 16 > sizeof buf) {
    big.resize(mant.size() + 16);
    p = big.data();
  }
  char* q = p;
  for (char c : mant) *q++ = c;
  *q++ = 'e';
  q = std::to_chars(q, q + 12, expo).ptr;
  T x{};
  const auto res = std::from_chars(p, q, x);
  // This error does not tell too large from too small, so the magnitude is estimated from the
  // text. "1e400" gives 400 + 1 and is rejected; "0.001e-400" has its first non-zero digit at
  // index 4, gives -400 - 2 and becomes zero.
  if (res.ec == std::errc::result_out_of_range) {
    // Decimal magnitude: exponent plus the position of the first non-zero digit.
    long mag = expo;
    const std::size_t point = mant.find('.');
    const std::size_t int_len = point == std::string_view::npos ? mant.size() : point;
    std::size_t first = 0;
    while (first < mant.size() && (mant[first] == '0' || mant[first] == '.')) ++first;
    if (first < int_len) mag += static_cast<long>(int_len - first);
    else mag -= static_cast<long>(first - int_len - 1);
    if (mag > 0) return false;  // beyond the largest number
    x = 0;                      // below the smallest: zero
  } else if (res.ec != std::errc() || res.ptr != q) {
    return false;
  }
  // The sign is applied last, so a negative value too small to represent becomes -0.
  v = neg ? -x : x;
  return true;
}

}  // namespace

bool parse_real(std::string_view s, double& v) { return parse_float(s, v); }

bool parse_int(std::string_view s, long& v) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i == s.size()) return false;
  unsigned long long u = 0;
  const unsigned long long limit =
      neg ? 1ULL + static_cast<unsigned long long>(std::numeric_limits<long>::max())
          : static_cast<unsigned long long>(std::numeric_limits<long>::max());
  for (; i < s.size(); ++i) {
    if (!is_digit(s[i])) return false;
    u = u * 10 + static_cast<unsigned long long>(s[i] - '0');
    if (u > limit) return false;
  }
  // The negation is done unsigned, since the magnitude of the lowest long does not fit a long.
  v = neg ? static_cast<long>(0ULL - u) : static_cast<long>(u);
  return true;
}

// Only the first letter after an optional point decides, so "T", ".true." and "talk" all read as
// true.
bool parse_logical(std::string_view s, bool& v) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '.') ++i;
  if (i == s.size()) return false;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
  if (c != 'T' && c != 'F') return false;
  v = c == 'T';
  return true;
}

// ---------------------------------------------------------------------------------------
// Reading

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
// A slash ends a value as well, so an unquoted a/b yields only "a"; quotes are needed to read it
// whole.
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }
}  // namespace

// Only the address of the stream is kept, so the stream must outlive the reader.
ListReader::ListReader(std::istream& in) : in_(&in) {}
// Empty text has no line at all, whereas a lone line end counts as one empty line.
ListReader::ListReader(std::string_view text) : text_(text), text_done_(text.empty()) {}

// A line of the stream of at most max_line_ characters; a longer one is cut there and
// marked, and the rest of the stream is not read.
bool ListReader::read_stream_line() {
  if (max_line_ == 0) return static_cast<bool>(std::getline(*in_, line_));
  line_.clear();
  std::streambuf* buf = in_->rdbuf();
  bool any = false;
  for (;;) {
    const int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      // Reading from the buffer bypasses the stream's own bookkeeping, so the state is set by hand
      // as getline would: a last line without a line end sets only eofbit, and reading nothing
      // sets failbit too.
      in_->setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
      return any;
    }
    any = true;
    if (c == '\n') return true;
    // Tested after the line end, so a line of exactly max_line_ characters is still accepted.
    if (line_.size() == max_line_) {
      long_line_ = true;
      return true;
    }
    line_.push_back(static_cast<char>(c));
  }
}

// Makes the next line current, from the stream or the text, and returns false once there is none;
// at_end_ makes that final.
bool ListReader::load_line() {
  have_line_ = false;
  if (at_end_) return false;
  if (in_ != nullptr) {
    if (!read_stream_line()) {
      at_end_ = true;
      return false;
    }
    // The cut line is still delivered so that next_token can report it, but nothing is loaded
    // after it.
    if (long_line_) at_end_ = true;
  } else {
    if (text_done_) {
      at_end_ = true;
      return false;
    }
    const std::size_t nl = text_.find('\n');
    line_.assign(text_.substr(0, nl));
    text_ = nl == std::string_view::npos ? std::string_view() : text_.substr(nl + 1);
    // A line end at the very end of the text does not start another, empty line.
    text_done_ = text_.empty();
  }
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();  // CR LF line ends
  ++line_no_;
  pos_ = 0;
  have_line_ = true;
  return true;
}

// Looks ahead in the current line without consuming anything. Blanks and commas are passed over:
// ", 5" has a value, ",/ 5" has none because the slash comes first. Copies still owed by a repeat
// count also answer true.
bool ListReader::record_has_values() const {
  if (repeat_left_ > 0 && !repeat_null_) return true;
  if (!have_line_ || stopped_) return false;
  for (std::size_t i = pos_; i < line_.size(); ++i) {
    const char c = line_[i];
    if (is_blank(c) || c == ',') continue;
    return c != '/';
  }
  return false;
}

// Drops the rest of the current line and any repeats, clears an earlier error or slash, and loads
// the next line. Item numbers in messages start again from 1.
bool ListReader::next_record() {
  stopped_ = false;
  failed_ = false;
  need_sep_ = false;
  item_ = 0;
  repeat_left_ = 0;
  message_.clear();
  return load_line();
}

ListReader::Tok ListReader::scan_error(const std::string& what) {
  // convert has not counted this item yet, hence the + 1.
  message_ = what + " in item " + std::to_string(item_ + 1) + " on line " +
             std::to_string(line_no_);
  return Tok::error;
}

// Delivers the next value, null or end mark, loading further lines as needed, so one read may run
// over several records. Text for a value is left in value_ and quoted_.
ListReader::Tok ListReader::next_token() {
  if (repeat_left_ > 0) {
    // value_ still holds the text of the last scan, so "3*1.5" is scanned once and converted three
    // times.
    --repeat_left_;
    return repeat_null_ ? Tok::null : Tok::value;
  }
  for (;;) {
    if (!have_line_ && !load_line()) return Tok::eof;
    if (long_line_) return scan_error("a line longer than " + std::to_string(max_line_) + " characters");
    while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
    if (pos_ == line_.size()) {  // the end of a record separates like a blank
      have_line_ = false;
      continue;
    }
    const char c = line_[pos_];
    if (c == ',') {
      ++pos_;
      // need_sep_ tells a comma that closes a value from one that marks a null. In "1,,2" the
      // first comma only clears the flag and the second yields a null; a comma opening the record
      // is a null as well.
      if (need_sep_) {  // the comma that ends the previous value
        need_sep_ = false;
        continue;
      }
      return Tok::null;  // nothing between two commas
    }
    if (c == '/') {
      // The slash is not consumed; stopped_ makes later reads return at once with their variables
      // unchanged until next_record.
      stopped_ = true;
      return Tok::slash;
    }
    return scan_value();
  }
}

// Scans one value at pos_, with an optional repeat count and quotes. The caller has already
// skipped blanks and made sure that the line has a character there.
ListReader::Tok ListReader::scan_value() {
  value_.clear();
  quoted_ = false;
  need_sep_ = true;
  int repeat = 1;
  std::size_t j = pos_;
  while (j < line_.size() && is_digit(line_[j])) ++j;
  // Digits count as a repeat only when a '*' follows directly; otherwise pos_ has not moved and
  // they are read as the value.
  if (j > pos_ && j < line_.size() && line_[j] == '*') {
    long r = 0;
    if (!parse_int(std::string_view(line_).substr(pos_, j - pos_), r) || r < 1 ||
        r > 100000000)
      return scan_error("bad repeat count");
    repeat = static_cast<int>(r);
    pos_ = j + 1;
    if (pos_ == line_.size() || ends_value(line_[pos_])) {  // r* alone: r null values
      repeat_null_ = true;
      // This call delivers the first of the nulls, so one less is owed.
      repeat_left_ = repeat - 1;
      return Tok::null;
    }
  }
  const char q = line_[pos_];
  if (q == '\'' || q == '"') {
    ++pos_;
    quoted_ = true;
    for (;;) {
      if (pos_ == line_.size()) {  // the text goes on in the next record
        // load_line sets pos_ to 0 and nothing is added for the line end, so text broken after
        // "ab" and continued with "cd" becomes "abcd".
        if (!load_line()) return scan_error("unterminated quoted text");
        if (long_line_) return scan_error("a line longer than " + std::to_string(max_line_) + " characters");
        continue;
      }
      const char c = line_[pos_++];
      if (c == q) {
        // Both quotes of a doubled pair must stand on the same line; a quote at the end of a line
        // closes the text.
        if (pos_ < line_.size() && line_[pos_] == q) {
          value_ += q;
          ++pos_;
          continue;
        }
        break;
      }
      value_ += c;
    }
    if (pos_ < line_.size() && !ends_value(line_[pos_]))
      return scan_error("text after a closing quote");
  } else {
    const std::size_t start = pos_;
    while (pos_ < line_.size() && !ends_value(line_[pos_])) ++pos_;
    value_.assign(line_, start, pos_ - start);
  }
  repeat_null_ = false;
  repeat_left_ = repeat - 1;
  return Tok::value;
}

// Common frame of the read functions: fetches a token, lets parse convert value_, and builds the
// message on failure. A null or a slash returns ok and leaves the caller's variable as it was, so
// defaults must be set before reading.
template <class F>
ReadStatus ListReader::convert(F&& parse, const char* what) {
  // An error stays in force, with its message, until next_record clears it.
  if (failed_) return ReadStatus::error;
  if (stopped_) return ReadStatus::ok;
  switch (next_token()) {
    case Tok::eof:
      message_ = "end of file";
      return ReadStatus::end_of_file;
    case Tok::error:
      failed_ = true;
      return ReadStatus::error;
    case Tok::slash:
      return ReadStatus::ok;
    case Tok::null:
      ++item_;
      return ReadStatus::ok;
    case Tok::value:
      break;
  }
  // Counted before parsing, so the message below uses item_ as it is.
  ++item_;
  if (parse()) return ReadStatus::ok;
  failed_ = true;
  const char* q = quoted_ ? "'" : "";
  message_ = std::string(what) + " \"" + q + value_ + q + "\" in item " +
             std::to_string(item_) + " on line " + std::to_string(line_no_);
  return ReadStatus::error;
}

ReadStatus ListReader::read(double& v) {
  // Quoted text is never taken as a number, even when its content looks like one.
  return convert([&] { return !quoted_ && parse_float(value_, v); }, "bad real number");
}

ReadStatus ListReader::read(float& v) {
  // Converts straight to float, so the value is rounded once and 1e300 is an error rather than
  // infinity.
  return convert([&] { return !quoted_ && parse_float(value_, v); }, "bad real number");
}

ReadStatus ListReader::read(int& v) {
  return convert(
      [&] {
        long x;
        // Parsed as long first, then held to the range of int; v is set only when both tests pass.
        if (quoted_ || !parse_int(value_, x) || x < std::numeric_limits<int>::min() ||
            x > std::numeric_limits<int>::max())
          return false;
        v = static_cast<int>(x);
        return true;
      },
      "bad integer");
}

ReadStatus ListReader::read(long& v) {
  return convert([&] { return !quoted_ && parse_int(value_, v); }, "bad integer");
}

ReadStatus ListReader::read(bool& v) {
  return convert([&] { return !quoted_ && parse_logical(value_, v); }, "bad logical value");
}

// Accepts any value, quoted or not; unquoted text ends at a blank, comma or slash.
ReadStatus ListReader::read(std::string& v) {
  return convert(
      [&] {
        v = value_;
        return true;
      },
      "bad text");
}

}  // namespace kvora::core
