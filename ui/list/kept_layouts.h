#pragma once
// The lines of text a window draws (the icons' labels, the Details cells) as the toolkit's
// text engine lays them out, each kept while its text and the font stay: a line is shaped
// once, when it is first measured, and every paint after that draws what was laid out,
// however often it is drawn. A paint of a screen of texts already shown then costs the
// drawing of their glyphs alone, and a new label costs one layout of its whole text, from
// which its cut is read (Places), and one of each of its lines (the whole text's own where it
// is a line as it is).
//
// At most kKept lines are kept; when one more is laid out, the one drawn or measured least
// recently goes, so the lines on screen stay however many new ones a paint lays out. The
// layout a cut is read from is not kept, unless it is then drawn as a line.
//
// The text engine is the toolkit's own (GTK 3's), reached through the few calls needed in the
// libraries the program already runs on; where they are not there, nothing is kept (On is
// false) and the caller measures and draws through the toolkit's device context.

#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/window.h>

#include <cstddef>
#include <memory>
#include <string>

#include "ui/list/icon_layout.h"
#include "ui/list/recently_used.h"

namespace halvory::ui {

class KeptLayouts {
 public:
  // At most this many lines are kept; the least recently used go first.
  static constexpr size_t kKept = 4096;

  // The lines `window` draws (the window outlives this).
  explicit KeptLayouts(wxWindow& window) : window_(window) {}
  ~KeptLayouts();
  KeptLayouts(const KeptLayouts&) = delete;
  KeptLayouts& operator=(const KeptLayouts&) = delete;

  // Whether lines are laid out and kept here.
  bool On() const;
  // The lines are laid out in `font`: in another one every line is laid out again.
  void SetFont(const wxFont& font);
  // Where `text`, laid out whole as one line, may be cut, and its width up to each such
  // place (LinePlaces): from the line kept for it, or from one layout made now and not kept
  // (unless `text` is measured or drawn next, as a line).
  LinePlaces Places(const std::string& text);
  // The size of `text` as one line, which is then kept as a line to be drawn.
  wxSize Measure(const std::string& text);
  // The size of `text` as one line, measured to find a cut rather than to be drawn: from the
  // line kept for it, or from a layout made now and not kept (unless `text` is measured or
  // drawn next, as a line).
  wxSize MeasureAside(const std::string& text);
  // Draws `text` with its top left corner at (x, y) in `colour`, in the paint `dc`; false
  // when the paint has no context to draw it in (the caller draws it).
  bool Draw(wxDC& dc, const std::string& text, int x, int y, const wxColour& colour);
  // Layouts made so far: of the lines, and of the whole texts their cuts were read from.
  long Made() const { return made_; }

 private:
  struct Release {
    void operator()(void* layout) const;
  };
  using Layout = std::unique_ptr<void, Release>;
  // A new layout of `text` in the font; null where none can be made.
  Layout NewLayout(const std::string& text);
  // The line of `text`, laid out now when it was not kept.
  void* LayoutOf(const std::string& text);
  // The line kept for `text`, or else a layout of it made aside (spare_); null where none
  // can be made.
  void* LaidAside(const std::string& text);
  // The size of `layout`, of `text`; through the window where there is no layout.
  wxSize SizeOf(void* layout, const std::string& text) const;
  void Forget();

  wxWindow& window_;
  wxFont font_;
  RecentlyUsed<Layout> layouts_{kKept};
  // The layout made aside last (Places, MeasureAside), and its text: kept if that text is
  // then a line.
  std::string spareText_;
  Layout spare_;
  long made_ = 0;
};

}  // namespace halvory::ui
