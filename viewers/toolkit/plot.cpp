/*
 * Puts a thin layer of PGPLOT-style calls in front of one installed Plotter, which is made on
 * first use or exchanged by install_plotter. Many calls pass straight through; others first bring
 * arguments into range, widen windows too narrow to draw, or drop data with too few points.
 * Drawing calls also raise a shared count, which marks_drawn reports. Opening a device translates
 * its name, tries the output file and only then turns to the plotter, leaving a reason behind on
 * failure.
 */
#include "viewers/toolkit/plot.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace kvora::toolkit::pg {

namespace {

// Marks drawn so far on any device (see marks_drawn).
long marks = 0;

std::string lower(std::string_view s) {
  std::string r(s);
  // The cast matters because tolower is undefined for negative char values other than EOF.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Built at first use, so it exists even for a call made during static initialisation. A later
// successful open does not clear the text, so it has meaning only right after a failure.
std::string& last_open_failure() {
  static std::string why;
  return why;
}

// Sole owner of the current plotter; empty until plotter() or install_plotter fills it.
std::unique_ptr<Plotter>& installed() {
  static std::unique_ptr<Plotter> p;
  return p;
}

// Largest PostScript page of PGPLOT's PostScript devices (inches).
constexpr float ps_long_side = 10.5f;
constexpr float ps_short_side = 7.8f;

}  // namespace

DeviceName translate_device(std::string_view devspec, std::string_view window_override) {
  DeviceName d;
  // Splitting at the last slash keeps directories in the file part: "out/fit.ps/cps" gives file
  // "out/fit.ps" and type "cps". Without a slash the result is returned as first built.
  const std::size_t slash = devspec.rfind('/');
  if (slash == std::string_view::npos) return d;
  std::string prefix(devspec.substr(0, slash));
  while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
  while (!prefix.empty() && prefix.front() == ' ') prefix.erase(prefix.begin());
  // Only the type is lowered; the file part keeps its case.
  std::string type = lower(devspec.substr(slash + 1));
  while (!type.empty() && type.back() == ' ') type.pop_back();

  if (type == "xwindow" || type == "xw" || type == "xserve" || type == "xs" || type == "w9") {
    // The inner call passes no override, so the recursion ends after one level. An override that
    // itself names a window is dropped and the original request stands; any other kind replaces
    // the request together with its file name.
    if (!window_override.empty()) {
      DeviceName o = translate_device(window_override);
      if (o.kind != DeviceKind::window) return o;
    }
    d.valid = true;
    d.kind = DeviceKind::window;
    d.giza = "/xw";
    d.file = prefix;
    d.interactive = true;
    return d;
  }
  auto file_device = [&](DeviceKind kind, const char* giza, const char* ext) {
    d.valid = true;
    d.kind = kind;
    d.giza = giza;
    // Without a file part the name is "pgplot" plus the extension, such as "pgplot.ps".
    d.file = prefix.empty() ? std::string("pgplot") + ext : prefix;
  };
  if (type == "ps" || type == "vps" || type == "cps" || type == "vcps") {
    // Both properties are read from the letters of the type: "vcps" is portrait and colour, "vps"
    // portrait only, "cps" colour only.
    d.portrait = type[0] == 'v';
    d.colour = type.find('c') != std::string::npos;
    file_device(DeviceKind::postscript, d.portrait ? "/vps" : "/ps", ".ps");
  } else if (type == "png" || type == "tpng") {
    file_device(DeviceKind::png, "/png", ".png");
  } else if (type == "pdf" || type == "vpdf") {
    d.portrait = type[0] == 'v';
    file_device(DeviceKind::pdf, d.portrait ? "/vpdf" : "/pdf", ".pdf");
  } else if (type == "svg") {
    file_device(DeviceKind::svg, "/svg", ".svg");
  } else if (type == "null") {
    d.valid = true;
    d.kind = DeviceKind::null;
    d.giza = "/null";
  }
  return d;
}

// Portrait swaps the two sides of the paper devices; other kinds get 8 by 6 whatever their
// orientation.
void device_page_limits(const DeviceName& name, float& width, float& height) {
  if (name.kind == DeviceKind::postscript || name.kind == DeviceKind::pdf) {
    width = name.portrait ? ps_short_side : ps_long_side;
    height = name.portrait ? ps_long_side : ps_short_side;
  } else {
    width = 8.0f;
    height = 6.0f;
  }
}

std::vector<Rgb> colour_ramp(const float* l, const float* r, const float* g, const float* b, int nc,
                             float contra, float bright, int lo, int hi) {
  std::vector<Rgb> out;
  // An empty table or an empty index range gives an empty ramp, and the table reads below rely on
  // nc being at least 1.
  if (nc < 1 || hi < lo) return out;
  const double c = std::abs(static_cast<double>(contra));
  // c0 is the fraction of the index range where the level is 0, and 1/c is the width of the ramp.
  // Contrast 1 with brightness 0.5 gives c0 = 0, so level equals f; contrast 2 gives c0 = 0.25, so
  // the table is spread over f from 0.25 to 0.75 and the ends are flat.
  const double c0 = c > 0 ? 1.0 - bright * (1.0 + 1.0 / c) : 0.0;
  for (int ci = lo; ci <= hi; ++ci) {
    // A single index takes f = 0, which avoids dividing by zero; a negative contrast then runs the
    // ramp backwards.
    double f = hi > lo ? static_cast<double>(ci - lo) / (hi - lo) : 0.0;
    if (contra < 0) f = 1.0 - f;
    // At zero contrast the indices all share the level given by the brightness.
    const double level = c > 0 ? (f - c0) * c : bright;
    // The first table colour stands for levels at or below l[0].
    Rgb col{r[0], g[0], b[0]};
    // Taking the top end first also guarantees that the search below finds an upper neighbour.
    if (level >= l[nc - 1]) {
      col = {r[nc - 1], g[nc - 1], b[nc - 1]};
    } else if (level > l[0]) {
      int k = 0;
      while (k + 1 < nc && l[k + 1] <= level) ++k;  // l[k] <= level < l[k + 1]
      // The divisor is positive even when the table repeats a level, because the search steps past
      // equal entries.
      const double w = (level - l[k]) / (l[k + 1] - l[k]);
      col = {static_cast<float>(r[k] + w * (r[k + 1] - r[k])), static_cast<float>(g[k] + w * (g[k + 1] - g[k])),
             static_cast<float>(b[k] + w * (b[k + 1] - b[k]))};
    }
    out.push_back(col);
  }
  return out;
}

// The reference is valid only while that plotter stays alive, so it should not be kept across
// install_plotter.
Plotter& plotter() {
  auto& p = installed();
  if (!p) p = make_giza_plotter();
  return *p;
}

// Ownership of the old plotter goes to the caller, and is null if none was made yet. Installing
// null makes the next plotter() call build the default one.
std::unique_ptr<Plotter> install_plotter(std::unique_ptr<Plotter> p) {
  auto& slot = installed();
  std::unique_ptr<Plotter> previous = std::move(slot);
  slot = std::move(p);
  return previous;
}

// ---------------------------------------------------------------------------------------

int open(std::string_view devspec) { return open(devspec, std::string()); }

int open(std::string_view devspec, const std::string& into) {
  std::string& why = last_open_failure();
  const char* override_env = std::getenv("KVORA_WINDOW_DEVICE");
  DeviceName name = translate_device(devspec, override_env ? override_env : "");
  if (!name.valid) {
    why = "no such device type";
    return 0;
  }
  // The file is redirected only for devices that write one; windows and the null device keep their
  // names.
  if (!into.empty() && !name.file.empty() && name.kind != DeviceKind::window) name.file = into;
  if (!name.file.empty() && name.kind != DeviceKind::window) {
    // The library would open an unwritable file "successfully" and lose the drawing.
    errno = 0;
    // The trial open creates the file or empties an existing one, even if the library then refuses
    // the device.
    std::FILE* probe = std::fopen(name.file.c_str(), "w");
    if (probe == nullptr) {
      why = std::strerror(errno != 0 ? errno : EIO);
      return 0;
    }
    std::fclose(probe);
  }
  // An id of 0 or less means failure, and the reason is set here for open_failure.
  const int id = plotter().open(name, devspec);
  if (id <= 0) why = "the plotting library cannot open it";
  return id;
}
const std::string& open_failure() { return last_open_failure(); }
std::string clos() { return plotter().clos(); }
void slct(int id) { plotter().slct(id); }
int qid() { return plotter().qid(); }
void end() { plotter().end(); }
bool interactive() { return plotter().interactive(); }
std::string qinf(std::string_view item) { return plotter().qinf(item); }
void ask(bool flag) { plotter().ask(flag); }
void pap(float width, float aspect) {
  if (aspect <= 0.0f) return;
  // A width of zero or less asks for the largest page of this aspect (height over width). On a
  // 10.5 by 7.8 page, aspect 1 gives min(10.5, 7.8) = 7.8 and aspect 0.5 gives min(10.5, 15.6) =
  // 10.5.
  if (width <= 0.0f) {
    const DeviceName name = plotter().device();
    if (!name.valid) return;
    float wmax = 0, hmax = 0;
    device_page_limits(name, wmax, hmax);
    width = std::min(wmax, hmax / aspect);
  }
  plotter().pap(width, aspect);
}
void page() { plotter().page(); }
void eras() { plotter().eras(); }
void bbuf() { plotter().bbuf(); }
void ebuf() { plotter().ebuf(); }
void updt() { plotter().updt(); }
void save() { plotter().save(); }
void unsa() { plotter().unsa(); }
void subp(int nx, int ny) { plotter().subp(nx, ny); }
void panl(int ix, int iy) { plotter().panl(ix, iy); }
void iden() { plotter().iden(); }

void svp(float x1, float x2, float y1, float y2) { plotter().svp(x1, x2, y1, y2); }
// Counts drawing calls, not strokes: a polyline of a thousand points adds one. Comparing two
// readings tells whether anything was drawn between them.
long marks_drawn() { return marks; }

void drawable_range(float& a, float& b) {
  // The plotting library refuses a window of no width or narrower than 1e-31 and falls back
  // to 0..1, where the data vanish.
  constexpr double narrowest = 1e-30;
  constexpr double resolved = 1e-6;  // of the centre's magnitude: a few single-precision steps
  constexpr double most = std::numeric_limits<float>::max();
  // Working in double keeps the sum and difference of two large floats from overflowing.
  const double lo = std::min(a, b), hi = std::max(a, b);
  const double centre = 0.5 * (lo + hi);
  // Ranges that are wide enough, or that have an infinite limit, are left untouched.
  if (!std::isfinite(centre) || hi - lo >= narrowest) return;
  // The width grows with the centre, since a tiny one would round away in single precision: 5..5
  // becomes about 4.9999975..5.0000025, while 0..0 becomes plus and minus 5e-31.
  const double width = std::max(narrowest, resolved * std::abs(centre));
  // The clamp shifts the window inwards near the largest float, so neither end overflows on the
  // way back to single precision.
  const double top = std::clamp(centre + 0.5 * width, -most + width, most);
  const float new_lo = static_cast<float>(top - width), new_hi = static_cast<float>(top);
  // The direction is kept, so a reversed axis stays reversed.
  if (a <= b)
    a = new_lo, b = new_hi;
  else
    a = new_hi, b = new_lo;
}
// The limits are taken by value, so the caller does not see any widening; qwin reports what the
// plotter holds.
void swin(float x1, float x2, float y1, float y2) {
  drawable_range(x1, x2);
  drawable_range(y1, y2);
  plotter().swin(x1, x2, y1, y2);
}
void vstd() { plotter().vstd(); }
void vsiz(float x1, float x2, float y1, float y2) { plotter().vsiz(x1, x2, y1, y2); }
void wnad(float x1, float x2, float y1, float y2) {
  drawable_range(x1, x2);
  drawable_range(y1, y2);
  plotter().wnad(x1, x2, y1, y2);
}
void env(float x1, float x2, float y1, float y2, int just, int axis) {
  // Axis -2 draws no box or labels in PGPLOT, so such a call only sets up the window and is not a
  // mark.
  if (axis != -2) ++marks;
  drawable_range(x1, x2);
  drawable_range(y1, y2);
  plotter().env(x1, x2, y1, y2, just, axis);
}
void qvp(int units, float& x1, float& x2, float& y1, float& y2) { plotter().qvp(units, x1, x2, y1, y2); }
void qwin(float& x1, float& x2, float& y1, float& y2) { plotter().qwin(x1, x2, y1, y2); }
void qvsz(int units, float& x1, float& x2, float& y1, float& y2) { plotter().qvsz(units, x1, x2, y1, y2); }
void rnge(float x1, float x2, float& xlo, float& xhi) {
  // Adds a tenth of the range at both ends, so 2..12 becomes 1..13. The margin does not cross zero
  // when the data do not: 0.5..10.5 would start at -0.5 and is cut to 0.
  xlo = x1 - 0.1f * (x2 - x1);
  xhi = x2 + 0.1f * (x2 - x1);
  if (xlo < 0.0f && x1 >= 0.0f) xlo = 0.0f;
  if (xhi > 0.0f && x2 <= 0.0f) xhi = 0.0f;
}

// Colour indices outside the device's range select index 1 (PGPLOT's rule).
void sci(int ci) {
  int lo = 0, hi = 0;
  plotter().qcol(lo, hi);
  // The lower end of the test is 0 rather than lo, so the background index stays selectable.
  plotter().sci(ci < 0 || ci > hi ? 1 : ci);
}
int qci() { return plotter().qci(); }
void scr(int ci, float r, float g, float b) {
  int lo = 0, hi = 0;
  plotter().qcol(lo, hi);
  // Unlike sci, an index out of range is ignored here, since redefining index 1 instead would
  // recolour other drawing.
  if (ci < 0 || ci > hi) return;
  auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  plotter().scr(ci, unit(r), unit(g), unit(b));
}
void qcr(int ci, float& r, float& g, float& b) { plotter().qcr(ci, r, g, b); }
void qcol(int& lo, int& hi) { plotter().qcol(lo, hi); }
void scf(int font) { plotter().scf(font); }
int qcf() { return plotter().qcf(); }
void sch(float size) { plotter().sch(size); }
float qch() { return plotter().qch(); }
// Widths are held to PGPLOT's range of 1 to 201, whereas unknown line and fill styles below fall
// back to style 1.
void slw(int lw) { plotter().slw(std::clamp(lw, 1, 201)); }
int qlw() { return plotter().qlw(); }
void sls(int ls) { plotter().sls(ls < 1 || ls > 5 ? 1 : ls); }
int qls() { return plotter().qls(); }
void sfs(int fs) { plotter().sfs(fs < 1 || fs > 4 ? 1 : fs); }
int qfs() { return plotter().qfs(); }
void sah(int fs, float angle, float barb) { plotter().sah(fs, angle, barb); }
void scir(int lo, int hi) {
  int dlo = 0, dhi = 0;
  plotter().qcol(dlo, dhi);
  // Both ends are clamped separately, so a range given in descending order stays descending.
  plotter().scir(std::clamp(lo, 0, dhi), std::clamp(hi, 0, dhi));
}
void qcir(int& lo, int& hi) { plotter().qcir(lo, hi); }
void sitf(int itf) { plotter().sitf(itf < 0 || itf > 2 ? 0 : itf); }
int qitf() { return plotter().qitf(); }
void ctab(const float* l, const float* r, const float* g, const float* b, int nc, float contra,
          float bright) {
  plotter().ctab(l, r, g, b, nc, contra, bright);
}
void sclp(int state) { plotter().sclp(state); }
void stbg(int ci) { plotter().stbg(ci); }

void line(int n, const float* x, const float* y) {
  // Returning before the count keeps a call with nothing to draw from registering as a mark; the
  // other length checks below work the same way, with the minimum set by the shape.
  if (n <= 1) return;
  ++marks;
  plotter().line(n, x, y);
}
// Only moves the pen, so it is not counted; the draw that follows is.
void move(float x, float y) { plotter().move(x, y); }
void draw(float x, float y) {
  ++marks;
  plotter().draw(x, y);
}
void pt(int n, const float* x, const float* y, int symbol) {
  if (n <= 0) return;
  ++marks;
  plotter().pt(n, x, y, symbol);
}
void pt1(float x, float y, int symbol) {
  ++marks;
  // The two parameters serve as arrays of one element, valid only until the call returns.
  plotter().pt(1, &x, &y, symbol);
}
void poly(int n, const float* x, const float* y) {
  // A polygon needs at least three corners.
  if (n <= 2) return;
  ++marks;
  plotter().poly(n, x, y);
}
void rect(float x1, float x2, float y1, float y2) {
  ++marks;
  plotter().rect(x1, x2, y1, y2);
}
void circ(float x, float y, float r) {
  ++marks;
  plotter().circ(x, y, r);
}
void arro(float x1, float y1, float x2, float y2) {
  ++marks;
  plotter().arro(x1, y1, x2, y2);
}
void errb(int dir, int n, const float* x, const float* y, const float* e, float t) {
  if (n <= 0) return;
  ++marks;
  plotter().errb(dir, n, x, y, e, t);
}
void errx(int n, const float* x1, const float* x2, const float* y, float t) {
  if (n <= 0) return;
  ++marks;
  plotter().errx(n, x1, x2, y, t);
}
void erry(int n, const float* x, const float* y1, const float* y2, float t) {
  if (n <= 0) return;
  ++marks;
  plotter().erry(n, x, y1, y2, t);
}
void hist(int n, const float* data, float lo, float hi, int nbin, int flag) {
  ++marks;
  plotter().hist(n, data, lo, hi, nbin, flag);
}
void bin(int n, const float* x, const float* data, bool centre) {
  if (n <= 1) return;
  ++marks;
  plotter().bin(n, x, data, centre);
}
void box(std::string_view xopt, float xtick, int nxsub, std::string_view yopt, float ytick,
         int nysub) {
  ++marks;
  plotter().box(xopt, xtick, nxsub, yopt, ytick, nysub);
}
void tbox(std::string_view xopt, float xtick, int nxsub, std::string_view yopt, float ytick,
          int nysub) {
  ++marks;
  plotter().tbox(xopt, xtick, nxsub, yopt, ytick, nysub);
}
void axis(std::string_view opt, float x1, float y1, float x2, float y2, float v1, float v2,
          float step, int nsub, float dmajl, float dmajr, float fmin, float disp, float orient) {
  ++marks;
  plotter().axis(opt, x1, y1, x2, y2, v1, v2, step, nsub, dmajl, dmajr, fmin, disp, orient);
}
void lab(std::string_view x, std::string_view y, std::string_view top) {
  ++marks;
  plotter().lab(x, y, top);
}
void mtxt(std::string_view side, float disp, float coord, float fjust, std::string_view text) {
  ++marks;
  plotter().mtxt(side, disp, coord, fjust, text);
}
void ptxt(float x, float y, float angle, float fjust, std::string_view text) {
  ++marks;
  plotter().ptxt(x, y, angle, fjust, text);
}
void text(float x, float y, std::string_view text) {
  ++marks;
  // Plain text is ptxt at angle 0 with justification 0, so it runs horizontally with its left end
  // at x.
  plotter().ptxt(x, y, 0.0f, 0.0f, text);
}
// Measures the text without drawing it, so the count stays unchanged.
void len(int units, std::string_view text, float& xl, float& yl) { plotter().len(units, text, xl, yl); }
void wedg(std::string_view side, float disp, float width, float fg, float bg,
          std::string_view label) {
  ++marks;
  plotter().wedg(side, disp, width, fg, bg, label);
}
void cont(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2, const float* c,
          int nc, const float* tr) {
  // One call is one mark, however many contour levels it draws.
  ++marks;
  plotter().cont(a, idim, jdim, i1, i2, j1, j2, c, nc, tr);
}
void conb(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2, const float* c,
          int nc, const float* tr, float blank) {
  ++marks;
  plotter().conb(a, idim, jdim, i1, i2, j1, j2, c, nc, tr, blank);
}
void conl(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2, float c,
          const float* tr, std::string_view label, int intval, int minint) {
  ++marks;
  plotter().conl(a, idim, jdim, i1, i2, j1, j2, c, tr, label, intval, minint);
}
void vect(const float* a, const float* b, int idim, int jdim, int i1, int i2, int j1, int j2,
          float c, int nc, const float* tr, float blank) {
  ++marks;
  plotter().vect(a, b, idim, jdim, i1, i2, j1, j2, c, nc, tr, blank);
}
void cells(const CellImage& image) {
  ++marks;
  plotter().cells(image);
}

}  // namespace kvora::toolkit::pg
