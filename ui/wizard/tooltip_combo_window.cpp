#include "ui/wizard/tooltip_combo_window.h"

#include <wx/listctrl.h>
#include <wx/settings.h>

namespace halvory::ui {

// The popup: a virtual report list without header that draws the combo's entries, follows
// the mouse and shows the hovered entry's tooltip.
class CTooltipListCtrl : public wxListCtrl, public wxComboPopup {
 public:
  explicit CTooltipListCtrl(CTooltipComboBox* owner) : owner_(owner) {}
  // The combo is going: the toolkit may still ask the list for its text while it tears
  // the popup down.
  void Detach() { owner_ = nullptr; }

  bool Create(wxWindow* parent) override {
    if (!wxListCtrl::Create(parent, wxID_ANY, wxDefaultPosition, wxSize(10, 10),
                            wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER | wxLC_SINGLE_SEL |
                                wxBORDER_SIMPLE))
      return false;
    InsertColumn(0, wxString());
    Bind(wxEVT_MOTION, &CTooltipListCtrl::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CTooltipListCtrl::OnLeftUp, this);
    Bind(wxEVT_KEY_DOWN, &CTooltipListCtrl::OnKey, this);
    return true;
  }
  wxWindow* GetControl() override { return this; }
  void SetStringValue(const wxString&) override {}
  wxString GetStringValue() const override {
    if (!owner_) return wxString();
    const int selection = owner_->GetSelection();
    return selection < 0 ? wxString() : wxString::FromUTF8(owner_->GetString(selection));
  }

  void OnPopup() override {
    TooltipComboModel& model = owner_->Model();
    model.Open();
    SetItemCount(static_cast<long>(model.Count()));
    SetColumnWidth(0, GetClientSize().GetWidth());
    ShowRow(model.Hovered());
    SetFocus();
  }
  void OnDismiss() override {
    if (!owner_) return;
    owner_->Model().Close();
    owner_->ShowSelection();
    UnsetToolTip();
  }

  wxSize GetAdjustedSize(int minWidth, int prefHeight, int maxHeight) override {
    const TooltipComboModel& model = owner_->Model();
    // The rows' own height is known only once the list holds them: a guess smaller by a
    // few pixels leaves the last row cut, and the list then scrolls by a row.
    SetItemCount(static_cast<long>(model.Count()));
    const int width = std::max(minWidth, owner_->GetListWidth());
    const int available = std::min(maxHeight, prefHeight > 0 ? prefHeight : owner_->GetListHeight());
    const PopupSize size =
        PopupLayout(width, available, RowHeight(), static_cast<int>(model.Count()),
                    wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this));
    SetColumnWidth(0, size.width - 4);
    return wxSize(size.width, size.height);
  }

  wxString OnGetItemText(long item, long) const override {
    if (!owner_ || item < 0 || item >= owner_->GetCount()) return wxString();
    return wxString::FromUTF8(owner_->GetString(static_cast<int>(item)));
  }

 private:
  int RowHeight() const {
    wxRect rect;
    if (GetItemCount() > 0 && GetItemRect(0, rect)) return rect.height;
    return GetCharHeight() + 4;
  }
  void ShowRow(int row) {
    if (row < 0 || row >= GetItemCount()) return;
    SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    EnsureVisible(row);
    const std::string tip = owner_->Model().ShownTooltip(row);
    if (tip.empty())
      UnsetToolTip();
    else
      SetToolTip(wxString::FromUTF8(tip));
  }
  void OnMotion(wxMouseEvent& event) {
    int flags = 0;
    const long row = HitTest(event.GetPosition(), flags);
    if (row >= 0 && row != owner_->Model().Hovered()) {
      owner_->Model().Hover(static_cast<int>(row));
      ShowRow(static_cast<int>(row));
    }
    event.Skip();
  }
  void OnLeftUp(wxMouseEvent& event) {
    int flags = 0;
    const long row = HitTest(event.GetPosition(), flags);
    if (row >= 0) {
      owner_->Model().Click(static_cast<int>(row));
      Dismiss();
    }
  }
  void OnKey(wxKeyEvent& event) {
    ComboKey key = ComboKey::Other;
    switch (event.GetKeyCode()) {
      case WXK_ESCAPE: key = ComboKey::Escape; break;
      case WXK_RETURN:
      case WXK_NUMPAD_ENTER: key = ComboKey::Enter; break;
      case WXK_LEFT: key = ComboKey::Left; break;
      case WXK_RIGHT: key = ComboKey::Right; break;
      case WXK_UP: key = ComboKey::Up; break;
      case WXK_DOWN: key = ComboKey::Down; break;
      default: break;
    }
    switch (owner_->Model().Key(key)) {
      case KeyAction::CloseKeeping:
      case KeyAction::Commit:
        Dismiss();
        break;
      case KeyAction::MoveUp:
      case KeyAction::MoveDown:
        ShowRow(owner_->Model().Hovered());
        break;
      case KeyAction::Pass:
        event.Skip();
        break;
    }
  }

  CTooltipComboBox* owner_;
};

CTooltipComboBox::CTooltipComboBox(wxWindow* parent, wxWindowID id, const wxSize& size)
    : wxComboCtrl(parent, id, wxString(), wxDefaultPosition, size, wxCB_READONLY) {
  list_ = new CTooltipListCtrl(this);
  SetPopupControl(list_);
  listWidth_ = GetSize().GetWidth();
  SetPopupMaxHeight(listHeight_);
  Bind(wxEVT_CHAR_HOOK, &CTooltipComboBox::OnCharHook, this);
  // The read-only combo has no text field of its own: without this the desktop never
  // gives it the keyboard, and the keys typed "on" it (Esc among them) reach no window.
  SetCanFocus(true);
}

CTooltipComboBox::~CTooltipComboBox() {
  // The base class closes a list still open on its way out and would ask for the text of
  // a model already gone: close it while the model is here.
  if (IsPopupShown()) HidePopup(false);
  list_->Detach();
}

void CTooltipComboBox::OnCharHook(wxKeyEvent& event) {
  if (!IsPopupShown() || event.GetKeyCode() != WXK_ESCAPE) {
    event.Skip();
    return;
  }
  model_.Key(ComboKey::Escape);
  Dismiss();
}

int CTooltipComboBox::Append(const std::string& text) {
  return model_.Append(text);
}

void CTooltipComboBox::Clear() {
  model_.Clear();
  ShowSelection();
}

std::string CTooltipComboBox::GetString(int index) const {
  if (index < 0 || index >= GetCount()) return {};
  return model_.Text(static_cast<size_t>(index));
}

void CTooltipComboBox::SetSelection(int index) {
  model_.SetSelection(index);
  ShowSelection();
}

void CTooltipComboBox::ShowList(bool show) {
  if (show) {
    SetPopupMaxHeight(listHeight_);
    Popup();
  } else {
    Dismiss();
  }
}

void CTooltipComboBox::ShowSelection() {
  const int selection = model_.GetSelection();
  SetText(selection < 0 ? wxString() : wxString::FromUTF8(model_.Text(static_cast<size_t>(selection))));
}

}  // namespace halvory::ui
