#pragma once
// The bid list's Large Icons, Small Icons and List modes, laid out without a window. Every
// row is one item in a cell of one size, so where an item stands, which item lies under a
// point and which items a scroll position shows follow from the item's number alone: a
// paint, a key or a click costs what the items on screen cost, whatever the count of rows.
//
// Large Icons and Small Icons fill lines from left to right and scroll up and down; List
// fills columns from top to bottom and scrolls sideways. Both scroll by whole lanes (a line
// of the first two, a column of List). A label is shown as far as its room lets it be read:
// under a large picture it wraps onto two lines, and the focused item's on as many more as
// it needs, over the cells below it within the window, a word too wide for a line broken
// across them (see FocusRoom); a List column is as wide as the widest label in it, up to a
// bound. What is still cut ends in "...". A label is one line of text wherever it shows: a
// line break or a tab in it reads as a blank. Nothing is drawn over another item's cell but
// the focused label's own lines.
//
// The cells of the icons are all of one size. List's columns differ in width, and only the
// columns on screen, and those a key or a scroll goes to, are measured (through Widest,
// which the window gives): a column's place counts from the first one shown, so no
// position needs the width of a column far from the window.
//
// The model says where a key takes the focus and which item a click hits; the rows keep the
// selection, the focus and the anchor of a range, and the rules of what a key or a click
// does to them are those of every view mode (click_selection.h).

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/list/recently_used.h"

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

class IconLayout {
 public:
  // The pictures: a large one is 32 x 32 with the state disc in its lower left quarter, a
  // small one two 16-pixel discs side by side, the state's on the left.
  static constexpr int kLargePicture = 32;
  static constexpr int kSmallPictureWidth = 34, kSmallPictureHeight = 16;
  static constexpr int kStateDisc = 16;
  // A label's room, in average characters: the width of a large cell's and a small
  // cell's; the most a List column gives its labels (and never more than the window).
  static constexpr int kLargeLabelChars = 13, kSmallLabelChars = 20, kListLabelChars = 40;
  // Lines of a label under a large picture; of the focused item's label there.
  static constexpr int kLargeLabelLines = 2, kFocusLabelLines = 12;
  static constexpr int kPad = 3;      // inside a cell, around what it holds
  static constexpr int kGap = 3;      // between a picture and its label
  static constexpr int kTextPad = 2;  // between a label's mark and its text

  // List: the width of the widest text of the labels of the items [begin, end), each cut
  // to Room(). Without it every column is as wide as its bound.
  using Widest = std::function<int(int begin, int end)>;
  // Where a label's text goes: `width` pixels across, on at most `lines` lines. A word too
  // wide for a line is broken across the lines where `breaksWords` (the focused label's
  // room: its whole text is shown), and cut with "..." where it is not (WrapLabel).
  struct TextRoom {
    int width = 0;
    int lines = 1;
    bool breaksWords = false;
    bool operator==(const TextRoom&) const = default;
  };

  IconLayout() = default;
  IconLayout(IconMode mode, IconFont font, Widest widest = {}) : widest_(std::move(widest)) {
    SetMode(mode, font);
  }

  // A new mode shows its first lane (the window then shows the focus: EnsureShown).
  void SetMode(IconMode mode, IconFont font);
  // How List measures its labels (kept through the modes).
  void SetWidest(Widest widest);
  // The window's client size.
  void Resize(int width, int height);
  // The rows now: the scroll position is kept within the new lanes.
  void SetCount(int count);
  // The rows were replaced: the view goes to the top.
  void Reset(int count);
  // List: the labels may read otherwise (new texts, or another font): the columns are
  // measured again as they are needed.
  void LabelsChanged();
  // List: the labels of `lane`'s items may read otherwise; true when that changed the
  // column's width (which moves every column after it).
  bool LaneChanged(int lane);

  IconMode Mode() const { return mode_; }
  int Count() const { return count_; }
  // A cell of the icons; List's height, and the width its columns have without Widest
  // (a column is measured only while it is on screen: Cell() has its width).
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
  // Whether every item would be shown whole in a window of this size, so that nothing
  // could scroll (the window then shows no scroll bar).
  bool AllFit(int width, int height) const;

  // Where an item stands with the view as it is, in the window's pixels.
  IconRect Cell(int item) const;
  IconRect Picture(int item) const;
  IconRect StateDisc(int item) const;
  // The label's room: the whole width it may take; its text is centred in it in Large
  // Icons and starts at its left edge in the other modes.
  IconRect Label(int item) const;
  // The room of every label's text but the focused one's: under a large picture two lines
  // of the cell's width; beside a small one a line of the cell's width; in List a line as
  // wide as a column may be.
  TextRoom Room() const;
  // The room of the focused item's text: under a large picture up to kFocusLabelLines lines
  // of the cell's width, over the cells below as far as the window's lower edge (two lines
  // at least), in which a word too wide for a line is broken across the lines; beside a
  // small picture the room of every label, within its cell: nothing is drawn over the cells
  // beside it.
  TextRoom FocusRoom(int item) const;
  // The mark a label's text of this size is drawn in (the selection's colour, the focus
  // frame): under a large picture centred below it; beside a small one at the room's left,
  // in the middle of the line.
  IconRect Mark(int item, int textWidth, int textHeight) const;
  // The most the focused item's label may cover: under a large picture from its room on
  // down, a little more than FocusRoom's lines take; beside a small one its room.
  IconRect FocusReach(int item) const;
  // The focused item's text as drawn, for the clicks on it past its cell; once the focus
  // moved or the layout changed, the cell's room alone counts again.
  void FocusDrawn(int item, int textWidth, int textHeight);
  // What lies at (x, y), the label of `focus` (the rows' focus) as it was drawn first.
  IconHit HitTest(int x, int y, int focus = -1) const;
  // The items in the window, at least partly: [begin, end).
  struct Span {
    int begin = 0, end = 0;
    bool Holds(int item) const { return item >= begin && item < end; }
  };
  Span Shown() const;
  // The same for a part of the window (a paint's update area).
  Span Within(const IconRect& area) const;

  // Where a key takes the focus from `from` (from nowhere: the first item).
  int Moved(int from, IconKey key) const;

 private:
  // The origin of an item's cell.
  void CellOrigin(int item, int& x, int& y) const;
  int LaneOf(int item) const { return item / PerLane(); }
  // List: a label room's most (the bound of a column's width, less the picture's part).
  int ListRoomBound(int windowWidth) const;
  // List: the width of a column whose widest label is `widest` wide.
  int ColumnWidth(int widest, int windowWidth) const;
  // List: the width of column `lane`, measured once.
  int ListColumn(int lane) const;
  // List: the left edge of column `lane` (past the window's edges: somewhere out of it).
  int ColumnX(int lane) const;
  // List: the columns from the first shown to the one past the window's right edge, each
  // one's left edge (the last entry: the right edge of the last).
  const std::vector<int>& Columns() const;
  // List: the first of the lanes before and up to `last` that a window shows whole with
  // `last` the last of them.
  int FirstShowing(int last) const;
  // What the columns' places and the focused label's hang on changed: found again.
  void DropPlaces();

  Widest widest_;
  IconMode mode_ = IconMode::kLarge;
  IconFont font_;
  int cellWidth_ = 1, cellHeight_ = 1;
  int width_ = 0, height_ = 0;
  int count_ = 0;
  int first_ = 0;
  // The focused item's text as drawn (focusDrawn_ -1: none since the layout changed).
  int focusDrawn_ = -1, focusTextWidth_ = 0, focusTextHeight_ = 0;
  // List: the widths of the columns measured (bounded: started over when large), the
  // columns on screen, and the last lane that can be first (-1: not known).
  static constexpr size_t kLanesKept = 4096;
  mutable std::unordered_map<int, int> laneWidths_;
  mutable std::vector<int> columns_;
  mutable int columnsFirst_ = -1;
  mutable int lastFirst_ = -1;
};

// The most of a label's text that is looked at: a longer one is cut within it. No room
// holds as much (it is many times the focused label's lines), and no cut or measure grows
// with what is past it.
constexpr size_t kLabelBytesRead = 4096;

// A line of text as a text engine lays it out whole, as one line: at[b] is the width in
// pixels of its first b bytes where a cut may fall at byte b, -1 where none may. A cut falls
// only where a character starts that is drawn apart from the one before it (never between a
// letter and a mark that combines with it, nor inside a sequence drawn as one picture); at[0]
// is 0 and at[size] the width of the whole line. The widths are of each character as the
// whole line is drawn, in the order of the text, so they hold for text written from right
// to left too.
struct LinePlaces {
  std::vector<double> at;
};
// How a label's lines are found: `places` lays out a whole line once, to find where it may
// be cut; `measure` gives the width of a line as it will be drawn.
struct LineEngine {
  std::function<LinePlaces(const std::string& line)> places;
  std::function<int(const std::string& line)> measure;
};

// `text` laid out in `room`, a line at a time, each line break and tab (and every other
// control character) in it read as a blank (platform::OneLine). Each line holds as much of
// what is left as fits, broken after its last space where it has one (the spaces at the
// break are dropped); a word too wide for a line of its own is broken there and goes on on
// the next line where the room breaks words, and elsewhere is cut with "..." after what
// fits, and the next line goes on after it. On the last line what does not fit is cut and
// "..." put after what fits (only "..." or less when nothing more fits). Cuts fall where the
// engine's places let them (between whole characters of the UTF-8 text). At least one line
// comes back. Only the first kLabelBytesRead bytes are read: a longer text is cut within
// them.
//
// The whole line (and "...") is laid out once by `engine.places`, and the lines found from
// its widths; each line that comes back is measured by `engine.measure` as it is, and one
// that the engine draws wider than its room after all (a letter shaped otherwise where the
// line ends) is made shorter until it is not: no line is ever wider than the room.
//
// `cut` (when given) says whether any of the text was left out.
std::vector<std::string> WrapLabel(std::string_view text, IconLayout::TextRoom room,
                                   const LineEngine& engine, bool* cut = nullptr);

// `text` cut to one line `width` pixels wide (WrapLabel).
std::string CutLabel(const std::string& text, int width, const LineEngine& engine);

// The labels as they are drawn: each laid out by WrapLabel in its room and its lines
// measured once for that room (its width, its lines and whether it breaks words), not at
// every paint: a text is laid out again only in a room it was not cut for, or once the
// owner forgets them, when what measures them changes (the font). A text measured once while
// it is cut is not measured again for its line, and "..." is laid out once until forgotten.
// At most kKept are held; when one more is cut the one drawn least recently goes, so the
// labels on screen stay however many new ones are cut beside them. A cut is kept only once
// it is whole: a measure that fails leaves none.
class LabelCuts {
 public:
  static constexpr size_t kKept = 4096;
  struct Size {
    int width = 0;
    int height = 0;
  };
  struct Line {
    std::string text;
    Size size;
  };
  struct Cut {
    std::vector<Line> lines;  // one at least
    Size size;                // the widest line's width, the lines' heights together
    bool whole = true;        // nothing of the label was left out
    // The lines, one after another with a line break between.
    std::string Text() const;
  };
  using Measure = std::function<Size(const std::string& text)>;
  using Places = std::function<LinePlaces(const std::string& line)>;
  // `label` laid out in `room`: its lines found by `places` and measured by `measure`.
  const Cut& For(const std::string& label, IconLayout::TextRoom room, const Places& places,
                 const Measure& measure);
  // `label` cut to one line `width` pixels wide.
  const Cut& For(const std::string& label, int width, const Places& places,
                 const Measure& measure) {
    return For(label, IconLayout::TextRoom{width, 1}, places, measure);
  }
  void Forget();
  // Labels cut so far.
  long Made() const { return made_; }

 private:
  // Cuts by their room and the text they were cut from (KeyOf).
  RecentlyUsed<Cut> cuts_{kKept};
  std::string key_;         // the last key looked for (its memory kept for the next)
  LinePlaces dots_;         // of "...", laid out once (empty: not yet)
  long made_ = 0;
};

}  // namespace halvory::ui
