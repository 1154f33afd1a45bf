#include "ui/list/kept_layouts.h"

#include <wx/graphics.h>

#if defined(__WXGTK3__) && wxUSE_PANGO
#include <dlfcn.h>
#include <wx/fontutil.h>
#define HALVORY_KEPT_LAYOUTS 1
#endif

namespace halvory::ui {
namespace {

#ifdef HALVORY_KEPT_LAYOUTS
// The text engine's few calls, found in the libraries the toolkit runs on (their development
// headers are not needed for these). Every object is opaque here.
struct TextEngineCalls {
  void* (*widgetContext)(void* widget) = nullptr;  // the widget's own, which it keeps
  void* (*newLayout)(void* context) = nullptr;
  void (*setFont)(void* layout, const PangoFontDescription* font) = nullptr;
  void (*setText)(void* layout, const char* text, int length) = nullptr;
  void (*pixelSize)(void* layout, int* width, int* height) = nullptr;
  void (*show)(void* cairo, void* layout) = nullptr;
  void (*save)(void* cairo) = nullptr;
  void (*restore)(void* cairo) = nullptr;
  void (*moveTo)(void* cairo, double x, double y) = nullptr;
  void (*source)(void* cairo, double red, double green, double blue, double alpha) = nullptr;
  void (*unref)(void* object) = nullptr;
  bool Usable() const {
    return widgetContext && newLayout && setFont && setText && pixelSize && show && save &&
           restore && moveTo && source && unref;
  }
};

template <class Call>
void Find(Call& call, const char* name) {
  call = reinterpret_cast<Call>(dlsym(RTLD_DEFAULT, name));
}

const TextEngineCalls& Calls() {
  static const TextEngineCalls calls = [] {
    TextEngineCalls c;
    Find(c.widgetContext, "gtk_widget_get_pango_context");
    Find(c.newLayout, "pango_layout_new");
    Find(c.setFont, "pango_layout_set_font_description");
    Find(c.setText, "pango_layout_set_text");
    Find(c.pixelSize, "pango_layout_get_pixel_size");
    Find(c.show, "pango_cairo_show_layout");
    Find(c.save, "cairo_save");
    Find(c.restore, "cairo_restore");
    Find(c.moveTo, "cairo_move_to");
    Find(c.source, "cairo_set_source_rgba");
    Find(c.unref, "g_object_unref");
    return c;
  }();
  return calls;
}
#endif

}  // namespace

KeptLayouts::~KeptLayouts() {
  Forget();
}

bool KeptLayouts::On() const {
#ifdef HALVORY_KEPT_LAYOUTS
  return Calls().Usable() && window_.GetHandle() != nullptr;
#else
  return false;
#endif
}

void KeptLayouts::SetFont(const wxFont& font) {
  if (font_.IsOk() && font == font_) return;
  Forget();
  font_ = font;
}

void KeptLayouts::Forget() {
#ifdef HALVORY_KEPT_LAYOUTS
  for (auto& [text, layout] : layouts_) Calls().unref(layout);
#endif
  layouts_.clear();
}

void* KeptLayouts::LayoutOf(const std::string& text) {
#ifdef HALVORY_KEPT_LAYOUTS
  if (const auto found = layouts_.find(text); found != layouts_.end()) return found->second;
  const TextEngineCalls& calls = Calls();
  void* context = calls.widgetContext(window_.GetHandle());
  const wxNativeFontInfo* font = font_.IsOk() ? font_.GetNativeFontInfo() : nullptr;
  if (!context || !font || !font->description) return nullptr;
  if (layouts_.size() >= kKept) Forget();
  void* layout = calls.newLayout(context);
  if (!layout) return nullptr;
  calls.setFont(layout, font->description);
  calls.setText(layout, text.data(), static_cast<int>(text.size()));
  ++made_;
  layouts_.emplace(text, layout);
  return layout;
#else
  (void)text;
  return nullptr;
#endif
}

wxSize KeptLayouts::Measure(const std::string& text) {
#ifdef HALVORY_KEPT_LAYOUTS
  if (void* layout = LayoutOf(text)) {
    int width = 0, height = 0;
    Calls().pixelSize(layout, &width, &height);
    return {width, height};
  }
#endif
  int width = 0, height = 0;
  window_.GetTextExtent(wxString::FromUTF8(text), &width, &height, nullptr, nullptr,
                        font_.IsOk() ? &font_ : nullptr);
  return {width, height};
}

bool KeptLayouts::Draw(wxDC& dc, const std::string& text, int x, int y, const wxColour& colour) {
#ifdef HALVORY_KEPT_LAYOUTS
  wxGraphicsContext* const graphics = dc.GetGraphicsContext();
  void* const cairo = graphics ? graphics->GetNativeContext() : nullptr;
  void* const layout = cairo ? LayoutOf(text) : nullptr;
  if (!layout) return false;
  const TextEngineCalls& calls = Calls();
  // The context's own state (its source, its place) is left as the toolkit set it.
  calls.save(cairo);
  calls.source(cairo, colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0,
               colour.Alpha() / 255.0);
  calls.moveTo(cairo, x, y);
  calls.show(cairo, layout);
  calls.restore(cairo);
  return true;
#else
  (void)dc, (void)text, (void)x, (void)y, (void)colour;
  return false;
#endif
}

}  // namespace halvory::ui
