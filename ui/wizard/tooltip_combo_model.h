#pragma once
// The tooltip combo box apart from its window: its entries, each with a second text shown
// as a tooltip when the mouse rests on the entry in the open list; the size of the popup
// list; and what the keys and the mouse do while the list is open.

#include <map>
#include <string>
#include <vector>

namespace halvory::ui {

// A tooltip shows at most this many characters of its text; the whole text is kept.
inline constexpr size_t kTooltipShownLength = 79;

// The popup list's size for `rows` rows of `rowHeight` below the combo: all rows when they
// fit in `availableHeight`, else as many whole rows as fit, and then the list is narrower
// by a vertical scroll bar. The height includes 4 pixels of border.
struct PopupSize {
  int width = 0;
  int height = 0;
  bool scrolled = false;
  bool operator==(const PopupSize&) const = default;
};
PopupSize PopupLayout(int width, int availableHeight, int rowHeight, int rows, int scrollBarWidth);

enum class ComboKey { Escape, Enter, Left, Right, Up, Down, Other };
// What the open list does with a key.
enum class KeyAction {
  CloseKeeping,  // the list closes; the selection stays what it was when the list opened
  Commit,        // the hovered row becomes the selection and the list closes
  MoveUp,
  MoveDown,
  Pass,          // the list's own handling
};

class TooltipComboModel {
 public:
  // Entries. Removing them keeps the tooltips: a page that refills the combo sets each
  // entry's tooltip again.
  int Append(const std::string& text);
  void Clear();
  size_t Count() const { return texts_.size(); }
  const std::string& Text(size_t index) const { return texts_[index]; }
  int GetSelection() const { return selection_; }
  void SetSelection(int index);

  // Stores `text` for an entry below the entry count and returns the index; -1 otherwise.
  int SetItemTooltip(int index, const std::string& text);
  // The stored text; empty when the entry has none.
  std::string GetItemTooltip(int index) const;
  // What the tooltip shows: at most kTooltipShownLength characters.
  std::string ShownTooltip(int index) const;

  // The popup list.
  void Open();  // the hovered and the chosen row start at the selection
  bool IsOpen() const { return open_; }
  void Hover(int row);
  int Hovered() const { return hovered_; }
  // A click on a row chooses it (the list then closes through Close).
  void Click(int row);
  KeyAction Key(ComboKey key);
  // The list closes: the chosen row becomes the selection.
  void Close();

 private:
  std::vector<std::string> texts_;
  std::map<int, std::string> tooltips_;
  int selection_ = -1;
  bool open_ = false;
  int hovered_ = -1;
  int chosen_ = -1;
};

}  // namespace halvory::ui
