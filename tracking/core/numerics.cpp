#include "tracking/core/numerics.hpp"

#include <array>
#include <cmath>
#include <iostream>

#include "tracking/core/farray.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/core/textio.hpp"
#include "tracking/input/run_state.hpp"

namespace kvora::core {

double srt(double value, std::string_view tag) {
  if (value > 0.0) return std::sqrt(value);
  if (value == 0.0) return 0.0;
  // Negative or not a number.
  if (tag.find("emit") != std::string_view::npos || tag.find("beam 3") != std::string_view::npos)
    return 0.0;
  write_list(std::cout, {" Square root of a negative value at position: ", trim_right(tag)});
  deck::contrl.l_stop = true;
  return 0.0;
}

std::string upp(std::string_view text) {
  constexpr std::size_t max_length = 100;
  return upper_copy(trim_right(text.substr(0, max_length)));
}

// ---------------------------------------------------------------------------------------
// indexx

namespace detail {

template <class T>
void index_sort(int n, std::span<const T> values, std::span<int> order, int stack_entries,
                std::string_view routine) {
  constexpr int insertion_limit = 7;  // ranges with last - first < 7 are sorted by insertion
  constexpr int max_stack = 50;
  if (stack_entries > max_stack) stack_entries = max_stack;
  std::array<int, max_stack> stack{};  // pending ranges as (first, last), numbered from 1
  int height = 0;

  // Positions in `order` are numbered from 1, like the values they point to.
  auto idx = [&](int pos) -> int& {
    KVORA_CHECK_INDEX(pos, 1, static_cast<long>(order.size()));
    return order[pos - 1];
  };
  auto val = [&](int pos) -> T {
    const int p = idx(pos);
    KVORA_CHECK_INDEX(p, 1, static_cast<long>(values.size()));
    return values[p - 1];
  };
  auto swap_entries = [&](int a, int b) {
    const int t = idx(a);
    idx(a) = idx(b);
    idx(b) = t;
  };

  int first = 1, last = n;
  for (;;) {
    if (last - first < insertion_limit) {
      // Straight insertion; entries of equal value keep their order.
      for (int j = first + 1; j <= last; ++j) {
        const int entry = idx(j);
        const T a = val(j);
        int i = j - 1;
        for (; i >= first; --i) {
          if (val(i) <= a) break;
          idx(i + 1) = idx(i);
        }
        idx(i + 1) = entry;
      }
      if (height == 0) return;
      last = stack[height - 1];
      first = stack[height - 2];
      height -= 2;
      continue;
    }
    // Median of three: the middle entry goes to first+1, then
    // value(first+1) <= value(first) <= value(last); the value at first is the pivot,
    // the ends act as sentinels for the scans.
    swap_entries((first + last) / 2, first + 1);
    if (val(first + 1) > val(last)) swap_entries(first + 1, last);
    if (val(first) > val(last)) swap_entries(first, last);
    if (val(first + 1) > val(first)) swap_entries(first + 1, first);
    int i = first + 1;
    int j = last;
    const int pivot = idx(first);
    const T a = val(first);
    for (;;) {
      do ++i; while (val(i) < a);
      do --j; while (val(j) > a);
      if (j < i) break;
      swap_entries(i, j);
    }
    idx(first) = idx(j);
    idx(j) = pivot;
    // Keep the larger part on the stack and go on with the smaller one.
    height += 2;
    if (height > stack_entries) {
      std::cout << '\n'
                << "          Error: NSTACK too small in " << routine << '\n'
                << "          Program stops" << '\n'
                << '\n';
      exit_prog();
    }
    if (last - i + 1 >= j - first) {
      stack[height - 1] = last;
      stack[height - 2] = i;
      last = j - 1;
    } else {
      stack[height - 1] = j - 1;
      stack[height - 2] = first;
      first = i;
    }
  }
}

template void index_sort<double>(int, std::span<const double>, std::span<int>, int,
                                 std::string_view);
template void index_sort<float>(int, std::span<const float>, std::span<int>, int,
                                std::string_view);

void indexx_with_stack(int n, std::span<const double> values, std::span<int> order,
                       int stack_entries) {
  index_sort(n, values, order, stack_entries, "Indexx");
}

}  // namespace detail

void indexx(int n, std::span<const double> values, std::span<int> order) {
  detail::indexx_with_stack(n, values, order, 50);
}

// ---------------------------------------------------------------------------------------
// Modified Bessel functions I0 and I1

namespace {

// Below |x| = 8: the limit of rational approximants A/B of the power series in
// c = (x/2)^2, numerators and denominators following one four-term recurrence, stopped
// when the relative change of A/B falls below 1e-15 (at most 28 steps).  The first terms
// cancel strongly near |x| = 8 (B changes sign), which costs about 1e-14 in double
// precision; the recurrence runs in extended precision to keep 1e-16.
struct RationalStart {
  long double a0, a1, a2;  // numerators, oldest first
  long double b0, b1, b2;  // denominators
  int k, m, w;             // counters of the recurrence
  bool order1;             // the order-1 recurrence uses its own counter s in P
};

inline long double rational_limit(RationalStart r, long double c) {
  const long double e = -c * c;
  int k = r.k, m = r.m, w = r.w, i = 3, s = 0;
  long double a0 = r.a0, a1 = r.a1, a2 = r.a2, b0 = r.b0, b1 = r.b1, b2 = r.b2;
  long double h = 0.0L, previous = 0.0L;
  do {
    ++k;
    ++m;
    ++s;
    const long double wl = w, il = i;
    const long double d = k * c / (wl * il * (wl - 1));
    const long double rr = d * e / ((wl - 3) * (wl - 1) * (wl - 2) * (wl - 2));
    const long double q = d * (1 + m * c / ((wl + 1) * (wl - 2) * k));
    const long double p = 1 + (r.order1 ? s : k) * c / (il * (wl - 1) * (wl + 2));
    const long double an = p * a2 + q * a1 + rr * a0;
    const long double bn = p * b2 + q * b1 + rr * b0;
    a0 = a1; a1 = a2; a2 = an;
    b0 = b1; b1 = b2; b2 = bn;
    w += 2;
    ++i;
    h = an / bn;
    if (std::fabs(h) * 1e-15L > std::fabs(h - previous)) break;
    previous = h;
  } while (i < 31);
  return h;
}

// From |x| = 8: Chebyshev coefficients of sqrt(2 pi x) e^-x I(x) on 8 <= x < infinity in
// t = 16/x - 1 (interpolation at 120 Chebyshev nodes with 50-digit arithmetic; the terms
// beyond the 25th are below 3e-18).
constexpr int n_cheb = 25;
constexpr std::array<double, n_cheb> cheb_i0 = {
    1.00827920545874,        0.008445122624920942,    0.000172700630777567,
    7.247591099958963e-06,   5.135877268780223e-07,   5.6816965808120397e-08,
    8.51309122284796e-09,    1.2384253640034157e-09,  2.980167230177527e-11,
    -7.895669831720171e-11,  -3.31271276314694e-11,   -4.497338636810888e-12,
    1.7997902965207698e-12,  9.657483230068554e-13,   3.860423658208675e-14,
    -1.0403934481726888e-13, -2.395044889504771e-14,  9.5544665396637e-15,
    4.4431493480031774e-15,  -8.586419108624811e-16,  -7.087802219587526e-16,
    8.675999104969851e-17,   1.1193652915913705e-16,  -1.2108279125199573e-17,
    -1.8130894726416114e-17,
};
constexpr std::array<double, n_cheb> cheb_i1 = {
    0.975800602326286,       -0.024467442963276385,   -0.000277205360763829,
    -9.732146728020126e-06,  -6.297242386398077e-07,  -6.596114215423905e-08,
    -9.613872919423116e-09,  -1.4011409010275739e-09, -4.756316654231786e-11,
    8.153068107352723e-11,   3.540814832260896e-11,   5.1025640654050344e-12,
    -1.8044093418733207e-12, -1.0235944675964539e-12, -5.2677842034140966e-14,
    1.0709418947555121e-13,  2.6119760917903907e-14,  -9.561290592209964e-15,
    -4.713350446632755e-15,  8.292433450754015e-16,   7.426209612741039e-16,
    -8.045088424229848e-17,  -1.165658692232376e-16,  1.1065130320681485e-17,
    1.8843067481536132e-17,
};
constexpr double one_over_two_pi = 0.15915494309189535;
constexpr double series_limit = 8.0;

// e^b / sqrt(2 pi b) times the Chebyshev sum, by Clenshaw's recurrence.
inline double asymptotic_form(double b, const std::array<double, n_cheb>& coef) {
  const double t = 16.0 / b - 1.0;
  const double t2 = 2.0 * t;
  double bk1 = 0.0, bk2 = 0.0;  // b_(k+1), b_(k+2)
  for (int k = n_cheb - 1; k >= 1; --k) {
    const double bk = t2 * bk1 - bk2 + coef[k];
    bk2 = bk1;
    bk1 = bk;
  }
  const double s = coef[0] + t * bk1 - bk2;
  return std::exp(b) * std::sqrt(one_over_two_pi / b) * s;
}

}  // namespace

double bes_i0(double x) {
  const double b = std::fabs(x);
  if (b < series_limit) {
    const long double c = 0.25L * b * b;
    const RationalStart start{1.0L, 1 + 2 * c / 3, 1 + (c / 5) * (4 + 3 * c / 8),
                              1.0L, 1 - c / 3,     1 + (c / 5) * (c / 8 - 1),
                              1,    2,             5,  false};
    return static_cast<double>(rational_limit(start, c));
  }
  return asymptotic_form(b, cheb_i0);
}

double bes_i1(double x) {
  const double b = std::fabs(x);
  if (b < series_limit) {
    const long double c = 0.25L * b * b;
    const RationalStart start{1.0L, 1 + c / 4, 1 + (c / 12) * (4 + c / 5),
                              1.0L, 1 - c / 4, 1 - (c / 6) * (1 - c / 10),
                              2,    4,         6,  true};
    return static_cast<double>(0.5L * x * rational_limit(start, c));
  }
  const double v = asymptotic_form(b, cheb_i1);
  return x < 0.0 ? -v : v;
}

}  // namespace kvora::core
