/*
 * Builds the keyword-import wizard's windows on top of the model in keyword_wizard.h and then adds
 * the chosen keywords to the document. KWPropertySheet owns one KWPage per WizardPage and holds
 * the state the pages share: the adapter, the job runner, the defaults, the result list and the
 * count of keywords without a bid. It answers each page's GetPrev and GetNext from order_, which
 * the user-info page's engine choice replaces, so the pages are never relinked. The sheet routes
 * wizard events to the page hooks: UserInfoPage makes the adapter, the retrieval pages run jobs on
 * the runner and show their outcomes, DefaultsPage stores the defaults, KeywordsPage copies the
 * chosen keywords into the result and SummaryPage shows them. AddWizardKeywords runs the sheet
 * and, on Finish, turns the result into bid items under a progress window.
 */
#include "ui/wizard/keyword_wizard_window.h"

#include <wx/activityindicator.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>

#include "engine/engine_types.h"
#include "engine/texts.h"
#include "platform/profile.h"
#include "ui/common/hyperlink.h"
#include "ui/common/hyperlink_window.h"
#include "ui/common/posted_call.h"
#include "ui/common/prompter.h"
#include "ui/csv/csv_items.h"
#include "ui/dialogs/progress_window.h"
#include "ui/dialogs/small_windows.h"
#include "ui/document/document_controller.h"
#include "ui/sheet/bid_sheet.h"
#include "ui/wizard/tooltip_combo_window.h"

namespace halvory::ui {
namespace {

// Holds the maker set by SetWizardAdapterMaker in a function-local static; it is empty until one
// is set, and WizardAdapterMaker then falls back to DefaultAdapterMaker.
AdapterMaker& MakerSlot() {
  static AdapterMaker maker;
  return maker;
}

// Pixels beyond a text's measured extent that its edit keeps free (the text view's own
// margins and cursor).
constexpr int kTextRoom = 8;

// Model texts are UTF-8 std::strings; every one shown in a control passes through here.
wxString Wx(const std::string& text) {
  return wxString::FromUTF8(text);
}

// A read-only text of `lines` lines, 440 pixels wide; a text set in lines of its own is
// given room for every line whole, so that none wraps or is cut.
wxTextCtrl* ReadOnlyText(wxWindow* parent, int id, const std::string& text, int lines) {
  // The height is the line count times the parent's character height plus 10 pixels; for example,
  // 3 lines at a 16-pixel character height give 58 pixels.
  auto* edit = new wxTextCtrl(parent, id, Wx(text), wxDefaultPosition,
                              wxSize(440, lines * parent->GetCharHeight() + 10),
                              wxTE_MULTILINE | wxTE_READONLY);
  // Only a text with its own line breaks is measured; a single paragraph keeps the 440-pixel width
  // and wraps inside it.
  if (text.find('\n') != std::string::npos) {
    wxClientDC dc(edit);
    dc.SetFont(edit->GetFont());
    const wxSize extent = dc.GetMultiLineTextExtent(Wx(text));
    // GetSizeFromTextSize adds the control's borders to the measured extent plus kTextRoom; the
    // width never drops below 440.
    const wxSize fits = edit->GetSizeFromTextSize(extent.x + kTextRoom, extent.y + kTextRoom);
    edit->SetMinSize(wxSize(std::max(440, fits.x), fits.y));
  }
  return edit;
}

// A label and an edit in a row of a two-column grid.
wxTextCtrl* AddField(wxWindow* parent, wxFlexGridSizer* grid, int id, const char* label,
                     long style = 0, wxStaticText** labelOut = nullptr) {
  // labelOut hands back the label so that the caller can hide, show or relabel it together with
  // its edit.
  auto* text = new wxStaticText(parent, wxID_ANY, label);
  auto* edit = new wxTextCtrl(parent, id, wxString(), wxDefaultPosition, wxSize(240, -1), style);
  grid->Add(text, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(edit, 1, wxEXPAND);
  if (labelOut) *labelOut = text;
  return edit;
}

// The focus goes to the first field of the page that takes input, passing over the
// read-only descriptions; a page without one keeps it where it is.
void FocusFirstInput(wxWindow* page) {
  // Children are visited in creation order, so the first field that takes input is the first one
  // created.
  for (wxWindow* child : page->GetChildren()) {
    if (!child->IsShown() || !child->IsEnabled() || !child->AcceptsFocus()) continue;
    if (dynamic_cast<wxStaticText*>(child)) continue;
    if (auto* text = dynamic_cast<wxTextCtrl*>(child); text && !text->IsEditable()) continue;
    child->SetFocus();
    return;
  }
}

// Shows or hides a label together with its edit, so that a hidden field leaves no orphaned label.
void ShowPair(wxWindow* label, wxWindow* edit, bool show) {
  label->Show(show);
  edit->Show(show);
}

// --- Pages ---------------------------------------------------------------------------

class UserInfoPage : public KWPage {
 public:
  explicit UserInfoPage(KWPropertySheet* sheet) : KWPage(sheet, WizardPage::UserInfo) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(ReadOnlyText(this, wxID_ANY, kUserInfoIntro, 3), 0, wxEXPAND | wxBOTTOM, 6);
    auto* grid = new wxFlexGridSizer(2, 4, 6);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, "Search Engine:"), 0, wxALIGN_CENTER_VERTICAL);
    wxArrayString names;
    for (const std::string& name : WizardEngineNames()) names.Add(Wx(name));
    engine_ = new wxChoice(this, kWizEngineCombo, wxDefaultPosition, wxDefaultSize, names);
    grid->Add(engine_, 1, wxEXPAND);
    user_ = AddField(this, grid, kWizUserName, "Username:", 0, &userLabel_);
    password_ = AddField(this, grid, kWizPassword, "Password:", wxTE_PASSWORD, &passwordLabel_);
    account_ = AddField(this, grid, kWizAccountNumber, "Account Number:", 0, &accountLabel_);
    client_ = AddField(this, grid, kWizClientUserName, "Client User Name:", 0, &clientLabel_);
    token_ = AddField(this, grid, kWizDeveloperToken, "Developer Token:", 0, &tokenLabel_);
    master_ = AddField(this, grid, kWizMasterAccount, "Yahoo Master Account ID:", 0, &masterLabel_);
    top->Add(grid, 0, wxEXPAND | wxBOTTOM, 6);
    // An empty "Links" address makes the MCC text a plain label, and the Google hint leaves out
    // its pointer to the link.
    const std::string url = platform::AppProfile().GetString(kLinksSection, kMccLinkKey, "");
    googleHint_ = ReadOnlyText(this, kWizGoogleHint, GoogleHint(!url.empty()), 7);
    lookSmartHint_ = ReadOnlyText(this, kWizLookSmartHint, kLookSmartHint, 7);
    top->Add(googleHint_, 0, wxEXPAND);
    top->Add(lookSmartHint_, 0, wxEXPAND);
    if (url.empty())
      mccLink_ = new wxStaticText(this, kWizMccLink, kMccLinkText);
    else
      mccLink_ = new CHyperLink(this, kWizMccLink, kMccLinkText, url);
    top->Add(mccLink_, 0, wxTOP, 6);
    SetSizer(top);

    // The master account field is hidden here and ApplyEngine never shows it again, so the value
    // read at Next is whatever its never-shown edit holds.
    ShowPair(masterLabel_, master_, false);
    // Selecting index 0 and applying it before the binding gives the sheet the page set of the
    // first engine from the start.
    engine_->SetSelection(0);
    ApplyEngine();
    engine_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ApplyEngine(); });
    // Typing in the user name or password sets Back and Next again.
    for (wxTextCtrl* edit : {user_, password_})
      edit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { Sheet()->SetButtons(kButtonsBackNext); });
  }

  void OnSetActive() override { Sheet()->SetButtons(kButtonsBackNext); }

  // Reads every field, hidden ones included, and has the sheet replace its adapter. A null
  // adapter, as for an index outside the engine table, brings up the could-not-connect message and
  // vetoes the move.
  bool OnWizardNext() override {
    UserInfoValues values;
    values.engineIndex = engine_->GetSelection();
    values.userName = user_->GetValue().utf8_string();
    values.password = password_->GetValue().utf8_string();
    values.accountNumber = account_->GetValue().utf8_string();
    values.clientUserName = client_->GetValue().utf8_string();
    values.developerToken = token_->GetValue().utf8_string();
    values.masterAccountId = master_->GetValue().utf8_string();
    Sheet()->MakeAdapter(values);
    if (Sheet()->Adapter()) return true;
    ShowMessage(texts::kCouldNotConnect, wxOK | wxICON_STOP, this);
    return false;
  }

 private:
  // Takes the page set and the field visibility from the combo index. ShowPageSet replaces the
  // sheet's order, so the next GetNext already follows the new engine. Layout re-flows the grid
  // around the fields just shown or hidden.
  void ApplyEngine() {
    const int index = engine_->GetSelection();
    const UserInfoFields f = UserInfoFieldsFor(index);
    Sheet()->ShowPageSet(WizardPageSet(index));
    ShowPair(userLabel_, user_, f.userAndPassword);
    ShowPair(passwordLabel_, password_, f.userAndPassword);
    userLabel_->SetLabel(f.userLabel);
    passwordLabel_->SetLabel(f.passwordLabel);
    ShowPair(clientLabel_, client_, f.clientUserName);
    ShowPair(accountLabel_, account_, f.accountNumber);
    ShowPair(tokenLabel_, token_, f.developerToken);
    googleHint_->Show(f.googleHint);
    lookSmartHint_->Show(f.lookSmartHint);
    mccLink_->Show(f.mccLink);
    Layout();
  }

  wxChoice* engine_;
  wxStaticText *userLabel_, *passwordLabel_, *accountLabel_, *clientLabel_, *tokenLabel_,
      *masterLabel_;
  wxTextCtrl *user_, *password_, *account_, *client_, *token_, *master_;
  wxTextCtrl *googleHint_, *lookSmartHint_;
  wxWindow* mccLink_;
};

// A page that downloads when it becomes current; its job ends with the visit.
class RetrievalPage : public KWPage {
 public:
  RetrievalPage(KWPropertySheet* sheet, WizardPage kind) : KWPage(sheet, kind) {}

  // Leaving by Back, Cancel or Next abandons the runner's job before the page goes; Next is never
  // vetoed at this level.
  void OnWizardBack() override { Sheet()->Runner().Abandon(); }
  void OnCancel() override { Sheet()->Runner().Abandon(); }
  bool OnWizardNext() override {
    Sheet()->Runner().Abandon();
    return true;
  }

 protected:
  // While the job runs only Back is enabled. The job's operation comes from RetrievalTextsOf for
  // this page, and its end calls OnRetrievalDone with the job's success; only the keywords page
  // passes a progress callback.
  void StartRetrieval(std::function<void(size_t)> progress = {}) {
    Sheet()->SetButtons(kButtonsBack);
    SetStatus(RetrievingText(Kind(), Adapter().GetUserName()));
    Sheet()->Runner().Start(Sheet()->Adapter(), RetrievalTextsOf(Kind()).op,
                            {std::move(progress), [this](bool ok) { OnRetrievalDone(ok); }});
  }
  virtual void OnRetrievalDone(bool ok) = 0;
  // The outcome's message and buttons; the status line when it brought one.
  void Show(const RetrievalOutcome& outcome) {
    if (!outcome.status.empty()) SetStatus(outcome.status);
    Sheet()->SetButtons(outcome.buttons);
    if (!outcome.message.empty()) ShowMessage(outcome.message, wxOK, this);
  }
  // status_ is null in this class; each subclass creates it in its constructor, before anything
  // can call SetStatus.
  void SetStatus(const std::string& text) { status_->SetLabel(Wx(text)); }

  wxStaticText* status_ = nullptr;
};

// The account, campaign and ad group pages: a tooltip combo filled by the download.
class ComboPage : public RetrievalPage {
 public:
  // The account page gets the cache hint and a Refresh button, while the campaign and ad group
  // pages get the download-all check box; all_ therefore stays null on the account page.
  ComboPage(KWPropertySheet* sheet, WizardPage kind) : RetrievalPage(sheet, kind) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    const char* label = kind == WizardPage::Account    ? "Account:"
                        : kind == WizardPage::Campaign ? "Campaign:"
                                                       : "AdGroup:";
    row->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    combo_ = new CTooltipComboBox(this, kWizCombo, wxSize(300, -1));
    row->Add(combo_, 1);
    top->Add(row, 0, wxEXPAND | wxBOTTOM, 8);
    status_ = new wxStaticText(this, kWizStatus, " ", wxDefaultPosition, wxSize(440, -1));
    top->Add(status_, 0, wxEXPAND | wxBOTTOM, 8);
    if (kind == WizardPage::Account) {
      top->Add(ReadOnlyText(this, wxID_ANY, kAccountHint, 5), 0, wxEXPAND | wxBOTTOM, 8);
      auto* refresh = new wxButton(this, kWizRefresh, "&Refresh");
      // Refresh downloads the accounts again, even when the cache has filled the combo.
      refresh->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { StartRetrieval(); });
      top->Add(refresh);
    } else {
      all_ = new wxCheckBox(this, kWizDownloadAll, kind == WizardPage::Campaign
                                                       ? "Download &all Campaigns"
                                                       : "Download &all AdGroups");
      top->Add(all_);
    }
    SetSizer(top);
  }

  // On the account page a cache hit for the adapter's user name fills the combo and enables Next
  // with no download. Every other visit, and the campaign and ad group pages always, start a job.
  void OnSetActive() override {
    if (Kind() == WizardPage::Account) {
      const std::string user = Adapter().GetUserName();
      if (auto cached = ReadAccountCache(platform::AppProfile(), user)) {
        SetStatus(UsingCacheText(user));
        Fill(*cached);
        Sheet()->SetButtons(kButtonsBackNext);
        return;
      }
    }
    StartRetrieval();
  }

  // The base call abandons the job first. entries_ holds the combo's rows in the same order, so
  // the selection index, -1 when nothing is selected, is passed unchanged as the index into it.
  bool OnWizardNext() override {
    RetrievalPage::OnWizardNext();
    const int chosen = combo_->GetSelection();
    if (Kind() == WizardPage::Account)
      LeaveAccountPage(Adapter(), entries_, chosen, platform::AppProfile());
    else if (Kind() == WizardPage::Campaign)
      LeaveCampaignPage(Adapter(), entries_, chosen, all_->GetValue());
    else
      LeaveAdGroupPage(Adapter(), entries_, chosen, all_->GetValue());
    return true;
  }

 private:
  static constexpr const char* kAccountHint =
      "If you entered the same username as the last time that you used the Keyword Wizard, then "
      "the list above is filled with the account numbers for that username. This allows you to "
      "run the wizard again and again without violating the 20 minute frequency limit for "
      "account number retrieval imposed by Yahoo. If you wish to refresh the account numbers, "
      "click Refresh below to download them from Yahoo.";

  // When the outcome refilled the page, both the combo and entries_ are cleared first, so an empty
  // result leaves an empty combo instead of the previous list.
  void OnRetrievalDone(bool ok) override {
    const RetrievalOutcome outcome = FinishRetrieval(Kind(), Adapter(), ok);
    if (outcome.filled) {
      combo_->Clear();
      entries_.clear();
      if (!outcome.entries.empty()) Fill(outcome.entries);
    }
    Show(outcome);
  }
  // entries_ keeps a copy in combo order; the first row is selected, or none (-1) when there are
  // no entries.
  void Fill(const std::vector<ComboEntry>& entries) {
    combo_->Clear();
    entries_ = entries;
    // Append returns the new row's index, which the row's tooltip is attached to.
    for (const ComboEntry& entry : entries) combo_->SetItemTooltip(combo_->Append(entry.text), entry.tooltip);
    combo_->SetSelection(entries.empty() ? -1 : 0);
  }

  CTooltipComboBox* combo_;
  wxCheckBox* all_ = nullptr;
  std::vector<ComboEntry> entries_;
};

class CreativePage : public RetrievalPage {
 public:
  // The creatives are downloaded on every visit; the text changes only when the outcome refilled
  // the page, so a failed job leaves the earlier text in place.
  explicit CreativePage(KWPropertySheet* sheet) : RetrievalPage(sheet, WizardPage::Creative) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    status_ = new wxStaticText(this, kWizStatus, " ", wxDefaultPosition, wxSize(440, -1));
    top->Add(status_, 0, wxEXPAND | wxBOTTOM, 8);
    text_ = new wxTextCtrl(this, kWizCreatives, wxString(), wxDefaultPosition, wxSize(440, 200),
                           wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL);
    top->Add(text_, 1, wxEXPAND);
    SetSizer(top);
  }
  void OnSetActive() override { StartRetrieval(); }

 private:
  void OnRetrievalDone(bool ok) override {
    const RetrievalOutcome outcome = FinishRetrieval(Kind(), Adapter(), ok);
    if (outcome.filled) text_->SetValue(Wx(outcome.creatives));
    Show(outcome);
  }
  wxTextCtrl* text_;
};

class DefaultsPage : public KWPage {
 public:
  // The starting values 1 and 0.10 match the WizardDefaults defaults.
  explicit DefaultsPage(KWPropertySheet* sheet) : KWPage(sheet, WizardPage::Defaults) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY, kDefaultsText), 0, wxBOTTOM, 8);
    auto* grid = new wxFlexGridSizer(2, 4, 6);
    rank_ = AddField(this, grid, kWizTargetRank, "Target Rank:");
    bidMax_ = AddField(this, grid, kWizBidMax, "Bid Max:");
    rank_->SetValue("1");
    bidMax_->SetValue("0.10");
    top->Add(grid, 0, wxBOTTOM, 8);
    top->Add(ReadOnlyText(this, wxID_ANY, kDefaultsHint, 2), 0, wxEXPAND);
    SetSizer(top);
  }
  void OnSetActive() override { Sheet()->SetButtons(kButtonsBackNext); }
  // A refused field is reported by RefuseField on the matching edit: the bid max edit for
  // kDefaultsBidMax, the rank edit otherwise. Accepted values go to the adapter and to the sheet's
  // Defaults, which the keywords and summary pages read later.
  bool OnWizardNext() override {
    FieldReader read;
    const auto values =
        ParseDefaults(rank_->GetValue().utf8_string(), bidMax_->GetValue().utf8_string(), read);
    if (!values) {
      RefuseField(this, read.Error(), read.FailedKey() == kDefaultsBidMax ? bidMax_ : rank_);
      return false;
    }
    Adapter().SetBidMax(values->bidMax);
    Adapter().SetTargetRank(values->targetRank);
    Sheet()->Defaults() = *values;
    return true;
  }

 private:
  wxTextCtrl *rank_, *bidMax_;
};

// The starting widths of 74 and 170 are replaced at once by fit(). For a 400-pixel client width,
// the keyword column gets its 45 percent, 180 pixels, and the address gets the remaining 220.
wxListCtrl* MakeKeywordList(wxWindow* parent, int id) {
  auto* list = new wxListCtrl(parent, id, wxDefaultPosition, wxSize(300, 220), wxLC_REPORT);
  list->InsertColumn(0, "Keyword", wxLIST_FORMAT_LEFT, 74);
  list->InsertColumn(1, "URL", wxLIST_FORMAT_LEFT, 170);
  // The columns share the list's width, also as the wizard grows.
  const auto fit = [list] {
    const KeywordColumns widths = KeywordColumnWidths(list->GetClientSize().x);
    list->SetColumnWidth(0, widths.keyword);
    list->SetColumnWidth(1, widths.url);
  };
  // Skipping the event lets the list's own size handling run; the refit is handed to PostCall
  // instead of running inside the handler.
  list->Bind(wxEVT_SIZE, [list, fit](wxSizeEvent& event) {
    event.Skip();
    PostCall(*list, "fit the keyword columns to the list", fit);
  });
  fit();
  return list;
}

// Walks the selected rows from -1 until GetNextItem returns -1, which yields the row indices in
// ascending order.
std::vector<int> SelectedRows(wxListCtrl* list) {
  std::vector<int> rows;
  for (long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
       row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    rows.push_back(static_cast<int>(row));
  return rows;
}

class KeywordsPage : public RetrievalPage {
 public:
  // The selection starts with engine id 0, because no adapter exists yet; OnSetActive replaces it
  // on every visit.
  explicit KeywordsPage(KWPropertySheet* sheet)
      : RetrievalPage(sheet, WizardPage::Keywords), selection_(&sheet->BidList(), 0) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* lists = new wxBoxSizer(wxHORIZONTAL);
    // A list with its title above and its count line below.
    const auto column = [this](const char* title, int listId, int countId, wxListCtrl*& list,
                               wxStaticText*& count) {
      auto* sizer = new wxBoxSizer(wxVERTICAL);
      sizer->Add(new wxStaticText(this, wxID_ANY, title));
      list = MakeKeywordList(this, listId);
      sizer->Add(list, 1, wxEXPAND);
      count = new wxStaticText(this, countId, " ", wxDefaultPosition, wxSize(120, -1));
      sizer->Add(count);
      return sizer;
    };
    wxBoxSizer* left = column("Keywords Found", kWizFoundList, kWizFoundCount, found_, foundCount_);
    wxBoxSizer* right = column("Keywords to Add", kWizToAddList, kWizToAddCount, toAdd_, toAddCount_);
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    addAll_ = new wxButton(this, kWizAddAll, "Add A&ll ->");
    add_ = new wxButton(this, kWizAdd, "&Add ->");
    remove_ = new wxButton(this, kWizRemove, "<- &Remove");
    removeAll_ = new wxButton(this, kWizRemoveAll, "<- Remo&ve All");
    for (wxButton* b : {addAll_, add_, remove_, removeAll_}) buttons->Add(b, 0, wxEXPAND | wxBOTTOM, 4);
    animation_ = new wxActivityIndicator(this, kWizAnimation);
    buttons->Add(animation_, 0, wxALIGN_CENTER | wxTOP, 8);
    lists->Add(left, 1, wxEXPAND | wxRIGHT, 6);
    lists->Add(buttons, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    lists->Add(right, 1, wxEXPAND);
    top->Add(lists, 1, wxEXPAND | wxBOTTOM, 6);
    // Alt+N is the wizard's Next; no other control of the page uses Alt+O.
    newOnly_ = new wxCheckBox(this, kWizNewOnly, "New Keywords &Only");
    top->Add(newOnly_, 0, wxBOTTOM, 4);
    status_ = new wxStaticText(this, kWizStatus, " ", wxDefaultPosition, wxSize(440, -1));
    top->Add(status_, 0, wxEXPAND);
    SetSizer(top);

    // Every change goes through Change, which refreshes both lists, their counts and the wizard
    // buttons; Add and Remove with no selected rows do nothing.
    addAll_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Change([this] { selection_.AddAll(); }); });
    add_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      const std::vector<int> rows = SelectedRows(found_);
      if (!rows.empty()) Change([&] { selection_.Add(rows); });
    });
    remove_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      const std::vector<int> rows = SelectedRows(toAdd_);
      if (!rows.empty()) Change([&] { selection_.Remove(rows); });
    });
    removeAll_->Bind(wxEVT_BUTTON,
                     [this](wxCommandEvent&) { Change([this] { selection_.RemoveAll(); }); });
    newOnly_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
      Change([this] { selection_.SetNewOnly(newOnly_->GetValue()); });
    });
    for (wxListCtrl* list : {found_, toAdd_}) {
      list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { EnableButtons(); });
      list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { EnableButtons(); });
      // The selection keeps a single sort, so a header click on either list re-sorts both.
      list->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) {
        Change([&] { selection_.SortBy(e.GetColumn()); });
      });
      // A column being dragged is never allowed to get narrower than 4 pixels.
      list->Bind(wxEVT_LIST_COL_DRAGGING, [list](wxListEvent& e) {
        if (list->GetColumnWidth(e.GetColumn()) < 4) list->SetColumnWidth(e.GetColumn(), 4);
      });
    }
  }

  // Each visit gets a new selection for the current adapter's engine id, since Back may have
  // changed the adapter, and keeps the check box's new-only state. The lists are emptied and the
  // buttons disabled until the download ends, and each progress message updates the status line
  // with the number received.
  void OnSetActive() override {
    selection_ = KeywordSelection(&Sheet()->BidList(), Adapter().GetEngineId());
    selection_.SetNewOnly(newOnly_->GetValue());
    ShowRows();
    toAddCount_->SetLabel(" ");
    for (wxButton* b : {addAll_, add_, remove_, removeAll_}) b->Disable();
    animation_->Start();
    StartRetrieval([this](size_t received) { SetStatus(KeywordProgressText(received)); });
  }
  // CopyChosen fills the sheet's result with copies of the chosen keywords, using the defaults
  // page's bid max for missing bids; its count of keywords without a bid is kept for the summary
  // page.
  bool OnWizardNext() override {
    RetrievalPage::OnWizardNext();
    Sheet()->WithoutBid() = selection_.CopyChosen(Sheet()->Result(), Sheet()->Defaults().bidMax);
    ShowRows();
    return true;
  }
  void OnWizardBack() override {
    Leave();
  }
  void OnCancel() override {
    Leave();
  }

 private:
  // Back and Cancel both stop the animation, abandon the job and clear the selection, freeing its
  // records, before the emptied lists are shown.
  void Leave() {
    animation_->Stop();
    Sheet()->Runner().Abandon();
    selection_.Clear();
    ShowRows();
  }
  // Fill moves the adapter's keyword records into the selection; the status line changes only when
  // the outcome refilled the page.
  void OnRetrievalDone(bool ok) override {
    animation_->Stop();
    const RetrievalOutcome outcome =
        selection_.Fill(Adapter().GetKeywordList(), ok, Adapter().GetStatus());
    ShowRows();
    if (outcome.filled) SetStatus(outcome.status);
    Show(outcome);
    // The keys go to the keywords that arrived: the list takes the focus, and its first
    // row the list's own focus (a list that had the focus while it was empty has none).
    if (found_->GetItemCount() > 0) {
      found_->SetFocus();
      if (found_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED) < 0)
        found_->SetItemState(0, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    }
  }
  // Runs the selection change, then redraws both lists and sets the wizard buttons from the
  // selection: Back and Next with keywords to add, Back alone otherwise.
  template <typename Fn>
  void Change(Fn&& fn) {
    fn();
    ShowRows();
    Sheet()->SetButtons(selection_.Buttons());
  }
  // Row i shows rows[i], so a list row index is also the index that Add and Remove take; Freeze
  // and Thaw keep the list from redrawing row by row.
  static void Fill(wxListCtrl* list, const std::vector<Keyword*>& rows) {
    list->Freeze();
    list->DeleteAllItems();
    for (size_t i = 0; i < rows.size(); ++i) {
      const long row = list->InsertItem(static_cast<long>(i), Wx(rows[i]->text));
      list->SetItem(row, 1, Wx(rows[i]->domain));
    }
    list->Thaw();
  }
  // The found count stays blank until something has been downloaded. The to-add count is left as
  // it is when nothing has been downloaded and none is chosen, which is why OnSetActive blanks it
  // separately.
  void ShowRows() {
    Fill(found_, selection_.Found());
    const std::vector<Keyword*> toAdd = selection_.ToAddRows();
    Fill(toAdd_, toAdd);
    foundCount_->SetLabel(selection_.Downloaded() == 0 ? " " : Wx(KeywordCountText(selection_.Found().size())));
    if (!toAdd.empty() || selection_.Downloaded() != 0)
      toAddCount_->SetLabel(Wx(KeywordCountText(toAdd.size())));
    EnableButtons();
  }
  // Add All needs found rows, Add and Remove need selected rows in their own list, and Remove All
  // needs chosen keywords.
  void EnableButtons() {
    addAll_->Enable(!selection_.Found().empty());
    add_->Enable(found_->GetSelectedItemCount() > 0);
    remove_->Enable(toAdd_->GetSelectedItemCount() > 0);
    removeAll_->Enable(!selection_.Chosen().empty());
  }

  KeywordSelection selection_;
  wxListCtrl *found_, *toAdd_;
  wxStaticText *foundCount_, *toAddCount_;
  wxButton *addAll_, *add_, *remove_, *removeAll_;
  wxCheckBox* newOnly_;
  wxActivityIndicator* animation_;
};

class SummaryPage : public KWPage {
 public:
  // Six read-only edits, reached later by their ids, hold the summary values; the without-bid line
  // stays hidden unless there is text for it.
  explicit SummaryPage(KWPropertySheet* sheet) : KWPage(sheet, WizardPage::Summary) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, 4, 6);
    grid->AddGrowableCol(1);
    const std::pair<int, const char*> fields[] = {
        {kWizSummaryEngine, "Search Engine:"},       {kWizSummaryUser, "Username:"},
        {kWizSummaryAccount, "Account:"},            {kWizSummaryKeywords, "Number of Keywords:"},
        {kWizSummaryTargetRank, "Target Rank:"},     {kWizSummaryBidMax, "Bid Max:"}};
    for (const auto& [id, label] : fields) {
      grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
      grid->Add(new wxTextCtrl(this, id, wxString(), wxDefaultPosition, wxSize(240, -1), wxTE_READONLY),
                1, wxEXPAND);
    }
    top->Add(grid, 0, wxEXPAND | wxBOTTOM, 10);
    withoutBid_ = new wxStaticText(this, kWizSummaryWithoutBid, wxString());
    top->Add(withoutBid_, 0, wxBOTTOM, 6);
    top->Add(new wxStaticText(this, wxID_ANY, "Click Finish to proceed."), 0, wxBOTTOM, 6);
    top->Add(new wxStaticText(this, wxID_ANY,
                              "Click 'Add Keywords' in the Edit menu or Press Ctrl+K to add more "
                              "accounts."));
    SetSizer(top);
  }
  // Enables Back and Finish and refills each edit on every visit from the adapter, the result's
  // size, the without-bid count and the default bid max.
  void OnSetActive() override {
    Sheet()->SetButtons(kButtonsBackFinish);
    const SummaryValues v = Summarize(Adapter(), Sheet()->Result().size(), Sheet()->WithoutBid(),
                                      Sheet()->Defaults().bidMax);
    const std::pair<int, const std::string*> values[] = {
        {kWizSummaryEngine, &v.engine},         {kWizSummaryUser, &v.userName},
        {kWizSummaryAccount, &v.account},       {kWizSummaryKeywords, &v.keywords},
        {kWizSummaryTargetRank, &v.targetRank}, {kWizSummaryBidMax, &v.bidMax}};
    // The cast holds because the constructor creates each of these ids as a wxTextCtrl.
    for (const auto& [id, text] : values) static_cast<wxTextCtrl*>(FindWindow(id))->SetValue(Wx(*text));
    withoutBid_->SetLabel(Wx(v.withoutBid));
    // The without-bid line shows only when it has text; Layout then re-flows the page around it.
    withoutBid_->Show(!v.withoutBid.empty());
    Layout();
  }
  // Cancel on the summary empties the result that the keywords page filled.
  void OnCancel() override { Sheet()->Result().clear(); }

 private:
  wxStaticText* withoutBid_;
};

}  // namespace

// --- KWPage --------------------------------------------------------------------------

KWPage::KWPage(KWPropertySheet* sheet, WizardPage kind)
    : wxWizardPage(sheet), sheet_(sheet), kind_(kind) {}

// Both directions ask the sheet, so the current order_ decides the neighbours at the moment of the
// call.
wxWizardPage* KWPage::GetPrev() const {
  return sheet_->PrevOf(this);
}

wxWizardPage* KWPage::GetNext() const {
  return sheet_->NextOf(this);
}

// --- KWPropertySheet -----------------------------------------------------------------

KWPropertySheet::KWPropertySheet(wxWindow* parent, MessagePort port, AdapterMaker maker,
                                 KeywordList& result, const BumpList& bidList,
                                 const std::function<void()>& betweenPages)
    : wxWizard(parent, wxID_ANY, kWizardTitle, wxNullBitmap, wxDefaultPosition,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      maker_(maker ? std::move(maker) : DefaultAdapterMaker()),
      result_(result),
      bidList_(bidList),
      runner_(std::move(port)) {
  // The Google order stands only until UserInfoPage's constructor applies combo index 0.
  order_ = PagesOf(PageSet::Google);
  // Records each page by kind and then calls betweenPages, so that the caller can let the window
  // paint while the pages are made.
  const auto made = [&](WizardPage kind, KWPage* page) {
    pages_[kind] = page;
    if (betweenPages) betweenPages();
  };
  made(WizardPage::Account, new ComboPage(this, WizardPage::Account));
  made(WizardPage::Campaign, new ComboPage(this, WizardPage::Campaign));
  made(WizardPage::AdGroup, new ComboPage(this, WizardPage::AdGroup));
  made(WizardPage::Creative, new CreativePage(this));
  made(WizardPage::Defaults, new DefaultsPage(this));
  made(WizardPage::Keywords, new KeywordsPage(this));
  made(WizardPage::Summary, new SummaryPage(this));
  // Last: its engine choice sets the page set.
  made(WizardPage::UserInfo, new UserInfoPage(this));
  // Adding every page to the page-area sizer makes the wizard large enough for its largest page.
  for (const auto& [kind, page] : pages_) GetPageAreaSizer()->Add(page);

  // The page-changed handler sets the title, runs the page's OnSetActive and defers the focus. The
  // weak reference and the Current check skip the focus when the page is gone or no longer
  // showing.
  Bind(wxEVT_WIZARD_PAGE_CHANGED, [this](wxWizardEvent& event) {
    if (auto* page = dynamic_cast<KWPage*>(event.GetPage())) {
      SetTitle(wxString::FromUTF8(PageTitle(page->Kind())));
      page->OnSetActive();
      // Once the page shows (the wizard gives it the focus last).
      wxWeakRef<KWPage> shown(page);
      PostCall(*this, "focus the wizard page's first field", [this, shown] {
        if (shown && Current() == shown.get()) FocusFirstInput(shown.get());
      });
    }
    // The button mask is applied again after every page change, since the page's OnSetActive may
    // have set a new one.
    ApplyButtons();
  });
  // A false direction means Back, which cannot be vetoed; a page's OnWizardNext returning false
  // vetoes the move forward.
  Bind(wxEVT_WIZARD_PAGE_CHANGING, [](wxWizardEvent& event) {
    auto* page = dynamic_cast<KWPage*>(event.GetPage());
    if (!page) return;
    if (!event.GetDirection())
      page->OnWizardBack();
    else if (!page->OnWizardNext())
      event.Veto();
  });
  Bind(wxEVT_WIZARD_CANCEL, [](wxWizardEvent& event) {
    if (auto* page = dynamic_cast<KWPage*>(event.GetPage())) page->OnCancel();
  });
  CentreOnParent();
}

KWPropertySheet::~KWPropertySheet() = default;

// The wizard always starts at the user-info page; RunWizard returns true only when it ends with
// Finish.
bool KWPropertySheet::Run() {
  return RunWizard(pages_.at(WizardPage::UserInfo));
}

void KWPropertySheet::ShowPageSet(PageSet set) {
  order_ = PagesOf(set);
}

// A page missing from the order, or the last page in it, has no next page, and wxWizard then shows
// Finish instead of Next.
KWPage* KWPropertySheet::NextOf(const KWPage* page) const {
  const auto it = std::find(order_.begin(), order_.end(), page->Kind());
  if (it == order_.end() || it + 1 == order_.end()) return nullptr;
  return pages_.at(*(it + 1));
}

// The first page of the order, the user-info page, has no previous one, which ApplyButtons also
// uses to keep Back disabled there.
KWPage* KWPropertySheet::PrevOf(const KWPage* page) const {
  const auto it = std::find(order_.begin(), order_.end(), page->Kind());
  if (it == order_.end() || it == order_.begin()) return nullptr;
  return pages_.at(*(it - 1));
}

KWPage* KWPropertySheet::Current() const {
  return dynamic_cast<KWPage*>(GetCurrentPage());
}

// A null result leaves the sheet without an adapter, which UserInfoPage reports and refuses to
// move on from.
void KWPropertySheet::MakeAdapter(const UserInfoValues& values) {
  // A job of the old adapter ends; the job keeps the adapter until then.
  runner_.Abandon();
  adapter_.reset();
  adapter_ = MakeWizardAdapter(values, maker_);
}

// The mask is kept so that ApplyButtons can re-apply it after wxWizard resets the buttons on a
// page change.
void KWPropertySheet::SetButtons(int mask) {
  buttons_ = mask;
  ApplyButtons();
}

// wxWizard::ShowPage sets its own button states; the mask is applied on top of them afterwards.
bool KWPropertySheet::ShowPage(wxWizardPage* page, bool goingForward) {
  const bool shown = wxWizard::ShowPage(page, goingForward);
  ApplyButtons();
  return shown;
}

// Bit 1 is Back, bit 2 Next and bit 4 Finish, with Next and Finish sharing the forward button. For
// example, kButtonsBackFinish (5) enables Back where a previous page exists and enables the
// forward button, while kButtonsBack (1) disables the forward button.
void KWPropertySheet::ApplyButtons() {
  KWPage* page = Current();
  if (auto* back = FindWindow(wxID_BACKWARD)) back->Enable((buttons_ & 1) && page && PrevOf(page));
  if (auto* next = FindWindow(wxID_FORWARD)) next->Enable((buttons_ & 6) != 0);
}

// --- Commands ------------------------------------------------------------------------

void SetWizardAdapterMaker(AdapterMaker maker) {
  // Later sheets use the stored maker; storing an empty one brings back the default.
  MakerSlot() = std::move(maker);
}

AdapterMaker WizardAdapterMaker() {
  return MakerSlot() ? MakerSlot() : DefaultAdapterMaker();
}

namespace {

// Ties the adding to the progress window: Cancelled reads its cancel state, and each position
// update also pumps messages, so the window repaints and the Cancel click is seen.
class ProgressAddHost : public KeywordAddHost {
 public:
  explicit ProgressAddHost(CProgressWnd& progress) : progress_(progress) {}
  bool Cancelled() override { return progress_.Cancelled(); }
  void SetProgress(int position) override {
    progress_.SetPos(position);
    progress_.PeekAndPump(true);
  }

 private:
  CProgressWnd& progress_;
};

}  // namespace

// The sheet lives in an inner scope, so it is gone before the adding starts. Leaving the wizard
// without Finish returns before the document is touched.
void AddWizardKeywords(wxWindow* parent, DocumentController& documents, MessagePort port,
                       const std::function<void()>& refresh) {
  KeywordList result;
  {
    // The sheet's pages take a while to make: the window paints between them, every
    // other window still (as the sheet will hold them once it shows) so that no command
    // runs in between.
    wxWindowDisabler still;
    // YieldFor handles only UI and user-input events, so the windows paint while the pages are
    // made; without an active event loop nothing is yielded.
    KWPropertySheet sheet(parent, std::move(port), WizardAdapterMaker(), result,
                          documents.Doc().GetBidList(), [] {
                            if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
                              loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
                          });
    if (!sheet.Run()) return;
  }
  KeywordAddResult added;
  {
    CProgressWnd progress(parent, "Adding...", true);
    // The range has one step per keyword in the result.
    progress.SetRange(0, static_cast<int>(result.size()), 1);
    progress.SetText("Keyword Wizard");
    progress.SetPos(0);
    progress.PeekAndPump(true);
    ProgressAddHost host(progress);
    added = AddKeywordsToList(result, documents.Doc().GetBidList(), host);
    progress.SetPos(100);
    progress.PeekAndPump(true);
  }
  // The view is refreshed and the document marked modified once the wizard has finished, even when
  // the adding was cancelled or added nothing.
  if (refresh) refresh();
  documents.Doc().SetModifiedFlag();
  // Once the progress window, which stays above the others, has gone.
  if (added.dropped > 0) ShowMessage(kDuplicatesRemoved, wxOK, parent);
}

// The wizard runs only when a new document was made and its bid list is empty.
void OnNewKeywordFile(wxWindow* parent, DocumentController& documents, MessagePort port,
                      const std::function<void()>& refresh) {
  if (!documents.NewDocument()) return;
  if (!documents.Doc().GetBidList().empty()) return;
  AddWizardKeywords(parent, documents, std::move(port), refresh);
}

}  // namespace halvory::ui
