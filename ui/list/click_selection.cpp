#include "ui/list/click_selection.h"

#include <algorithm>
#include <cctype>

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

RowChoice ChooseByKey(RowCursor& cursor, int to, bool shift, bool ctrl) {
  if (to < 0) return {};
  if (cursor.anchor < 0) cursor.anchor = cursor.focus >= 0 ? cursor.focus : to;
  cursor.focus = to;
  if (!shift && !ctrl) {
    cursor.anchor = to;
    return {.kind = RowChoice::kOnly, .row = to};
  }
  if (!shift) return {};
  return {.kind = RowChoice::kRange,
          .from = std::min(cursor.anchor, to),
          .to = std::max(cursor.anchor, to),
          .add = ctrl};
}

RowChoice ChooseByClick(RowCursor& cursor, const ListClick& click, int row) {
  switch (SelectionAfterClick(click)) {
    case ClickSelection::kKeep:
      return {};
    case ClickSelection::kNone:
      return {.kind = RowChoice::kClear};
    case ClickSelection::kOnlyClicked:
      cursor.focus = cursor.anchor = row;
      return {.kind = RowChoice::kOnly, .row = row};
    case ClickSelection::kToggle:
      cursor.focus = cursor.anchor = row;
      return {.kind = RowChoice::kToggle, .row = row};
    case ClickSelection::kExtend:
      if (cursor.anchor < 0) cursor.anchor = cursor.focus >= 0 ? cursor.focus : row;
      cursor.focus = row;
      return {.kind = RowChoice::kRange,
              .from = std::min(cursor.anchor, row),
              .to = std::max(cursor.anchor, row)};
  }
  return {};
}

RowChoice ToggleFocus(const RowCursor& cursor) {
  if (cursor.focus < 0) return {};
  return {.kind = RowChoice::kToggle, .row = cursor.focus};
}

int DetailsMoved(int from, ListKey key, int count, int perPage) {
  if (count <= 0) return -1;
  const int last = count - 1;
  if (key == ListKey::kHome) return 0;
  if (key == ListKey::kEnd) return last;
  if (from < 0 || from > last) return 0;
  const int page = std::max(1, perPage - 1);
  switch (key) {
    case ListKey::kUp:
      return from > 0 ? from - 1 : -1;
    case ListKey::kDown:
      return from < last ? from + 1 : -1;
    case ListKey::kPageUp:
      return std::max(0, from - page);
    case ListKey::kPageDown:
      return std::min(last, from + page);
    default:
      break;
  }
  return -1;
}

namespace {

bool StartsWithFolded(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(prefix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

}  // namespace

int FindByPrefix(int from, int count, const std::string& prefix,
                 const std::function<std::string(int row)>& text) {
  if (from < 0 || from >= count || prefix.empty()) return -1;
  const int start = prefix.size() == 1 ? from + 1 : from;
  for (int row = start; row < count; ++row)
    if (StartsWithFolded(text(row), prefix)) return row;
  for (int row = 0; row < std::min(start, count); ++row)
    if (StartsWithFolded(text(row), prefix)) return row;
  return -1;
}

}  // namespace halvory::ui
