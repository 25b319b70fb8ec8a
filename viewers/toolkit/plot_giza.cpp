// The giza backend of the plotting layer: the PGPLOT API of giza, with the layer's own
// device identifiers (a PostScript device that changes its page size is reopened by giza
// under a new number, the viewers keep theirs), sized PostScript pages, the page prompt
// off, black-and-white PostScript, colour images painted as pixel images, and colour
// wedges in the colours of those images.
//
// Each device keeps its own colour table, colour index, font and character height, as a
// PGPLOT device does: giza holds one colour table, colour index and font for all its
// devices (a device opened resets the table, one set on another device overwrites it), so
// the layer keeps a copy per device and puts it back whenever that device is selected.
//
// Character heights mean what they mean in PGPLOT: height 1 is 1/40 of the smaller side of
// the view surface (of one panel of a divided page), and a capital letter stands half that
// high.  giza scales its characters by the height of the surface alone (a tall narrow
// window got twice the text of a wide one) and differently on each device, so every height
// handed to giza is converted with giza's own character size on the selected device.
#include <cpgplot.h>
extern "C" {  // giza's own header declares its C functions without C linkage for C++
#include <giza.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "viewers/toolkit/binning.hpp"
#include "viewers/toolkit/image.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/x11_windows.hpp"

namespace kvora::toolkit::pg {

namespace {

std::string cstr(std::string_view s) { return std::string(s); }

// Luminance of a colour (ITU-R BT.601 weights), the grey level of black-and-white output.
float grey_level(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// First colour index of the image colours; below it lines and texts are drawn.
constexpr int first_image_index = 16;

// The colour wedge: steps of its ramp, the fraction of its width taken by the numbers and
// the label, and the distance of the label from the frame (character heights).
constexpr int wedge_steps = 100;
constexpr float wedge_text_fraction = 0.6f;
constexpr float wedge_text_gap = 2.2f;

// Character height 1: this fraction of the smaller side of the view surface (or panel) ...
constexpr float unit_height_fraction = 1.0f / 40.0f;
// ... of which a capital letter takes this fraction (giza's characters are as high as a
// capital letter).
constexpr float capital_fraction = 0.5f;
// The giza height at which giza's character size is measured.
constexpr float probe_height = 10.0f;
// Margin of the standard viewport all round (character heights).
constexpr float standard_margin = 4.0f;

// Why a hard-copy file closed by giza does not hold the whole drawing ("" when it does):
// giza writes through buffered output and reports no write error, so the file is looked
// at.  It must be a regular file; a PostScript file ends with its "%%EOF" comment, any
// other file must not be empty.
std::string file_incomplete(const std::string& file, DeviceKind kind) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return "the file is missing";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_size == 0) return "the file is empty (the disc may be full)";
  if (kind != DeviceKind::postscript) return "";
  std::ifstream in(file, std::ios::binary);
  const std::streamoff tail = std::min<std::streamoff>(st.st_size, 64);
  in.seekg(-tail, std::ios::end);
  std::string end(static_cast<std::size_t>(tail), '\0');
  in.read(end.data(), tail);
  if (!in || end.find("%%EOF") == std::string::npos)
    return "the file was not written in full (the disc may be full)";
  return "";
}

class GizaPlotter final : public Plotter {
 public:
  int open(const DeviceName& name, std::string_view /*devspec*/) override {
    keep_state();  // of the device selected so far: giza resets its colours for the new one
    int gid = 0;
    float w = 0, h = 0;
    device_page_limits(name, w, h);
    if (name.kind == DeviceKind::postscript) {
      gid = giza_open_device_size(name.giza.c_str(), name.file.c_str(), w, h, GIZA_UNITS_INCHES);
    } else {
      gid = giza_open_device(name.giza.c_str(), name.file.c_str());
    }
    if (gid <= 0) return gid;
    const int id = next_id_++;
    Device& d = devices_[id];
    d.gid = gid;
    d.name = name;
    if (name.kind == DeviceKind::window) d.window = x11::find_new_window(name.file, windows_seen_);
    current_ = id;
    int width = 0, height = 0;
    if (d.window != 0 && x11::window_size(d.window, width, height)) {
      // The window as the library created it (no resize asked for yet): its width, and
      // the margin it holds around the view surface.
      d.window_width = width;
      d.window_margin = width - view_surface_width();
    }
    prepare(d);
    place_windows();
    return id;
  }

  std::string clos() override {
    auto it = devices_.find(current_);
    current_ = 0;
    if (it == devices_.end()) return "";
    const DeviceName name = it->second.name;
    devices_.erase(it);
    cpgclos();
    if (name.kind == DeviceKind::window || name.kind == DeviceKind::null || name.file.empty()) return "";
    return file_incomplete(name.file, name.kind);
  }

  void slct(int id) override {
    auto it = devices_.find(id);
    if (it == devices_.end()) return;
    keep_state();  // of the device selected so far (maybe this one, changed since)
    current_ = id;
    cpgslct(it->second.gid);
    restore(it->second);
  }

  int qid() override { return current_; }

  void end() override {
    if (!devices_.empty()) cpgend();
    devices_.clear();
    current_ = 0;
    windows_seen_.clear();
  }

  bool interactive() override {
    const Device* d = selected();
    return d != nullptr && d->name.interactive;
  }

  DeviceName device() override {
    const Device* d = selected();
    return d ? d->name : DeviceName{};
  }

  std::string qinf(std::string_view item) override {
    char buf[256];
    int n = sizeof buf - 1;
    cpgqinf(cstr(item).c_str(), buf, &n);
    return std::string(buf, static_cast<std::size_t>(std::max(n, 0)));
  }

  void ask(bool) override { cpgask(0); }

  void pap(float width, float aspect) override {
    Device* d = selected();
    if (d == nullptr) return;
    if (d->name.kind == DeviceKind::window) {
      // giza sizes a window at the start of a page; nothing is drawn yet after an open.
      cpgpap(width, aspect);
      cpgpage();
      // the width asked for: the new view surface and the library's margin around it
      if (d->window_margin >= 0) d->window_width = view_surface_width() + d->window_margin;
      apply_height(*d);
      place_windows();
      return;
    }
    if (d->name.kind != DeviceKind::postscript) {
      cpgpap(width, aspect);
      apply_height(*d);
      return;
    }
    // giza fixes the size of a PostScript page when the file is opened: start the file
    // again with the page asked for.
    keep_state();
    cpgclos();
    const int gid = giza_open_device_size(d->name.giza.c_str(), d->name.file.c_str(), width,
                                          width * aspect, GIZA_UNITS_INCHES);
    if (gid <= 0) {
      devices_.erase(current_);
      current_ = 0;
      return;
    }
    d->gid = gid;
    cpgask(0);
    restore(*d);  // the reopened file starts with the library's defaults
  }

  void page() override {
    cpgpage();
    if (Device* d = selected()) apply_height(*d);
  }
  void eras() override { cpgeras(); }
  void bbuf() override { cpgbbuf(); }
  void ebuf() override { cpgebuf(); }
  void updt() override { cpgupdt(); }
  // PGSAVE and PGUNSA on the selected device's own stack.  giza keeps one stack for all
  // its devices and empties it whenever a device opens, so attributes saved on a window
  // before a hard copy opened would be lost, and those of one device restored on another.
  void save() override {
    Device* d = selected();
    if (d == nullptr) return;
    SavedAttributes a;
    cpgqci(&a.ci);
    cpgqcf(&a.font);
    a.height = d->height;
    cpgqfs(&a.fs);
    cpgqls(&a.ls);
    cpgqlw(&a.lw);
    cpgqah(&a.arrow_fs, &a.arrow_angle, &a.arrow_barb);
    cpgqhs(&a.hatch_angle, &a.hatch_sepn, &a.hatch_phase);
    cpgqclp(&a.clip);
    cpgqtbg(&a.tbg);
    cpgqpos(&a.pos_x, &a.pos_y);
    d->saved.push_back(a);
  }
  void unsa() override {
    Device* d = selected();
    if (d == nullptr) return;
    if (d->saved.empty()) {
      std::fprintf(stderr, "%%kvora - Warning - unsa: no attributes saved on this device (unmatched save/unsa)\n");
      return;
    }
    const SavedAttributes a = d->saved.back();
    d->saved.pop_back();
    cpgsci(a.ci);
    cpgscf(a.font);
    d->height = a.height;
    apply_height(*d);
    cpgsfs(a.fs);
    cpgsls(a.ls);
    cpgslw(a.lw);
    cpgsah(a.arrow_fs, a.arrow_angle, a.arrow_barb);
    cpgshs(a.hatch_angle, a.hatch_sepn, a.hatch_phase);
    cpgsclp(a.clip);
    cpgstbg(a.tbg);
    cpgmove(a.pos_x, a.pos_y);
  }
  void subp(int nx, int ny) override {
    cpgsubp(nx, ny);
    Device* d = selected();
    if (d == nullptr) return;
    // PGPLOT's characters are sized for the panel: the same height on a smaller panel
    d->nx = std::max(1, std::abs(nx));
    d->ny = std::max(1, std::abs(ny));
    apply_height(*d);
  }
  void panl(int ix, int iy) override { cpgpanl(ix, iy); }
  void iden() override { cpgiden(); }

  void svp(float x1, float x2, float y1, float y2) override { cpgsvp(x1, x2, y1, y2); }
  void swin(float x1, float x2, float y1, float y2) override { cpgswin(x1, x2, y1, y2); }
  // PGPLOT's standard viewport: the view surface (panel) less 4 character heights all round.
  void vstd() override {
    float xch = 0, ych = 0;
    if (const Device* d = selected()) unit_height(*d, xch, ych);
    xch *= qch() * standard_margin;
    ych *= qch() * standard_margin;
    if (xch <= 0.0f || ych <= 0.0f || 2.0f * xch >= 1.0f || 2.0f * ych >= 1.0f) {
      cpgvstd();
      return;
    }
    cpgsvp(xch, 1.0f - xch, ych, 1.0f - ych);
  }
  void vsiz(float x1, float x2, float y1, float y2) override { cpgvsiz(x1, x2, y1, y2); }
  void wnad(float x1, float x2, float y1, float y2) override { cpgwnad(x1, x2, y1, y2); }
  // PGENV: the next page (panel), the standard viewport, the window (equal scales for
  // just = 1) and the frame that `axis` asks for.
  void env(float x1, float x2, float y1, float y2, int just, int axis) override {
    if (x1 == x2 || y1 == y2) {
      cpgenv(x1, x2, y1, y2, just, axis);  // the library's own complaint
      return;
    }
    page();
    vstd();
    if (just == 1) {
      cpgwnad(x1, x2, y1, y2);
    } else {
      cpgswin(x1, x2, y1, y2);
    }
    if (axis == -2) return;
    std::string xopt, yopt;
    switch (axis % 10) {
      case -1: xopt = yopt = "BC"; break;
      case 1: xopt = yopt = "ABCNST"; break;
      case 2: xopt = yopt = "ABCGNST"; break;
      default: xopt = yopt = "BCNST"; break;
    }
    const int log = axis >= 10 ? axis / 10 : 0;
    if (log == 1 || log == 3) xopt += "L";
    if (log == 2 || log == 3) yopt += "L";
    cpgbox(xopt.c_str(), 0.0f, 0, yopt.c_str(), 0.0f, 0);
  }
  void qvp(int units, float& x1, float& x2, float& y1, float& y2) override { cpgqvp(units, &x1, &x2, &y1, &y2); }
  void qwin(float& x1, float& x2, float& y1, float& y2) override { cpgqwin(&x1, &x2, &y1, &y2); }
  void qvsz(int units, float& x1, float& x2, float& y1, float& y2) override { cpgqvsz(units, &x1, &x2, &y1, &y2); }

  void sci(int ci) override { cpgsci(ci); }
  int qci() override { int ci = 1; cpgqci(&ci); return ci; }
  void scr(int ci, float r, float g, float b) override {
    const Device* d = selected();
    if (d != nullptr && !d->name.colour && ci > 0) {
      if (ci < first_image_index) {
        r = g = b = 0.0f;
      } else {
        r = g = b = grey_level(r, g, b);
      }
    }
    cpgscr(ci, r, g, b);
  }
  void qcr(int ci, float& r, float& g, float& b) override { cpgqcr(ci, &r, &g, &b); }
  void qcol(int& lo, int& hi) override { cpgqcol(&lo, &hi); }
  void scf(int font) override { cpgscf(font); }
  int qcf() override { int f = 1; cpgqcf(&f); return f; }
  void sch(float size) override {
    Device* d = selected();
    if (d == nullptr) {
      cpgsch(size);
      return;
    }
    d->height = size;
    apply_height(*d);
  }
  float qch() override {
    const Device* d = selected();
    if (d != nullptr) return d->height;
    float s = 1;
    cpgqch(&s);
    return s;
  }
  void slw(int lw) override { cpgslw(lw); }
  int qlw() override { int lw = 1; cpgqlw(&lw); return lw; }
  void sls(int ls) override { cpgsls(ls); }
  int qls() override { int ls = 1; cpgqls(&ls); return ls; }
  void sfs(int fs) override { cpgsfs(fs); }
  int qfs() override { int fs = 1; cpgqfs(&fs); return fs; }
  void sah(int fs, float angle, float barb) override { cpgsah(fs, angle, barb); }
  void scir(int lo, int hi) override { cpgscir(lo, hi); }
  void qcir(int& lo, int& hi) override { cpgqcir(&lo, &hi); }
  void sitf(int itf) override { cpgsitf(itf); }
  int qitf() override { int itf = 0; cpgqitf(&itf); return itf; }
  void ctab(const float* l, const float* r, const float* g, const float* b, int nc, float contra,
            float bright) override {
    int lo = 0, hi = 0;
    cpgqcir(&lo, &hi);
    const std::vector<Rgb> ramp = colour_ramp(l, r, g, b, nc, contra, bright, lo, hi);
    for (int ci = lo; ci <= hi && ci - lo < static_cast<int>(ramp.size()); ++ci) {
      const Rgb& c = ramp[ci - lo];
      scr(ci, c.r, c.g, c.b);
    }
  }
  void sclp(int state) override { cpgsclp(state); }
  void stbg(int ci) override { cpgstbg(ci); }

  void line(int n, const float* x, const float* y) override { cpgline(n, x, y); }
  void move(float x, float y) override { cpgmove(x, y); }
  void draw(float x, float y) override { cpgdraw(x, y); }
  void pt(int n, const float* x, const float* y, int symbol) override { cpgpt(n, x, y, symbol); }
  void poly(int n, const float* x, const float* y) override { cpgpoly(n, x, y); }
  void rect(float x1, float x2, float y1, float y2) override { cpgrect(x1, x2, y1, y2); }
  void circ(float x, float y, float r) override { cpgcirc(x, y, r); }
  void arro(float x1, float y1, float x2, float y2) override { cpgarro(x1, y1, x2, y2); }
  void errb(int dir, int n, const float* x, const float* y, const float* e, float t) override {
    cpgerrb(dir, n, x, y, e, t);
  }
  void errx(int n, const float* x1, const float* x2, const float* y, float t) override {
    cpgerrx(n, x1, x2, y, t);
  }
  void erry(int n, const float* x, const float* y1, const float* y2, float t) override {
    cpgerry(n, x, y1, y2, t);
  }
  void hist(int n, const float* data, float lo, float hi, int nbin, int flag) override {
    cpghist(n, data, lo, hi, nbin, flag);
  }
  void bin(int n, const float* x, const float* data, bool centre) override {
    cpgbin(n, x, data, centre ? 1 : 0);
  }
  void box(std::string_view xopt, float xtick, int nxsub, std::string_view yopt, float ytick,
           int nysub) override {
    cpgbox(cstr(xopt).c_str(), xtick, nxsub, cstr(yopt).c_str(), ytick, nysub);
  }
  void tbox(std::string_view xopt, float xtick, int nxsub, std::string_view yopt, float ytick,
            int nysub) override {
    cpgtbox(cstr(xopt).c_str(), xtick, nxsub, cstr(yopt).c_str(), ytick, nysub);
  }
  void axis(std::string_view opt, float x1, float y1, float x2, float y2, float v1, float v2,
            float step, int nsub, float dmajl, float dmajr, float fmin, float disp,
            float orient) override {
    cpgaxis(cstr(opt).c_str(), x1, y1, x2, y2, v1, v2, step, nsub, dmajl, dmajr, fmin, disp, orient);
  }
  // PGLAB: the labels at PGPLOT's distances from the viewport.
  void lab(std::string_view x, std::string_view y, std::string_view top) override {
    mtxt("T", 2.0f, 0.5f, 0.5f, top);
    mtxt("B", 3.2f, 0.5f, 0.5f, x);
    mtxt("L", 2.2f, 0.5f, 0.5f, y);
  }
  // Distances from the viewport in PGPLOT's character heights.
  void mtxt(std::string_view side, float disp, float coord, float fjust, std::string_view text) override {
    cpgmtxt(cstr(side).c_str(), disp * layout_scale(), coord, fjust, cstr(text).c_str());
  }
  void ptxt(float x, float y, float angle, float fjust, std::string_view text) override {
    cpgptxt(x, y, angle, fjust, cstr(text).c_str());
  }
  void len(int units, std::string_view text, float& xl, float& yl) override {
    cpglen(units, cstr(text).c_str(), &xl, &yl);
  }
  void cont(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2, const float* c,
            int nc, const float* tr) override {
    cpgcont(a, idim, jdim, i1, i2, j1, j2, c, nc, tr);
  }
  void conb(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2, const float* c,
            int nc, const float* tr, float blank) override {
    cpgconb(a, idim, jdim, i1, i2, j1, j2, c, nc, tr, blank);
  }
  void conl(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2, float c,
            const float* tr, std::string_view label, int intval, int minint) override {
    cpgconl(a, idim, jdim, i1, i2, j1, j2, c, tr, cstr(label).c_str(), intval, minint);
  }
  void vect(const float* a, const float* b, int idim, int jdim, int i1, int i2, int j1, int j2,
            float c, int nc, const float* tr, float blank) override {
    cpgvect(a, b, idim, jdim, i1, i2, j1, j2, c, nc, tr, blank);
  }

  // Cells on an axis-parallel grid go to the device in one pixel image (giza's pixel
  // routine), the unpainted cells in a colour index made fully transparent for that call,
  // so the background shows through them.  Windows and image files get the image at their
  // own pixel resolution, each pixel taking the cell under its centre: the library would
  // smooth a coarser image when scaling it up.  The scalable devices (PostScript, PDF,
  // SVG) get one image pixel per cell.  Cells on a rotated or sheared grid are filled
  // quadrilaterals.
  void cells(const CellImage& im) override {
    if (im.i2 < im.i1 || im.j2 < im.j1) return;
    const float* t = im.tr;
    const bool parallel = t[2] == 0.0f && t[4] == 0.0f && t[1] != 0.0f && t[5] != 0.0f;
    const int clear = parallel ? unused_colour_index(im) : -1;
    cpgbbuf();
    if (clear < 0) {
      cell_areas(im);
    } else {
      double r = 0, g = 0, b = 0, alpha = 1;
      giza_get_colour_representation_alpha(clear, &r, &g, &b, &alpha);
      giza_set_colour_representation_alpha(clear, r, g, b, 0.0);
      const Device* d = selected();
      const bool raster = d != nullptr && (d->name.kind == DeviceKind::window || d->name.kind == DeviceKind::png);
      if (raster) {
        device_pixel_image(im, clear);
      } else {
        cell_pixel_image(im, clear);
      }
      giza_set_colour_representation_alpha(clear, r, g, b, alpha);
    }
    cpgebuf();
  }

  // PGWEDG with the image colours ("BI", "LI", "TI", "RI"): the ramp of the colour scale
  // from min(fg, bg) to max(fg, bg) in 100 steps is painted by the toolkit's cell painter
  // with the colour indices pgimag_s gives those values (image colour range, transfer
  // function), so the wedge shows the colours of the image.  Beside the viewport at
  // `disp` character heights from its edge, `width` character heights wide in all: the
  // ramp takes 0.4 of it, the numbers below the frame and the label the rest.  Wedges in
  // grey ('G') are the library's own.
  void wedg(std::string_view side, float disp, float width, float fg, float bg,
            std::string_view label) override {
    const char edge = side.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(side[0])));
    const bool image = side.size() > 1 && std::toupper(static_cast<unsigned char>(side[1])) == 'I';
    if (!image || std::string_view("BLTR").find(edge) == std::string_view::npos) {
      cpgwedg(cstr(side).c_str(), disp, width, fg, bg, cstr(label).c_str());
      return;
    }
    cpgbbuf();
    float wx1, wx2, wy1, wy2, xa, xb, ya, yb, oldch = 1.0f;
    cpgqwin(&wx1, &wx2, &wy1, &wy2);
    cpgqvp(0, &xa, &xb, &ya, &yb);
    oldch = qch();
    // the unit character height in normalised device coordinates, across the wedge
    float xch = 0, ych = 0;
    if (const Device* wd = selected()) unit_height(*wd, xch, ych);
    const bool along_x = edge == 'B' || edge == 'T';
    const float unit = along_x ? ych : xch;
    const float total = width * unit * oldch;
    const float gap = disp * unit * oldch;
    const bool labelled = label.find_first_not_of(' ') != std::string_view::npos;
    const float text_lines = wedge_text_gap + (labelled ? 1.0f : 0.0f);
    sch(wedge_text_fraction * width * oldch / text_lines);  // the text fits its share
    const float ramp = total * (1.0f - wedge_text_fraction);
    float vx1 = xa, vx2 = xb, vy1 = ya, vy2 = yb;
    if (edge == 'B') { vy2 = ya - gap; vy1 = vy2 - ramp; }
    if (edge == 'T') { vy1 = yb + gap; vy2 = vy1 + ramp; }
    if (edge == 'L') { vx2 = xa - gap; vx1 = vx2 - ramp; }
    if (edge == 'R') { vx1 = xb + gap; vx2 = vx1 + ramp; }
    cpgsvp(vx1, vx2, vy1, vy2);
    const float lower = std::min(fg, bg), upper = std::max(fg, bg);
    if (lower < upper) {
      std::vector<float> values(wedge_steps);
      for (int k = 0; k < wedge_steps; ++k) values[k] = lower + static_cast<float>(k) * (upper - lower) / (wedge_steps - 1);
      int lo = 0, hi = 0, itf = 0;
      cpgqcir(&lo, &hi);
      cpgqitf(&itf);
      const float tr[6] = {0, 1, 0, 0, 0, 1};
      const int ni = along_x ? wedge_steps : 1, nj = along_x ? 1 : wedge_steps;
      if (along_x) {
        cpgswin(1.0f, static_cast<float>(wedge_steps), 0.9f, 1.1f);
      } else {
        cpgswin(0.9f, 1.1f, 1.0f, static_cast<float>(wedge_steps));
      }
      if (hi > lo) cells(image_cells(values.data(), ni, nj, 1, ni, 1, nj, fg, bg, tr, lo, hi, itf));
      if (along_x) {
        cpgswin(lower, upper, 0.0f, 1.0f);
      } else {
        cpgswin(0.0f, 1.0f, lower, upper);
      }
    }
    // the frame, with the numbers of the scale on the outer side (none without a scale)
    const char* numbered = lower < upper ? (edge == 'B' || edge == 'L' ? "BCNST" : "BCMST") : "BC";
    cpgbox(along_x ? numbered : "BC", 0.0f, 0, along_x ? "BC" : numbered, 0.0f, 0);
    if (labelled) mtxt(std::string(1, edge), wedge_text_gap, 1.0f, 1.0f, label);
    cpgsvp(xa, xb, ya, yb);
    cpgswin(wx1, wx2, wy1, wy2);
    sch(oldch);
    cpgebuf();
  }

  // A plain cursor read (mode 0) of a window takes the click from the X server itself (the
  // library's own read may lose a press that follows pointer motion at once); the rubber
  // band modes are the library's.  The pointer is not moved to (xref, yref).
  int band(int mode, int posn, float xref, float yref, float& x, float& y, char& ch) override {
    const Device* d = selected();
    if (mode == 0 && d != nullptr && d->window != 0) {
      cpgupdt();
      float px1, px2, py1, py2, wx1, wx2, wy1, wy2;
      cpgqvp(3, &px1, &px2, &py1, &py2);  // window pixels, counted from the top
      cpgqwin(&wx1, &wx2, &wy1, &wy2);
      if (px1 != px2 && py1 != py2 && wx1 != wx2 && wy1 != wy2) {
        int cx = 0, cy = 0;
        if (x11::read_click(d->window, cx, cy, ch)) {
          x = wx1 + (static_cast<float>(cx) - px1) / (px2 - px1) * (wx2 - wx1);
          y = wy2 - (static_cast<float>(cy) - py1) / (py2 - py1) * (wy2 - wy1);
          return 1;
        }
      }
    }
    return cpgband(mode, posn, xref, yref, &x, &y, &ch);
  }

 private:
  // What PGSAVE keeps: colour index, font, character height (PGPLOT's), fill-area, line
  // style and width, arrow-head and hatching styles, clipping, text background and pen
  // position.
  struct SavedAttributes {
    int ci = 1, font = 1;
    float height = 1.0f;
    int fs = 1, ls = 1, lw = 1;
    int arrow_fs = 1;
    float arrow_angle = 45.0f, arrow_barb = 0.3f;
    float hatch_angle = 45.0f, hatch_sepn = 1.0f, hatch_phase = 0.0f;
    int clip = 1, tbg = -1;
    float pos_x = 0.0f, pos_y = 0.0f;
  };
  struct Device {
    int gid = 0;
    DeviceName name;
    // what giza holds for all devices at once, kept here while another one is selected
    std::vector<Rgb> colours;
    int ci = 1, font = 1;
    float height = 1.0f;  // PGPLOT character height
    std::vector<SavedAttributes> saved;  // by save, for unsa (last saved last)
    int nx = 1, ny = 1;  // panels of the page
    unsigned long window = 0;  // the X window of a window device (0: not found)
    int window_width = 0;    // pixels, the width the library gave the window (0: unknown)
    int window_margin = -1;  // pixels, the window's width beyond its view surface (-1: unknown)
  };

  // The selected device's colour table, colour index and font as giza holds them now.
  void keep_state() {
    Device* d = selected();
    if (d == nullptr) return;
    int lo = 0, hi = 0;
    cpgqcol(&lo, &hi);
    d->colours.assign(static_cast<std::size_t>(std::max(hi, 0)) + 1, Rgb{});
    for (int ci = 0; ci <= hi; ++ci) cpgqcr(ci, &d->colours[ci].r, &d->colours[ci].g, &d->colours[ci].b);
    cpgqci(&d->ci);
    cpgqcf(&d->font);
  }

  // PGPLOT's unit character height over giza's own character size on the selected device:
  // giza's size is a capital letter's as drawn (on PostScript a fixed part of it), PGPLOT's
  // height takes twice a capital letter.  Distances that PGPLOT measures in character
  // heights (label offsets, margins) are scaled by it.
  float layout_scale() {
    const Device* d = selected();
    if (d == nullptr || d->name.kind == DeviceKind::null) return 1.0f;
    return 1.0f / capital_fraction;
  }

  // The PGPLOT unit character height (1/40 of the smaller side of a panel) in normalised
  // coordinates of the panel, across (x) and along (y); 0 without a view surface.
  static void unit_height(const Device& d, float& x, float& y) {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    cpgqvsz(3, &x1, &x2, &y1, &y2);
    const float w = std::abs(x2 - x1) / d.nx, h = std::abs(y2 - y1) / d.ny;
    x = y = 0.0f;
    if (!(w > 0.0f) || !(h > 0.0f)) return;
    const float unit = unit_height_fraction * std::min(w, h);
    x = unit / w;
    y = unit / h;
  }

  // Puts back what giza lost of device `d` (selected in giza) while others were in use.
  void restore(const Device& d) {
    for (std::size_t ci = 0; ci < d.colours.size(); ++ci)
      cpgscr(static_cast<int>(ci), d.colours[ci].r, d.colours[ci].g, d.colours[ci].b);
    cpgsci(d.ci);
    cpgscf(d.font);
    apply_height(d);
  }

  // Hands the device's PGPLOT character height to giza: giza's height for a capital letter
  // of capital_fraction of the PGPLOT unit height, 1/40 of the smaller side of a panel.
  // giza's character size in normalised coordinates of the whole view surface is what its
  // capital letters take on every device (its size in device units is not, on PostScript).
  static void apply_height(const Device& d) {
    cpgsch(probe_height);
    float xch = 0, ych = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    cpgqcs(0, &xch, &ych);
    cpgqvsz(3, &x1, &x2, &y1, &y2);
    const float height = std::abs(y2 - y1);
    const float side = std::min(std::abs(x2 - x1) / d.nx, height / d.ny);
    if (!(ych > 0.0f) || !(side > 0.0f)) {
      cpgsch(d.height);  // a device without a size (null): as given
      return;
    }
    // the capital letter wanted, as a fraction of the height of the view surface
    const float capital = d.height * capital_fraction * unit_height_fraction * side / height;
    cpgsch(capital * probe_height / ych);
  }

  // Window devices side by side in the order they were opened, the first at the left edge
  // of the screen, so that none hides another (giza opens them all at one place).  Each
  // takes the width the library was asked to give it: a resize on the library's own
  // connection may reach the X server only after the placement.
  void place_windows() {
    std::vector<x11::PlacedWindow> order;
    for (const auto& [id, d] : devices_)
      if (d.window != 0) order.push_back({d.window, d.window_width});
    if (!order.empty()) x11::place_side_by_side(order);
  }

  // Width of the selected device's view surface in device pixels.
  static int view_surface_width() {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    cpgqvsz(3, &x1, &x2, &y1, &y2);
    return static_cast<int>(std::lround(std::abs(x2 - x1)));
  }

  Device* selected() {
    auto it = devices_.find(current_);
    return it == devices_.end() ? nullptr : &it->second;
  }

  // A colour index that no cell of the image uses (the highest such), -1 if there is none.
  static int unused_colour_index(const CellImage& im) {
    int lo = 0, hi = 0;
    cpgqcol(&lo, &hi);
    std::vector<bool> used(static_cast<std::size_t>(std::max(hi, 0)) + 1, false);
    for (const int ci : im.ci)
      if (ci >= 0 && ci <= hi) used[ci] = true;
    for (int ci = hi; ci >= std::max(lo, 0); --ci)
      if (!used[ci]) return ci;
    return -1;
  }

  // One image pixel per cell; `clear` for the unpainted cells.
  static void cell_pixel_image(const CellImage& im, int clear) {
    const int nx = im.i2 - im.i1 + 1, ny = im.j2 - im.j1 + 1;
    std::vector<int> pixels(static_cast<std::size_t>(nx) * ny);
    for (int j = im.j1; j <= im.j2; ++j)
      for (int i = im.i1; i <= im.i2; ++i) {
        const int ci = im.at(i, j);
        pixels[(i - im.i1) + static_cast<std::size_t>(nx) * (j - im.j1)] = ci < 0 ? clear : ci;
      }
    const float* t = im.tr;
    // giza puts the first column at the first x given and the first row at the first y
    giza_draw_pixels(nx, ny, pixels.data(), 0, nx - 1, 0, ny - 1, t[0] + t[1] * (im.i1 - 0.5),
                     t[0] + t[1] * (im.i2 + 0.5), t[3] + t[5] * (im.j1 - 0.5), t[3] + t[5] * (im.j2 + 0.5), 0);
  }

  // The device pixels that the image covers inside the viewport, each in the colour of the
  // cell under its centre (`clear` outside the cells and for the unpainted ones), placed
  // on the device's own pixel grid so the library draws them unscaled.
  static void device_pixel_image(const CellImage& im, int clear) {
    float px1, px2, py1, py2, wx1, wx2, wy1, wy2;
    cpgqvp(3, &px1, &px2, &py1, &py2);
    cpgqwin(&wx1, &wx2, &wy1, &wy2);
    const float* t = im.tr;
    // The device pixels [first, last) of one axis and, per pixel, the cell index under
    // its centre (-1 none): world w = w1 + (p - p1)*(w2 - w1)/(p2 - p1), and the cells
    // c1 .. c2 centred at offset + c step, binned by grid_cell.  A transformation that
    // places the cells nowhere (not finite) covers no pixel.
    struct Axis {
      int first = 0, last = 0;
      double w1 = 0, scale = 0, p1 = 0;
      std::vector<int> cell;
      double world(double p) const { return w1 + (p - p1) * scale; }
    };
    auto axis = [](double p1, double p2, double w1, double w2, double offset, double step, int c1, int c2) {
      Axis a;
      a.p1 = p1;
      a.w1 = w1;
      a.scale = (w2 - w1) / (p2 - p1);
      const double g1 = offset + step * (c1 - 0.5), g2 = offset + step * (c2 + 0.5);
      const double e1 = p1 + (g1 - w1) / a.scale;
      const double e2 = p1 + (g2 - w1) / a.scale;
      if (std::isnan(e1) || std::isnan(e2)) return a;
      const double lo = std::max(std::min(e1, e2), std::min(p1, p2));
      const double hi = std::min(std::max(e1, e2), std::max(p1, p2));
      a.first = static_cast<int>(std::floor(lo));
      a.last = std::max(a.first, static_cast<int>(std::ceil(hi)));
      for (int p = a.first; p < a.last; ++p) {
        const int cell = grid_cell(a.world(p + 0.5), g1, g2, c2 - c1 + 1);
        a.cell.push_back(cell > 0 ? c1 + cell - 1 : -1);
      }
      return a;
    };
    if (px1 == px2 || py1 == py2 || wx1 == wx2 || wy1 == wy2) return;
    // giza counts device pixels from the top: py1 is the upper edge of the viewport
    const Axis ax = axis(px1, px2, wx1, wx2, t[0], t[1], im.i1, im.i2);
    const Axis ay = axis(py1, py2, wy2, wy1, t[3], t[5], im.j1, im.j2);
    const int nx = ax.last - ax.first, ny = ay.last - ay.first;
    if (nx <= 0 || ny <= 0) return;
    std::vector<int> pixels(static_cast<std::size_t>(nx) * ny, clear);
    for (int y = 0; y < ny; ++y) {
      const int j = ay.cell[y];
      if (j < 0) continue;
      int* row = pixels.data() + static_cast<std::size_t>(nx) * y;
      for (int x = 0; x < nx; ++x) {
        const int i = ax.cell[x];
        if (i < 0) continue;
        const int ci = im.at(i, j);
        if (ci >= 0) row[x] = ci;
      }
    }
    giza_draw_pixels(nx, ny, pixels.data(), 0, nx - 1, 0, ny - 1, ax.world(ax.first), ax.world(ax.last),
                     ay.world(ay.first), ay.world(ay.last), 0);
  }

  // Each cell its own filled quadrilateral, the unpainted ones left alone.
  static void cell_areas(const CellImage& im) {
    int ci0 = 1, fs0 = 1;
    cpgqci(&ci0);
    cpgqfs(&fs0);
    cpgsfs(1);
    const float* t = im.tr;
    const float di[4] = {-0.5f, 0.5f, 0.5f, -0.5f}, dj[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    for (int j = im.j1; j <= im.j2; ++j)
      for (int i = im.i1; i <= im.i2; ++i) {
        const int ci = im.at(i, j);
        if (ci < 0) continue;
        float xs[4], ys[4];
        for (int k = 0; k < 4; ++k) {
          xs[k] = t[0] + t[1] * (i + di[k]) + t[2] * (j + dj[k]);
          ys[k] = t[3] + t[4] * (i + di[k]) + t[5] * (j + dj[k]);
        }
        cpgsci(ci);
        cpgpoly(4, xs, ys);
      }
    cpgsci(ci0);
    cpgsfs(fs0);
  }

  // Settings of every freshly opened device: no page prompt; black-and-white PostScript
  // draws lines and texts in black.
  void prepare(Device& d) {
    cpgask(0);
    if (!d.name.colour) {
      for (int ci = 1; ci < first_image_index; ++ci) cpgscr(ci, 0.0f, 0.0f, 0.0f);
    }
    cpgsci(1);
    cpgscf(1);
    keep_state();
    apply_height(d);
  }

  std::map<int, Device> devices_;
  std::vector<unsigned long> windows_seen_;  // X windows found so far (to tell a new one)
  int current_ = 0;
  int next_id_ = 1;
};

}  // namespace

std::unique_ptr<Plotter> make_giza_plotter() { return std::make_unique<GizaPlotter>(); }

}  // namespace kvora::toolkit::pg
