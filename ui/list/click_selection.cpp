/*
 * Turns clicks and keys in the Details list into selection changes, and finds rows by a typed
 * prefix. SelectionAfterClick sorts a click into a kind of change. ChooseByClick and ChooseByKey
 * turn that kind, or a target row, into a RowChoice and move the caller's RowCursor focus and
 * anchor, so a later shift range starts from the last plain or ctrl choice. DetailsMoved gives the
 * row a navigation key leads to, for ChooseByKey. PrefixFind folds case on both sides and walks
 * rows from the focus, wrapping past the end, and may stop and resume across calls.
 */
#include "ui/list/click_selection.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/text.h"
#include "ui/list/bid_rows.h"

namespace halvory::ui {

ClickSelection SelectionAfterClick(const ListClick& click) {
  if (click.button == ClickButton::kRight) {
    // A menu opened over a selected row acts on the whole selection; over another row,
    // on that row alone.
    return click.onRow && !click.rowSelected ? ClickSelection::kOnlyClicked : ClickSelection::kKeep;
  }
  if (click.onRow && click.onStatePicture) return ClickSelection::kKeep;
  // Ctrl is tested before shift, so a click holding both toggles the row rather than extending.
  if (click.ctrl) return click.onRow ? ClickSelection::kToggle : ClickSelection::kKeep;
  if (click.shift) return click.onRow ? ClickSelection::kExtend : ClickSelection::kKeep;
  return click.onRow ? ClickSelection::kOnlyClicked : ClickSelection::kNone;
}

RowChoice ChooseByKey(RowCursor& cursor, int to, bool shift, bool ctrl) {
  if (to < 0) return {};
  // With no anchor yet, the anchor is taken from the focus, or from the target row when there is
  // no focus either, so the first shift move ranges from there.
  if (cursor.anchor < 0) cursor.anchor = cursor.focus >= 0 ? cursor.focus : to;
  cursor.focus = to;
  if (!shift && !ctrl) {
    cursor.anchor = to;
    return {.kind = RowChoice::kOnly, .row = to};
  }
  // Ctrl alone moves the focus and leaves the selection as it is.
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
  // A focus outside the list sends any other key to the first row.
  if (from < 0 || from > last) return 0;
  // A page moves one row less than a page holds, and at least one: with perPage 10, PageDown from
  // row 3 of 20 goes to row 12.
  const int page = std::max(1, perPage - 1);
  switch (key) {
    case ListKey::kUp:
      // -1 means the key moves nowhere, as at either end of the list.
      return from > 0 ? from - 1 : -1;
    case ListKey::kDown:
      return from < last ? from + 1 : -1;
    case ListKey::kPageUp:
      return std::max(0, from - page);
    case ListKey::kPageDown:
      return std::min(last, from + page);
    case ListKey::kHome:
    case ListKey::kEnd:
      break;
  }
  return -1;
}

namespace {

// Whether UTF-8 `text` starts with the folded characters `prefix`, its own folded alike; a
// byte that is no part of a valid character matches none.
bool StartsWithFolded(std::string_view text, std::u32string_view prefix) {
  std::size_t at = 0;
  for (const char32_t wanted : prefix) {
    char32_t code = 0;
    const std::size_t length = platform::Utf8CharacterAt(text, at, code);
    if (length == 0 || platform::FoldedCase(code) != wanted) return false;
    at += length;
  }
  return true;
}

}  // namespace

int FindByPrefix(int from, int count, const std::string& prefix,
                 const std::function<std::string(int row)>& text) {
  std::u32string characters;
  for (std::size_t at = 0; at < prefix.size();) {
    char32_t code = 0;
    const std::size_t length = platform::Utf8CharacterAt(prefix, at, code);
    if (length > 0) characters += code;
    at += std::max<std::size_t>(length, 1);  // a byte that is no character is left out
  }
  PrefixFind find(from, count, characters);
  find.Step(-1, text);
  return find.Found();
}

// An empty prefix gives a count of 0, so no row is looked at. One character starts after the focus
// so pressing a letter again steps to the next match; with count 5 and focus 4 it starts at row 0.
PrefixFind::PrefixFind(int from, int count, const std::u32string& prefix)
    : count_(prefix.empty() ? 0 : std::max(count, 0)) {
  for (const char32_t code : prefix) prefix_ += platform::FoldedCase(code);
  // With a focus row, from it (from the row after it for a single character); else from
  // the first row.
  if (from >= 0 && from < count_) start_ = (from + (prefix_.size() == 1 ? 1 : 0)) % count_;
}

bool PrefixFind::Step(long rows, const std::function<std::string(int row)>& text,
                      const std::function<bool()>& outOfTime) {
  long step = 0;
  while (!Done() && (rows < 0 || step < rows)) {
    // looked_ is kept across calls, so a search cut short resumes where it stopped.
    const int row = static_cast<int>((start_ + looked_) % count_);
    ++looked_;
    ++step;
    if (StartsWithFolded(text(row), prefix_)) {
      found_ = row;
      break;
    }
    // The clock is asked only once every kRowsPerTimeLook rows of this call, not at every row.
    if (outOfTime && step % static_cast<long>(BidRows::kRowsPerTimeLook) == 0 && !Done() &&
        outOfTime())
      break;
  }
  return Done();
}

}  // namespace halvory::ui
