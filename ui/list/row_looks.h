#pragma once
// What the rows on screen look like as a window last drew them, so that a change of the
// selection, the focus or the order draws again only the rows whose look it changed. A
// selection walk over a million rows changes a look now and then among the rows on screen,
// and each of its slices would otherwise have the whole window drawn again; a key that moves
// the focus changes two rows. The texts of a row are not part of its look: the rows' update
// draws again the rows whose items changed.

#include <functional>
#include <vector>

namespace halvory::ui {

// A row's look, beside its texts: the item it shows (its place in item order), its picture,
// whether it is selected and whether it has the keyboard's focus.
struct RowLook {
  int place = -1;
  int picture = -1;
  bool selected = false;
  bool focus = false;
  bool operator==(const RowLook&) const = default;
};

// The looks of the rows of a window's span (display rows [begin, end): those on screen) as
// last drawn whole.
class DrawnLooks {
 public:
  // The rows on screen are [begin, end): what is known of others is forgotten.
  void Span(int begin, int end);
  // Row `row` of the span was drawn whole with `look`.
  void Drawn(int row, const RowLook& look);
  // A row whose look changed since it was drawn (or that was not drawn whole since it came
  // on screen), with the look it was drawn with (place -1: none known).
  struct Change {
    int row = -1;
    RowLook drawn;
  };
  // The rows of [begin, end) whose look now (`look`) is not the one drawn, in order; the span
  // becomes [begin, end). Each is expected to be drawn again.
  std::vector<Change> Changed(int begin, int end, const std::function<RowLook(int row)>& look);
  // Nothing is known to be drawn (the window was drawn again whole, or will be).
  void Forget() { looks_.assign(looks_.size(), RowLook{}); }

 private:
  int begin_ = 0;
  std::vector<RowLook> looks_;  // of rows begin_, begin_ + 1, ...; place -1: not known
};

}  // namespace halvory::ui
