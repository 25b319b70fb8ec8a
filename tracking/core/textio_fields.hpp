// Number fields of the text module (internal to textio_*.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvora::core::fields {

constexpr int max_width = 999;   // largest w and d a layout may give
constexpr int max_scale = 99;    // largest |k| of kP
constexpr int max_group_depth = 32;  // groups nested in a layout
constexpr int max_digits = max_width + 2;                 // significant digits of one field
constexpr int max_fixed_buffer = 310 + max_width + max_scale + 16;  // fixed-form digits

// The n >= 1 significant digits of ax > 0, rounded half-to-even on the exact binary value,
// into dig[0..n); returns E with ax ~ 0.d1d2...dn * 10**E.
int sig_digits(double ax, int n, char* dig);
// The digits of round(ax * 10**p) (p decimals, p may be negative) without leading zeros
// into dig; returns their count (0 when the result is zero).
int fixed_digits(double ax, int p, char* dig);

// Fields appended to `out`; w = 0 means the shortest field where the descriptor allows it.
void put_i(std::string& out, long long v, int w, int m);
bool put_f(std::string& out, double v, int w, int d, int k);  // false: filled with '*'
void check_e(int w, int d, int k, int e);  // std::invalid_argument when not writable
void put_e(std::string& out, double v, int w, int d, int e, int k, char letter);
void put_g(std::string& out, double v, int w, int d, int e, int k);
void put_l(std::string& out, bool v, int w);
void put_a(std::string& out, std::string_view s, int w);  // w < 0: the whole text

// Walks the steps of a layout as one write or read does: groups are repeated and the scale
// factor kP is kept (also after reversion).  `data(step, k)` is called for every field of a
// data descriptor (k the scale factor in force) and returns false to end the walk;
// `other(step)` for nX, quoted texts and "/"; `at_end()` when the layout has run out and
// returns the step to resume at (a new record begins there), or npos to end the walk.
template <class Step, class Data, class Other, class AtEnd>
void walk_layout(const std::vector<Step>& steps, Data data, Other other, AtEnd at_end) {
  struct Frame {
    std::size_t open;
    int left;
  };
  Frame stack[max_group_depth + 1];
  int depth = 0;
  int k = 0;
  std::size_t pc = 0;
  for (;;) {
    if (pc == steps.size()) {
      pc = at_end();
      if (pc == std::string::npos) return;
      continue;
    }
    const Step& s = steps[pc];
    switch (s.op) {
      case Step::X:
      case Step::Lit:
      case Step::Slash:
        other(s);
        break;
      case Step::Scale:
        k = s.k;
        break;
      case Step::Open:
        stack[depth++] = Frame{pc, s.count};
        break;
      case Step::Close:
        if (--stack[depth - 1].left > 0) {
          pc = stack[depth - 1].open;
        } else {
          --depth;
        }
        break;
      default:  // data descriptors
        for (int r = 0; r < s.count; ++r)
          if (!data(s, k)) return;
        break;
    }
    ++pc;
  }
}

}  // namespace kvora::core::fields
