#pragma once
// The toolkit's picture loader for its own themed icons (SVG), loaded on a thread of its
// own while the program starts. The toolkit loads it, with the SVG library it needs, the
// first time a window shows such an icon (the month calendar's arrows): 40 to 150 ms
// inside one window-thread piece. Loaded beforehand, that first show finds it there.
// Nothing depends on it: when it cannot be loaded, the toolkit loads it as before.
// Its icon theme is read beforehand too, on the window thread (the theme is that thread's),
// rather than in the first menu's opening.

#include <thread>

namespace halvory::ui {

class ToolkitPreload {
 public:
  // Reads the icon theme, then starts the load; a thread that cannot be started leaves it to
  // the toolkit. On the window thread, once its windows can be shown.
  ToolkitPreload();
  // Joins the load.
  ~ToolkitPreload();
  ToolkitPreload(const ToolkitPreload&) = delete;
  ToolkitPreload& operator=(const ToolkitPreload&) = delete;

 private:
  std::thread thread_;
};

}  // namespace halvory::ui
