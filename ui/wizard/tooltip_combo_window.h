#pragma once
// CTooltipComboBox: a drop-down list whose entries each carry a second text, shown as a
// tooltip while the mouse rests on the entry in the open list. The list is the combo's own
// popup, a virtual report list (CTooltipListCtrl); the entries, tooltips, popup size and
// keys follow TooltipComboModel.

#include <wx/combo.h>

#include <string>

#include "ui/wizard/tooltip_combo_model.h"

namespace halvory::ui {

class CTooltipListCtrl;

class CTooltipComboBox : public wxComboCtrl {
 public:
  CTooltipComboBox(wxWindow* parent, wxWindowID id, const wxSize& size = wxDefaultSize);
  ~CTooltipComboBox() override;

  int Append(const std::string& text);
  void Clear() override;
  int GetCount() const { return static_cast<int>(model_.Count()); }
  std::string GetString(int index) const;
  int GetSelection() const { return model_.GetSelection(); }
  void SetSelection(int index);
  int SetItemTooltip(int index, const std::string& text) { return model_.SetItemTooltip(index, text); }
  std::string GetItemTooltip(int index) const { return model_.GetItemTooltip(index); }

  // The popup list's height and width (measured when the combo is made).
  int GetListHeight() const { return listHeight_; }
  int GetListWidth() const { return listWidth_; }
  void SetListHeight(int height) { listHeight_ = height; }
  void SetListWidth(int width) { listWidth_ = width; }
  // Opens or closes the popup list.
  void ShowList(bool show);

  TooltipComboModel& Model() { return model_; }
  CTooltipListCtrl* List() const { return list_; }
  // The list closed: the model's choice becomes the shown text.
  void ShowSelection();

 private:
  // Esc while the list is open closes the list only; the dialog around never sees it.
  void OnCharHook(wxKeyEvent& event);

  TooltipComboModel model_;
  CTooltipListCtrl* list_;
  int listHeight_ = 200;
  int listWidth_ = 0;
};

}  // namespace halvory::ui
