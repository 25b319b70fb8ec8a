// Arrays indexed the way the run-state records declare them: every dimension has its
// own lower and upper bound (many tables start at 1, some at 0 or at -100), and the
// first index varies fastest in storage.  FArray* have bounds fixed at compile time
// (the capacities of the records); DArray* get their bounds when they are allocated
// at run time.
//
// Index checks cost nothing in a normal build; KVORA_BOUNDS_CHECK (set for the
// sanitizer build the tests run in) turns every access into a checked one.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace kvora::core {

// The failure path of a checked access: it prints the index with the bounds it missed and aborts,
// so it never returns and the access after the check is not carried out.
[[noreturn]] inline void index_out_of_bounds(long i, long lo, long hi) {
  std::fprintf(stderr, "internal error: index %ld outside bounds %ld..%ld\n", i, lo, hi);
  std::abort();
}

#ifdef KVORA_BOUNDS_CHECK
// The do-while makes the check one statement that takes a semicolon. The index is evaluated more
// than once here and not at all in the unchecked form, so it must have no side effects. Every
// source file of a program needs the same setting, because the inline operators below change their
// bodies with it.
#define KVORA_CHECK_INDEX(i, lo, hi) \
  do { if ((i) < (lo) || (i) > (hi)) ::kvora::core::index_out_of_bounds((i), (lo), (hi)); } while (0)
#else
#define KVORA_CHECK_INDEX(i, lo, hi) do {} while (0)
#endif

// One dimension, bounds Lo..Hi inclusive.
template <class T, int Lo, int Hi>
struct FArray {
  // The bounds are part of the type, so two tables of equal length but different bounds cannot be
  // assigned to each other. With bounds -100..100 the extent is 201, and index -100 lands on
  // element 0, index 0 on element 100.
  static constexpr int lo = Lo;
  static constexpr int hi = Hi;
  static constexpr int extent = Hi - Lo + 1;
  std::array<T, extent> v{};

  T& operator()(int i) { KVORA_CHECK_INDEX(i, Lo, Hi); return v[i - Lo]; }
  const T& operator()(int i) const { KVORA_CHECK_INDEX(i, Lo, Hi); return v[i - Lo]; }
  void fill(const T& x) { v.fill(x); }
  T* data() { return v.data(); }
  const T* data() const { return v.data(); }
};

// Two dimensions, first index fastest.
template <class T, int Lo1, int Hi1, int Lo2, int Hi2>
struct FArray2 {
  static constexpr int lo1 = Lo1, hi1 = Hi1, lo2 = Lo2, hi2 = Hi2;
  // The stride of the second index: stepping j by one skips n1 elements. n2 enters only the size
  // of the storage.
  static constexpr int n1 = Hi1 - Lo1 + 1;
  static constexpr int n2 = Hi2 - Lo2 + 1;
  std::array<T, n1 * n2> v{};

  // Each index is checked against its own bounds, since a first index past Hi1 can still fall
  // inside the storage, in the next column. With bounds 1..3 and 0..2, n1 is 3 and (2, 1) gives 1
  // + 3 * 1 = 4.
  T& operator()(int i, int j) {
    KVORA_CHECK_INDEX(i, Lo1, Hi1); KVORA_CHECK_INDEX(j, Lo2, Hi2);
    return v[(i - Lo1) + n1 * (j - Lo2)];
  }
  const T& operator()(int i, int j) const {
    KVORA_CHECK_INDEX(i, Lo1, Hi1); KVORA_CHECK_INDEX(j, Lo2, Hi2);
    return v[(i - Lo1) + n1 * (j - Lo2)];
  }
  void fill(const T& x) { v.fill(x); }
  T* data() { return v.data(); }
};

// Contiguous storage of a run-time array.  Unlike std::vector it gives real references
// for every element type (a table of logicals is a plain array of bool).
template <class T>
class Storage {
 public:
  Storage() = default;
  // The copy owns its own block. An empty source gives a null pointer, and the copy then runs over
  // an empty range.
  Storage(const Storage& o) : n_(o.n_), p_(o.n_ ? new T[o.n_] : nullptr) {
    std::copy(o.begin(), o.end(), begin());
  }
  Storage(Storage&&) noexcept = default;
  Storage& operator=(const Storage& o) {
    // The copy is complete before the target gives up its old block, so a failed allocation leaves
    // the target as it was.
    if (this != &o) { Storage t(o); *this = std::move(t); }
    return *this;
  }
  Storage& operator=(Storage&&) noexcept = default;

  void assign(std::size_t n, const T& x) {
    // An unchanged size keeps the block, so pointers from data() stay valid; another size replaces
    // it and leaves them dangling.
    if (n != n_) { p_.reset(n ? new T[n] : nullptr); n_ = n; }
    // Needed after a fresh allocation as well as for a reused block: new T[n] leaves plain numbers
    // and bools uninitialised.
    std::fill(begin(), end(), x);
  }
  void clear() { p_.reset(); n_ = 0; }
  // Nothing is left to release: clear() has already freed the block, and assign() allocates
  // exactly the size asked for.
  void shrink_to_fit() {}
  bool empty() const { return n_ == 0; }
  std::size_t size() const { return n_; }
  T* data() { return p_.get(); }
  const T* data() const { return p_.get(); }
  T* begin() { return p_.get(); }
  T* end() { return p_.get() + n_; }
  const T* begin() const { return p_.get(); }
  const T* end() const { return p_.get() + n_; }
  T& operator[](std::size_t i) { return p_[i]; }
  const T& operator[](std::size_t i) const { return p_[i]; }

 private:
  std::size_t n_ = 0;
  std::unique_ptr<T[]> p_;
};

// Run-time sized arrays.  allocate() sets the bounds and value-initialises; an
// unallocated array has no elements (every index is out of bounds).
template <class T>
class DArray {
 public:
  // Bounds -2..3 give 6 elements and 1..0 none. Calling it on an allocated array is allowed and
  // discards the old contents, even when the bounds stay the same.
  void allocate(long lo, long hi) { lo_ = lo; hi_ = hi; v_.assign(hi >= lo ? hi - lo + 1 : 0, T{}); }
  void deallocate() { v_.clear(); v_.shrink_to_fit(); lo_ = 1; hi_ = 0; }
  // Tells whether there are elements, not whether allocate() was called: an array allocated with
  // bounds 1..0 also reports false.
  bool allocated() const { return !v_.empty(); }
  long lo() const { return lo_; }
  long hi() const { return hi_; }
  long size() const { return static_cast<long>(v_.size()); }
  T& operator()(long i) { KVORA_CHECK_INDEX(i, lo_, hi_); return v_[i - lo_]; }
  const T& operator()(long i) const { KVORA_CHECK_INDEX(i, lo_, hi_); return v_[i - lo_]; }
  void fill(const T& x) { std::fill(v_.begin(), v_.end(), x); }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
 private:
  Storage<T> v_;
  // With 1..0 every index fails the check, being either below 1 or above 0. deallocate() returns
  // to this state.
  long lo_ = 1, hi_ = 0;
};

template <class T>
class DArray2 {
 public:
  void allocate(long lo1, long hi1, long lo2, long hi2) {
    lo1_ = lo1; hi1_ = hi1; lo2_ = lo2; hi2_ = hi2;
    // Each extent is cut off at zero before the product is formed. Otherwise two reversed ranges
    // such as 1..-1, each of extent -1, would multiply to one element.
    n1_ = hi1 >= lo1 ? hi1 - lo1 + 1 : 0;
    long n2 = hi2 >= lo2 ? hi2 - lo2 + 1 : 0;
    v_.assign(static_cast<std::size_t>(n1_ * n2), T{});
  }
  void deallocate() { v_.clear(); v_.shrink_to_fit(); lo1_ = lo2_ = 1; hi1_ = hi2_ = 0; n1_ = 0; }
  bool allocated() const { return !v_.empty(); }
  long lo1() const { return lo1_; }
  long hi1() const { return hi1_; }
  long lo2() const { return lo2_; }
  long hi2() const { return hi2_; }
  T& operator()(long i, long j) {
    KVORA_CHECK_INDEX(i, lo1_, hi1_); KVORA_CHECK_INDEX(j, lo2_, hi2_);
    // With bounds 0..3 and 1..2, n1_ is 4 and (2, 2) gives 2 + 4 * 1 = 6. Loops that run i
    // innermost walk the storage in order.
    return v_[(i - lo1_) + n1_ * (j - lo2_)];
  }
  const T& operator()(long i, long j) const {
    KVORA_CHECK_INDEX(i, lo1_, hi1_); KVORA_CHECK_INDEX(j, lo2_, hi2_);
    return v_[(i - lo1_) + n1_ * (j - lo2_)];
  }
  void fill(const T& x) { std::fill(v_.begin(), v_.end(), x); }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  long size() const { return static_cast<long>(v_.size()); }
 private:
  Storage<T> v_;
  long lo1_ = 1, hi1_ = 0, lo2_ = 1, hi2_ = 0, n1_ = 0;
};

template <class T>
class DArray3 {
 public:
  void allocate(long lo1, long hi1, long lo2, long hi2, long lo3, long hi3) {
    lo1_ = lo1; hi1_ = hi1; lo2_ = lo2; hi2_ = hi2; lo3_ = lo3; hi3_ = hi3;
    // The first two extents are kept as strides for the element access; the third is needed only
    // for the total, so it stays local.
    n1_ = hi1 >= lo1 ? hi1 - lo1 + 1 : 0;
    n2_ = hi2 >= lo2 ? hi2 - lo2 + 1 : 0;
    long n3 = hi3 >= lo3 ? hi3 - lo3 + 1 : 0;
    v_.assign(static_cast<std::size_t>(n1_ * n2_ * n3), T{});
  }
  void deallocate() { v_.clear(); v_.shrink_to_fit(); lo1_ = lo2_ = lo3_ = 1; hi1_ = hi2_ = hi3_ = 0; n1_ = n2_ = 0; }
  bool allocated() const { return !v_.empty(); }
  long lo1() const { return lo1_; }
  long hi1() const { return hi1_; }
  long lo2() const { return lo2_; }
  long hi2() const { return hi2_; }
  long lo3() const { return lo3_; }
  long hi3() const { return hi3_; }
  T& operator()(long i, long j, long k) {
    KVORA_CHECK_INDEX(i, lo1_, hi1_); KVORA_CHECK_INDEX(j, lo2_, hi2_); KVORA_CHECK_INDEX(k, lo3_, hi3_);
    // Nested form of i + n1 * j + n1 * n2 * k, with each index counted from its lower bound. For
    // bounds 1..2, 1..3 and 1..4 the last element (2, 3, 4) gives 1 + 2 * (2 + 3 * 3) = 23, the
    // end of 24 elements.
    return v_[(i - lo1_) + n1_ * ((j - lo2_) + n2_ * (k - lo3_))];
  }
  const T& operator()(long i, long j, long k) const {
    KVORA_CHECK_INDEX(i, lo1_, hi1_); KVORA_CHECK_INDEX(j, lo2_, hi2_); KVORA_CHECK_INDEX(k, lo3_, hi3_);
    return v_[(i - lo1_) + n1_ * ((j - lo2_) + n2_ * (k - lo3_))];
  }
  void fill(const T& x) { std::fill(v_.begin(), v_.end(), x); }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  long size() const { return static_cast<long>(v_.size()); }
 private:
  Storage<T> v_;
  long lo1_ = 1, hi1_ = 0, lo2_ = 1, hi2_ = 0, lo3_ = 1, hi3_ = 0, n1_ = 0, n2_ = 0;
};

template <class T>
class DArray4 {
 public:
  void allocate(long lo1, long hi1, long lo2, long hi2, long lo3, long hi3, long lo4, long hi4) {
    lo_[0] = lo1; hi_[0] = hi1; lo_[1] = lo2; hi_[1] = hi2;
    lo_[2] = lo3; hi_[2] = hi3; lo_[3] = lo4; hi_[3] = hi4;
    long total = 1;
    // One empty dimension makes the total zero and leaves the whole array without elements,
    // whatever the other bounds are.
    for (int d = 0; d < 4; ++d) { n_[d] = hi_[d] >= lo_[d] ? hi_[d] - lo_[d] + 1 : 0; total *= n_[d]; }
    v_.assign(static_cast<std::size_t>(total), T{});
  }
  void deallocate() { v_.clear(); v_.shrink_to_fit(); for (int d = 0; d < 4; ++d) { lo_[d] = 1; hi_[d] = 0; n_[d] = 0; } }
  bool allocated() const { return !v_.empty(); }
  // Dimensions are counted from 1 to 4 here, while the member arrays start at 0. The argument
  // itself is not checked, even in a checked build.
  long lo(int dim) const { return lo_[dim - 1]; }
  long hi(int dim) const { return hi_[dim - 1]; }
  T& operator()(long i, long j, long k, long l) { return v_[offset(i, j, k, l)]; }
  const T& operator()(long i, long j, long k, long l) const { return v_[offset(i, j, k, l)]; }
  void fill(const T& x) { std::fill(v_.begin(), v_.end(), x); }
  T* data() { return v_.data(); }
 private:
  // Shared by both access operators, so the bounds checks and the storage order are stated once.
  // The last extent, n_[3], plays no part in the position.
  long offset(long i, long j, long k, long l) const {
    KVORA_CHECK_INDEX(i, lo_[0], hi_[0]); KVORA_CHECK_INDEX(j, lo_[1], hi_[1]);
    KVORA_CHECK_INDEX(k, lo_[2], hi_[2]); KVORA_CHECK_INDEX(l, lo_[3], hi_[3]);
    return (i - lo_[0]) + n_[0] * ((j - lo_[1]) + n_[1] * ((k - lo_[2]) + n_[2] * (l - lo_[3])));
  }
  Storage<T> v_;
  long lo_[4] = {1, 1, 1, 1}, hi_[4] = {0, 0, 0, 0}, n_[4] = {0, 0, 0, 0};
};

template <class T>
class DArray5 {
 public:
  void allocate(long lo1, long hi1, long lo2, long hi2, long lo3, long hi3, long lo4, long hi4,
                long lo5, long hi5) {
    const long lo[5] = {lo1, lo2, lo3, lo4, lo5}, hi[5] = {hi1, hi2, hi3, hi4, hi5};
    long total = 1;
    // Bounds, extents and total are set in one pass, so the strides that offset() reads match the
    // block allocated below.
    for (int d = 0; d < 5; ++d) {
      lo_[d] = lo[d]; hi_[d] = hi[d];
      n_[d] = hi[d] >= lo[d] ? hi[d] - lo[d] + 1 : 0;
      total *= n_[d];
    }
    v_.assign(static_cast<std::size_t>(total), T{});
  }
  void deallocate() { v_.clear(); v_.shrink_to_fit(); for (int d = 0; d < 5; ++d) { lo_[d] = 1; hi_[d] = 0; n_[d] = 0; } }
  bool allocated() const { return !v_.empty(); }
  // dim runs from 1 to 5 and is not checked.
  long lo(int dim) const { return lo_[dim - 1]; }
  long hi(int dim) const { return hi_[dim - 1]; }
  T& operator()(long i, long j, long k, long l, long m) { return v_[offset(i, j, k, l, m)]; }
  const T& operator()(long i, long j, long k, long l, long m) const { return v_[offset(i, j, k, l, m)]; }
  void fill(const T& x) { std::fill(v_.begin(), v_.end(), x); }
  T* data() { return v_.data(); }
 private:
  long offset(long i, long j, long k, long l, long m) const {
    KVORA_CHECK_INDEX(i, lo_[0], hi_[0]); KVORA_CHECK_INDEX(j, lo_[1], hi_[1]);
    KVORA_CHECK_INDEX(k, lo_[2], hi_[2]); KVORA_CHECK_INDEX(l, lo_[3], hi_[3]);
    KVORA_CHECK_INDEX(m, lo_[4], hi_[4]);
    // The last index has the largest stride. With five dimensions of bounds 1..2, element (1, 1,
    // 1, 1, 2) lies at 2 * 2 * 2 * 2 = 16, and (2, 1, 1, 1, 1) at 1.
    return (i - lo_[0]) + n_[0] * ((j - lo_[1]) + n_[1] * ((k - lo_[2]) + n_[2] * ((l - lo_[3]) + n_[3] * (m - lo_[4]))));
  }
  Storage<T> v_;
  long lo_[5] = {1, 1, 1, 1, 1}, hi_[5] = {0, 0, 0, 0, 0}, n_[5] = {0, 0, 0, 0, 0};
};

}  // namespace kvora::core
