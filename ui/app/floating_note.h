#pragma once
// A note that floats over the bottom corner of a window's client area, for a window whose
// status bar is hidden, as a web browser shows its status with none: one line of text on
// the tooltip colours, as wide as the text (cut with "..." where the area is narrower). It
// moves to the other bottom corner when the pointer comes onto it, so that what lies under
// it stays in reach.

#include <wx/window.h>

#include <string>

namespace halvory::ui {

class FloatingNote : public wxWindow {
 public:
  // Hidden until it has something to say.
  explicit FloatingNote(wxWindow* parent);

  // Shows `text` over the parent, or hides the note when it is empty.
  void Say(const std::string& text);
  const std::string& Text() const { return text_; }
  // Takes its place in the parent's client area again (once the parent's size changed).
  void Place();
  // It stands at the bottom right corner (after the pointer came onto it at the left).
  bool AtRight() const { return atRight_; }

 private:
  void OnPaint();

  std::string text_;
  bool atRight_ = false;
};

}  // namespace halvory::ui
