#pragma once
// The bid list's Large Icons, Small Icons and List modes, laid out without a window. Every
// row is one item in a cell of one size, so where an item stands, which item lies under a
// point and which items a scroll position shows follow from the item's number alone: a
// paint, a key or a click costs what the items on screen cost, whatever the count of rows.
//
// Large Icons and Small Icons fill lines from left to right and scroll up and down; List
// fills columns from top to bottom and scrolls sideways. Both scroll by whole lanes (a line
// of the first two, a column of List). A label too long for its cell is cut with "...".
//
// The model also keeps the keyboard's focus and the anchor of a range, and says what a key
// or a click does to the selection; the rows keep the selection itself.

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

#include "ui/list/click_selection.h"

namespace halvory::ui {

enum class IconMode { kLarge, kSmall, kList };

// A rectangle in the window's own pixels.
struct IconRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Contains(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
  bool Intersects(const IconRect& o) const {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
  bool operator==(const IconRect&) const = default;
};

// What the window measures of its font.
struct IconFont {
  int charWidth = 7;    // an average character
  int lineHeight = 16;  // a line of text
};

enum class IconPart { kNone, kStateDisc, kPicture, kLabel };

struct IconHit {
  int item = -1;  // -1: no item
  IconPart part = IconPart::kNone;
  bool operator==(const IconHit&) const = default;
};

enum class IconKey { kLeft, kRight, kUp, kDown, kPageUp, kPageDown, kHome, kEnd };

// What a key or a click does to the selection the rows keep.
struct IconSelection {
  enum Kind {
    kKeep,    // nothing changes
    kClear,   // no row
    kOnly,    // `row` alone
    kToggle,  // `row` flips, the others stay
    kRange,   // the rows `from` to `to` (from <= to), the others cleared unless `add`
  };
  Kind kind = kKeep;
  int row = -1;
  int from = -1, to = -1;
  bool add = false;
  bool operator==(const IconSelection&) const = default;
};

class IconLayout {
 public:
  // The pictures: a large one is 32 x 32 with the state disc in its lower left quarter, a
  // small one two 16-pixel discs side by side, the state's on the left.
  static constexpr int kLargePicture = 32;
  static constexpr int kSmallPictureWidth = 34, kSmallPictureHeight = 16;
  static constexpr int kStateDisc = 16;
  // A label's room, in average characters.
  static constexpr int kLargeLabelChars = 13, kSmallLabelChars = 20, kListLabelChars = 24;
  static constexpr int kPad = 3;  // inside a cell, around what it holds
  static constexpr int kGap = 3;  // between a picture and its label

  IconLayout() = default;
  IconLayout(IconMode mode, IconFont font) { SetMode(mode, font); }

  // A new mode keeps the focus, the anchor and the first item shown.
  void SetMode(IconMode mode, IconFont font);
  // The window's client size.
  void Resize(int width, int height);
  // The rows now: the focus and the anchor are kept when still rows, else let go of
  // (-1), and the scroll position is kept within the new lanes.
  void SetCount(int count);
  // The rows were replaced: the focus and anchor are let go of, the view goes to the top.
  void Reset(int count);

  IconMode Mode() const { return mode_; }
  int Count() const { return count_; }
  int CellWidth() const { return cellWidth_; }
  int CellHeight() const { return cellHeight_; }
  // Whether the lanes are lines (scrolled up and down) rather than columns.
  bool Lines() const { return mode_ != IconMode::kList; }
  // Items in a lane (at least 1), lanes in all, and whole lanes the window shows (at least 1).
  int PerLane() const;
  int Lanes() const;
  int LanesShown() const;
  // The first lane shown, and the last one that can be first.
  int First() const { return first_; }
  int LastFirst() const;
  // Scrolls to `lane` as first (kept within range); true when that moved the view.
  bool ScrollTo(int lane);
  // Scrolls as little as needed to show `item` whole; true when that moved the view.
  bool EnsureShown(int item);

  // Where an item stands with the view as it is, in the window's pixels.
  IconRect Cell(int item) const;
  IconRect Picture(int item) const;
  IconRect StateDisc(int item) const;
  // The label's room: the whole width it may take; its text is centred in it in Large
  // Icons and starts at its left edge in the other modes.
  IconRect Label(int item) const;
  IconHit HitTest(int x, int y) const;
  // The items in the window, at least partly: [begin, end).
  struct Span {
    int begin = 0, end = 0;
    bool Holds(int item) const { return item >= begin && item < end; }
  };
  Span Shown() const;
  // The same for a part of the window (a paint's update area).
  Span Within(const IconRect& area) const;

  int Focus() const { return focus_; }
  int Anchor() const { return anchor_; }
  // The focus on `item` (the anchor too, unless `keepAnchor`), shown.
  void SetFocus(int item, bool keepAnchor = false);

  // A key: the focus moves and is shown. Without Shift or Ctrl the focus is selected
  // alone and becomes the anchor; with Shift the rows from the anchor to the focus are
  // selected (with Ctrl too, added to what is selected); Ctrl alone moves the focus only.
  IconSelection Key(IconKey key, bool shift, bool ctrl);
  // Where a key takes the focus from `from` (from nowhere: the first item).
  int Moved(int from, IconKey key) const;
  // Ctrl+Space: the focus flips.
  IconSelection ToggleFocus() const;
  // A click at a point (SelectionAfterClick); `selected` says whether a row is selected.
  // The focus goes to the clicked item, and the anchor too unless the click extends a
  // range from it; a click on the state disc leaves both where they are.
  IconSelection Click(int x, int y, ClickButton button, bool ctrl, bool shift,
                      const std::function<bool(int row)>& selected);

 private:
  // The origin of an item's cell.
  void CellOrigin(int item, int& x, int& y) const;
  int LaneOf(int item) const { return item / PerLane(); }
  IconMode mode_ = IconMode::kLarge;
  IconFont font_;
  int cellWidth_ = 1, cellHeight_ = 1;
  int width_ = 0, height_ = 0;
  int count_ = 0;
  int first_ = 0;
  int focus_ = -1, anchor_ = -1;
};

// `text` cut to `width` pixels as `measure` measures it: whole when it fits, else as much
// of its start as fits with "..." after it (only "..." or less when nothing more fits).
// Cuts fall between whole characters of the UTF-8 text. `measure` is asked a few times,
// never once per character.
std::string CutLabel(const std::string& text, int width,
                     const std::function<int(const std::string&)>& measure);

// The labels as they are drawn: each cut by CutLabel to the room's width and measured once
// while that width stays, not at every paint, since a cut takes several measures. The
// owner forgets them when what measures them changes (the font). At most kKept are held.
// A cut is kept only once it is whole: a measure that fails leaves none.
class LabelCuts {
 public:
  static constexpr size_t kKept = 4096;
  struct Size {
    int width = 0;
    int height = 0;
  };
  struct Cut {
    std::string text;
    Size size;  // of the text as cut
  };
  using Measure = std::function<Size(const std::string& text)>;
  // `label` cut for a room `width` pixels wide.
  const Cut& For(const std::string& label, int width, const Measure& measure);
  void Forget();
  // Labels cut so far.
  long Made() const { return made_; }

 private:
  std::unordered_map<std::string, Cut> cuts_;
  int width_ = -1;
  long made_ = 0;
};

}  // namespace halvory::ui
