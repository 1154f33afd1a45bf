#pragma once
// The lines of a window's labels as the toolkit's text engine lays them out, each kept while
// its text and the font stay: a line is shaped once, when it is first measured, and every
// paint after that draws what was laid out, however often it is drawn. A paint of a screen of
// labels already shown then costs the drawing of their glyphs alone, and a new label is shaped
// once for its measure and its drawing together.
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
#include <string>
#include <unordered_map>

namespace halvory::ui {

class KeptLayouts {
 public:
  // At most this many lines are kept; more start over.
  static constexpr size_t kKept = 4096;

  // The lines of `window`'s labels (the window outlives this).
  explicit KeptLayouts(wxWindow& window) : window_(window) {}
  ~KeptLayouts();
  KeptLayouts(const KeptLayouts&) = delete;
  KeptLayouts& operator=(const KeptLayouts&) = delete;

  // Whether lines are laid out and kept here.
  bool On() const;
  // The lines are laid out in `font`: in another one every line is laid out again.
  void SetFont(const wxFont& font);
  // The size of `text` as one line.
  wxSize Measure(const std::string& text);
  // Draws `text` with its top left corner at (x, y) in `colour`, in the paint `dc`; false
  // when the paint has no context to draw it in (the caller draws it).
  bool Draw(wxDC& dc, const std::string& text, int x, int y, const wxColour& colour);
  // Lines laid out so far.
  long Made() const { return made_; }

 private:
  // The line of `text`, laid out now when it was not kept.
  void* LayoutOf(const std::string& text);
  void Forget();

  wxWindow& window_;
  wxFont font_;
  std::unordered_map<std::string, void*> layouts_;
  long made_ = 0;
};

}  // namespace halvory::ui
