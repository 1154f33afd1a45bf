#include "ui/list/kept_layouts.h"

#include <wx/graphics.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#if defined(__WXGTK3__) && wxUSE_PANGO
#include <dlfcn.h>
#include <wx/fontutil.h>
#define HALVORY_KEPT_LAYOUTS 1
#endif

namespace halvory::ui {
namespace {

#ifdef HALVORY_KEPT_LAYOUTS
// A rectangle as the text engine gives it, in its units (kUnits to a pixel).
struct EngineRect {
  int x = 0, y = 0, width = 0, height = 0;
};
constexpr double kUnits = 1024;

// The text engine's few calls, found in the libraries the toolkit runs on (their development
// headers are not needed for these). Every object is opaque here.
struct TextEngineCalls {
  void* (*widgetContext)(void* widget) = nullptr;  // the widget's own, which it keeps
  void* (*newLayout)(void* context) = nullptr;
  void (*setFont)(void* layout, const PangoFontDescription* font) = nullptr;
  void (*setText)(void* layout, const char* text, int length) = nullptr;
  void (*pixelSize)(void* layout, int* width, int* height) = nullptr;
  // The clusters of a layout (the characters drawn as one, each with the marks that
  // combine with it), one after another as drawn.
  void* (*clusters)(void* layout) = nullptr;
  int (*nextCluster)(void* iter) = nullptr;
  int (*clusterStart)(void* iter) = nullptr;  // its first byte in the text
  void (*clusterExtents)(void* iter, EngineRect* ink, EngineRect* logical) = nullptr;
  void (*freeClusters)(void* iter) = nullptr;
  void (*show)(void* cairo, void* layout) = nullptr;
  void (*save)(void* cairo) = nullptr;
  void (*restore)(void* cairo) = nullptr;
  void (*moveTo)(void* cairo, double x, double y) = nullptr;
  void (*source)(void* cairo, double red, double green, double blue, double alpha) = nullptr;
  void (*unref)(void* object) = nullptr;
  bool Usable() const {
    return widgetContext && newLayout && setFont && setText && pixelSize && clusters &&
           nextCluster && clusterStart && clusterExtents && freeClusters && show && save &&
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
    Find(c.clusters, "pango_layout_get_iter");
    Find(c.nextCluster, "pango_layout_iter_next_cluster");
    Find(c.clusterStart, "pango_layout_iter_get_index");
    Find(c.clusterExtents, "pango_layout_iter_get_cluster_extents");
    Find(c.freeClusters, "pango_layout_iter_free");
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

// The places of the one line `layout` holds, `size` bytes long: each cluster's width in the
// order of the text, added up from the line's start.
LinePlaces PlacesOf(void* layout, size_t size) {
  const TextEngineCalls& calls = Calls();
  std::vector<std::pair<size_t, int>> clusters;  // first byte, width
  if (void* iter = calls.clusters(layout)) {
    do {
      EngineRect logical;
      calls.clusterExtents(iter, nullptr, &logical);
      const int start = calls.clusterStart(iter);
      if (start >= 0 && static_cast<size_t>(start) < size)
        clusters.emplace_back(static_cast<size_t>(start), std::abs(logical.width));
    } while (calls.nextCluster(iter));
    calls.freeClusters(iter);
  }
  // Drawn from right to left in places: put back in the order of the text.
  std::sort(clusters.begin(), clusters.end());
  LinePlaces places;
  places.at.assign(size + 1, -1);
  long units = 0;
  for (const auto& [start, width] : clusters) {
    if (places.at[start] < 0) places.at[start] = units / kUnits;
    units += width;
  }
  places.at[0] = 0;
  places.at[size] = units / kUnits;
  return places;
}
#endif

}  // namespace

void KeptLayouts::Release::operator()(void* layout) const {
#ifdef HALVORY_KEPT_LAYOUTS
  Calls().unref(layout);
#else
  (void)layout;
#endif
}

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
  layouts_.Clear();
  spare_.reset();
  spareText_.clear();
}

KeptLayouts::Layout KeptLayouts::NewLayout(const std::string& text) {
#ifdef HALVORY_KEPT_LAYOUTS
  if (!On()) return nullptr;
  const TextEngineCalls& calls = Calls();
  void* context = calls.widgetContext(window_.GetHandle());
  const wxNativeFontInfo* font = font_.IsOk() ? font_.GetNativeFontInfo() : nullptr;
  if (!context || !font || !font->description) return nullptr;
  Layout layout(calls.newLayout(context));
  if (!layout) return nullptr;
  calls.setFont(layout.get(), font->description);
  calls.setText(layout.get(), text.data(), static_cast<int>(text.size()));
  ++made_;
  return layout;
#else
  (void)text;
  return nullptr;
#endif
}

void* KeptLayouts::LayoutOf(const std::string& text) {
  if (Layout* kept = layouts_.Find(text)) return kept->get();
  Layout layout = spare_ && spareText_ == text ? std::move(spare_) : NewLayout(text);
  if (!layout) return nullptr;
  return layouts_.Keep(text, std::move(layout)).get();
}

void* KeptLayouts::LaidAside(const std::string& text) {
  if (Layout* kept = layouts_.Find(text)) return kept->get();
  if (!spare_ || spareText_ != text) {
    Layout layout = NewLayout(text);
    if (!layout) return nullptr;
    spare_ = std::move(layout);
    spareText_ = text;
  }
  return spare_.get();
}

LinePlaces KeptLayouts::Places(const std::string& text) {
#ifdef HALVORY_KEPT_LAYOUTS
  if (void* layout = LaidAside(text)) return PlacesOf(layout, text.size());
#endif
  // Without the text engine: each character's width alone, added up.
  LinePlaces places;
  places.at.assign(text.size() + 1, -1);
  double width = 0;
  for (size_t at = 0; at < text.size();) {
    size_t next = at + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    places.at[at] = width;
    width += Measure(text.substr(at, next - at)).x;
    at = next;
  }
  places.at[text.size()] = width;
  return places;
}

wxSize KeptLayouts::Measure(const std::string& text) {
  return SizeOf(LayoutOf(text), text);
}

wxSize KeptLayouts::MeasureAside(const std::string& text) {
  return SizeOf(LaidAside(text), text);
}

wxSize KeptLayouts::SizeOf(void* layout, const std::string& text) const {
  int width = 0, height = 0;
#ifdef HALVORY_KEPT_LAYOUTS
  if (layout) {
    Calls().pixelSize(layout, &width, &height);
    return {width, height};
  }
#else
  (void)layout;
#endif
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
