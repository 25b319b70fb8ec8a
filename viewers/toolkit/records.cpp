/*
 * Defines the one shared instance of each viewer record, changed in place by its users; the reset
 * assigns fresh values or calls the records' own clear and release.
 */
#include "viewers/toolkit/records.hpp"

#include "tracking/core/textio.hpp"

namespace kvora::toolkit {

Window window;
Logo logo;
Chara chara;
Menue menue;
WinConfig win_config;
FitVariables fit_variables;
Geometry geometry;
Labels labels;
Fexist fexist;
Graph graph;

int& Window::operator()(int k) {
  // The order of this table is the word numbering: window(5) takes words[4], a reference to
  // current.
  int* words[] = {&choice, &menu_id, &plot_id, &hardcopy_id, &current, &page, &sub_page, &npages};
  KVORA_CHECK_INDEX(k, 1, 8);
  return *words[k - 1];
}

void Menue::clear() {
  nright = 0;
  text.fill(std::string());
}

void FitVariables::release() {
  for (auto* v : {&y_fit1, &y_fit2, &x_fit, &x_fit2}) {
    v->clear();
    v->shrink_to_fit();
  }
  n_fit = 0;
  n_fit2 = 0;
}

void reset_viewer_records() {
  window = Window{};
  logo = Logo{};
  chara = Chara{};
  menue.clear();
  win_config = WinConfig{};
  fit_variables.release();
  // release() leaves this flag alone, so it is cleared separately.
  fit_variables.ref_curve = false;
  geometry = Geometry{};
  labels.e.fill(LabelEntry{});
  fexist = Fexist{};
  graph = Graph{};
}

std::string fit_text(std::string_view s, std::size_t width) {
  // The cut comes before the trim, so blanks it exposes go too: "ab  cd" at width 4 gives "ab".
  return std::string(core::trim_right(s.substr(0, width)));
}

}  // namespace kvora::toolkit
