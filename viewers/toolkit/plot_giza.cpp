// The giza backend of the plotting layer: the PGPLOT API of giza, with the layer's own
// device identifiers (a PostScript device that changes its page size is reopened by giza
// under a new number, the viewers keep theirs), sized PostScript pages, the page prompt
// off, black-and-white PostScript, and colour images painted cell by cell.
#include <cpgplot.h>
extern "C" {  // giza's own header declares its C functions without C linkage for C++
#include <giza.h>
}

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "viewers/toolkit/plot.hpp"

namespace kvora::toolkit::pg {

namespace {

std::string cstr(std::string_view s) { return std::string(s); }

// Luminance of a colour (ITU-R BT.601 weights), the grey level of black-and-white output.
float grey_level(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// First colour index of the image colours; below it lines and texts are drawn.
constexpr int first_image_index = 16;

class GizaPlotter final : public Plotter {
 public:
  int open(const DeviceName& name, std::string_view /*devspec*/) override {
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
    devices_[id] = Device{gid, name};
    current_ = id;
    prepare(devices_[id]);
    return id;
  }

  void clos() override {
    if (devices_.erase(current_) > 0) cpgclos();
    current_ = 0;
  }

  void slct(int id) override {
    auto it = devices_.find(id);
    if (it == devices_.end()) return;
    current_ = id;
    cpgslct(it->second.gid);
  }

  int qid() override { return current_; }

  void end() override {
    if (!devices_.empty()) cpgend();
    devices_.clear();
    current_ = 0;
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
      return;
    }
    if (d->name.kind != DeviceKind::postscript) {
      cpgpap(width, aspect);
      return;
    }
    // giza fixes the size of a PostScript page when the file is opened: start the file
    // again with the page asked for.
    cpgclos();
    const int gid = giza_open_device_size(d->name.giza.c_str(), d->name.file.c_str(), width,
                                          width * aspect, GIZA_UNITS_INCHES);
    if (gid <= 0) {
      devices_.erase(current_);
      current_ = 0;
      return;
    }
    d->gid = gid;
    prepare(*d);
  }

  void page() override { cpgpage(); }
  void eras() override { cpgeras(); }
  void bbuf() override { cpgbbuf(); }
  void ebuf() override { cpgebuf(); }
  void updt() override { cpgupdt(); }
  void save() override { cpgsave(); }
  void unsa() override { cpgunsa(); }
  void subp(int nx, int ny) override { cpgsubp(nx, ny); }
  void panl(int ix, int iy) override { cpgpanl(ix, iy); }
  void iden() override { cpgiden(); }

  void svp(float x1, float x2, float y1, float y2) override { cpgsvp(x1, x2, y1, y2); }
  void swin(float x1, float x2, float y1, float y2) override { cpgswin(x1, x2, y1, y2); }
  void vstd() override { cpgvstd(); }
  void vsiz(float x1, float x2, float y1, float y2) override { cpgvsiz(x1, x2, y1, y2); }
  void wnad(float x1, float x2, float y1, float y2) override { cpgwnad(x1, x2, y1, y2); }
  void env(float x1, float x2, float y1, float y2, int just, int axis) override {
    cpgenv(x1, x2, y1, y2, just, axis);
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
  void sch(float size) override { cpgsch(size); }
  float qch() override { float s = 1; cpgqch(&s); return s; }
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
  void lab(std::string_view x, std::string_view y, std::string_view top) override {
    cpglab(cstr(x).c_str(), cstr(y).c_str(), cstr(top).c_str());
  }
  void mtxt(std::string_view side, float disp, float coord, float fjust,
            std::string_view text) override {
    cpgmtxt(cstr(side).c_str(), disp, coord, fjust, cstr(text).c_str());
  }
  void ptxt(float x, float y, float angle, float fjust, std::string_view text) override {
    cpgptxt(x, y, angle, fjust, cstr(text).c_str());
  }
  void len(int units, std::string_view text, float& xl, float& yl) override {
    cpglen(units, cstr(text).c_str(), &xl, &yl);
  }
  void wedg(std::string_view side, float disp, float width, float fg, float bg,
            std::string_view label) override {
    cpgwedg(cstr(side).c_str(), disp, width, fg, bg, cstr(label).c_str());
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

  // Cells as filled areas: on an axis-parallel grid each run of equal colour along a row
  // is one rectangle; otherwise each cell is its own quadrilateral.  Unpainted cells are
  // left alone, so the background shows through them.
  void cells(const CellImage& im) override {
    if (im.i2 < im.i1 || im.j2 < im.j1) return;
    int ci0 = 1, fs0 = 1;
    cpgqci(&ci0);
    cpgqfs(&fs0);
    cpgbbuf();
    cpgsfs(1);
    const float* t = im.tr;
    const bool parallel = t[2] == 0.0f && t[4] == 0.0f;
    for (int j = im.j1; j <= im.j2; ++j) {
      int i = im.i1;
      while (i <= im.i2) {
        const int ci = im.at(i, j);
        if (ci < 0) { ++i; continue; }
        if (!parallel) {
          float xs[4], ys[4];
          const float di[4] = {-0.5f, 0.5f, 0.5f, -0.5f}, dj[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
          for (int k = 0; k < 4; ++k) {
            xs[k] = t[0] + t[1] * (i + di[k]) + t[2] * (j + dj[k]);
            ys[k] = t[3] + t[4] * (i + di[k]) + t[5] * (j + dj[k]);
          }
          cpgsci(ci);
          cpgpoly(4, xs, ys);
          ++i;
          continue;
        }
        int last = i;
        while (last + 1 <= im.i2 && im.at(last + 1, j) == ci) ++last;
        cpgsci(ci);
        cpgrect(t[0] + t[1] * (i - 0.5f), t[0] + t[1] * (last + 0.5f), t[3] + t[5] * (j - 0.5f),
                t[3] + t[5] * (j + 0.5f));
        i = last + 1;
      }
    }
    cpgsci(ci0);
    cpgsfs(fs0);
    cpgebuf();
  }

  int band(int mode, int posn, float xref, float yref, float& x, float& y, char& ch) override {
    return cpgband(mode, posn, xref, yref, &x, &y, &ch);
  }

 private:
  struct Device {
    int gid = 0;
    DeviceName name;
  };

  Device* selected() {
    auto it = devices_.find(current_);
    return it == devices_.end() ? nullptr : &it->second;
  }

  // Settings of every freshly opened device: no page prompt; black-and-white PostScript
  // draws lines and texts in black.
  void prepare(const Device& d) {
    cpgask(0);
    if (!d.name.colour) {
      for (int ci = 1; ci < first_image_index; ++ci) cpgscr(ci, 0.0f, 0.0f, 0.0f);
    }
  }

  std::map<int, Device> devices_;
  int current_ = 0;
  int next_id_ = 1;
};

}  // namespace

std::unique_ptr<Plotter> make_giza_plotter() { return std::make_unique<GizaPlotter>(); }

}  // namespace kvora::toolkit::pg
