/*
 * Stands in for a real plotting library: it draws nothing and appends a PlotCall to calls_ for
 * drawing and state-changing calls, so that they can be inspected afterwards. Each open device has
 * a State, looked up by current_, which setters update and the viewport, window, colour and
 * text-size queries read back. A record passes through rec(), which stamps it with the attributes
 * then in force, and the calling method adds its own arguments. Setters record before they change
 * the state, so their record shows the old value among the attributes and the new one in v.
 * RecordingScope installs such a plotter for its own lifetime.
 */
#include "viewers/toolkit/plot_record.hpp"

#include <algorithm>
#include <cmath>

namespace kvora::toolkit::pg {

namespace {

// Standard viewport of PGPLOT's PGVSTD / PGENV (normalised device coordinates, close to
// the margins of four character heights the library leaves).
constexpr std::array<float, 4> standard_viewport{0.1f, 0.9f, 0.1f, 0.9f};
// Fixed density for units 3 on every device: 8 inches of paper count as 800 pixels.
constexpr float pixels_per_inch = 100.0f;
constexpr float mm_per_inch = 25.4f;

}  // namespace

// ---------------------------------------------------------------------------------------
// Queries of the record

std::vector<const PlotCall*> RecordingPlotter::all(std::string_view op) const {
  // The pointers refer to the elements of calls_ themselves, in recording order, and are valid
  // only as long as those elements are.
  std::vector<const PlotCall*> r;
  for (const auto& c : calls_)
    if (c.op == op) r.push_back(&c);
  return r;
}

// Null when no call has that name; the match is exact and spans all devices.
const PlotCall* RecordingPlotter::first(std::string_view op) const {
  for (const auto& c : calls_)
    if (c.op == op) return &c;
  return nullptr;
}

const PlotCall* RecordingPlotter::last(std::string_view op) const {
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
    if (it->op == op) return &*it;
  return nullptr;
}

int RecordingPlotter::count(std::string_view op) const {
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const PlotCall& c) { return c.op == op; }));
}

// Collects the strings meant to be read, in recording order. Box options and contour labels are
// left out.
std::vector<std::string> RecordingPlotter::texts() const {
  std::vector<std::string> r;
  for (const auto& c : calls_) {
    if (c.op == "ptxt" || c.op == "mtxt") {
      // ptxt stores just the text and mtxt stores the side first, so the last string is the text
      // in both.
      r.push_back(c.s.back());
    } else if (c.op == "lab") {
      // A lab call gives three entries, x, y and top, even where one is empty.
      r.insert(r.end(), c.s.begin(), c.s.end());
    } else if (c.op == "wedg") {
      r.push_back(c.s.back());
    }
  }
  return r;
}

// Compares whole strings; a fragment of a drawn text does not match.
bool RecordingPlotter::drew_text(std::string_view text) const {
  for (const auto& t : texts())
    if (t == text) return true;
  return false;
}

// A closed or unknown id gives an empty string, since clos drops the device's state.
std::string RecordingPlotter::devspec(int id) const {
  const State* s = find(id);
  return s ? s->devspec : std::string();
}

DeviceName RecordingPlotter::device_name(int id) const {
  const State* s = find(id);
  return s ? s->name : DeviceName{};
}

// Width is in inches and aspect is height over width, the form pap takes. Both are 0 for an
// unknown id, and a zero width gives aspect 0 instead of a division by zero.
void RecordingPlotter::paper(int id, float& width, float& aspect) const {
  const State* s = find(id);
  width = s ? s->paper_w : 0.0f;
  aspect = s && s->paper_w > 0 ? s->paper_h / s->paper_w : 0.0f;
}

int RecordingPlotter::subpanels_x() const { return find(current_) ? find(current_)->nx : 1; }
int RecordingPlotter::subpanels_y() const { return find(current_) ? find(current_)->ny : 1; }

// State of the current device, or the shared none_ when none is selected. Callers can therefore
// write attributes without a check, and values set with no device stay in none_ for later calls
// without one.
RecordingPlotter::State& RecordingPlotter::st() {
  auto it = devices_.find(current_);
  return it == devices_.end() ? none_ : it->second;
}

// The size of the view surface in `units` (0 normalised, 1 inches, 2 mm, 3 pixels).
void RecordingPlotter::unit_scale(const State& s, int units, float& fx, float& fy) {
  // Units other than 1, 2 and 3 give 0 here and so a scale of 1, which is normalised. Paper of 8
  // by 6 inches gives 203.2 by 152.4 for units 2.
  const float per_inch = units == 1 ? 1.0f : units == 2 ? mm_per_inch : units == 3 ? pixels_per_inch : 0.0f;
  fx = per_inch > 0 ? s.paper_w * per_inch : 1.0f;
  fy = per_inch > 0 ? s.paper_h * per_inch : 1.0f;
}

const RecordingPlotter::State* RecordingPlotter::find(int id) const {
  auto it = devices_.find(id);
  return it == devices_.end() ? nullptr : &it->second;
}

// Appends a snapshot of the current state and returns the stored element for the caller to fill
// in. Use the reference before the next rec(), which may move the elements. Whatever a method does
// to the state or to current_ before calling this shows in the record; what it does afterwards
// does not.
PlotCall& RecordingPlotter::rec(std::string_view op) {
  const State& s = st();
  PlotCall c;
  c.op = std::string(op);
  c.device = current_;
  c.ci = s.ci;
  c.ls = s.ls;
  c.lw = s.lw;
  c.fs = s.fs;
  c.font = s.font;
  c.ch = s.ch;
  c.vp = s.vp;
  c.win = s.win;
  calls_.push_back(std::move(c));
  return calls_.back();
}

// A null array leaves that coordinate list empty; otherwise it must hold at least n values.
void RecordingPlotter::points(PlotCall& c, int n, const float* x, const float* y) {
  if (x) c.x.assign(x, x + n);
  if (y) c.y.assign(y, y + n);
}

// ---------------------------------------------------------------------------------------
// Devices

int RecordingPlotter::open(const DeviceName& name, std::string_view devspec) {
  // The failure flag works once. The failed attempt is recorded under the device that was current
  // before, which stays selected, and no id is used up.
  if (fail_next_open_) {
    fail_next_open_ = false;
    rec("open").s = {std::string(devspec)};
    return 0;
  }
  // Closing a device does not give its id back, so records of a closed device cannot be confused
  // with those of a later one.
  const int id = next_id_++;
  State s;
  s.name = name;
  s.devspec = std::string(devspec);
  device_page_limits(name, s.paper_w, s.paper_h);
  // Colour index 0 starts black and all the others white, until scr or ctab changes them.
  s.rep[0] = {0, 0, 0};
  for (int ci = 1; ci <= max_colour_index; ++ci) s.rep[ci] = {1, 1, 1};
  devices_[id] = std::move(s);
  // Must come before rec(), so that the open record carries the new id and the new device's
  // initial attributes.
  current_ = id;
  rec("open").s = {std::string(devspec)};
  return id;
}

std::string RecordingPlotter::clos() {
  // Recorded first, while the device still exists; after the erase the snapshot would come from
  // none_ with device 0.
  rec("clos");
  // Saves still on the stack count as unbalanced: two saves and one unsa before closing add 1.
  if (const State* s = find(current_)) unbalanced_saves_ += static_cast<int>(s->saved.size());
  devices_.erase(current_);
  // No other open device is selected in its place; the caller has to use slct.
  current_ = 0;
  return "";
}

void RecordingPlotter::slct(int id) {
  // An unknown id changes nothing and leaves no record.
  if (!devices_.count(id)) return;
  current_ = id;
  // Recorded after the switch, so the record bears the attributes of the device just selected.
  rec("slct").v = {static_cast<float>(id)};
}

// One record covers all devices; no clos record is added for each.
void RecordingPlotter::end() {
  rec("end");
  devices_.clear();
  current_ = 0;
}

DeviceName RecordingPlotter::device() {
  const State* s = find(current_);
  return s ? s->name : DeviceName{};
}

std::string RecordingPlotter::qinf(std::string_view item) {
  const State* s = find(current_);
  // Answered before the check for a device, because a caller may ask this with nothing open. The
  // other items give an empty string then, as does an item not listed here.
  if (item == "STATE") return s ? "OPEN" : "CLOSED";
  if (!s) return "";
  if (item == "CURSOR") return "NO";
  if (item == "TYPE") return s->name.giza;
  if (item == "FILE") return s->name.file;
  if (item == "HARDCOPY") return s->name.kind == DeviceKind::window ? "NO" : "YES";
  return "";
}

void RecordingPlotter::ask(bool flag) { rec("ask").v = {flag ? 1.0f : 0.0f}; }

void RecordingPlotter::pap(float width, float aspect) {
  rec("pap").v = {width, aspect};
  State& s = st();
  s.paper_w = width;
  // paper_h is kept in inches, not as a ratio: width 8 with aspect 0.75 gives 6.
  s.paper_h = width * aspect;
}

void RecordingPlotter::page() { rec("page"); }
void RecordingPlotter::eras() { rec("eras"); }

void RecordingPlotter::save() {
  rec("save");
  State& s = st();
  // The cast copies only the Attributes part of the state; anything State adds to it is not
  // brought back by unsa.
  s.saved.push_back(static_cast<const Attributes&>(s));
}

void RecordingPlotter::unsa() {
  rec("unsa");
  State& s = st();
  // An unsa without a matching save changes no attribute but is counted, so unbalanced_saves_
  // covers errors in both directions.
  if (s.saved.empty()) {
    ++unbalanced_saves_;
    return;
  }
  static_cast<Attributes&>(s) = s.saved.back();
  s.saved.pop_back();
}

void RecordingPlotter::subp(int nx, int ny) {
  rec("subp").v = {static_cast<float>(nx), static_cast<float>(ny)};
  State& s = st();
  // The record keeps the arguments as passed, while the state holds usable counts: -3 becomes 3
  // and 0 becomes 1.
  s.nx = std::max(1, std::abs(nx));
  s.ny = std::max(1, std::abs(ny));
}

void RecordingPlotter::panl(int ix, int iy) { rec("panl").v = {static_cast<float>(ix), static_cast<float>(iy)}; }

// ---------------------------------------------------------------------------------------
// Viewport and window

void RecordingPlotter::svp(float x1, float x2, float y1, float y2) {
  rec("svp").v = {x1, x2, y1, y2};
  st().vp = {x1, x2, y1, y2};
}

void RecordingPlotter::swin(float x1, float x2, float y1, float y2) {
  rec("swin").v = {x1, x2, y1, y2};
  st().win = {x1, x2, y1, y2};
}

void RecordingPlotter::vstd() {
  rec("vstd");
  st().vp = standard_viewport;
}

void RecordingPlotter::vsiz(float x1, float x2, float y1, float y2) {
  rec("vsiz").v = {x1, x2, y1, y2};
  State& s = st();
  // Inches become fractions of the paper, so the paper size must be set and non-zero. On 8 by 6
  // inches, x from 1 to 7 becomes 0.125 to 0.875.
  s.vp = {x1 / s.paper_w, x2 / s.paper_w, y1 / s.paper_h, y2 / s.paper_h};
}

// Stores the window as given and leaves the viewport alone, so qvp returns the same viewport
// before and after.
void RecordingPlotter::wnad(float x1, float x2, float y1, float y2) {
  rec("wnad").v = {x1, x2, y1, y2};
  st().win = {x1, x2, y1, y2};
}

// Sets viewport and window together; just and axis go into the record only, and no separate page
// record is made.
void RecordingPlotter::env(float x1, float x2, float y1, float y2, int just, int axis) {
  rec("env").v = {x1, x2, y1, y2, static_cast<float>(just), static_cast<float>(axis)};
  State& s = st();
  s.vp = standard_viewport;
  s.win = {x1, x2, y1, y2};
}

// Scales the stored fractions to the unit asked for: 0.1 to 0.9 on paper 8 inches wide is 20.32 to
// 182.88 mm. Like the other queries, it leaves no record.
void RecordingPlotter::qvp(int units, float& x1, float& x2, float& y1, float& y2) {
  const State& s = st();
  float fx = 1, fy = 1;
  unit_scale(s, units, fx, fy);
  x1 = s.vp[0] * fx; x2 = s.vp[1] * fx; y1 = s.vp[2] * fy; y2 = s.vp[3] * fy;
}

void RecordingPlotter::qwin(float& x1, float& x2, float& y1, float& y2) {
  const State& s = st();
  x1 = s.win[0]; x2 = s.win[1]; y1 = s.win[2]; y2 = s.win[3];
}

void RecordingPlotter::qvsz(int units, float& x1, float& x2, float& y1, float& y2) {
  const State& s = st();
  float fx = 1, fy = 1;
  unit_scale(s, units, fx, fy);
  x1 = 0; y1 = 0; x2 = fx; y2 = fy;
}

// ---------------------------------------------------------------------------------------
// Attributes

void RecordingPlotter::sci(int ci) { rec("sci").v = {static_cast<float>(ci)}; st().ci = ci; }

void RecordingPlotter::scr(int ci, float r, float g, float b) {
  rec("scr").v = {static_cast<float>(ci), r, g, b};
  // An index outside the table is still recorded but stores no colour.
  if (ci >= 0 && ci <= max_colour_index) st().rep[ci] = {r, g, b};
}

void RecordingPlotter::qcr(int ci, float& r, float& g, float& b) {
  // Clamped to stay inside the table, so index -1 reads colour 0.
  const auto& rep = st().rep[std::clamp(ci, 0, max_colour_index)];
  r = rep[0]; g = rep[1]; b = rep[2];
}

void RecordingPlotter::scf(int font) { rec("scf").v = {static_cast<float>(font)}; st().font = font; }
void RecordingPlotter::sch(float size) { rec("sch").v = {size}; st().ch = size; }
void RecordingPlotter::slw(int lw) { rec("slw").v = {static_cast<float>(lw)}; st().lw = lw; }
void RecordingPlotter::sls(int ls) { rec("sls").v = {static_cast<float>(ls)}; st().ls = ls; }
void RecordingPlotter::sfs(int fs) { rec("sfs").v = {static_cast<float>(fs)}; st().fs = fs; }
void RecordingPlotter::sah(int fs, float angle, float barb) { rec("sah").v = {static_cast<float>(fs), angle, barb}; }

// Sets the index range that ctab fills, so it has to precede ctab to affect it.
void RecordingPlotter::scir(int lo, int hi) {
  rec("scir").v = {static_cast<float>(lo), static_cast<float>(hi)};
  st().cilo = lo;
  st().cihi = hi;
}

void RecordingPlotter::sitf(int itf) { rec("sitf").v = {static_cast<float>(itf)}; st().itf = itf; }

// Records the table as passed and also works out the resulting colours, so that qcr can report
// them.
void RecordingPlotter::ctab(const float* l, const float* r, const float* g, const float* b, int nc,
                            float contra, float bright) {
  PlotCall& c = rec("ctab");
  c.v = {static_cast<float>(nc), contra, bright};
  c.x.assign(l, l + nc);                // levels
  c.y.reserve(3 * static_cast<std::size_t>(nc));  // red, green, blue of each level
  // Colours are interleaved: level k has its red, green and blue at y[3k], y[3k + 1] and y[3k +
  // 2].
  for (int k = 0; k < nc; ++k) {
    c.y.push_back(r[k]);
    c.y.push_back(g[k]);
    c.y.push_back(b[k]);
  }
  State& s = st();
  const std::vector<Rgb> ramp = colour_ramp(l, r, g, b, nc, contra, bright, s.cilo, s.cihi);
  // Entry k of the ramp goes to index cilo + k: after scir(16, 19), ramp[0] sets index 16 and
  // ramp[3] index 19.
  for (std::size_t k = 0; k < ramp.size(); ++k) s.rep[s.cilo + k] = {ramp[k].r, ramp[k].g, ramp[k].b};
}

void RecordingPlotter::sclp(int state) { rec("sclp").v = {static_cast<float>(state)}; st().clip = state; }
void RecordingPlotter::stbg(int ci) { rec("stbg").v = {static_cast<float>(ci)}; st().tbg = ci; }

// ---------------------------------------------------------------------------------------
// Drawing

void RecordingPlotter::line(int n, const float* x, const float* y) { points(rec("line"), n, x, y); }

// Sets the pen position from which the next draw starts.
void RecordingPlotter::move(float x, float y) {
  rec("move").v = {x, y};
  st().pos_x = x;
  st().pos_y = y;
}

void RecordingPlotter::draw(float x, float y) {
  State& s = st();
  PlotCall& c = rec("draw");
  c.v = {x, y};
  // The record holds both ends, so a segment can be read without looking up the preceding move:
  // move to (1, 2) and draw to (4, 6) give x {1, 4} and y {2, 6}. The old position must be read
  // before it is overwritten below.
  c.x = {s.pos_x, x};
  c.y = {s.pos_y, y};
  s.pos_x = x;
  s.pos_y = y;
}

void RecordingPlotter::pt(int n, const float* x, const float* y, int symbol) {
  PlotCall& c = rec("pt");
  c.v = {static_cast<float>(symbol)};
  points(c, n, x, y);
}

void RecordingPlotter::poly(int n, const float* x, const float* y) { points(rec("poly"), n, x, y); }
void RecordingPlotter::rect(float x1, float x2, float y1, float y2) { rec("rect").v = {x1, x2, y1, y2}; }
void RecordingPlotter::circ(float x, float y, float r) { rec("circ").v = {x, y, r}; }
void RecordingPlotter::arro(float x1, float y1, float x2, float y2) { rec("arro").v = {x1, y1, x2, y2}; }

void RecordingPlotter::errb(int dir, int n, const float* x, const float* y, const float* e, float t) {
  PlotCall& c = rec("errb");
  c.v = {static_cast<float>(dir), t};
  points(c, n, x, y);
  // Error sizes follow the two fixed values, so the one for point i is v[2 + i].
  c.v.insert(c.v.end(), e, e + n);
}

void RecordingPlotter::errx(int n, const float* x1, const float* x2, const float* y, float t) {
  PlotCall& c = rec("errx");
  c.v = {t};
  points(c, n, x1, y);
  // x and y hold the starting ends of the bars; the far end of bar i is v[1 + i]. erry uses the
  // same layout with y2.
  c.v.insert(c.v.end(), x2, x2 + n);
}

void RecordingPlotter::erry(int n, const float* x, const float* y1, const float* y2, float t) {
  PlotCall& c = rec("erry");
  c.v = {t};
  points(c, n, x, y1);
  c.v.insert(c.v.end(), y2, y2 + n);
}

void RecordingPlotter::hist(int n, const float* data, float lo, float hi, int nbin, int flag) {
  PlotCall& c = rec("hist");
  c.v = {lo, hi, static_cast<float>(nbin), static_cast<float>(flag)};
  // The samples go into x unbinned, and y stays empty.
  c.x.assign(data, data + n);
}

void RecordingPlotter::bin(int n, const float* x, const float* data, bool centre) {
  PlotCall& c = rec("bin");
  c.v = {centre ? 1.0f : 0.0f};
  points(c, n, x, data);
}

void RecordingPlotter::box(std::string_view xopt, float xtick, int nxsub, std::string_view yopt,
                           float ytick, int nysub) {
  PlotCall& c = rec("box");
  c.s = {std::string(xopt), std::string(yopt)};
  // Each axis has its tick and subdivision count side by side, x before y; tbox uses the same
  // order.
  c.v = {xtick, static_cast<float>(nxsub), ytick, static_cast<float>(nysub)};
}

void RecordingPlotter::tbox(std::string_view xopt, float xtick, int nxsub, std::string_view yopt,
                            float ytick, int nysub) {
  PlotCall& c = rec("tbox");
  c.s = {std::string(xopt), std::string(yopt)};
  c.v = {xtick, static_cast<float>(nxsub), ytick, static_cast<float>(nysub)};
}

void RecordingPlotter::axis(std::string_view opt, float x1, float y1, float x2, float y2, float v1,
                            float v2, float step, int nsub, float dmajl, float dmajr, float fmin,
                            float disp, float orient) {
  PlotCall& c = rec("axis");
  c.s = {std::string(opt)};
  c.v = {x1, y1, x2, y2, v1, v2, step, static_cast<float>(nsub), dmajl, dmajr, fmin, disp, orient};
}

void RecordingPlotter::lab(std::string_view x, std::string_view y, std::string_view top) {
  rec("lab").s = {std::string(x), std::string(y), std::string(top)};
}

void RecordingPlotter::mtxt(std::string_view side, float disp, float coord, float fjust,
                            std::string_view text) {
  PlotCall& c = rec("mtxt");
  // The text must stay last, because texts() takes the last string; wedg relies on the same order.
  c.s = {std::string(side), std::string(text)};
  c.v = {disp, coord, fjust};
}

void RecordingPlotter::ptxt(float x, float y, float angle, float fjust, std::string_view text) {
  PlotCall& c = rec("ptxt");
  c.s = {std::string(text)};
  c.v = {x, y, angle, fjust};
}

// Text extent: characters of height ch/40 of the view surface, each about half as wide.
void RecordingPlotter::len(int units, std::string_view text, float& xl, float& yl) {
  const State& s = st();
  const float h = s.ch / 40.0f;  // of the view-surface height
  // The height is a fraction of the paper height, so paper_h / paper_w turns the width into a
  // fraction of the paper width. With ch 1 and 8 characters on 8 by 6 inches, h is 0.025 and w is
  // 0.075, or 0.15 and 0.6 inches. size() counts bytes, so escape sequences and multi-byte
  // characters add to the length.
  const float w = 0.5f * h * static_cast<float>(text.size()) * s.paper_h / s.paper_w;
  if (units == 4) {
    // Units 4 are world coordinates: the share of the viewport is applied to the window, so w
    // 0.075 in a viewport 0.8 wide with a window of 0 to 100 gives 9.375. abs() keeps the size
    // positive when an axis runs backwards.
    xl = std::abs(w / (s.vp[1] - s.vp[0]) * (s.win[1] - s.win[0]));
    yl = std::abs(h / (s.vp[3] - s.vp[2]) * (s.win[3] - s.win[2]));
    return;
  }
  float fx = 1, fy = 1;
  unit_scale(s, units, fx, fy);
  xl = w * fx;
  yl = h * fy;
}

void RecordingPlotter::wedg(std::string_view side, float disp, float width, float fg, float bg,
                            std::string_view label) {
  PlotCall& c = rec("wedg");
  c.s = {std::string(side), std::string(label)};
  c.v = {disp, width, fg, bg};
}

namespace {
// Appends a section of a Fortran-style array to c.x without gaps, i running fastest. Bounds are
// 1-based and inclusive, and an empty range adds nothing.
void copy_array(PlotCall& c, const float* a, int idim, int i1, int i2, int j1, int j2) {
  // With idim 10, element (3, 2) is at offset 2 + 10 = 12. The cast makes the product long, so it
  // is not limited to int where long is wider.
  for (int j = j1; j <= j2; ++j)
    for (int i = i1; i <= i2; ++i) c.x.push_back(a[(i - 1) + static_cast<long>(idim) * (j - 1)]);
}
}  // namespace

void RecordingPlotter::cont(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2,
                            const float* c, int nc, const float* tr) {
  PlotCall& r = rec("cont");
  r.v = {static_cast<float>(i1), static_cast<float>(i2), static_cast<float>(j1), static_cast<float>(j2)};
  // The six transformation coefficients take v[4] to v[9], after the section bounds; the other
  // array calls keep this layout.
  r.v.insert(r.v.end(), tr, tr + 6);
  copy_array(r, a, idim, i1, i2, j1, j2);
  // nc may be negative, so its magnitude is the number of levels read: -5 reads five.
  r.y.assign(c, c + std::abs(nc));
}

void RecordingPlotter::conb(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2,
                            const float* c, int nc, const float* tr, float blank) {
  PlotCall& r = rec("conb");
  r.v = {static_cast<float>(i1), static_cast<float>(i2), static_cast<float>(j1), static_cast<float>(j2)};
  r.v.insert(r.v.end(), tr, tr + 6);
  // The blanking value is v[10]; array elements equal to it are still copied to x.
  r.v.push_back(blank);
  copy_array(r, a, idim, i1, i2, j1, j2);
  r.y.assign(c, c + std::abs(nc));
}

void RecordingPlotter::conl(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2,
                            float c, const float* tr, std::string_view label, int intval,
                            int minint) {
  PlotCall& r = rec("conl");
  r.v = {static_cast<float>(i1), static_cast<float>(i2), static_cast<float>(j1), static_cast<float>(j2)};
  r.v.insert(r.v.end(), tr, tr + 6);
  // The single contour level takes v[10], where conb has its blanking value.
  r.v.push_back(c);
  r.s = {std::string(label)};
  copy_array(r, a, idim, i1, i2, j1, j2);
}

void RecordingPlotter::vect(const float* a, const float* b, int idim, int jdim, int i1, int i2,
                            int j1, int j2, float c, int nc, const float* tr, float blank) {
  PlotCall& r = rec("vect");
  r.v = {static_cast<float>(i1), static_cast<float>(i2), static_cast<float>(j1), static_cast<float>(j2)};
  r.v.insert(r.v.end(), tr, tr + 6);
  r.v.push_back(c);
  r.v.push_back(static_cast<float>(nc));
  r.v.push_back(blank);
  copy_array(r, a, idim, i1, i2, j1, j2);
  // Walks the section in the same order as copy_array, so x[k] and y[k] are the two components at
  // one grid point.
  for (int j = j1; j <= j2; ++j)
    for (int i = i1; i <= i2; ++i) r.y.push_back(b[(i - 1) + static_cast<long>(idim) * (j - 1)]);
}

void RecordingPlotter::cells(const CellImage& image) {
  PlotCall& c = rec("cells");
  c.v = {static_cast<float>(image.i1), static_cast<float>(image.i2), static_cast<float>(image.j1),
         static_cast<float>(image.j2)};
  c.v.insert(c.v.end(), image.tr, image.tr + 6);
  c.cells = image.ci;
}

// ---------------------------------------------------------------------------------------

RecordingScope::RecordingScope() : plotter(*new RecordingPlotter) {
  // install_plotter takes ownership at once; the plotter member is just a reference to the
  // installed object. What it returns is kept for the destructor to put back.
  previous_ = install_plotter(std::unique_ptr<Plotter>(&plotter));
}

// Hands the earlier plotter back. Read the records before this point, and end nested scopes in
// reverse order so that each restores the one it replaced.
RecordingScope::~RecordingScope() { install_plotter(std::move(previous_)); }

}  // namespace kvora::toolkit::pg
