// A small viewer on the toolkit's frame, for the tests of the whole road of a viewer:
// start, windows, the menu loop, a hard copy and the end.  Menu rows: 1 "plot" draws a
// curve, 2 "to file" redraws it into a hard copy, 16 "EXIT" ends; every choice is printed.
#include <iostream>
#include <string>

#include "viewers/toolkit/frame.hpp"
#include "viewers/toolkit/hardcopy.hpp"
#include "viewers/toolkit/menu.hpp"
#include "viewers/toolkit/plot.hpp"
#include "viewers/toolkit/records.hpp"
#include "viewers/toolkit/windows.hpp"

namespace {

using namespace kvora::toolkit;

void draw_plot() {
  const float x[3] = {0.0f, 1.0f, 2.0f}, y[3] = {0.0f, 1.0f, 4.0f};
  pg::env(0.0f, 2.0f, 0.0f, 4.0f, 0, 0);
  pg::lab("z [m]", "y", "demo");
  pg::line(3, x, y);
  title();
}

}  // namespace

int main(int argc, char** argv) {
  return run_viewer([&] {
    std::string project, stamp;
    start_prog(argc, argv, project, stamp);
    open_window(window.menu_id, window.plot_id);
    chara.project = project;
    chara.title = project + stamp;
    menue.left(1) = "plot";
    menue.left(2) = "to file";
    menue.left(16) = "EXIT";
    window.page = 1;
    window.npages = 1;
    for (;;) {
      pg::slct(window.menu_id);
      window.choice = menu(window.current, window.page, window.npages, 16);
      std::cout << "     choice " << window.choice << '\n';
      if (window.choice == 16) {
        end_prog();
        return;
      }
      if (window.choice == 1) {
        window.current = 1;
        pg::slct(window.plot_id);
        draw_plot();
      } else if (window.choice == 2) {
        if (!open_file()) continue;
        draw_plot();
        close_file();
      }
    }
  });
}
