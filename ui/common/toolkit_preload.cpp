#include "ui/common/toolkit_preload.h"

#include <dlfcn.h>

#include <system_error>

namespace halvory::ui {
namespace {

// Hands the picture library a one-pixel SVG: it loads its SVG loader and the library
// behind it, and runs their start-up. The picture library guards its loaders with a lock
// of its own, so this may run beside the window thread. Its calls are found in the
// libraries the toolkit runs on.
void LoadSvgPictures() {
  using NewLoader = void* (*)(const char*, void**);
  using Write = int (*)(void*, const unsigned char*, unsigned long, void**);
  using Close = int (*)(void*, void**);
  using Unref = void (*)(void*);
  const auto newLoader =
      reinterpret_cast<NewLoader>(::dlsym(RTLD_DEFAULT, "gdk_pixbuf_loader_new_with_type"));
  const auto write = reinterpret_cast<Write>(::dlsym(RTLD_DEFAULT, "gdk_pixbuf_loader_write"));
  const auto close = reinterpret_cast<Close>(::dlsym(RTLD_DEFAULT, "gdk_pixbuf_loader_close"));
  const auto unref = reinterpret_cast<Unref>(::dlsym(RTLD_DEFAULT, "g_object_unref"));
  if (!newLoader || !write || !close || !unref) return;
  void* loader = newLoader("svg", nullptr);
  if (!loader) return;
  static constexpr char kPixel[] =
      "<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'><rect width='1' "
      "height='1'/></svg>";
  write(loader, reinterpret_cast<const unsigned char*>(kPixel), sizeof kPixel - 1, nullptr);
  close(loader, nullptr);
  unref(loader);
}

// Looks an icon up in the toolkit's icon theme: the theme's index files are read and its
// folders listed, which the toolkit otherwise does the first time it draws an icon of the
// theme (the submenu arrows of the first menu opened: 15 to 20 ms inside that menu's
// piece, at its opening). The theme belongs to the window thread: this runs there.
void LoadIconTheme() {
  using Default = void* (*)();
  using Lookup = void* (*)(void*, const char*, int, int);
  using Unref = void (*)(void*);
  const auto theme = reinterpret_cast<Default>(::dlsym(RTLD_DEFAULT, "gtk_icon_theme_get_default"));
  const auto lookup = reinterpret_cast<Lookup>(::dlsym(RTLD_DEFAULT, "gtk_icon_theme_lookup_icon"));
  const auto unref = reinterpret_cast<Unref>(::dlsym(RTLD_DEFAULT, "g_object_unref"));
  if (!theme || !lookup || !unref) return;
  void* icons = theme();
  if (!icons) return;
  if (void* info = lookup(icons, "pan-end-symbolic", 16, 0)) unref(info);
}

}  // namespace

ToolkitPreload::ToolkitPreload() {
  LoadIconTheme();
  try {
    thread_ = std::thread(LoadSvgPictures);
  } catch (const std::system_error&) {
  }
}

ToolkitPreload::~ToolkitPreload() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace halvory::ui
