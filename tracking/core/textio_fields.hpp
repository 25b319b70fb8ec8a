// Number fields of the text module (internal to textio_*.cpp).
#pragma once

#include <string>
#include <string_view>

namespace kvora::core::fields {

constexpr int max_width = 999;   // largest w and d a layout may give
constexpr int max_scale = 99;    // largest |k| of kP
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

}  // namespace kvora::core::fields
