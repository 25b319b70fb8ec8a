// The deck-group tables and the defaults routine: the tables must describe the groups
// exactly as the deck defines them (names, order, shared storage, echo omissions), and
// the defaults must give every preset variable its default while the variables that
// carry over between loop passes keep their values.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tracking/cavities/cavity.hpp"
#include "tracking/core/stop.hpp"
#include "tracking/diagnostics/emitt.hpp"
#include "tracking/elements/aperture.hpp"
#include "tracking/elements/dipole.hpp"
#include "tracking/elements/element_groups.hpp"
#include "tracking/elements/laser.hpp"
#include "tracking/elements/quadrupole.hpp"
#include "tracking/elements/solenoid.hpp"
#include "tracking/input/deck_table.hpp"
#include "tracking/input/run_state.hpp"
#include "tracking/input/set_defaults.hpp"
#include "tracking/spacecharge/grid3d.hpp"
#include "tracking/spacecharge/ring_grid.hpp"
#include "tracking/studies/errors.hpp"
#include "tracking/studies/scanning.hpp"
#include "tracking/wakes/wakefield.hpp"

namespace kvora::deck {
namespace {

using cplx = std::complex<double>;

// Keeps the table order and any repeats, so callers can test positions and count duplicates. A
// caller that needs distinct names builds a set from the result: for CAVITY the vector has 57
// names and the set 56.
std::vector<std::string> names_of(const DeckGroup& g) {
  std::vector<std::string> n;
  for (const DeckVar& v : g.vars) n.emplace_back(v.name);
  return n;
}

// Turns the null that find_deck_group gives for an unknown name into an exception, so a misspelled
// group in a test ends that test with a message instead of a null dereference. The reference is to
// the table's own group, not to a copy, which is why var_of can hand out references into it.
const DeckGroup& group(std::string_view name) {
  const DeckGroup* g = find_deck_group(name);
  if (!g) throw std::logic_error("no group " + std::string(name));
  return *g;
}

// Returns the first entry with the name. For MODE of CAVITY, which is listed twice, that is the
// earlier entry.
const DeckVar& var_of(std::string_view group_name, std::string_view var) {
  for (const DeckVar& v : group(group_name).vars)
    if (v.name == var) return v;
  throw std::logic_error("no variable " + std::string(var) + " in " + std::string(group_name));
}

// Bytes that one element takes in memory, used to work out where a variable's storage ends. For
// text this is the size of the std::string object, whatever text_len says. The final return is
// reached only for a value outside the enumerators.
std::size_t element_size(VarKind k) {
  switch (k) {
    case VarKind::logical: return sizeof(bool);
    case VarKind::integer: return sizeof(int);
    case VarKind::real: return sizeof(double);
    case VarKind::complex: return sizeof(cplx);
    case VarKind::text: return sizeof(std::string);
  }
  return 0;
}

// Tells whether the variant holds the type that the kind calls for. count_not_default depends on
// this, because std::get throws when another alternative is held.
bool default_matches_kind(const DeckVar& v) {
  switch (v.kind) {
    case VarKind::logical: return std::holds_alternative<bool>(v.def);
    case VarKind::integer: return std::holds_alternative<int>(v.def);
    case VarKind::real: return std::holds_alternative<double>(v.def);
    case VarKind::complex: return std::holds_alternative<cplx>(v.def);
    case VarKind::text: return std::holds_alternative<std::string>(v.def);
  }
  return false;
}

// A value that no default and no program-start state holds.
template <class T>
T sentinel();
template <> bool sentinel<bool>() { return true; }
template <> int sentinel<int>() { return -424242; }
// A finite number is needed here: the checks compare with ==, and a NaN would not equal even its
// own copy, so each untouched element would be counted as changed.
template <> double sentinel<double>() { return -4.2e42; }
template <> cplx sentinel<cplx>() { return {-4.2, 4.2}; }
// The text is 22 characters long, more than some text fields take from a deck. That does not
// matter here, because it is assigned straight to the string and does not pass through the reader.
template <> std::string sentinel<std::string>() { return "from the previous pass"; }

// The cast from the untyped storage pointer is unchecked, so T must be the type that v.kind stands
// for; put_sentinel makes that pairing. The fill is linear over elements(), so an array of rank 2
// is covered without using its bounds.
template <class T>
void put_sentinel_as(const DeckVar& v) {
  T* p = static_cast<T*>(v.storage);
  for (long i = 0; i < v.elements(); ++i) p[i] = sentinel<T>();
}

// Overwrites all elements of one variable, so that a later check can tell whether set_defaults
// wrote to it. A variable listed by two groups is simply filled twice with the same value.
void put_sentinel(const DeckVar& v) {
  switch (v.kind) {
    case VarKind::logical: put_sentinel_as<bool>(v); break;
    case VarKind::integer: put_sentinel_as<int>(v); break;
    case VarKind::real: put_sentinel_as<double>(v); break;
    case VarKind::complex: put_sentinel_as<cplx>(v); break;
    case VarKind::text: put_sentinel_as<std::string>(v); break;
  }
}

// Number of elements of v that differ from the value x.
template <class T>
long count_not_equal(const DeckVar& v, const T& x) {
  // As in put_sentinel_as, T has to agree with v.kind, since nothing checks the cast.
  const T* p = static_cast<const T*>(v.storage);
  // The comparison is exact, with no tolerance, which suits values that were only copied. A NaN
  // element counts as different because it equals nothing.
  return std::count_if(p, p + v.elements(), [&](const T& e) { return !(e == x); });
}

// Returns 0 when all elements hold the tabled default. Call it only for preset variables without a
// preset_fn: for a variable that is not preset, def holds std::monostate and std::get would throw.
// The -1 for an unknown kind makes a comparison with 0 fail rather than pass unnoticed.
long count_not_default(const DeckVar& v) {
  switch (v.kind) {
    case VarKind::logical: return count_not_equal(v, std::get<bool>(v.def));
    case VarKind::integer: return count_not_equal(v, std::get<int>(v.def));
    case VarKind::real: return count_not_equal(v, std::get<double>(v.def));
    case VarKind::complex: return count_not_equal(v, std::get<cplx>(v.def));
    case VarKind::text: return count_not_equal(v, std::get<std::string>(v.def));
  }
  return -1;
}

// Works like count_not_default but does not read v.def, so it can also be used on variables that
// are not preset and have no default.
long count_not_sentinel(const DeckVar& v) {
  switch (v.kind) {
    case VarKind::logical: return count_not_equal(v, sentinel<bool>());
    case VarKind::integer: return count_not_equal(v, sentinel<int>());
    case VarKind::real: return count_not_equal(v, sentinel<double>());
    case VarKind::complex: return count_not_equal(v, sentinel<cplx>());
    case VarKind::text: return count_not_equal(v, sentinel<std::string>());
  }
  return -1;
}

TEST(DeckGroups, FifteenGroupsInReadingOrder) {
  const std::vector<std::string> order = {"NEWRUN", "OUTPUT", "SCAN", "MODULES", "ERROR",
                                          "CHARGE", "CSR", "WAKE", "APERTURE", "FEM",
                                          "CAVITY", "SOLENOID", "QUADRUPOLE", "DIPOLE", "LASER"};
  auto groups = deck_groups();
  // An assertion that ends the test, because the loop below indexes groups up to order.size() and
  // would run past the end of a shorter table.
  ASSERT_EQ(groups.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(groups[i].name, order[i]);
    // Compares addresses, not contents: the lookup must return the very entry of the table and not
    // an equal copy.
    EXPECT_EQ(find_deck_group(order[i]), &groups[i]);
  }
  EXPECT_EQ(find_deck_group("newrun"), nullptr);  // callers pass the name in capitals
  EXPECT_EQ(find_deck_group("STEERING_PARAMETERS"), nullptr);
}

// Counts list entries, not distinct names, so the 57 of CAVITY includes both places of MODE. A
// group absent from the map makes at() throw, which also fails the test.
TEST(DeckGroups, VariableCountsOfEveryGroup) {
  const std::map<std::string, std::size_t> count = {
      {"NEWRUN", 70}, {"OUTPUT", 41}, {"SCAN", 18},  {"MODULES", 13},  {"ERROR", 57},
      {"CHARGE", 52}, {"CSR", 33},    {"WAKE", 22},  {"APERTURE", 23}, {"FEM", 1},
      {"CAVITY", 57}, {"SOLENOID", 12}, {"QUADRUPOLE", 19}, {"DIPOLE", 26}, {"LASER", 31}};
  for (const DeckGroup& g : deck_groups()) EXPECT_EQ(g.vars.size(), count.at(std::string(g.name))) << g.name;
}

// Checks the rules inside one entry that the other helpers build on: usable storage, ordered
// bounds, and a default whose type fits the kind.
TEST(DeckGroups, EveryEntryIsWellFormed) {
  const std::set<int> text_lengths = {8, 10, 40, 150};
  for (const DeckGroup& g : deck_groups()) {
    // Starts empty for each group, because a name may appear again in another group; that case is
    // tested separately with the storage ranges.
    std::map<std::string_view, const DeckVar*> seen;
    for (const DeckVar& v : g.vars) {
      SCOPED_TRACE(std::string(g.name) + " " + std::string(v.name));
      ASSERT_FALSE(v.name.empty());
      EXPECT_TRUE(std::all_of(v.name.begin(), v.name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      }));
      EXPECT_NE(v.storage, nullptr);
      EXPECT_TRUE(v.rank >= 0 && v.rank <= 2);
      if (v.rank >= 1) { EXPECT_LE(v.lo1, v.hi1); }
      if (v.rank == 2) { EXPECT_LE(v.lo2, v.hi2); }
      // A dimension beyond the rank must run from 1 to 1, so it stands for a single element. A
      // scalar therefore has the bounds 1, 1, 1, 1, and a list such as 1 to 500 has 1, 1 as its
      // second pair.
      if (v.rank < 2) { EXPECT_TRUE(v.lo2 == 1 && v.hi2 == 1); }
      if (v.rank == 0) { EXPECT_TRUE(v.lo1 == 1 && v.hi1 == 1); }
      // Comparing two truth values tests both directions: a text entry must have one of the listed
      // lengths, and an entry of another kind must not.
      EXPECT_EQ(v.kind == VarKind::text, text_lengths.count(v.text_len) == 1);
      // A variable that carries over must have neither a default value nor a preset function, so
      // that the table cannot contradict its own preset flag.
      if (!v.preset) { EXPECT_TRUE(std::holds_alternative<std::monostate>(v.def) && !v.preset_fn); }
      // Entries with a preset_fn are left out, since their preset need not be one value for the
      // whole variable.
      if (v.preset && !v.preset_fn) { EXPECT_TRUE(default_matches_kind(v)); }
      // A name stands once in a group; only MODE of CAVITY is listed twice, as one array.
      auto [it, fresh] = seen.emplace(v.name, &v);
      // emplace leaves the map unchanged when the name is already there, so the iterator still
      // points to the earlier entry and the two storages can be compared.
      if (!fresh) {
        EXPECT_EQ(g.name, "CAVITY");
        EXPECT_EQ(v.name, "MODE");
        EXPECT_EQ(it->second->storage, v.storage);
      }
    }
  }
}

TEST(DeckGroups, ModeStandsTwiceInCavityAtItsListPlaces) {
  const std::vector<std::string> n = names_of(group("CAVITY"));
  // Must hold before the fixed indices below are used. They count from 0, so MODE stands in the
  // tenth and the twenty-first place.
  ASSERT_EQ(n.size(), 57u);
  EXPECT_EQ(n[9], "MODE");
  EXPECT_EQ(n[20], "MODE");
  EXPECT_EQ(std::count(n.begin(), n.end(), "MODE"), 2);
  // 57 entries with MODE twice leave 56 distinct names, which also shows that no other name of the
  // group is repeated.
  EXPECT_EQ(std::set<std::string>(n.begin(), n.end()).size(), 56u);
}

// Storage places: one name, one place.  Different names never meet in memory (a wrong
// storage or bound would overlap a neighbouring field), and a name listed by two groups
// is the same entry in both.
TEST(DeckGroups, StorageIsSharedExactlyByEqualNames) {
  // The memory of one variable as a half-open range: end is the first address after its last
  // element, so two neighbours may have end equal to begin without overlapping.
  struct Range {
    std::string name;
    std::uintptr_t begin, end;
    const DeckVar* v;
  };
  std::map<std::string, const DeckVar*> by_name;
  std::vector<Range> ranges;
  for (const DeckGroup& g : deck_groups())
    for (const DeckVar& v : g.vars) {
      SCOPED_TRACE(std::string(g.name) + " " + std::string(v.name));
      // Keyed by name across all groups, so the first group that lists a variable supplies the
      // entry that later ones are compared with.
      auto [it, fresh] = by_name.emplace(std::string(v.name), &v);
      if (!fresh) {
        const DeckVar& w = *it->second;
        EXPECT_EQ(w.storage, v.storage);
        EXPECT_EQ(w.kind, v.kind);
        EXPECT_EQ(w.elements(), v.elements());
        EXPECT_TRUE(w.rank == v.rank && w.lo1 == v.lo1 && w.hi1 == v.hi1 && w.lo2 == v.lo2 && w.hi2 == v.hi2);
        EXPECT_EQ(w.text_len, v.text_len);
        EXPECT_EQ(w.preset, v.preset);
        // Variant equality also compares the alternative held, so an int 1 and a double 1.0 are
        // different defaults. The echo flag is not compared, because it may differ between groups:
        // LWAKE is silent in CSR but echoed in WAKE.
        EXPECT_EQ(w.def, v.def);
        // A repeated name must not add a second range, because it has the same storage and would
        // be reported as overlapping itself.
        continue;
      }
      auto b = reinterpret_cast<std::uintptr_t>(v.storage);
      // With 8-byte doubles, the 500 elements of SCREEN give an end 4000 bytes after begin. A
      // bound that is too large moves the end into the next field, and the comparison below then
      // finds it.
      ranges.push_back({std::string(v.name), b, b + v.elements() * element_size(v.kind), &v});
    }
  // Once the ranges are sorted by start, comparing neighbours is enough: if each one ends before
  // the next begins, no pair further apart can overlap either.
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
  for (std::size_t i = 1; i < ranges.size(); ++i)
    EXPECT_LE(ranges[i - 1].end, ranges[i].begin) << ranges[i - 1].name << " overlaps " << ranges[i].name;
}

// The result is a set, so the order and repeats of the lists are lost. Tests that also care about
// order build a filtered list of their own.
std::set<std::string> common_names(const DeckGroup& a, const DeckGroup& b) {
  std::vector<std::string> na = names_of(a), nb = names_of(b);
  std::set<std::string> sa(na.begin(), na.end()), out;
  for (const std::string& n : nb)
    if (sa.count(n)) out.insert(n);
  return out;
}

TEST(DeckGroups, GroupsShareTheirCommonVariables) {
  // NEWRUN and OUTPUT: the last 31 variables of NEWRUN, in the same order in OUTPUT.
  const std::vector<std::string> newrun = names_of(group("NEWRUN"));
  // With 70 entries in NEWRUN, the tail covers the indices 39 to 69.
  const std::vector<std::string> tail(newrun.end() - 31, newrun.end());
  EXPECT_EQ(tail.front(), "ZSTART");
  EXPECT_EQ(tail.back(), "S_RAD");
  EXPECT_EQ(common_names(group("NEWRUN"), group("OUTPUT")), std::set<std::string>(tail.begin(), tail.end()));
  // Filtering OUTPUT down to the shared names and comparing with the tail checks their relative
  // order, while letting OUTPUT have names of its own. It has 41 entries, so 10 are its own, among
  // them PHIS after S_RAD.
  std::vector<std::string> output_shared;
  for (const std::string& n : names_of(group("OUTPUT")))
    if (std::count(tail.begin(), tail.end(), n)) output_shared.push_back(n);
  EXPECT_EQ(output_shared, tail);

  EXPECT_EQ(common_names(group("SCAN"), group("ERROR")), (std::set<std::string>{"LOOP", "LEXTEND", "FOM"}));
  // Ties the table to the record itself: equal storage in both groups would not show that it is
  // the FOM array which the rest of the program reads.
  EXPECT_EQ(var_of("SCAN", "FOM").storage, studies::scanning.FOM.data());

  // WAKE is LOOP, LWAKE and the 20 WK_ arrays, all of them members of CSR in the same order.
  const std::vector<std::string> wake = names_of(group("WAKE"));
  // The same filtering as for OUTPUT: the order must agree, but CSR may have other variables in
  // between. Of its 33 entries, 22 are shared and 11 are its own.
  std::vector<std::string> csr_wake;
  for (const std::string& n : names_of(group("CSR")))
    if (std::count(wake.begin(), wake.end(), n)) csr_wake.push_back(n);
  EXPECT_EQ(csr_wake, wake);
  // rfind with position 0 only tests for the prefix. The 20 names found, with LOOP and LWAKE, make
  // up the 22 entries of WAKE.
  EXPECT_EQ(std::count_if(wake.begin(), wake.end(), [](const std::string& n) { return n.rfind("WK_", 0) == 0; }), 20);
}

TEST(DeckGroups, LoopIsListedByEveryGroupButOutputAndFem) {
  for (const DeckGroup& g : deck_groups()) {
    const std::vector<std::string> n = names_of(g);
    // Exactly one entry is required, so a group that listed LOOP twice would count as not listing
    // it and fail the next check.
    const bool lists = std::count(n.begin(), n.end(), "LOOP") == 1;
    // Works both ways: a group that loses LOOP fails, and so does OUTPUT or FEM if it gains it. A
    // deck that sets LOOP in one of those two is refused by the reader.
    EXPECT_EQ(lists, g.name != "OUTPUT" && g.name != "FEM") << g.name;
    // All these groups write to one flag, so LOOP=T in CAVITY has the same effect on contrl.LOOP
    // as LOOP=T in NEWRUN.
    if (lists) { EXPECT_EQ(var_of(g.name, "LOOP").storage, &contrl.LOOP); }
  }
}

TEST(DeckGroups, ListOrderOfSeveralGroups) {
  // Whole lists are compared, so a variable that is added, dropped or moved in one of these groups
  // must be changed here as well.
  const std::map<std::string, std::vector<std::string>> order = {
      {"OUTPUT", {"ZSTART", "ZSTOP", "ZEMIT", "ZPHASE", "SCREEN", "SCR_XROT", "SCR_YROT", "STEP_WIDTH",
                  "STEP_MAX", "HIGH_RES", "BINARY", "LMAGNETIZED", "LPROJECT_EMIT", "LOCAL_EMIT",
                  "LSUB_ROT", "LSUB_COR", "LSUB_COUP", "ROT_ANG", "LSUB_LARMOR", "CROSS_START",
                  "CROSS_END", "REFS", "EMITS", "C_EMITS", "C99_EMITS", "TR_EMITS", "SUB_EMITS", "SIGMAS",
                  "PHASES", "T_PHASES", "LDISCARD", "TRACKS", "TCHECKS", "CATHODES", "LANDFS", "LARMORS",
                  "DENSITYS", "S_RAD", "ALL_PROBE", "PHIS", "REVERSE_OUTPUT"}},
      {"SCAN", {"LOOP", "LSCAN", "LEXTEND", "SCAN_PARA", "S_MIN", "S_MAX", "S_NUMB", "O_MIN", "O_MAX",
                "O_MATCH", "O_DEPTH", "MATCH_VALUE", "L_MIN", "L_MAX", "S_ZMIN", "S_ZMAX", "S_DZ", "FOM"}},
      {"DIPOLE", {"LOOP", "LDIPOLE", "D_TYPE", "D_X", "D_Z", "D1", "D2", "D3", "D4", "D_GAP", "D_STRENGTH",
                  "D_RADIUS", "D_XOFF", "D_YOFF", "D_ZOFF", "D_XROT", "D_YROT", "D_ZROT", "LREF_TRAC",
                  "SPECIES", "XINI", "YINI", "ZINI", "XPINI", "YPINI", "PZINI"}},
      {"CHARGE", {"LOOP", "LSPCH", "LSPCH3D", "LSPCH3DMG", "L2D_3D", "L2D_3DMG", "MELANGE", "D_BETA",
                  "LMIRROR", "L_CURVED_CATHODE", "CATHODE_CONTOUR", "R_ZERO", "Z_TRANS", "MIN_GRID_TRANS",
                  "NRAD", "CELL_VAR", "NLONG_IN", "NX0", "NY0", "NZ0", "NXF", "NYF", "NZF", "N_MIN",
                  "MIN_GRID", "MAX_SCALE", "MAX_COUNT", "EXP_CONTROL", "L_QSCALE", "MERGE_1", "MERGE_2",
                  "MERGE_3", "MERGE_4", "MERGE_5", "MERGE_6", "MERGE_7", "MERGE_8", "MERGE_9", "MERGE_10",
                  "SMOOTH_X", "SMOOTH_Y", "SMOOTH_Z", "SOLVER", "XLOW_MG", "XUPP_MG", "YLOW_MG", "YUPP_MG",
                  "ZLOW_MG", "ZUPP_MG", "MG_ERROR", "LANA", "LGAUSS"}},
      {"LASER", {"LOOP", "LLASER", "L_TYPE", "L_WINDOW", "LAG_M", "LAG_P", "L_N", "L_Z1", "L_Z2", "L_W1",
                 "L_W2", "L_H", "L_F", "L_ZSTART", "L_TSTART", "L_XOFF", "L_YOFF", "L_XROT", "L_YROT",
                 "L_ZROT", "L_E0", "L_POW", "L_A0", "L_EPEAK", "L_TAU", "L_PHI", "L_LAM", "L_SIG0", "L_W0",
                 "L_DELTA", "L_ALPHA"}},
  };
  for (const auto& [g, names] : order) EXPECT_EQ(names_of(group(g)), names) << g;
  // NEWRUN and ERROR are long, so only chosen places are fixed: the head of the list and a few
  // indices that other tests lean on.
  const std::vector<std::string> newrun = names_of(group("NEWRUN"));
  const std::vector<std::string> head = {"VERSION", "HEAD", "RUN", "LOOP", "NLOOP", "DISTRIBUTION", "N_RED"};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), newrun.begin()));
  // Index 38 is the last place before the 31 variables shared with OUTPUT, which begin at 39.
  EXPECT_EQ(newrun[38], "LPROMPT");
  const std::vector<std::string> error = names_of(group("ERROR"));
  EXPECT_EQ(error[6], "FOM");
  EXPECT_EQ(error[55], "ERR_MOD_PHASE");
  EXPECT_EQ(error[56], "ERR_MOD_BFIELD");
}

// The echo flag belongs to the entry, not to the variable. All of CSR is silent, yet the variables
// it shares with WAKE still reach the log through WAKE's entries.
TEST(DeckGroups, EchoOmitsCsrFemAndTheNamedVariables) {
  const std::set<std::pair<std::string, std::string>> omitted = {
      {"ERROR", "ERR_MOD_PHASE"}, {"ERROR", "ERR_MOD_BFIELD"}, {"LASER", "L_SIG0"},
      {"LASER", "L_W0"},          {"LASER", "L_DELTA"},        {"LASER", "L_ALPHA"}};
  for (const DeckGroup& g : deck_groups())
    for (const DeckVar& v : g.vars) {
      const bool silent = g.name == "CSR" || g.name == "FEM" ||
                          omitted.count({std::string(g.name), std::string(v.name)}) == 1;
      // Compares in both directions, so a variable silenced by mistake fails just as one that
      // should be silent and is echoed.
      EXPECT_EQ(v.echo, !silent) << g.name << " " << v.name;
    }
  // The echo of ERROR ends before its last two variables.
  const auto vars = group("ERROR").vars;
  EXPECT_TRUE(std::all_of(vars.begin(), vars.end() - 2, [](const DeckVar& v) { return v.echo; }));
}

TEST(DeckGroups, ShapesFollowTheElementCapacities) {
  // Bounds as the table should state them, both ends included. Where the rank is below 2, the
  // second pair is 1, 1.
  struct Case {
    const char* group;
    const char* name;
    int rank, lo1, hi1, lo2, hi2;
  };
  // The cases include both kinds of lower bound. ERR_PHI runs from 0 to 500 and FILE_APERTURE from
  // 1 to 501: both have 501 elements, but the same index means a different place in storage.
  const Case cases[] = {
      {"NEWRUN", "ION_MASS", 1, 1, 10, 1, 1},       {"NEWRUN", "SCREEN", 1, 1, 500, 1, 1},
      {"SCAN", "FOM", 1, 1, 10, 1, 1},              {"MODULES", "MODULE", 2, 1, 50, 1, 50},
      {"ERROR", "ERR_PHI", 1, 0, 500, 1, 1},        {"ERROR", "ERR_S_XOFF", 1, 1, 70, 1, 1},
      {"ERROR", "ERR_S_XROT", 1, 1, 500, 1, 1},     {"ERROR", "ERR_MOD_BFIELD", 1, 1, 50, 1, 1},
      {"CHARGE", "MERGE_10", 1, 1, 3, 1, 1},        {"CSR", "ZRANGE", 2, 1, 2, 1, 500},
      {"WAKE", "WK_SCREEN", 1, 0, 500, 1, 1},       {"APERTURE", "FILE_APERTURE", 1, 1, 501, 1, 1},
      {"APERTURE", "AP_Z1", 1, 0, 500, 1, 1},       {"APERTURE", "AP_GR", 2, 1, 500, 1, 40},
      {"APERTURE", "A_XOFF", 1, 0, 500, 1, 1},      {"APERTURE", "A_XROT", 1, 1, 500, 1, 1},
      {"CAVITY", "FILE_EFIELD", 1, 1, 501, 1, 1},   {"CAVITY", "PHI", 1, 0, 500, 1, 1},
      {"CAVITY", "P_TAPER_U", 2, 1, 4, 1, 500},     {"CAVITY", "P_N", 0, 1, 1, 1, 1},
      {"SOLENOID", "FILE_BFIELD", 1, 1, 71, 1, 1},  {"SOLENOID", "MAXB", 1, 1, 70, 1, 1},
      {"QUADRUPOLE", "Q_MULT_A", 2, 1, 6, 1, 500},  {"DIPOLE", "D_GAP", 2, 1, 2, 1, 500},
      {"DIPOLE", "D_X", 2, 1, 4, 1, 500},           {"DIPOLE", "SPECIES", 0, 1, 1, 1, 1},
      {"LASER", "L_TYPE", 1, 1, 10, 1, 1},
  };
  for (const Case& c : cases) {
    const DeckVar& v = var_of(c.group, c.name);
    EXPECT_TRUE(v.rank == c.rank && v.lo1 == c.lo1 && v.hi1 == c.hi1 && v.lo2 == c.lo2 && v.hi2 == c.hi2)
        << c.group << " " << c.name;
  }
}

// The kind decides which type the untyped storage is cast to, so a wrong one would make the reader
// and the defaults write the wrong type into the record.
TEST(DeckGroups, KindsAndTextLengths) {
  struct Case {
    const char* group;
    const char* name;
    VarKind kind;
    int len;
  };
  // Variables that are not text have the length 0. The names are no guide to the type: N_MIN is
  // real while MELANGE is an integer.
  const Case cases[] = {
      {"NEWRUN", "HEAD", VarKind::text, 150},          {"NEWRUN", "RUN", VarKind::integer, 0},
      {"NEWRUN", "LPROMPT", VarKind::logical, 0},      {"SCAN", "SCAN_PARA", VarKind::text, 40},
      {"MODULES", "MODULE", VarKind::text, 40},        {"CHARGE", "SOLVER", VarKind::text, 8},
      {"CHARGE", "ZUPP_MG", VarKind::text, 10},        {"CHARGE", "N_MIN", VarKind::real, 0},
      {"CHARGE", "MELANGE", VarKind::integer, 0},      {"WAKE", "WK_TYPE", VarKind::text, 40},
      {"WAKE", "WK_TESTFILE", VarKind::text, 150},     {"CAVITY", "T_DEPENDENCE", VarKind::text, 8},
      {"CAVITY", "COM_GRID", VarKind::text, 8},        {"CAVITY", "C_NUMB", VarKind::integer, 0},
      {"DIPOLE", "D1", VarKind::complex, 0},           {"DIPOLE", "D_TYPE", VarKind::text, 10},
      {"LASER", "L_WINDOW", VarKind::text, 150},       {"LASER", "L_N", VarKind::integer, 0},
  };
  for (const Case& c : cases) {
    const DeckVar& v = var_of(c.group, c.name);
    EXPECT_EQ(v.kind, c.kind) << c.name;
    EXPECT_EQ(v.text_len, c.len) << c.name;
  }
}

// Every preset variable, whatever the previous pass left in it, gets its tabled default.
TEST(SetDefaults, PresetVariablesTakeTheirTabledDefaults) {
  // The fill comes first because the records may already hold their defaults from program start,
  // and then a set_defaults that skipped a variable would go unnoticed.
  for (const DeckGroup& g : deck_groups())
    for (const DeckVar& v : g.vars)
      if (v.preset) put_sentinel(v);
  set_defaults();
  // Variables with a preset_fn are skipped, as their preset may differ from element to element.
  // AP_Z1 must be one of these, since only its slot 0 is preset and the others keep what they had.
  for (const DeckGroup& g : deck_groups())
    for (const DeckVar& v : g.vars)
      if (v.preset && !v.preset_fn) { EXPECT_EQ(count_not_default(v), 0) << g.name << " " << v.name; }
}

// The defaults that mean "not given" and the non-zero defaults, read from the records
// rather than from the tables.
TEST(SetDefaults, GivesTheDeckDefaults) {
  // The test before this one takes both the address and the expected value from the table, so a
  // wrong tabled default would pass there. Here the values are written out, and a change of
  // default has to be made in both places.
  set_defaults();
  EXPECT_EQ(input.VERSION, 4);
  EXPECT_EQ(input.RUN, 1);
  EXPECT_EQ(input.N_RED, 1);
  EXPECT_DOUBLE_EQ(input.H_MAX, 0.001);
  EXPECT_EQ(input.MAX_STEP, 100000);
  EXPECT_DOUBLE_EQ(input.Z_MIN, 1.0e15);
  EXPECT_DOUBLE_EQ(zdump.Z_CATHODE, 1.0e15);
  for (double* rms : {&input.XRMS, &input.YRMS, &input.XYRMS, &input.ZRMS, &input.TRMS}) EXPECT_DOUBLE_EQ(*rms, -1.0);
  // The first and last elements show that the fill reaches both ends of the array.
  EXPECT_DOUBLE_EQ(zdump.SCREEN(1), -1.0e15);
  EXPECT_DOUBLE_EQ(zdump.SCREEN(500), -1.0e15);
  EXPECT_DOUBLE_EQ(zdump.ZSTOP, 0.3);
  EXPECT_EQ(zdump.ZEMIT, 100);
  EXPECT_EQ(zdump.ZPHASE, 1);
  EXPECT_DOUBLE_EQ(input.S_RAD, 1000.0);
  EXPECT_TRUE(contrl.TRACK_ALL && contrl.AUTO_PHASE && contrl.CHECK_REF_PART && contrl.LMIRROR);
  EXPECT_TRUE(contrl.SUPPRESS_OUTPUT);
  EXPECT_TRUE(core::sys.lprompt);
  EXPECT_EQ(studies::scanning.FOM(1), "?");
  EXPECT_EQ(studies::scanning.FOM(10), "?");
  EXPECT_DOUBLE_EQ(studies::errpara.ERR_CUTOFF, 3.0);
  EXPECT_DOUBLE_EQ(elements::mod_para.MOD_EFIELD(50), 1.0);
  EXPECT_DOUBLE_EQ(elements::mod_para.MOD_BFIELD(1), 1.0);
  EXPECT_EQ(spacecharge::grid.NRAD, 10);
  EXPECT_EQ(spacecharge::grid.NLONG_IN, 10);
  EXPECT_DOUBLE_EQ(spacecharge::grid.N_MIN, 30.0);
  EXPECT_EQ(spacecharge::grid.MAX_COUNT, 40);
  EXPECT_TRUE(spacecharge::grid.L_QSCALE);
  EXPECT_EQ(spacecharge::spch3d.NXF, 8);
  EXPECT_EQ(spacecharge::spch3d.NZ0, 2);
  // Text defaults are compared as strings, so capitals matter: "MG" and "Open" must be spelt just
  // so.
  EXPECT_EQ(spacecharge::mg_fields.SOLVER, "MG");
  EXPECT_EQ(spacecharge::mg_fields.ZLOW_MG, "Open");
  EXPECT_DOUBLE_EQ(spacecharge::mg_fields.MG_ERROR, 0.01);
  EXPECT_DOUBLE_EQ(wakes::wakefield.WK_Z(500), 1.0);
  EXPECT_DOUBLE_EQ(wakes::wakefield.WK_EZ(1), 1.0);
  EXPECT_DOUBLE_EQ(wakes::wakefield.WK_HX(1), 1.0);
  EXPECT_EQ(wakes::wakefield.WK_N_BIN(1), 10);
  EXPECT_EQ(wakes::wakefield.WK_IP_METHOD(1), 2);
  EXPECT_EQ(wakes::wakefield.WK_TESTFILE(1), "undefined");
  EXPECT_EQ(wakes::csr.CSRFILTERN, 100);
  EXPECT_EQ(elements::c_aperture.MAX_SECONDARY, 500000);
  EXPECT_DOUBLE_EQ(elements::c_aperture.SE_EPM(500), 10.0);
  EXPECT_EQ(cavities::local_cavity.T_DEPENDENCE(1), "constant");
  EXPECT_EQ(cavities::cavity.C_NUMB(500), 1);
  EXPECT_DOUBLE_EQ(cavities::plasmacavity.E_SIG, 0.001);
  EXPECT_DOUBLE_EQ(cavities::plasmacavity.ZETA, 1.0);
  EXPECT_TRUE(elements::sol.S_HIGHER_ORDER(70));
  EXPECT_DOUBLE_EQ(elements::quad.Q_BORE(1), 0.035);
  EXPECT_DOUBLE_EQ(elements::quad.Q_RAD(1), 1.0);
  // Element (2, 500) is the far corner of an array with bounds 2 by 500, so the preset must cover
  // both dimensions.
  EXPECT_DOUBLE_EQ(elements::dipole.D_GAP(2, 500), 0.05);
  EXPECT_EQ(elements::dipole.SPECIES, "EL");
  EXPECT_TRUE(elements::dipole.LREF_TRAC);
  EXPECT_DOUBLE_EQ(elements::dipole.PZINI, 1.0);
  EXPECT_EQ(elements::laser.L_N(10), 6);
  EXPECT_DOUBLE_EQ(elements::laser.L_DELTA(1), 1.0);
  EXPECT_DOUBLE_EQ(elements::laser.L_ALPHA(1), 1.0);
}

// Not-preset variables carry over from the previous pass; so do the reader's own state,
// the steering table and the fields the driver owns.
TEST(SetDefaults, NotPresetVariablesKeepThePreviousPass) {
  // Sentinels stand in for values that an earlier pass read from its deck. set_defaults must leave
  // all of them in place.
  for (const DeckGroup& g : deck_groups())
    for (const DeckVar& v : g.vars)
      if (!v.preset) put_sentinel(v);
  // The fields set by hand from here on are checked one by one below, since the loops only reach
  // variables that a table lists.
  contrl.l_log = true;
  contrl.l_loop = true;
  input.loop_pass = 3;
  // The second index of STAT may be negative, so its storage does not start at 0 or 1.
  steer.STAT(2, -3) = true;
  fnames.project = "vuzer";
  fnames.deck = "vuzer.in";
  set_defaults();
  // Counts entries, so a variable shared by two groups adds two.
  std::size_t kept = 0;
  for (const DeckGroup& g : deck_groups())
    for (const DeckVar& v : g.vars)
      if (!v.preset) {
        EXPECT_EQ(count_not_sentinel(v), 0) << g.name << " " << v.name;
        ++kept;
      }
  // Guards against an empty check: if the tables marked all variables as preset, the loop above
  // would compare nothing and still pass.
  EXPECT_GT(kept, 40u);
  // True because sentinel<bool>() is true and the fill reached LOOP through the tables; nothing
  // here sets it directly.
  EXPECT_TRUE(contrl.LOOP);
  EXPECT_EQ(reader.NLOOP, sentinel<int>());
  EXPECT_TRUE(contrl.l_log && contrl.l_loop && steer.STAT(2, -3));
  EXPECT_EQ(input.loop_pass, 3);
  EXPECT_EQ(fnames.project, "vuzer");
  EXPECT_EQ(fnames.deck, "vuzer.in");
  // Examples the deck Parts name as not preset.
  EXPECT_TRUE(contrl.SIGMAS && contrl.LMODULE && contrl.LSUB_LARMOR);
  EXPECT_EQ(input.STEP_MAX, sentinel<int>());
  EXPECT_EQ(fnames.DISTRIBUTION, sentinel<std::string>());
  EXPECT_DOUBLE_EQ(spacecharge::grid.Z_TRANS, sentinel<double>());
  EXPECT_DOUBLE_EQ(cavities::cavity.P_A5(7), sentinel<double>());
  EXPECT_DOUBLE_EQ(studies::errpara.ERR_D_RADIUS(500), sentinel<double>());
  EXPECT_EQ(wakes::wakefield.WK_TYPE(1), sentinel<std::string>());
}

// Only the cathode slot of the aperture z range is preset; the z ranges of the apertures
// themselves are not preset and keep the previous pass's values.
TEST(SetDefaults, ApertureRangePresetOnlyInTheCathodeSlot) {
  auto& a = elements::c_aperture;
  // fill also covers slot 0, so the values found there afterwards can only come from set_defaults.
  a.AP_Z1.fill(2.5);
  a.AP_Z2.fill(3.5);
  set_defaults();
  EXPECT_DOUBLE_EQ(a.AP_Z1(0), -10.0);
  EXPECT_DOUBLE_EQ(a.AP_Z2(0), -1.0);
  for (int i : {1, 250, 500}) {
    EXPECT_DOUBLE_EQ(a.AP_Z1(i), 2.5);
    EXPECT_DOUBLE_EQ(a.AP_Z2(i), 3.5);
  }
  // The preset must form a proper range with its start below its end, here -10 to -1. This still
  // guards the order if someone changes the two numbers.
  EXPECT_LT(a.AP_Z1(0), a.AP_Z2(0));
}

TEST(SetDefaults, InternalRunFieldsStartEveryPassAfresh) {
  // Loops over addresses so that each flag itself is changed. They are set to true first, as a
  // flag that was already false would prove nothing.
  for (bool* f : {&contrl.l_stop, &contrl.l_cross, &contrl.l_space_charge, &contrl.l_emission,
                  &contrl.l_transition, &contrl.l_merge, &contrl.l_secondary, &contrl.l_phasing,
                  &contrl.l_taper_d})
    *f = true;
  input.n_loop = 7;
  // This counter and the next start from a value other than 0: they are put one above their
  // presets, 10 against 9 and 6 against 5, so that a skipped preset shows.
  input.n_comp = 10;
  input.n_icomp = 6;
  input.step_zones(3, 499) = 0.25;
  zdump.scrno(17) = 4;
  zdump.zpos(5) = 1.5;
  zdump.scr_current = 4;
  zdump.tag_offset = 0.1;
  spacecharge::grid.n_merge = 3;
  // Not preset: set by the checks or the distribution reader, they carry over.
  contrl.l_emit2 = contrl.l_cathode = contrl.l_zmin_default = true;
  contrl.phase_mode = 2;
  set_defaults();
  // The list copies the flags at this point, so it has to be built after the call to set_defaults.
  for (bool f : {contrl.l_stop, contrl.l_cross, contrl.l_space_charge, contrl.l_emission,
                 contrl.l_transition, contrl.l_merge, contrl.l_secondary, contrl.l_phasing, contrl.l_taper_d})
    EXPECT_FALSE(f);
  EXPECT_EQ(input.n_loop, 0);
  EXPECT_EQ(input.n_comp, 9);
  EXPECT_EQ(input.n_icomp, 5);
  EXPECT_EQ(input.step_zones(3, 499), 0.0);
  EXPECT_EQ(zdump.scrno(17), 0);
  EXPECT_EQ(zdump.zpos(5), 0.0);
  EXPECT_EQ(zdump.scr_current, 0);
  EXPECT_EQ(zdump.tag_offset, 0.0);
  EXPECT_EQ(spacecharge::grid.n_merge, 0);
  EXPECT_TRUE(contrl.l_emit2 && contrl.l_cathode && contrl.l_zmin_default);
  EXPECT_EQ(contrl.phase_mode, 2);
}

// Working fields of the element tables: set up again from the deck in every pass, so
// the presets clear what the previous set-up derived, with the cavity factors at 1.
// The solenoid working fields and the allocated tables are not preset.
TEST(SetDefaults, ElementWorkingFieldsAreClearedForTheNextSetUp) {
  // A reference, so the assignments below change the global record that set_defaults works on.
  auto& c = cavities::cavity;
  c.c_amp(3) = 0.25;
  c.c_field_factor(3) = 1.1;
  // Set against its preset: c_has_table goes back to true, unlike the flags in this test that are
  // cleared to false.
  c.c_has_table(3) = false;
  c.c_omega(3) = 17.0;
  c.c_te(0) = true;
  c.n_cavity = 3;
  // The bounds are 1 to 4, 1 to 5 and 1 to 3, which gives 60 elements. The value goes into the
  // last corner, (4, 5, 3).
  c.c_table.allocate(1, 4, 1, 5, 1, 3);
  c.c_table(4, 5, 3) = 2.0;
  elements::quad.q_kind(2) = 3;
  elements::quad.n_quadrupole = 2;
  elements::laser.l_kind(1) = 8;
  elements::laser.n_laser = 1;
  elements::c_aperture.ap_pipe(0) = true;
  elements::c_aperture.n_aperture = 4;
  elements::dipole.d_rotated(9) = true;
  elements::dipole.n_dipole = 9;
  elements::sol.s_npts(1) = 33;
  set_defaults();
  // Index 3 is the one changed above; 1 and 500 show that the preset covers the array and not just
  // that element.
  for (int i : {1, 3, 500}) {
    EXPECT_EQ(c.c_amp(i), 1.0);
    EXPECT_EQ(c.c_field_factor(i), 1.0);
    EXPECT_TRUE(c.c_has_table(i));
    EXPECT_EQ(c.c_omega(i), 0.0);
  }
  EXPECT_FALSE(c.c_te(0));
  EXPECT_EQ(c.n_cavity, 0);
  // Finding the value again shows that set_defaults neither cleared nor replaced the allocated
  // table.
  EXPECT_EQ(c.c_table(4, 5, 3), 2.0);
  EXPECT_EQ(elements::quad.q_kind(2), 0);
  EXPECT_EQ(elements::quad.n_quadrupole, 0);
  EXPECT_EQ(elements::laser.l_kind(1), 0);
  EXPECT_EQ(elements::laser.n_laser, 0);
  EXPECT_FALSE(elements::c_aperture.ap_pipe(0));
  EXPECT_EQ(elements::c_aperture.n_aperture, 0);
  EXPECT_FALSE(elements::dipole.d_rotated(9));
  EXPECT_EQ(elements::dipole.n_dipole, 0);
  EXPECT_EQ(elements::sol.s_npts(1), 33);
}

}  // namespace
}  // namespace kvora::deck
