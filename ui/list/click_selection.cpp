#include "ui/list/click_selection.h"

#include <algorithm>

namespace halvory::ui {

ClickSelection SelectionAfterClick(const ListClick& click) {
  if (click.button == ClickButton::kRight) {
    // A menu opened over a selected row acts on the whole selection; over another row,
    // on that row alone.
    return click.onRow && !click.rowSelected ? ClickSelection::kOnlyClicked : ClickSelection::kKeep;
  }
  if (click.onRow && click.onStatePicture) return ClickSelection::kKeep;
  if (click.ctrl) return click.onRow ? ClickSelection::kToggle : ClickSelection::kKeep;
  if (click.shift) return click.onRow ? ClickSelection::kExtend : ClickSelection::kKeep;
  return click.onRow ? ClickSelection::kOnlyClicked : ClickSelection::kNone;
}

KeySelection SelectionAfterKey(const ListKeyPress& press) {
  if (press.focus < 0 || press.count <= 0) return KeySelection::kKeep;
  switch (press.key) {
    case ListKey::kUp:
    case ListKey::kDown:
    case ListKey::kPageUp:
    case ListKey::kPageDown:
    case ListKey::kHome:
    case ListKey::kEnd: {
      // Up on the first row and Down on the last go nowhere; the others always go
      // somewhere, even where they stand.
      if (press.key == ListKey::kUp && press.focus == 0) return KeySelection::kKeep;
      if (press.key == ListKey::kDown && press.focus >= press.count - 1) return KeySelection::kKeep;
      if (press.shift) return KeySelection::kExtend;
      return press.ctrl ? KeySelection::kKeep : KeySelection::kOnlyFocus;
    }
    case ListKey::kSpace:
      return KeySelection::kToggleFocus;
    case ListKey::kFind:
      return press.ctrl ? KeySelection::kKeep : KeySelection::kFound;
    case ListKey::kOther:
      break;
  }
  return KeySelection::kKeep;
}

std::vector<RowRange> RowsAShiftRangeSets(long anchor, long before, long after) {
  std::vector<RowRange> ranges;
  if (anchor < 0 || before < 0 || after < 0 || before == after) return ranges;
  const auto range = [&](long a, long b, bool selected) {
    ranges.push_back(RowRange{std::min(a, b), std::max(a, b), selected});
  };
  // One step from `row` towards `to`.
  const auto toward = [](long row, long to) { return row < to ? row + 1 : row - 1; };
  if ((after < before && before <= anchor) || (after > before && before >= anchor)) {
    // The old focus lies between the anchor and the new one: the range grows.
    range(anchor, after, true);
  } else if ((before < after && after <= anchor) || (before > after && after >= anchor)) {
    // The new focus lies between the old one and the anchor: the range shrinks, to the
    // new focus row, which stays selected.
    range(before, toward(after, before), false);
  } else if ((before < anchor && anchor < after) || (after < anchor && anchor < before)) {
    // The range turns over the anchor, which stays selected.
    range(toward(anchor, before), before, false);
    range(anchor, after, true);
  }
  return ranges;
}

}  // namespace halvory::ui
