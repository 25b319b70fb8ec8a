// Edit-descriptor output: the number fields and the layout interpreter.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>
#include <stdexcept>

#include "tracking/core/textio.hpp"
#include "tracking/core/textio_fields.hpp"

namespace kvora::core {

// ---------------------------------------------------------------------------------------
// Decimal digits

namespace fields {

// Writes the n leading digits of ax, rounded, to dig without a terminator, and returns the
// position of the decimal point, so that ax is about 0.ddd * 10**result. 12.34 with n = 3 prints
// as "1.23e+01" and gives "123" and 2; 9.996 carries to "1.00e+01" and gives "100" and 2. ax must
// be finite and not negative, since a minus sign would be copied as a digit, and n must be at
// least 1.
int sig_digits(double ax, int n, char* dig) {
  // to_chars with a precision gives the correctly rounded expansion of the exact binary
  // value (ties to even), "d.ddde+XX"; n never exceeds max_digits.
  char buf[max_digits + 16];
  auto res = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, n - 1);
  int k = 0;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') dig[k++] = *p;
  int x = 0;
  // from_chars takes no leading '+', so a plus sign is stepped over, while a '-' stays part of the
  // number.
  std::from_chars(p + 1 + (p[1] == '+'), res.ptr, x);
  return x + 1;
}

// Decimal exponent X with 10**X <= ax < 10**(X+1).  No double lies closer than 2e-19 (relative)
// below a power of ten, so rounding to 40 digits cannot carry into the next decade.
static int decimal_exponent(double ax) {
  char dig[40];
  return sig_digits(ax, 40, dig) - 1;
}

// Writes ax * 10**p, rounded to an integer, as digits without leading zeros and returns their
// count. 0.056 with p = 2 prints as "0.06" and gives the single digit "6"; a value that rounds to
// nothing gives 0 digits. put_f relies on the missing zeros to tell an empty integer part.
int fixed_digits(double ax, int p, char* dig) {
  if (ax == 0.0) return 0;
  if (p >= 0) {
    // The integer part has at most 309 digits.
    char buf[max_fixed_buffer];
    auto res = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::fixed, p);
    int k = 0;
    for (const char* q = buf; q < res.ptr; ++q) {
      if (*q == '.') continue;
      // Leading zeros on both sides of the point are dropped, but once a digit has been stored
      // every later zero counts.
      if (k == 0 && *q == '0') continue;
      dig[k++] = *q;
    }
    return k;
  }
  // Rounding left of the decimal point (negative scale factor with F editing).
  const int x = decimal_exponent(ax);
  // For 1234 and p = -2, x is 3 and n is 2, so the digits are "12".
  const int n = x + 1 + p;  // significant digits that survive
  if (n >= 1) {
    const int e = sig_digits(ax, n, dig);
    const int len = e + p;  // e is x+1, or x+2 when the rounding carried
    // A carry lengthens the result by one place: 9960 with p = -2 rounds to "10" with e = 5, so
    // len is 3 and the filled zero makes "100".
    for (int i = n; i < len; ++i) dig[i] = '0';
    return len;
  }
  // With n below 0 the value is under a tenth of the last kept place, so it cannot round up.
  if (n < 0) return 0;
  // n == 0: the result is 0 or 1 in the last kept place; 1 when ax > 5*10**x exactly.
  char exact[800];
  // 771 significant digits hold any double exactly, so the scan below sees the true value and not
  // a rounded one. An exact half goes to the even neighbour 0: with p = -2, 50 gives no digit and
  // 51 gives "1".
  auto res = std::to_chars(exact, exact + sizeof exact, ax, std::chars_format::scientific, 770);
  bool up = exact[0] > '5';
  if (exact[0] == '5')
    for (const char* q = exact + 2; q < res.ptr && *q != 'e'; ++q)
      if (*q != '0') { up = true; break; }
  if (!up) return 0;
  dig[0] = '1';
  return 1;
}

// ---------------------------------------------------------------------------------------
// Fields

static void stars(std::string& out, int w) { out.append(static_cast<std::size_t>(w), '*'); }

// Infinity and NaN in a real field of width w (0: shortest).
static bool put_infnan(std::string& out, double v, int w) {
  // The sign of a NaN is ignored, so it never takes a column.
  if (std::isnan(v)) {
    if (w == 0) w = 3;
    if (w < 3) {
      stars(out, w);
      return false;
    }
    out.append(static_cast<std::size_t>(w - 3), ' ');
    out += "NaN";
    return true;
  }
  const bool neg = std::signbit(v);
  const int need = neg ? 4 : 3;
  if (w == 0) w = need;
  if (w < need) {
    stars(out, w);
    return false;
  }
  // The long word needs 8 columns, or 9 with the sign; narrower fields get "Inf", right-justified.
  const char* word = w >= need + 5 ? "Infinity" : "Inf";
  const int len = static_cast<int>(std::strlen(word)) + (neg ? 1 : 0);
  out.append(static_cast<std::size_t>(w - len), ' ');
  if (neg) out += '-';
  out += word;
  return true;
}

// Writes v right-justified in w columns with at least m digits, or in the shortest form when w is
// 0. For v = -5, w = 6, m = 3 there is one digit, ndig is 3 and len is 4, which gives two blanks
// and then "-005". A number that does not fit becomes w stars.
void put_i(std::string& out, long long v, int w, int m) {
  char dig[24];
  int n = 0;
  // Negating in unsigned arithmetic also works for the lowest long long, whose magnitude has no
  // signed counterpart.
  unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                               : static_cast<unsigned long long>(v);
  while (u != 0) {
    // Digits are stored lowest first, which is why the last loop writes them backwards.
    dig[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  }
  const bool neg = v < 0;
  const int ndig = n > m ? n : m;  // zero with m = 0 has no digit at all
  const int len = ndig + (neg ? 1 : 0);
  if (w == 0) {
    // Zero with m = 0 would otherwise produce an empty field, so one blank is written.
    if (len == 0) { out += ' '; return; }
    w = len;
  }
  if (len > w) return stars(out, w);
  out.append(static_cast<std::size_t>(w - len), ' ');
  if (neg) out += '-';
  out.append(static_cast<std::size_t>(ndig - n), '0');
  while (n > 0) out += dig[--n];
}

// Writes v * 10**k with d decimals in w columns. Returns false when the field was filled with
// stars, which put_g uses to widen the stars to its own field. For v = -0.05, w = 6, d = 2, k = 0
// the only digit is "5", so nint is 0, the optional zero fits, and the field is " -0.05".
bool put_f(std::string& out, double v, int w, int d, int k) {
  if (!std::isfinite(v)) return put_infnan(out, v, w);
  // One buffer per thread serves all calls, so its content is valid only until the next put_f on
  // that thread.
  static thread_local char dig[max_fixed_buffer];
  // The sign comes from v itself and not from the rounded digits, so -0.001 with d = 2 is written
  // as "-0.00" when the width allows.
  const bool neg = std::signbit(v);
  // The scale factor only moves the rounding place: 1.5 with k = 2 and d = 1 gives "1500", of
  // which three digits stand before the point, "150.0".
  const int n = fixed_digits(std::fabs(v), d + k, dig);  // digits of |v| * 10**(k+d)
  // Integer part: the digits before the last d; fraction: the last d, zero-filled.
  const int nint = n > d ? n - d : 0;
  const bool zero_int = nint == 0;
  int len = (neg ? 1 : 0) + nint + 1 + d;
  bool lead_zero = false;
  if (zero_int) {
    if (d == 0) {
      lead_zero = true;  // "0." needs its digit
      // With w = 0 and d > 0 this zero is left out, so 0.5 with d = 2 comes out as ".50".
      ++len;
    } else if (w != 0 && len + 1 <= w) {
      lead_zero = true;  // optional, written when it fits
      ++len;
    }
  }
  if (w == 0) w = len;
  if (len > w) {
    stars(out, w);
    return false;
  }
  out.append(static_cast<std::size_t>(w - len), ' ');
  if (neg) out += '-';
  if (lead_zero) out += '0';
  out.append(dig, static_cast<std::size_t>(nint));
  out += '.';
  const int nfrac = n - nint;  // digits available for the fraction
  // Digits lost as leading zeros in fixed_digits are put back here, directly after the point.
  out.append(static_cast<std::size_t>(d - nfrac), '0');
  out.append(dig + nint, static_cast<std::size_t>(nfrac));
  return true;
}

// Throws unless the arguments allow an exponent field. The bounds on k keep at least one
// significant digit, and for k > 0 they keep k within the d + 1 digits that put_e produces. With d
// = 0 only k = 1 passes.
void check_e(int w, int d, int k, int e) {
  if (w < 1 || d < 0 || e < 0 || w > max_width || d > max_width || e > 9)
    throw std::invalid_argument("exponent field with invalid width or digits");
  if (!(k > -d && k < d + 2))
    throw std::invalid_argument("scale factor " + std::to_string(k) +
                                " out of range for an exponent field with " +
                                std::to_string(d) + " digits");
}

// Writes v with an exponent, where k sets how many digits stand before the point and the exponent
// shrinks to match. 1234 with d = 4 is 0.1234E+04 for k = 0, 1.2340E+03 for k = 1 and 0.0123E+05
// for k = -1. Bad arguments throw even when v is not finite, because check_e runs first; a value
// too wide becomes stars.
void put_e(std::string& out, double v, int w, int d, int e, int k, char letter) {
  check_e(w, d, k, e);
  if (!std::isfinite(v)) {
    put_infnan(out, v, w);
    return;
  }
  const bool neg = std::signbit(v);
  const double ax = std::fabs(v);
  const int nd = k > 0 ? d + 1 : d + k;  // significant digits shown
  char dig[max_digits];
  int expo;  // exponent as printed
  if (ax == 0.0) {
    // sig_digits is not called for zero, which gets nd zeros and exponent 0 whatever the scale
    // factor.
    std::memset(dig, '0', static_cast<std::size_t>(nd));
    expo = 0;
  } else {
    // sig_digits places the point before the first digit, so moving it k places to the right
    // lowers the exponent by k.
    expo = sig_digits(ax, nd, dig) - k;
  }
  // Exponent part.
  char ebuf[16];
  int elen = 0;
  const int aexp = expo < 0 ? -expo : expo;
  if (e == 0) {
    if (aexp <= 99) {
      ebuf[elen++] = letter;
      ebuf[elen++] = expo < 0 ? '-' : '+';
      ebuf[elen++] = static_cast<char>('0' + aexp / 10);
      ebuf[elen++] = static_cast<char>('0' + aexp % 10);
    } else if (aexp <= 999) {
      // A three-digit exponent drops the letter to stay four characters long: 1.0E+99 but 1.0+100.
      ebuf[elen++] = expo < 0 ? '-' : '+';
      ebuf[elen++] = static_cast<char>('0' + aexp / 100);
      ebuf[elen++] = static_cast<char>('0' + aexp / 10 % 10);
      ebuf[elen++] = static_cast<char>('0' + aexp % 10);
    } else {
      return stars(out, w);
    }
  } else {
    int limit = 1;
    // limit is 10**e; e is at most 9 here, so it still fits a 32-bit int.
    for (int i = 0; i < e; ++i) limit *= 10;
    if (aexp >= limit) return stars(out, w);
    ebuf[elen++] = letter;
    ebuf[elen++] = expo < 0 ? '-' : '+';
    // Filled from the right, which leaves leading zeros in place: exponent 7 with e = 3 gives
    // "007".
    for (int i = e - 1, a = aexp; i >= 0; --i, a /= 10) ebuf[elen + i] = static_cast<char>('0' + a % 10);
    elen += e;
  }
  // Mantissa: k > 0 gives k digits before the point, k <= 0 gives "0." and -k zeros.
  const int mant = k > 0 ? nd + 1 : 1 + (-k) + nd;
  int len = (neg ? 1 : 0) + mant + elen;
  bool lead_zero = false;
  // The zero before the point is optional: it is written only if a column is left and is given up
  // before the field turns to stars.
  if (k <= 0 && len + 1 <= w) {
    lead_zero = true;
    ++len;
  }
  if (len > w) return stars(out, w);
  out.append(static_cast<std::size_t>(w - len), ' ');
  if (neg) out += '-';
  if (k > 0) {
    out.append(dig, static_cast<std::size_t>(k));
    out += '.';
    out.append(dig + k, static_cast<std::size_t>(nd - k));
  } else {
    if (lead_zero) out += '0';
    out += '.';
    out.append(static_cast<std::size_t>(-k), '0');
    out.append(dig, static_cast<std::size_t>(nd));
  }
  out.append(ebuf, static_cast<std::size_t>(elen));
}

// Chooses between the fixed and the exponent form by the size of the rounded value. 12.5 with d =
// 4 and e = 0 gives s = 2, so it is written with two decimals, "12.50", followed by four blanks
// where an exponent would stand.
void put_g(std::string& out, double v, int w, int d, int e, int k) {
  if (w < 1 || d < 1 || e < 0 || w > max_width || d > max_width || e > 9)
    throw std::invalid_argument("general field with invalid width or digits");
  if (!std::isfinite(v)) {
    put_infnan(out, v, w);
    return;
  }
  const int blanks = e > 0 ? e + 2 : 4;
  const double ax = std::fabs(v);
  int s;  // digits before the point in the fixed form
  if (ax == 0.0) {
    // Zero counts as one digit before the point, so it is shown with d - 1 decimals.
    s = 1;
  } else {
    char dig[max_digits];
    // The choice uses the value after rounding to d digits: 9999.6 with d = 4 becomes 1.000e+04,
    // so s is 5 and the exponent form is taken.
    s = sig_digits(ax, d, dig);
    if (s < 0 || s > d) return put_e(out, v, w, d, e, k, 'E');
  }
  // Fixed form Fw'.d' with w' = w - blanks, d' = d - s; the scale factor has no effect.
  const std::size_t start = out.size();
  // The width test must come first, because a width of 0 would ask put_f for its shortest form.
  // When put_f fails it has already written w - blanks stars; they are removed so that the whole
  // field can be filled.
  if (w - blanks < 1 || !put_f(out, v, w - blanks, d - s, 0)) {
    out.resize(start);
    return stars(out, w);
  }
  out.append(static_cast<std::size_t>(blanks), ' ');
}

// Needs w >= 1, since w - 1 would otherwise turn into a huge count; fmt_l and the layout parser
// both enforce it.
void put_l(std::string& out, bool v, int w) {
  out.append(static_cast<std::size_t>(w - 1), ' ');
  out += v ? 'T' : 'F';
}

// A negative w means the text at its own length. Otherwise long text keeps its leftmost w
// characters and short text is right-justified: "abcdef" in 3 gives "abc", "ab" in 4 gives "  ab".
void put_a(std::string& out, std::string_view s, int w) {
  if (w < 0) {
    out += s;
  } else if (s.size() >= static_cast<std::size_t>(w)) {
    out.append(s.data(), static_cast<std::size_t>(w));
  } else {
    out.append(static_cast<std::size_t>(w) - s.size(), ' ');
    out += s;
  }
}

}  // namespace fields

using namespace fields;

// ---------------------------------------------------------------------------------------
// Single fields

std::string fmt_i(long long v, int w, int m) {
  // put_i checks nothing itself, so the limits are enforced here. m may exceed w only when w is 0,
  // where the width follows the digits.
  if (w < 0 || m < 0 || w > max_width || m > max_width || (w > 0 && m > w))
    throw std::invalid_argument("integer field with invalid width");
  std::string s;
  put_i(s, v, w, m);
  return s;
}

std::string fmt_f(double v, int w, int d, int scale) {
  // put_f does not check its arguments either; w = 0 is allowed and asks for the shortest form.
  if (w < 0 || d < 0 || w > max_width || d > max_width || scale < -max_scale ||
      scale > max_scale)
    throw std::invalid_argument("fixed-point field with invalid width or digits");
  std::string s;
  put_f(s, v, w, d, scale);
  return s;
}

// No check is needed here, because put_e calls check_e before it writes.
std::string fmt_e(double v, int w, int d, int scale, int exp_digits) {
  std::string s;
  put_e(s, v, w, d, exp_digits, scale, 'E');
  return s;
}

std::string fmt_d(double v, int w, int d, int scale) {
  std::string s;
  put_e(s, v, w, d, 0, scale, 'D');
  return s;
}

std::string fmt_g(double v, int w, int d, int scale, int exp_digits) {
  std::string s;
  put_g(s, v, w, d, exp_digits, scale);
  return s;
}

std::string fmt_l(bool v, int w) {
  if (w < 1 || w > max_width) throw std::invalid_argument("logical field with invalid width");
  std::string s;
  put_l(s, v, w);
  return s;
}

std::string fmt_a(std::string_view text, int w) {
  if (w < 1 || w > max_width) throw std::invalid_argument("text field with invalid width");
  std::string s;
  put_a(s, text, w);
  return s;
}

// ---------------------------------------------------------------------------------------
// Layouts

namespace {


// Turns layout text into a flat list of steps, appended to vectors and strings owned by the
// Layout. Nesting is kept through indices: an Open step holds the index of its Close and the Close
// that of its Open. Quoted text is collected in one string and referred to by offset, which stays
// valid when that string grows.
class LayoutParser {
 public:
  LayoutParser(std::string_view text, std::vector<Layout::Step>& steps, std::string& lits)
      : t_(text), steps_(steps), lits_(lits) {}

  // The outermost parentheses produce no steps; parse_list consumes the closing one.
  void parse() {
    skip_blanks();
    if (!eat('(')) fail("it does not begin with '('");
    parse_list(1);
    skip_blanks();
    if (i_ != t_.size()) fail("text after the closing ')'");
  }

 private:
  using Step = Layout::Step;

  [[noreturn]] void fail(const std::string& why) const {
    throw std::invalid_argument("layout \"" + std::string(t_) + "\": " + why + " (column " +
                                std::to_string(i_ + 1) + ")");
  }
  void skip_blanks() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
  }
  // Skips blanks, then returns the next character in upper case without consuming it, or '\0' at
  // the end. Afterwards i_ stands on that character. Since all but quoted text is read through
  // here, blanks count nowhere else, not even inside numbers: "F 1 0.3" is F10.3.
  char peek() {
    skip_blanks();
    return i_ < t_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(t_[i_])))
                          : '\0';
  }
  bool eat(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  bool digit_next() { return std::isdigit(static_cast<unsigned char>(peek())) != 0; }
  int number() {
    if (!digit_next()) fail("a number is missing");
    long v = 0;
    while (digit_next()) {
      v = v * 10 + (t_[i_++] - '0');
      // Testing after each digit keeps v far from overflow however long the number is.
      if (v > 100000) fail("number too large");
    }
    return static_cast<int>(v);
  }
  int width(int lo) {
    const int w = number();
    if (w < lo || w > max_width) fail("field width out of range");
    return w;
  }
  int after_point() {
    if (!eat('.')) fail("'.d' is missing");
    const int d = number();
    if (d > max_width) fail("digit count out of range");
    return d;
  }

  // Reads descriptors up to and including the matching ')', calling itself for groups. Commas are
  // merely skipped, so they may be missing or doubled. A quoted text is taken before any count is
  // read, so a count in front of one is rejected as an unknown descriptor.
  void parse_list(int depth) {
    if (depth > max_group_depth) fail("groups nested too deeply");
    for (;;) {
      const char c = peek();
      if (c == '\0') fail("')' is missing");
      if (c == ',') { ++i_; continue; }
      if (c == ')') { ++i_; return; }
      if (c == '\'' || c == '"') { literal(c); continue; }
      // Optional (signed) count before the descriptor.
      bool has_num = false, negative = false;
      int num = 0;
      if (c == '-' || c == '+') {
        negative = c == '-';
        ++i_;
        if (!digit_next()) fail("a sign must be followed by a scale factor");
      }
      if (digit_next()) {
        num = number();
        has_num = true;
      }
      const char op = peek();
      if (op == '\0') fail("')' is missing");
      // P is complete by itself, so "1PE12.4" gives a Scale step and then, on the next pass, an E
      // step.
      if (op == 'P') {
        ++i_;
        if (!has_num) fail("P needs its scale factor");
        if (num > max_scale) fail("scale factor out of range");
        Step s{Step::Scale};
        s.k = negative ? -num : num;
        steps_.push_back(s);
        continue;
      }
      // c still holds the first character, which is how a '+' is noticed, since negative records
      // only '-'.
      if (negative || c == '+') fail("a sign is allowed only before P");
      if (has_num && num == 0) fail("a repeat count must be positive");
      const int count = has_num ? num : 1;
      if (op == '(') {
        ++i_;
        // An index is kept rather than a reference, because the nested call may make steps_
        // reallocate. In "(I5,2(X,F6.2))" the group opens at step 1 and closes at step 4, and each
        // end stores the other's index.
        const std::size_t open = steps_.size();
        Step s{Step::Open};
        s.count = count;
        steps_.push_back(s);
        parse_list(depth + 1);
        Step cl{Step::Close};
        cl.k = static_cast<int>(open);
        steps_.push_back(cl);
        steps_[open].k = static_cast<int>(steps_.size() - 1);
        // Recorded after the group is closed and only at the outer level; the constructor of
        // Layout takes the last one as the place to resume.
        if (depth == 1) top_groups_.push_back(open);
        continue;
      }
      ++i_;
      Step s{Step::Lit};
      s.count = count;
      switch (op) {
        case 'X': s.op = Step::X; break;
        case '/': s.op = Step::Slash; break;
        case 'I':
          s.op = Step::I;
          s.w = width(0);
          // A plain Iw has a minimum of one digit, so zero is written as "0" and not as blanks.
          s.e = 1;
          if (eat('.')) {
            s.e = number();
            if (s.w > 0 && s.e > s.w) fail("Iw.m with m larger than w");
          }
          break;
        case 'F':
          s.op = Step::F;
          s.w = width(0);
          s.d = after_point();
          break;
        case 'E':
        case 'G':
          if (peek() == 'S' || peek() == 'N') fail("ES and EN are not supported");
          s.op = op == 'E' ? Step::E : Step::G;
          s.w = width(1);
          s.d = after_point();
          if (op == 'G' && s.d == 0) fail("G needs at least one digit");
          // An E directly after the digits is taken as the exponent width, so a following E
          // descriptor needs a comma: "E12.4,E10.2".
          if (peek() == 'E') {
            ++i_;
            s.e = number();
            if (s.e < 1 || s.e > 9) fail("exponent digits out of range");
          }
          break;
        case 'D':
          s.op = Step::D;
          s.w = width(1);
          s.d = after_point();
          break;
        case 'L':
          s.op = Step::L;
          s.w = width(1);
          break;
        case 'A':
          s.op = Step::A;
          // -1 tells put_a to write the text at its own length.
          s.w = digit_next() ? width(1) : -1;
          break;
        default:
          // Steps back so that both the message and the column point at the offending character.
          --i_;
          fail(std::string("unknown or unsupported descriptor '") + t_[i_] + "'");
      }
      steps_.push_back(s);
    }
  }

  // Reads the raw characters instead of using peek, so blanks and case survive. A doubled quote
  // stands for one: 'it''s' stores it's.
  void literal(char quote) {
    ++i_;
    Step s{Step::Lit};
    s.lit = lits_.size();
    for (;;) {
      if (i_ >= t_.size()) fail("unterminated quoted text");
      const char ch = t_[i_++];
      if (ch == quote) {
        if (i_ < t_.size() && t_[i_] == quote) {
          lits_ += quote;
          ++i_;
          continue;
        }
        break;
      }
      lits_ += ch;
    }
    s.lit_len = lits_.size() - s.lit;
    steps_.push_back(s);
  }

 public:
  std::vector<std::size_t> top_groups_;

 private:
  std::string_view t_;
  std::size_t i_ = 0;
  std::vector<Step>& steps_;
  std::string& lits_;
};

[[noreturn]] void wrong_item(const std::string& layout, const char* descriptor) {
  throw std::invalid_argument("layout \"" + layout + "\": " + descriptor +
                              " descriptor given an item of another type");
}

}  // namespace

Layout::Layout(std::string_view text) : text_(text) {
  LayoutParser p(text, steps_, literals_);
  p.parse();
  // When items remain at the end of the layout, output resumes at the last outer-level group, or
  // at the beginning if there is none. For "(I5,2(F6.2))" that is step 1, the group's Open, so its
  // repeat count applies again.
  revert_ = p.top_groups_.empty() ? 0 : p.top_groups_.back();
  // Notes whether the part that is repeated can consume an item; the test depends on the data
  // descriptors standing no later than A in the order of Step's operations.
  for (std::size_t i = revert_; i < steps_.size(); ++i)
    if (steps_[i].op <= Step::A) revert_has_data_ = true;
}

// Appends the items to out under control of the steps. The three callbacks share next and pending:
// the first handles data descriptors, the second spacing, text and line breaks, and the third
// decides what happens at the end of the layout. An item of the wrong type throws, leaving in out
// what was written before it.
void Layout::run(std::string& out, std::span<const Item> items) const {
  std::size_t next = 0;   // next item
  int pending = 0;        // blanks from nX not yet written
  const std::size_t n = items.size();
  walk_layout(
      steps_,
      [&](const Step& s, int k) {
        // Output stops at the first data descriptor that finds no item, so literals after it are
        // not written.
        if (next == n) return false;
        const Item& it = items[next++];
        // Blanks from X are held back until something follows them, so they never end up at the
        // end of a line.
        out.append(static_cast<std::size_t>(pending), ' ');
        pending = 0;
        switch (s.op) {
          case Step::I:
            if (!it.is_integer()) wrong_item(text_, "I");
            put_i(out, it.integer(), s.w, s.e);
            break;
          case Step::F:
            if (!it.is_real()) wrong_item(text_, "F");
            put_f(out, it.real(), s.w, s.d, k);
            break;
          case Step::E:
          case Step::D:
            if (!it.is_real()) wrong_item(text_, s.op == Step::E ? "E" : "D");
            put_e(out, it.real(), s.w, s.d, s.e, k, s.op == Step::E ? 'E' : 'D');
            break;
          case Step::G:
            // G accepts every kind of item; for those that are not real only the width is used.
            if (it.is_real()) put_g(out, it.real(), s.w, s.d, s.e, k);
            else if (it.is_integer()) put_i(out, it.integer(), s.w, 1);
            else if (it.kind() == Item::Kind::logical) put_l(out, it.logical(), s.w);
            else put_a(out, it.text(), s.w);
            break;
          case Step::L:
            if (it.kind() != Item::Kind::logical) wrong_item(text_, "L");
            put_l(out, it.logical(), s.w);
            break;
          case Step::A:
            if (it.kind() != Item::Kind::text) wrong_item(text_, "A");
            put_a(out, it.text(), s.w);
            break;
          default:
            break;
        }
        return true;
      },
      [&](const Step& s) {
        switch (s.op) {
          case Step::X:
            pending += s.count;
            break;
          case Step::Lit:
            out.append(static_cast<std::size_t>(pending), ' ');
            pending = 0;
            out.append(literals_, s.lit, s.lit_len);
            break;
          default:  // "/"
            out.append(static_cast<std::size_t>(s.count), '\n');
            // Blanks waiting before a line break are dropped, not written.
            pending = 0;
            break;
        }
      },
      [&]() -> std::size_t {
        if (next == n) return std::string::npos;
        // Without this test a layout that consumes nothing would be repeated forever while items
        // remain.
        if (!revert_has_data_)
          throw std::invalid_argument("layout \"" + text_ + "\" has no descriptor for the items");
        out += '\n';
        pending = 0;
        return revert_;
      });
}

std::string Layout::format(std::span<const Item> items) const {
  std::string out;
  run(out, items);
  return out;
}

void Layout::append(std::string& out, std::span<const Item> items) const {
  run(out, items);
  out += '\n';
}

// Builds the complete record before touching the stream, so an exception from run leaves nothing
// half written. The buffer is kept per thread to reuse its memory, and clearing it first also
// removes what a failed call left behind.
bool Layout::write(std::ostream& os, std::span<const Item> items) const {
  static thread_local std::string buf;
  buf.clear();
  run(buf, items);
  buf += '\n';
  os.write(buf.data(), static_cast<std::streamsize>(buf.size()));
  return static_cast<bool>(os);
}

// Parses the layout on every call; code that writes many lines with one layout can keep a Layout
// instead.
std::string fline(std::string_view layout, std::initializer_list<Item> items) {
  return Layout(layout).format(items);
}

}  // namespace kvora::core
