/*
 * Holds the tooltip combo's state apart from any window: entry texts in a vector, tooltips in a
 * map keyed by entry index, the committed selection, and, while the list is open, a hovered and a
 * chosen row. Open copies the selection into both rows; Hover, Click and Key move them; Close
 * writes the chosen row back through SetSelection. Escape leaves the chosen row untouched, so
 * closing with it restores the selection from when the list opened. The popup list calls these
 * from its events, and PopupLayout sizes that list separately from the row height and the room
 * below the combo.
 */
#include "ui/wizard/tooltip_combo_model.h"

#include "platform/text.h"

namespace halvory::ui {

// Example: 5 rows of 20 pixels with 70 available need 100, which is too many, so the height
// becomes 70/20*20 = 60, the width loses the scroll bar, and 4 is added for 64. With no rows or a
// zero row height, the height stays the available height plus 4.
PopupSize PopupLayout(int width, int availableHeight, int rowHeight, int rows, int scrollBarWidth) {
  PopupSize size{width, availableHeight, false};
  if (rows > 0 && rowHeight > 0) {
    size.height = rowHeight * rows;
    if (size.height > availableHeight) {
      // Integer division rounds down, so only whole rows fit and no row is cut.
      size.height = availableHeight / rowHeight * rowHeight;
      size.width -= scrollBarWidth;
      size.scrolled = true;
    }
  }
  // The border is added on every path, whether the list scrolls or not.
  size.height += 4;
  return size;
}

int TooltipComboModel::Append(const std::string& text) {
  texts_.push_back(text);
  // The new entry's index is the last one; tooltips_ is not touched, so a tooltip left at this
  // index from before a Clear applies again.
  return static_cast<int>(texts_.size()) - 1;
}

// open_ is left as it is; only the entries and the three row indices are reset.
void TooltipComboModel::Clear() {
  texts_.clear();
  selection_ = -1;
  hovered_ = -1;
  chosen_ = -1;
}

void TooltipComboModel::SetSelection(int index) {
  // Any index outside the entries, -1 included, stores -1 (no selection): with 2 entries, index 2
  // gives -1.
  selection_ = index >= 0 && static_cast<size_t>(index) < texts_.size() ? index : -1;
}

int TooltipComboModel::SetItemTooltip(int index, const std::string& text) {
  // The check uses the current entry count, so a tooltip can only be set after its entry has been
  // appended.
  if (index < 0 || static_cast<size_t>(index) >= texts_.size()) return -1;
  tooltips_[index] = text;
  return index;
}

std::string TooltipComboModel::GetItemTooltip(int index) const {
  // A missing key and a stored empty text both give an empty string, which the popup treats as no
  // tooltip.
  const auto it = tooltips_.find(index);
  return it == tooltips_.end() ? std::string() : it->second;
}

std::string TooltipComboModel::ShownTooltip(int index) const {
  std::string text = GetItemTooltip(index);
  // The prefix's byte length cuts the copy in place, so the stored tooltip stays whole.
  text.resize(platform::Utf8Prefix(text, kTooltipShownLength).size());
  return text;
}

void TooltipComboModel::Open() {
  open_ = true;
  // With no selection, both rows start at -1, and Enter then commits nothing new.
  hovered_ = selection_;
  chosen_ = selection_;
}

void TooltipComboModel::Hover(int row) {
  // A row outside the entries is ignored and the hovered row stays.
  if (row >= 0 && static_cast<size_t>(row) < texts_.size()) hovered_ = row;
}

void TooltipComboModel::Click(int row) {
  Hover(row);
  // Hover runs first so that the hovered and the chosen row agree after a click.
  if (row >= 0 && static_cast<size_t>(row) < texts_.size()) chosen_ = row;
}

KeyAction TooltipComboModel::Key(ComboKey key) {
  switch (key) {
    case ComboKey::Escape:
      // Nothing changes here, so the later Close writes back the selection that Open copied.
      return KeyAction::CloseKeeping;
    case ComboKey::Enter:
      // With no row hovered, Enter keeps the chosen row and still closes the list.
      if (hovered_ >= 0) chosen_ = hovered_;
      return KeyAction::Commit;
    case ComboKey::Left:
    case ComboKey::Up:
      // Left acts as Up and stops at row 0; from -1 it stays at -1.
      if (hovered_ > 0) --hovered_;
      return KeyAction::MoveUp;
    case ComboKey::Right:
    case ComboKey::Down:
      // Down from -1 goes to row 0 when there are entries, and it stops at the last row.
      if (hovered_ + 1 < static_cast<int>(texts_.size())) ++hovered_;
      return KeyAction::MoveDown;
    case ComboKey::Other:
      break;
  }
  // Only ComboKey::Other reaches this return, and the list then handles the key itself.
  return KeyAction::Pass;
}

void TooltipComboModel::Close() {
  // A Close without an Open does nothing, so a second dismiss does not apply the chosen row again.
  if (!open_) return;
  open_ = false;
  // SetSelection checks the range, so a chosen row that no longer exists leaves no selection.
  SetSelection(chosen_);
}

}  // namespace halvory::ui
