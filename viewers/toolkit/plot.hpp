// The one plotting layer of the viewers.  Every viewer draws through the functions of
// namespace `pg`, which carry the names and arguments of the PGPLOT routines without
// their "pg" prefix (pg::line for PGLINE, pg::sci for PGSCI ...), so a plot routine reads
// like its PGPLOT form.  They forward to one `Plotter`: in the programs the giza backend
// (the PGPLOT API of giza), in the unit tests a `RecordingPlotter` (plot_record.hpp) that
// keeps every call with the attributes in force, so a test checks what is drawn.
//
// What the layer adds on top of the library, on every backend alike:
//  - device names as the viewers give them ("102/XWINDOW", "plot.ps/VCPS", "/CPS") are
//    translated to what giza offers (translate_device); the environment variable
//    KVORA_WINDOW_DEVICE (e.g. "/null") turns every X window into that device, so a
//    whole viewer runs without a display, driven by a click script (cursor.hpp);
//  - a hard-copy file that cannot be created fails the open (giza would report success
//    and lose the drawing at the close);
//  - pap(0, aspect) gives the largest page of that aspect ratio the device offers, and on
//    PostScript the page really takes the size asked for (call it before drawing);
//  - the page prompt ("Press RETURN for next page") is off on every device: it would
//    read the answers meant for the viewer's own questions;
//  - colour indices are clamped as PGPLOT does: sci of an index outside the device's
//    range selects index 1, scr of such an index is ignored, scir is cut to the range;
//  - on black-and-white PostScript ("/PS", "/VPS") lines and texts come out black and
//    colour-table entries as grey levels of the same luminance;
//  - a colour wedge of an image (wedg with side "BI", "LI", "TI" or "RI") shows the
//    colours the image cells of the same values have (the image colour range and the
//    colour representations that palett and ctab set), not the library's grey table.
//  - every device keeps its own colour table, colour index, font and character height
//    (giza shares them between its devices): a window keeps its colours whatever another
//    window or a hard copy sets; attributes saved by save() come back on the same device
//    at its unsa(), whatever device opens in between (giza keeps one stack for all
//    devices and empties it when a device opens);
//  - character heights are PGPLOT's: height 1 is 1/40 of the smaller side of the view
//    surface (of a panel of a divided page), a capital letter half of that, on every
//    device; the standard viewport (vstd, env) leaves 4 character heights all round and the
//    labels (lab, mtxt) stand at PGPLOT's distances in those heights;
//  - X windows are placed side by side in the order they were opened, from the left edge
//    of the screen (giza opens them all at one place);
//  - a plain cursor read of an X window (band mode 0) takes a click from the X server's
//    own button event, however quickly the button is let go;
//  - closing a file device says whether its file was written in full (clos).
//
// Cursor reads go through cursor.hpp, never directly through band().
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kvora::toolkit::pg {

// ---------------------------------------------------------------------------------------
// Device names

enum class DeviceKind { window, postscript, png, pdf, svg, null };

struct DeviceName {
  bool valid = false;
  DeviceKind kind = DeviceKind::null;
  std::string giza;        // giza device type: "/xw", "/ps", "/vps", "/png", "/null" ...
  std::string file;        // file written (file devices); window name (windows); else ""
  bool colour = true;      // false: black-and-white PostScript
  bool portrait = false;   // PostScript page orientation
  bool interactive = false;  // the device has a cursor
};

// Translates a PGPLOT device name "[file]/TYPE" (TYPE in any case):
//   XWINDOW, XW, XSERVE, W9  -> X window ("102/XWINDOW": the window named 102)
//   PS, VPS                  -> black-and-white PostScript, landscape / portrait
//   CPS, VCPS                -> colour PostScript, landscape / portrait
//   PNG, PDF, SVG, NULL      -> giza's devices of that name
// A file device without a file name writes "pgplot.<ext>".  `window_override` (the value
// of KVORA_WINDOW_DEVICE, "" for none) replaces the X window by another device.  An
// unknown type gives valid = false.
DeviceName translate_device(std::string_view devspec, std::string_view window_override = "");

// Largest page of the device (inches, width and height) that pap(0, aspect) fits into:
// PostScript 10.5 x 7.8 landscape, 7.8 x 10.5 portrait; windows and images 8 x 6.
void device_page_limits(const DeviceName& name, float& width, float& height);

// The colours a PGPLOT colour table (PGCTAB) gives the image colour indices lo..hi: index
// fraction f = (ci - lo)/(hi - lo) maps to the table level (f - c0)*|contra| with
// c0 = 1 - bright*(1 + 1/|contra|) (negative contrast: 1 - f in place of f), so bright 0.5
// and contrast 1 spread levels 0 to 1 over the range; the colour is interpolated linearly
// between the table's levels and held at its first and last level beyond them.  Levels
// outside 0 to 1 are allowed (giza's own table routine refuses them).
struct Rgb {
  float r = 0, g = 0, b = 0;
};
std::vector<Rgb> colour_ramp(const float* l, const float* r, const float* g, const float* b, int nc,
                             float contra, float bright, int lo, int hi);

// ---------------------------------------------------------------------------------------
// The backend interface (one method per library routine; see the free functions below)

// The colour-index cells of a colour image: cell (i, j) of the index ranges i1..i2,
// j1..j2 is centred at world (tr[0] + tr[1]*i + tr[2]*j, tr[3] + tr[4]*i + tr[5]*j) and
// spans half a cell to each side; a colour index below 0 leaves the cell unpainted.
struct CellImage {
  int i1 = 1, i2 = 0, j1 = 1, j2 = 0;
  float tr[6] = {0, 1, 0, 0, 0, 1};
  std::vector<int> ci;  // (i2-i1+1) x (j2-j1+1), i fastest
  int& at(int i, int j) { return ci[(i - i1) + (i2 - i1 + 1) * (j - j1)]; }
  int at(int i, int j) const { return ci[(i - i1) + (i2 - i1 + 1) * (j - j1)]; }
};

class Plotter {
 public:
  virtual ~Plotter() = default;

  // Devices.  Identifiers are the layer's own (> 0); 0 or less: the open failed.
  virtual int open(const DeviceName& name, std::string_view devspec) = 0;
  // Closes the selected device; for a file device, why its file was not written in full
  // ("" when it was).
  virtual std::string clos() = 0;
  virtual void slct(int id) = 0;
  virtual int qid() = 0;
  virtual void end() = 0;
  virtual bool interactive() = 0;  // the selected device has a cursor
  virtual DeviceName device() = 0;  // the selected device (valid = false: none)
  virtual std::string qinf(std::string_view item) = 0;
  virtual void ask(bool flag) = 0;  // recorded; the library prompt stays off
  virtual void pap(float width, float aspect) = 0;  // width > 0 here
  virtual void page() = 0;
  virtual void eras() = 0;
  virtual void bbuf() = 0;
  virtual void ebuf() = 0;
  virtual void updt() = 0;
  virtual void save() = 0;
  virtual void unsa() = 0;
  virtual void subp(int nx, int ny) = 0;
  virtual void panl(int ix, int iy) = 0;
  virtual void iden() = 0;

  // Viewport and window.
  virtual void svp(float x1, float x2, float y1, float y2) = 0;
  virtual void swin(float x1, float x2, float y1, float y2) = 0;
  virtual void vstd() = 0;
  virtual void vsiz(float x1, float x2, float y1, float y2) = 0;
  virtual void wnad(float x1, float x2, float y1, float y2) = 0;
  virtual void env(float x1, float x2, float y1, float y2, int just, int axis) = 0;
  virtual void qvp(int units, float& x1, float& x2, float& y1, float& y2) = 0;
  virtual void qwin(float& x1, float& x2, float& y1, float& y2) = 0;
  virtual void qvsz(int units, float& x1, float& x2, float& y1, float& y2) = 0;

  // Attributes.
  virtual void sci(int ci) = 0;
  virtual int qci() = 0;
  virtual void scr(int ci, float r, float g, float b) = 0;
  virtual void qcr(int ci, float& r, float& g, float& b) = 0;
  virtual void qcol(int& lo, int& hi) = 0;
  virtual void scf(int font) = 0;
  virtual int qcf() = 0;
  virtual void sch(float size) = 0;
  virtual float qch() = 0;
  virtual void slw(int lw) = 0;
  virtual int qlw() = 0;
  virtual void sls(int ls) = 0;
  virtual int qls() = 0;
  virtual void sfs(int fs) = 0;
  virtual int qfs() = 0;
  virtual void sah(int fs, float angle, float barb) = 0;
  virtual void scir(int lo, int hi) = 0;
  virtual void qcir(int& lo, int& hi) = 0;
  virtual void sitf(int itf) = 0;
  virtual int qitf() = 0;
  virtual void ctab(const float* l, const float* r, const float* g, const float* b, int nc,
                    float contra, float bright) = 0;
  virtual void sclp(int state) = 0;
  virtual void stbg(int ci) = 0;

  // Drawing.
  virtual void line(int n, const float* x, const float* y) = 0;
  virtual void move(float x, float y) = 0;
  virtual void draw(float x, float y) = 0;
  virtual void pt(int n, const float* x, const float* y, int symbol) = 0;
  virtual void poly(int n, const float* x, const float* y) = 0;
  virtual void rect(float x1, float x2, float y1, float y2) = 0;
  virtual void circ(float x, float y, float r) = 0;
  virtual void arro(float x1, float y1, float x2, float y2) = 0;
  virtual void errb(int dir, int n, const float* x, const float* y, const float* e, float t) = 0;
  virtual void errx(int n, const float* x1, const float* x2, const float* y, float t) = 0;
  virtual void erry(int n, const float* x, const float* y1, const float* y2, float t) = 0;
  virtual void hist(int n, const float* data, float lo, float hi, int nbin, int flag) = 0;
  virtual void bin(int n, const float* x, const float* data, bool centre) = 0;
  virtual void box(std::string_view xopt, float xtick, int nxsub, std::string_view yopt,
                   float ytick, int nysub) = 0;
  virtual void tbox(std::string_view xopt, float xtick, int nxsub, std::string_view yopt,
                    float ytick, int nysub) = 0;
  virtual void axis(std::string_view opt, float x1, float y1, float x2, float y2, float v1,
                    float v2, float step, int nsub, float dmajl, float dmajr, float fmin,
                    float disp, float orient) = 0;
  virtual void lab(std::string_view x, std::string_view y, std::string_view top) = 0;
  virtual void mtxt(std::string_view side, float disp, float coord, float fjust,
                    std::string_view text) = 0;
  virtual void ptxt(float x, float y, float angle, float fjust, std::string_view text) = 0;
  virtual void len(int units, std::string_view text, float& xl, float& yl) = 0;
  virtual void wedg(std::string_view side, float disp, float width, float fg, float bg,
                    std::string_view label) = 0;
  virtual void cont(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2,
                    const float* c, int nc, const float* tr) = 0;
  virtual void conb(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2,
                    const float* c, int nc, const float* tr, float blank) = 0;
  virtual void conl(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2,
                    float c, const float* tr, std::string_view label, int intval, int minint) = 0;
  virtual void vect(const float* a, const float* b, int idim, int jdim, int i1, int i2, int j1,
                    int j2, float c, int nc, const float* tr, float blank) = 0;
  virtual void cells(const CellImage& image) = 0;

  // Cursor (cursor.hpp calls it on interactive devices only).
  virtual int band(int mode, int posn, float xref, float yref, float& x, float& y, char& ch) = 0;
};

// The plotter every pg:: call goes to: the giza backend unless one is installed.
Plotter& plotter();
// Installs `p` (tests); nullptr goes back to the giza backend.  Returns the previous one.
std::unique_ptr<Plotter> install_plotter(std::unique_ptr<Plotter> p);
// A fresh giza backend.
std::unique_ptr<Plotter> make_giza_plotter();

// ---------------------------------------------------------------------------------------
// The calls of the plot routines (PGPLOT names without "pg")

int open(std::string_view devspec);  // > 0 the device's identifier, else the open failed
// The file device named by `devspec`, its drawing written into the file `into` instead
// of the one the name gives (a hard copy made beside the file it is to replace); the
// device keeps its name `devspec`.
int open(std::string_view devspec, const std::string& into);
// Why the last open that failed did so: the system's reason when a file device's file
// cannot be created ("Permission denied", "Not a directory"), else what refused it.
const std::string& open_failure();
// Closes the selected device.  Returns "" when a file device's file was written in full
// (and for every other device), else the reason it was not.
std::string clos();
void slct(int id);
int qid();
void end();
bool interactive();
std::string qinf(std::string_view item);
void ask(bool flag);
void pap(float width, float aspect);  // width 0: largest page of that aspect
void page();
void eras();
void bbuf();
void ebuf();
void updt();
void save();
void unsa();
void subp(int nx, int ny);
void panl(int ix, int iy);
void iden();

void svp(float x1, float x2, float y1, float y2);
// A window's range a..b (either way round) that the plotting library would refuse (no width
// in single precision, or narrower than 1e-31: all values equal, a spread of a few denormal
// steps) is widened about its centre to a width it takes and single precision resolves
// (1e-30, or a millionth of the centre's magnitude), held within the single-precision range.
// swin, wnad and env take every window through it, so the data are drawn, not lost.
void drawable_range(float& a, float& b);
// The number of marks drawn so far on any device (lines, points, text, frames, axes, error
// bars, contours, images): a hard copy compares it at its opening and closing, and a page
// on which nothing was drawn is not saved.
long marks_drawn();
void swin(float x1, float x2, float y1, float y2);
void vstd();
void vsiz(float x1, float x2, float y1, float y2);
void wnad(float x1, float x2, float y1, float y2);
void env(float x1, float x2, float y1, float y2, int just, int axis);
void qvp(int units, float& x1, float& x2, float& y1, float& y2);
void qwin(float& x1, float& x2, float& y1, float& y2);
void qvsz(int units, float& x1, float& x2, float& y1, float& y2);
// PGRNGE: the range x1..x2 widened by a tenth of its length on each side.
void rnge(float x1, float x2, float& xlo, float& xhi);

void sci(int ci);
int qci();
void scr(int ci, float r, float g, float b);
void qcr(int ci, float& r, float& g, float& b);
void qcol(int& lo, int& hi);
void scf(int font);
int qcf();
void sch(float size);
float qch();
void slw(int lw);
int qlw();
void sls(int ls);
int qls();
void sfs(int fs);
int qfs();
void sah(int fs, float angle, float barb);
void scir(int lo, int hi);
void qcir(int& lo, int& hi);
void sitf(int itf);
int qitf();
void ctab(const float* l, const float* r, const float* g, const float* b, int nc, float contra,
          float bright);
void sclp(int state);
void stbg(int ci);

void line(int n, const float* x, const float* y);
void move(float x, float y);
void draw(float x, float y);
void pt(int n, const float* x, const float* y, int symbol);
void pt1(float x, float y, int symbol);
void poly(int n, const float* x, const float* y);
void rect(float x1, float x2, float y1, float y2);
void circ(float x, float y, float r);
void arro(float x1, float y1, float x2, float y2);
void errb(int dir, int n, const float* x, const float* y, const float* e, float t);
void errx(int n, const float* x1, const float* x2, const float* y, float t);
void erry(int n, const float* x, const float* y1, const float* y2, float t);
void hist(int n, const float* data, float lo, float hi, int nbin, int flag);
void bin(int n, const float* x, const float* data, bool centre);
void box(std::string_view xopt, float xtick, int nxsub, std::string_view yopt, float ytick,
         int nysub);
void tbox(std::string_view xopt, float xtick, int nxsub, std::string_view yopt, float ytick,
          int nysub);
void axis(std::string_view opt, float x1, float y1, float x2, float y2, float v1, float v2,
          float step, int nsub, float dmajl, float dmajr, float fmin, float disp, float orient);
void lab(std::string_view x, std::string_view y, std::string_view top);
void mtxt(std::string_view side, float disp, float coord, float fjust, std::string_view text);
void ptxt(float x, float y, float angle, float fjust, std::string_view text);
void text(float x, float y, std::string_view text);
void len(int units, std::string_view text, float& xl, float& yl);
void wedg(std::string_view side, float disp, float width, float fg, float bg,
          std::string_view label);
void cont(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2, const float* c,
          int nc, const float* tr);
void conb(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2, const float* c,
          int nc, const float* tr, float blank);
void conl(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2, float c,
          const float* tr, std::string_view label, int intval, int minint);
void vect(const float* a, const float* b, int idim, int jdim, int i1, int i2, int j1, int j2,
          float c, int nc, const float* tr, float blank);
void cells(const CellImage& image);

}  // namespace kvora::toolkit::pg
