/*
 * Holds the shared steps of drawing and reporting curves. For a report, mami takes the points one
 * by one into a CurveStats, and out_mami then turns the sums into averages and prints. For
 * drawing, poly_line and legend both go through curve_style, so a curve and its legend sample look
 * alike. The range helpers compute in double precision and clamp to single, and change_title edits
 * the label entry of the plot on show.
 */
#include "viewers/toolkit/curves.hpp"

#include <cmath>
#include <iostream>
#include <vector>

#include "tracking/core/textio.hpp"
#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/terminal.hpp"

namespace kvora::toolkit {

namespace {

// Row pitch of the legend (fraction of the viewport height) and its default left edge.
constexpr float legend_pitch = 0.035f;
constexpr float legend_default_x = 0.77f;
constexpr float legend_text_height = 0.8f;
// Longest title or axis label taken from the terminal.
constexpr std::size_t label_length = 40;
// First right-column item; its labels entry lies ten entries further on.
constexpr int first_right_item = 30;
constexpr int right_label_offset = 10;
// fexist words cleared by a new title: left-column and right-column plots.
constexpr int fexist_left_labels = 8;
constexpr int fexist_right_labels = 22;

std::string report_line(std::string_view label, double v) {
  return core::fline("(5X,A,1PG12.4)", core::to_width(label, 27), v);
}

std::string extreme_line(std::string_view label, float v, float at) {
  return core::fline("(5X,A,1PG12.4,A,1PG12.4)", core::to_width(label, 27), v, "  at z = ", at);
}

// Needs n of at least 1, since it reads y[0] and y[n - 1], and a ysum already divided by the point
// count; out_mami sees to both.
void report_curve(int k, int n, const CurveStats& s, std::span<const float> y) {
  std::cout << report_line("beginning:", y[0]) << '\n'
            << report_line("end:", y[n - 1]) << '\n'
            << extreme_line("minimum:", s.ymin(k), s.ymin(k + 2)) << '\n'
            << extreme_line("maximum:", s.ymax(k), s.ymax(k + 2)) << '\n'
            << report_line("average:", s.ysum(k)) << "\n\n";
}

}  // namespace

// Without colour, curve 7 comes out as line style 2 in colour 15. Curves 1 to 5 then set no colour
// of their own and take the current one.
void curve_style(int r) {
  if (logo(logo_word::colour)) {
    pg::sci(r);
  } else if (r <= 5) {
    pg::sls(r);
  } else {
    pg::sci(15);
    pg::sls(r - 5);
  }
}

void check(float& ymax, float& ymin) {
  // The comparison is exact, so a narrow but nonzero range is kept. A NaN limit is unequal even to
  // itself and also passes through unchanged.
  if (ymax != ymin) return;
  if (ymax != 0.0f) {
    // Widened in double precision and held to the single-precision range: a value near
    // 3.4e38 times 1.1 is beyond it.
    ymax = within_single(1.1 * ymax);
    ymin = within_single(0.9 * ymin);
  } else {
    ymax = 0.1f;
    ymin = -0.1f;
  }
}

// Using the magnitude moves the limit upwards for either sign: with part 0.2, 10 becomes 12 and
// -10 becomes -8. minus_part mirrors this, giving 8 and -12.
float plus_part(double v, double part) { return within_single(v + std::fabs(v) * part); }

float minus_part(double v, double part) { return within_single(v - std::fabs(v) * part); }

void mami(int k, int i, CurveStats& s, float x, float y) {
  // Point 1 overwrites whatever an earlier report left, so it must be entered first. The abscissa
  // range is shared by both curves and restarts at point 1 of either.
  if (i == 1) {
    s.xmax = s.xmin = x;
    s.ymax(k) = s.ymin(k) = y;
    s.ymax(k + 2) = s.ymin(k + 2) = x;
    s.ysum(k) = y;
    return;
  }
  s.xmin = std::min(s.xmin, x);
  s.xmax = std::max(s.xmax, x);
  if (y > s.ymax(k)) {
    s.ymax(k) = y;
    s.ymax(k + 2) = x;
  }
  if (y < s.ymin(k)) {
    s.ymin(k) = y;
    s.ymin(k + 2) = x;
  }
  s.ysum(k) += y;
}

void out_mami(int n, int nc, CurveStats& s, std::span<const float> y1, std::span<const float> y2) {
  if (n <= 0) {
    s.ymax.fill(0.0f);
    s.ymin.fill(0.0f);
    return;
  }
  // The sums become averages in place, so a second call on the same statistics would divide them
  // again.
  s.ysum(1) /= n;
  s.ysum(2) /= n;
  std::cout << '\n' << (nc == 2 ? "     1: black (horizontal): " : "       ") << '\n';
  report_curve(1, n, s, y1);
  if (nc == 2) {
    std::cout << "     2: red (vertical): \n";
    report_curve(2, n, s, y2);
  }
}

void poly_line(int ld, int n, const float* x, const float* y, int i1, int i2) {
  // curve_style sets no colour for rows 1 to 5 when line styles are in use, so colour 1 is
  // selected beforehand.
  pg::sci(1);
  // Values of one row lie ld apart in the table, while pg::line takes adjacent ones, hence the
  // copy. With ld 3, row 2 is gathered from offsets 1, 4, 7. The max keeps a negative n from
  // turning into a huge size.
  std::vector<float> row(static_cast<std::size_t>(std::max(n, 0)));
  for (int r = i1; r <= i2; ++r) {
    for (int j = 0; j < n; ++j) row[j] = y[(r - 1) + static_cast<std::size_t>(ld) * j];
    curve_style(r);
    pg::line(n, x, row.data());
  }
  pg::sci(1);
}

void legend(std::span<const std::string> texts, std::span<const int> styles, float& xpos,
            std::string_view corner) {
  const float d = legend_pitch;
  const int n = static_cast<int>(texts.size());
  if (xpos == 0.0f) xpos = legend_default_x;
  float wx1, wx2, wy1, wy2;
  pg::qwin(wx1, wx2, wy1, wy2);
  // The caller's world window was saved just above and is put back at the end, so later drawing
  // still uses the plot's own coordinates.
  pg::swin(0.0f, 1.0f, 1.0f, 0.0f);  // y counted downwards from the top of the viewport
  const bool left = corner == "TL";
  const bool boxed = left || corner == "TR";
  if (boxed) {
    // The left box mirrors the right one: with xpos 0.77 it spans 0.0175 to 0.23, against 0.77 to
    // 0.9825. Two entries make it reach from 0.035 down to 0.119.
    const float bx1 = left ? 0.5f * d : xpos;
    const float bx2 = left ? 1.0f - xpos : 1.0f - 0.5f * d;
    const float by1 = d, by2 = (static_cast<float>(n) + 1.4f) * d;
    // A solid fill in the background colour comes first and hides the curves beneath; the outline
    // is then drawn over its edge.
    pg::sfs(1);
    pg::sci(0);
    pg::rect(bx1, bx2, by1, by2);
    pg::sfs(2);
    pg::sci(1);
    pg::sls(1);
    pg::rect(bx1, bx2, by1, by2);
  }
  pg::sch(legend_text_height);
  const float x0 = left ? 0.5f * d : xpos;
  for (int j = 1; j <= n; ++j) {
    curve_style(styles[j - 1]);
    const float y = (static_cast<float>(j) + 0.6f) * d;
    pg::move(x0 + 0.01f, y);
    pg::draw(x0 + 0.05f, y);
    pg::text(x0 + 0.065f, (static_cast<float>(j) + 0.8f) * d, texts[j - 1]);
  }
  pg::sch(1.0f);
  pg::sci(1);
  pg::swin(wx1, wx2, wy1, wy2);
}

void change_title() {
  const int item = window.current;
  // Right-column items are shifted to their label entries, so item 31 uses entry 41, while
  // left-column items use their own number.
  const int entry = item < first_right_item ? item : item + right_label_offset;
  if (item <= 0 || item == first_right_item || entry > Labels::entries) return;  // no plot on show
  std::cout << "\n     \\g  = greek letters\n"
            << "     \\fi = italic\n"
            << "     \\d  = subscript & end superscribt\n"
            << "     \\u  = superscript & end subscript\n\n";
  auto answer = [](std::string_view prompt) {
    return fit_text(ask_line(prompt), label_length);
  };
  LabelEntry& e = labels(entry);
  e.title = answer("     Title: ");
  e.abscissa = answer("     Label of the abscissa: ");
  e.ordinate = answer("     Label of the ordinate: ");
  fexist(item < first_right_item ? fexist_left_labels : fexist_right_labels) = false;
}

// A NaN fails both comparisons and gives 0 without a message.
double ssrt(double x, std::string_view label) {
  if (x > 0.0) return std::sqrt(x);
  if (x < 0.0 && label.find("emit") == std::string_view::npos) {
    std::cout << " Square root of a negative value at position: " << core::trim_right(label) << '\n';
  }
  return 0.0;
}

}  // namespace kvora::toolkit
