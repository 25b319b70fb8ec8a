// Fixed-width reading: the fields of one record taken by the widths of a layout.
#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "tracking/core/textio.hpp"
#include "tracking/core/textio_fields.hpp"

namespace kvora::core {

namespace {

// Cuts one record into fields by column and stores each in the caller's next variable.
// Layout::read drives it by handing walk_layout three callbacks: one converts a field, one moves
// the column for skipped characters, one handles the end of the layout. Descriptor and target type
// together choose a field reader, whose result then passes a range check before it is stored. Bad
// data gives false with a reason, while a layout that does not suit its targets throws. Targets
// filled before either failure keep their new values.
[[noreturn]] void unfit(const std::string& layout, const std::string& what) {
  throw std::invalid_argument("layout \"" + layout + "\": " + what);
}

std::string without_blanks(std::string_view field) {
  std::string s;
  s.reserve(field.size());
  // Blanks vanish wherever they stand, so "1 2" reads as 12 and "- 1.5" as -1.5.
  for (char c : field)
    if (c != ' ' && c != '\t') s += c;
  return s;
}

bool is_exponent_letter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// A real number field: blanks ignored, blank as zero, d implied decimals without a point,
// the scale factor k applied without an exponent.
bool read_real_field(std::string_view field, int d, int k, double& v, std::string& why) {
  const std::string t = without_blanks(field);
  if (t.empty()) {
    v = 0.0;
    return true;
  }
  // The exponent begins at its letter, or at a sign that follows a digit or the point.
  std::size_t e = std::string::npos;
  // Starting at 1 leaves a leading sign to the mantissa. In "1.0000-100" the scan stops at the
  // second sign, giving mantissa 1.0000 and exponent -100; in "1.0E+05" it stops at the E, and the
  // sign goes with the exponent.
  for (std::size_t i = 1; i < t.size(); ++i) {
    const char c = t[i];
    const char before = t[i - 1];
    if (is_exponent_letter(c) ||
        ((c == '+' || c == '-') && (std::isdigit(static_cast<unsigned char>(before)) || before == '.'))) {
      e = i;
      break;
    }
  }
  const std::string mantissa = t.substr(0, e);
  long exponent = 0;
  if (e != std::string::npos) {
    std::string_view ex(t);
    // Only a letter is dropped; a bare sign is part of the exponent's value.
    ex.remove_prefix(e + (is_exponent_letter(t[e]) ? 1 : 0));
    // The bound keeps the subtractions below far from overflow.
    if (!parse_int(ex, exponent) || std::labs(exponent) > 100000) {
      why = "bad exponent";
      return false;
    }
  }
  // With d = 3, "12345" becomes 12345e-3, or 12.345, and a scale factor of 2 makes it 0.12345. An
  // explicit exponent switches off the scale factor but not the implied decimals: "12345E2" gives
  // 1234.5.
  if (mantissa.find('.') == std::string::npos) exponent -= d;
  if (e == std::string::npos) exponent -= k;
  // Folding all powers of ten into the text leaves one conversion to do the rounding, where
  // multiplying afterwards could round again.
  const std::string text = mantissa + "e" + std::to_string(exponent);
  if (mantissa.empty() || mantissa == "+" || mantissa == "-" || !parse_real(text, v)) {
    why = "no real number";
    return false;
  }
  return true;
}

bool read_integer_field(std::string_view field, long& v, std::string& why) {
  const std::string t = without_blanks(field);
  if (t.empty()) {
    v = 0;
    return true;
  }
  if (!parse_int(t, v)) {
    why = "no integer";
    return false;
  }
  return true;
}

bool read_logical_field(std::string_view field, bool& v, std::string& why) {
  const std::string t = without_blanks(field);
  if (t.empty()) {
    v = false;
    return true;
  }
  if (!parse_logical(t, v)) {
    why = "no logical value";
    return false;
  }
  return true;
}

// Stores a number read by a number descriptor into its target.
bool store_real(const ReadTarget& target, double v, std::string& why) {
  if (target.kind() == ReadTarget::Kind::real8) {
    target.as<double>() = v;
    return true;
  }
  // The test precedes the cast because converting a finite double beyond the float range is
  // undefined. 1e39 is refused, while infinities and NaN pass through.
  if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()) {
    why = "too large for a single-precision real";
    return false;
  }
  target.as<float>() = static_cast<float>(v);
  return true;
}

bool store_integer(const ReadTarget& target, long v, std::string& why) {
  if (target.kind() == ReadTarget::Kind::int8) {
    target.as<long>() = v;
    return true;
  }
  // Where long has 8 bytes, a field such as 3000000000 parses but does not fit an int; it is
  // refused here instead of being wrapped.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
    why = "too large for a 4-byte integer";
    return false;
  }
  target.as<int>() = static_cast<int>(v);
  return true;
}

bool is_real_target(const ReadTarget& t) {
  return t.kind() == ReadTarget::Kind::real8 || t.kind() == ReadTarget::Kind::real4;
}
bool is_integer_target(const ReadTarget& t) {
  return t.kind() == ReadTarget::Kind::int4 || t.kind() == ReadTarget::Kind::int8;
}

}  // namespace

bool Layout::read(std::string_view record, std::span<const ReadTarget> targets, std::string& why) const {
  std::size_t next = 0;  // next target
  std::size_t col = 0;   // next column of the record (from 0)
  bool ok = true;
  const std::size_t n = targets.size();
  // The field callback takes a target before it tests whether one is left, so an empty list must
  // not reach the walk.
  if (n == 0) return true;
  fields::walk_layout(
      steps_,
      [&](const Step& s, int k) {
        const ReadTarget& t = targets[next++];
        const std::string field_no = "field " + std::to_string(next);
        // Width 0 means the shortest field when writing, which gives no width to cut by.
        if ((s.op == Step::I || s.op == Step::F) && s.w == 0) unfit(text_, "a field of width 0 cannot be read");
        // Only a field's start is tested. Under "(7E12.4)" a record of 30 characters still yields
        // a third field of 6 characters, as substr stops at the end; the fourth would begin at
        // column 36 and is missing.
        if (col >= record.size()) {
          why = field_no + " is missing: the line ends at column " + std::to_string(record.size());
          return ok = false;
        }
        // A negative width stands for an A without a width.
        const std::size_t w = s.w < 0 ? record.size() - col : static_cast<std::size_t>(s.w);
        const std::string_view field = record.substr(col, w);
        col += w;
        std::string what;
        // G has no type of its own and follows its target: text, logical, integer, else real. Each
        // branch checks the type before touching the variable, since as() casts without a check.
        if (s.op == Step::A || (s.op == Step::G && t.kind() == ReadTarget::Kind::text)) {
          if (t.kind() != ReadTarget::Kind::text) unfit(text_, "A given a variable that is no text");
          t.as<std::string>() = std::string(field);
        } else if (s.op == Step::L || (s.op == Step::G && t.kind() == ReadTarget::Kind::logical)) {
          if (t.kind() != ReadTarget::Kind::logical) unfit(text_, "L given a variable that is no logical");
          ok = read_logical_field(field, t.as<bool>(), what);
        } else if (s.op == Step::I || (s.op == Step::G && is_integer_target(t))) {
          if (!is_integer_target(t)) unfit(text_, "I given a variable that is no integer");
          long v = 0;
          ok = read_integer_field(field, v, what) && store_integer(t, v, what);
        } else {
          if (!is_real_target(t)) unfit(text_, "a real descriptor given a variable that is no real");
          double v = 0.0;
          ok = read_real_field(field, s.d, k, v, what) && store_real(t, v, what);
        }
        if (!ok) why = field_no + " \"" + std::string(field) + "\": " + what;
        // Returning false ends the walk both on a bad field and after the last target; ok tells
        // the two apart.
        return ok && next < n;
      },
      [&](const Step& s) {
        if (s.op != Step::X) unfit(text_, "quoted texts and '/' have no place in a layout that reads");
        // The column may pass the end of the record here; that matters only if another field has
        // to be read there.
        col += static_cast<std::size_t>(s.count);
      },
      [&]() -> std::size_t {
        // Unlike a write, a read does not resume the layout on a further record, so targets left
        // over at this point are a misuse of the layout.
        if (next < n) unfit(text_, "fewer fields than values to read");
        return std::string::npos;
      });
  return ok;
}

}  // namespace kvora::core
