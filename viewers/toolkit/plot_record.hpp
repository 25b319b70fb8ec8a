// The recording stand-in for the drawing calls.  Installed in place of the giza backend
// (RecordingScope), it keeps every call of the plotting layer in order, each with the
// attributes in force when it was made (colour index, line style and width, fill style,
// character height, viewport and world window), and keeps the state that the query
// calls report (qci, qwin, qvp, qcr, qcir ...), so plot routines run unchanged.  Unit
// tests then check what was drawn: the ranges, labels, polylines, points, images, colours
// and texts.
//
//   RecordingScope rec;                       // every pg:: call now goes to rec.plotter
//   draw_something();
//   const PlotCall* l = rec.plotter.last("line");
//   EXPECT_EQ(l->ci, 2);  EXPECT_EQ(l->x.size(), 100u);
//
// Devices never have a cursor here (cursor reads come from a click script, cursor.hpp);
// files are not written (pg::open still creates the empty file, as a real open would).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "viewers/toolkit/plot.hpp"

namespace kvora::toolkit::pg {

// One call of the plotting layer.
struct PlotCall {
  std::string op;                // routine name without "pg": "line", "sci", "ptxt", "cells" ...
  int device = 0;                // the device selected when it was made
  std::vector<float> v;          // its scalar arguments in order
  std::vector<float> x, y;       // its point lists (line, pt, poly, errb: x, y; bin: x, data)
  std::vector<std::string> s;    // its texts and option strings in order
  std::vector<int> cells;        // cells: colour index per cell, -1 unpainted (i fastest)
  // Attributes in force.
  int ci = 1, ls = 1, lw = 1, fs = 1, font = 1;
  float ch = 1.0f;
  std::array<float, 4> vp{};     // viewport x1, x2, y1, y2 (normalised device coordinates)
  std::array<float, 4> win{};    // world window x1, x2, y1, y2
};

class RecordingPlotter final : public Plotter {
 public:
  static constexpr int max_colour_index = 255;

  // What was recorded.
  const std::vector<PlotCall>& calls() const { return calls_; }
  std::vector<const PlotCall*> all(std::string_view op) const;
  const PlotCall* first(std::string_view op) const;
  const PlotCall* last(std::string_view op) const;
  int count(std::string_view op) const;
  // Every text drawn (ptxt, text, mtxt, lab, wedg labels), in order.
  std::vector<std::string> texts() const;
  bool drew_text(std::string_view text) const;
  void clear() { calls_.clear(); }

  // Device facts.
  std::string devspec(int id) const;         // the device name the device was opened with
  DeviceName device_name(int id) const;
  bool is_open(int id) const { return devices_.count(id) > 0; }
  void paper(int id, float& width, float& aspect) const;  // inches; aspect height/width
  int subpanels_x() const;
  int subpanels_y() const;

  // Makes the next open fail (a device the library refuses).
  void fail_next_open() { fail_next_open_ = true; }
  // Saves and restores that did not pair on their device: restores with nothing saved on
  // the selected device, and saves left on a device when it was closed.
  int unbalanced_saves() const { return unbalanced_saves_; }

  // Plotter
  int open(const DeviceName& name, std::string_view devspec) override;
  std::string clos() override;
  void slct(int id) override;
  int qid() override { return current_; }
  void end() override;
  bool interactive() override { return false; }
  DeviceName device() override;
  std::string qinf(std::string_view item) override;
  void ask(bool flag) override;
  void pap(float width, float aspect) override;
  void page() override;
  void eras() override;
  void bbuf() override { rec("bbuf"); }
  void ebuf() override { rec("ebuf"); }
  void updt() override { rec("updt"); }
  void save() override;
  void unsa() override;
  void subp(int nx, int ny) override;
  void panl(int ix, int iy) override;
  void iden() override { rec("iden"); }

  void svp(float x1, float x2, float y1, float y2) override;
  void swin(float x1, float x2, float y1, float y2) override;
  void vstd() override;
  void vsiz(float x1, float x2, float y1, float y2) override;
  void wnad(float x1, float x2, float y1, float y2) override;
  void env(float x1, float x2, float y1, float y2, int just, int axis) override;
  void qvp(int units, float& x1, float& x2, float& y1, float& y2) override;
  void qwin(float& x1, float& x2, float& y1, float& y2) override;
  void qvsz(int units, float& x1, float& x2, float& y1, float& y2) override;

  void sci(int ci) override;
  int qci() override { return st().ci; }
  void scr(int ci, float r, float g, float b) override;
  void qcr(int ci, float& r, float& g, float& b) override;
  void qcol(int& lo, int& hi) override { lo = 0; hi = max_colour_index; }
  void scf(int font) override;
  int qcf() override { return st().font; }
  void sch(float size) override;
  float qch() override { return st().ch; }
  void slw(int lw) override;
  int qlw() override { return st().lw; }
  void sls(int ls) override;
  int qls() override { return st().ls; }
  void sfs(int fs) override;
  int qfs() override { return st().fs; }
  void sah(int fs, float angle, float barb) override;
  void scir(int lo, int hi) override;
  void qcir(int& lo, int& hi) override { lo = st().cilo; hi = st().cihi; }
  void sitf(int itf) override;
  int qitf() override { return st().itf; }
  void ctab(const float* l, const float* r, const float* g, const float* b, int nc, float contra,
            float bright) override;
  void sclp(int state) override;
  void stbg(int ci) override;

  void line(int n, const float* x, const float* y) override;
  void move(float x, float y) override;
  void draw(float x, float y) override;
  void pt(int n, const float* x, const float* y, int symbol) override;
  void poly(int n, const float* x, const float* y) override;
  void rect(float x1, float x2, float y1, float y2) override;
  void circ(float x, float y, float r) override;
  void arro(float x1, float y1, float x2, float y2) override;
  void errb(int dir, int n, const float* x, const float* y, const float* e, float t) override;
  void errx(int n, const float* x1, const float* x2, const float* y, float t) override;
  void erry(int n, const float* x, const float* y1, const float* y2, float t) override;
  void hist(int n, const float* data, float lo, float hi, int nbin, int flag) override;
  void bin(int n, const float* x, const float* data, bool centre) override;
  void box(std::string_view xopt, float xtick, int nxsub, std::string_view yopt, float ytick,
           int nysub) override;
  void tbox(std::string_view xopt, float xtick, int nxsub, std::string_view yopt, float ytick,
            int nysub) override;
  void axis(std::string_view opt, float x1, float y1, float x2, float y2, float v1, float v2,
            float step, int nsub, float dmajl, float dmajr, float fmin, float disp,
            float orient) override;
  void lab(std::string_view x, std::string_view y, std::string_view top) override;
  void mtxt(std::string_view side, float disp, float coord, float fjust,
            std::string_view text) override;
  void ptxt(float x, float y, float angle, float fjust, std::string_view text) override;
  void len(int units, std::string_view text, float& xl, float& yl) override;
  void wedg(std::string_view side, float disp, float width, float fg, float bg,
            std::string_view label) override;
  void cont(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2, const float* c,
            int nc, const float* tr) override;
  void conb(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2, const float* c,
            int nc, const float* tr, float blank) override;
  void conl(const float* a, int idim, int jdim, int i1, int i2, int j1, int j2, float c,
            const float* tr, std::string_view label, int intval, int minint) override;
  void vect(const float* a, const float* b, int idim, int jdim, int i1, int i2, int j1, int j2,
            float c, int nc, const float* tr, float blank) override;
  void cells(const CellImage& image) override;

  int band(int, int, float, float, float& x, float& y, char& ch) override {
    x = y = 0.0f;
    ch = '\0';
    return 0;
  }

 private:
  struct Attributes {
    int ci = 1, ls = 1, lw = 1, fs = 1, font = 1;
    float ch = 1.0f;
    int clip = 1, tbg = -1;
    float pos_x = 0, pos_y = 0;
  };
  struct State : Attributes {
    DeviceName name;
    std::string devspec;
    float paper_w = 8.0f, paper_h = 6.0f;  // inches
    std::array<float, 4> vp{0, 1, 0, 1};
    std::array<float, 4> win{0, 1, 0, 1};
    int nx = 1, ny = 1;
    int cilo = 16, cihi = max_colour_index, itf = 0;
    std::array<std::array<float, 3>, max_colour_index + 1> rep{};
    std::vector<Attributes> saved;
  };

  State& st();
  const State* find(int id) const;
  static void unit_scale(const State& s, int units, float& fx, float& fy);
  PlotCall& rec(std::string_view op);
  void points(PlotCall& c, int n, const float* x, const float* y);

  std::vector<PlotCall> calls_;
  std::map<int, State> devices_;
  State none_;  // state reported while no device is open
  int current_ = 0;
  int next_id_ = 1;
  bool fail_next_open_ = false;
  int unbalanced_saves_ = 0;
};

// Installs a RecordingPlotter for its lifetime and restores the previous backend.
class RecordingScope {
 public:
  RecordingScope();
  ~RecordingScope();
  RecordingScope(const RecordingScope&) = delete;
  RecordingScope& operator=(const RecordingScope&) = delete;

  RecordingPlotter& plotter;

 private:
  std::unique_ptr<Plotter> previous_;
};

}  // namespace kvora::toolkit::pg
