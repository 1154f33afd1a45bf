/*
 * Builds and runs the six-page Bid Properties sheet over a BidSheetModel: the page models hold the
 * values, and this window only copies them into controls (Show), back out with range checks (Read)
 * and greys what they switch off (Enable). Construction and teardown run in parts, with
 * BetweenParts calling the caller's callback so other windows can paint between them. After the
 * sheet first shows, a one-shot timer reveals the hidden controls of the pages not in view a few
 * at a time. Leaving a settings page reads it, hands it to LeavePage and redraws the other
 * settings pages, while OK and Next-> read the shown page and run every page model's checks before
 * EndModal. RunBidSheet wraps building, the modal run and TakeDown, and counts the parts outside
 * the modal run in a global flag.
 */
#include "ui/sheet/bid_sheet_window.h"

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/numbers.h"
#include "platform/profile.h"
#include "ui/common/hyperlink.h"
#include "ui/common/hyperlink_window.h"
#include "ui/common/posted_call.h"
#include "ui/common/prompter.h"
#include "ui/common/yield_for.h"
#include "ui/dialogs/small_windows.h"

namespace halvory::ui {

namespace {

// Control ids, by page.
namespace std_ids {
// Ids need only be unique within one page, because every lookup goes through that page's
// FindWindow: 1014 is the Target Rank edit on both Standard and Advanced, and kKeywordType here
// equals the Statistical day range id.
constexpr int kEngine = 1209, kUser = 1002, kPassword = 1001, kTokenLabel = 1216, kToken = 1006,
              kClientLabel = 1217, kClient = 1004, kAutotune = 1234, kKeyword = 1012,
              kKeywordType = 1227, kActive = 1017, kWatch = 1016, kIdle = 1018,
              kTargetRank = 1014, kBidMax = 1013, kDomain = 1003, kFullUrl = 1126;
}
namespace adv_ids {
// On this page a spin button's id is its field's id plus kSpinOffset (kRankRange 1041 gives 6041),
// so that sum must not clash with another id on the same page.
constexpr int kWarning = 1107, kGapSurfing = 1038, kTargetRank = 1014, kRankRange = 1041,
              kRankSpin = 1040, kRangeLabel = 1054, kMinimumGap = 1016, kBidPadCheck = 1064,
              kBidPad = 1018, kBidMinCheck = 1063, kBidMin = 1015, kDropBackCheck = 1106,
              kDropBack = 1017, kRelative = 1191, kAbove = 1193, kBelow = 1194,
              kRelativeDomain = 1192, kCategory = 1057, kComment = 1056, kNote = 1058;
}
namespace auto_ids {
constexpr int kPrimary = 1004, kPrimaryHours = 1009, kPrimaryMinutes = 1010, kAllDay = 1086,
              kStartHour = 1100, kStartMinute = 1101, kEndHour = 1105, kEndMinute = 1106,
              kSunday = 1067, kSecondary = 1008, kSecondaryHours = 1011,
              kSecondaryMinutes = 1012, kSecondaryRank = 1016, kSecondaryBidMax = 1017,
              kStartDelay = 1018, kDelayHours = 1022, kDelayMinutes = 1023, kWatchdog = 1024,
              kWatchdogHours = 1025, kWatchdogMinutes = 1026;
}
namespace stat_ids {
constexpr int kDayRange = 1227, kDaySpin = 1228;
}
// A turn of the loop that shows held controls ends after this long, or kShownPerTurn.
constexpr std::chrono::milliseconds kShowingTurn(4);
// The spin button of a read-only number field is the field's id + 5000.
constexpr int kSpinOffset = 5000;

// Shown in the read-only multi-line box at the top of the Advanced page.
constexpr const char* kAdvancedWarning =
    "Warning:  Changing these settings is recommended only for\nadvanced users who have read "
    "and understand the\ninstructions contained in the User Guide.";
// Index i goes with control id kSunday + i and with bit 6 - i of activeDays, so Sunday is 64 and
// Saturday is 1. The ampersand marks each box's keyboard mnemonic.
constexpr const char* kDayNames[] = {"&Sunday",   "&Monday", "&Tuesday", "&Wednesday",
                                     "T&hursday", "&Friday", "Satu&rday"};

// The cast is not checked. The id must name a control of type T that lies inside `page`.
template <typename T>
T* Get(wxWindow* page, int id) {
  return static_cast<T*>(page->FindWindow(id));
}
// Returns the edit's text as UTF-8, the encoding the page models store.
std::string Text(wxWindow* page, int id) { return Get<wxTextCtrl>(page, id)->GetValue().utf8_string(); }
// ChangeValue sends no wxEVT_TEXT, so filling a field from the model does not start the page's
// text handlers.
void SetText(wxWindow* page, int id, const std::string& text) {
  Get<wxTextCtrl>(page, id)->ChangeValue(wxString::FromUTF8(text));
}
// Check boxes map to the models' int flags, 0 or 1.
int Checked(wxWindow* page, int id) { return Get<wxCheckBox>(page, id)->GetValue() ? 1 : 0; }
void SetChecked(wxWindow* page, int id, int on) { Get<wxCheckBox>(page, id)->SetValue(on != 0); }
std::string Whole(int value) { return std::to_string(value); }

// A label and the field it names: the label is greyed with its field.
wxStaticText* Label(wxWindow* page, const char* text, int fieldId, FieldLabels& labels,
                    int labelId = wxID_ANY) {
  // Labels are kept under their field's id, and one field may have several: the primary hours
  // field has both "Delay" and "hh". EnableFields later greys all of them together with the field.
  auto* label = new wxStaticText(page, labelId, text);
  labels.emplace(fieldId, label);
  return label;
}
// Label and control in a two-column grid.
wxTextCtrl* AddField(wxWindow* page, wxFlexGridSizer* grid, const char* label, int id,
                     FieldLabels& labels, long style = 0, int labelId = wxID_ANY) {
  // A labelId other than wxID_ANY lets Show find the label by id, as it does to hide the Google
  // token and client labels.
  grid->Add(Label(page, label, id, labels, labelId), 0, wxALIGN_CENTER_VERTICAL);
  auto* text = new wxTextCtrl(page, id, "", wxDefaultPosition, wxDefaultSize, style);
  grid->Add(text, 1, wxEXPAND);
  return text;
}
// Two columns, label then field, with 8 pixels between columns and 4 between rows. Only the field
// column grows with the page.
wxFlexGridSizer* Grid() {
  auto* grid = new wxFlexGridSizer(2, wxSize(8, 4));
  grid->AddGrowableCol(1);
  return grid;
}
// A number that only its spin button changes.
wxSizer* SpinField(wxWindow* page, int id, int lo, int hi) {
  // The edit is read-only, so its text changes only through the spin handler bound below or
  // through SetSpin. Read later parses that text.
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxTextCtrl(page, id, "", wxDefaultPosition, wxSize(56, -1), wxTE_READONLY), 0,
           wxALIGN_CENTER_VERTICAL);
  auto* spin = new wxSpinButton(page, id + kSpinOffset, wxDefaultPosition, wxDefaultSize,
                                wxSP_VERTICAL | wxSP_ARROW_KEYS);
  spin->SetRange(lo, hi);
  row->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
  // Bound on the page with the spin's own id, so each spin button has its own handler that writes
  // the new position into its edit.
  page->Bind(
      wxEVT_SPIN,
      [page, id](wxSpinEvent& e) { SetText(page, id, Whole(e.GetPosition())); },
      id + kSpinOffset);
  return row;
}
// Sets the text and the spin position together, so the arrows step on from the value shown and not
// from an old position.
void SetSpin(wxWindow* page, int id, int value) {
  SetText(page, id, Whole(value));
  Get<wxSpinButton>(page, id + kSpinOffset)->SetValue(value);
}
// Keeps a group's contents off its frame: a margin on both sides and below the last row
// (the toolkit insets only the title).
constexpr int kGroupInset = 8;
// Each child gets left and right borders of at least kGroupInset. A child that already has a
// larger border keeps it.
void Inset(wxStaticBoxSizer* group) {
  wxSizerItem* last = nullptr;
  for (auto node = group->GetChildren().GetFirst(); node; node = node->GetNext()) {
    last = node->GetData();
    last->SetFlag(last->GetFlag() | wxLEFT | wxRIGHT);
    last->SetBorder(std::max(last->GetBorder(), kGroupInset));
  }
  // Only the last row gets a bottom margin, of the same width as its side borders. An empty group
  // is left as it is.
  if (last) last->SetFlag(last->GetFlag() | wxBOTTOM);
}
// Hours and minutes edits side by side.
wxSizer* HoursMinutes(wxWindow* page, int hoursId, int minutesId, FieldLabels& labels) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxTextCtrl(page, hoursId, "", wxDefaultPosition, wxSize(48, -1)));
  row->Add(Label(page, " hh  ", hoursId, labels), 0, wxALIGN_CENTER_VERTICAL);
  row->Add(new wxTextCtrl(page, minutesId, "", wxDefaultPosition, wxSize(48, -1)));
  row->Add(Label(page, " mm", minutesId, labels), 0, wxALIGN_CENTER_VERTICAL);
  return row;
}

}  // namespace

// When `now` is empty, the clock of WorkSlices is used. partBegun_ starts at construction, so the
// first AfterControl measures from here.
BidPS::BidPS(wxWindow* parent, BidSheetModel& model, std::function<void()> help,
             const std::function<void()>& betweenParts, WorkSlices::Now now)
    : wxPropertySheetDialog(parent, wxID_ANY, "Bid Properties"),
      model_(model),
      betweenParts_(betweenParts),
      now_(now ? std::move(now) : WorkSlices::Now(&WorkSlices::Clock::now)),
      partBegun_(now_()) {
  wxBookCtrlBase* book = GetBookCtrl();
  const char* captions[] = {"Standard", "Advanced", "Automation", "Statistical", "Get Traffic",
                            "Get Traffic"};
  // The loop index is the page index, so it matches the kSheet constants. Indexes 4 and 5 both go
  // to BuildTraffic, which tells them apart by `which`.
  for (int i = 0; i < 6; ++i) {
    auto* page = new wxPanel(book, wxID_ANY);
    switch (i) {
      case kSheetStandard: BuildStandard(page); break;
      case kSheetAdvanced: BuildAdvanced(page); break;
      case kSheetAutomation: BuildAutomation(page); break;
      case kSheetStatistical: BuildStatistical(page); break;
      default: BuildTraffic(page, i); break;
    }
    // Only page 0 is selected. HoldPages relies on this selection to know which page stays fully
    // shown.
    book->AddPage(page, captions[i], i == 0);
    BetweenParts();
  }
  // Next-> at the bottom left, in line with the tabs; OK and Cancel at the right.
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  // Next-> sits in the same row as OK and Cancel, pushed to the far left by the stretch spacer.
  next_ = new wxButton(this, kNextButtonId, "Next->");
  buttons->Add(next_, 0, wxALIGN_CENTER_VERTICAL);
  buttons->AddStretchSpacer();
  auto* standard = new wxStdDialogButtonSizer();  // the desktop's order, as every dialog
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();  // Enter in a field presses it
  standard->AddButton(ok);
  standard->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  standard->Realize();
  buttons->Add(standard, 0, wxALIGN_CENTER_VERTICAL);
  GetInnerSizer()->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  // TakeShowNext also clears the model's flag. A sheet opened from a model whose nextPressed is
  // set shows the button, and any other sheet hides it.
  next_->Show(model_.TakeShowNext());
  SetAffirmativeId(wxID_NONE);  // OK goes through the checks below
  // OK and Next-> share TryOk. Only Next-> sets the model's next flag before the sheet closes.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { TryOk(false); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { TryOk(true); }, kNextButtonId);
  // Handled before the page turns, so a page whose fields fail their checks can veto leaving.
  Bind(wxEVT_BOOKCTRL_PAGE_CHANGING, &BidPS::OnPageChanging, this);
  Bind(wxEVT_BOOKCTRL_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
    // A page-changed event from any other book control that reaches the dialog is only passed on.
    if (e.GetEventObject() == GetBookCtrl()) {
      model_.activePage = e.GetSelection();
      // The new page's held controls come up at once instead of waiting for the timer.
      ShowHeld(e.GetSelection());
    }
    e.Skip();
  });
  // F1 asks the program's help, and Ctrl+PageDown and Ctrl+PageUp turn the pages (round
  // the ends), whatever control has the focus: a multi-line text would take them.
  Bind(wxEVT_CHAR_HOOK, [this, help = std::move(help)](wxKeyEvent& e) {
    // The hook sees each key before the control with the focus. Keys it does not use are skipped
    // on to that control.
    const int key = e.GetKeyCode();
    if (key == WXK_F1 && help)
      help();
    else if (e.GetModifiers() == wxMOD_CONTROL && (key == WXK_PAGEDOWN || key == WXK_PAGEUP))
      GetBookCtrl()->AdvanceSelection(key == WXK_PAGEDOWN);
    else
      e.Skip();
  });
  BetweenParts();
  // The values go in before HoldPages. Controls that Show hides, such as the Google fields for
  // other engines, are therefore not held, and the timer never brings them back.
  for (int page = kSheetStandard; page <= kSheetStatistical; ++page) Show(page);
  BetweenParts();
  // Hides the controls of the pages not in view, keeping each page's full size, so LayoutDialog
  // below still sizes the sheet for complete pages.
  HoldPages();
  BetweenParts();
  LayoutDialog();
  BetweenParts();
  // Typing starts in the first field the user can change, not in the read-only engine.
  Page(kSheetStandard)->FindWindow(std_ids::kUser)->SetFocus();
}

// The page window at book index `page`, in the order the constructor added them.
wxWindow* BidPS::Page(int page) const { return GetBookCtrl()->GetPage(page); }

// Runs the caller's callback, if any. The clock restarts after it returns, so time spent in the
// callback is not counted against the next part.
void BidPS::BetweenParts() {
  if (betweenParts_) betweenParts_();
  partBegun_ = now_();
}

// Yields only after at least kMakingTurn has passed since the last part. Calls between controls
// are cheap until that time is used up.
void BidPS::AfterControl() {
  if (now_() - partBegun_ >= kMakingTurn) BetweenParts();
}

void BidPS::TakeDown() {
  // The handlers return early while showing_ is set, so events raised as controls are destroyed do
  // not reach the model.
  showing_ = true;  // what a control does now changes nothing
  // The timer is stopped and held_ is cleared, so ShowNextHeld cannot reach a control destroyed
  // below.
  showHeld_.Stop();
  held_.clear();
  // The labels are children of the pages and are destroyed with them, so the map of pointers to
  // them is emptied first.
  labels_.clear();
  // The pages themselves stay, empty, for the sheet's own end: a page taken out of the book
  // would turn it to another, which the model would take for the page OK was pressed on.
  for (int index = static_cast<int>(GetBookCtrl()->GetPageCount()) - 1; index >= 0; --index) {
    wxWindow* page = Page(index);
    // The loop ends only because Destroy removes each child from its parent's list, which makes
    // GetLast reach the next one.
    while (!page->GetChildren().empty()) {
      for (int part = 0; part < kControlsPerPart && !page->GetChildren().empty(); ++part)
        page->GetChildren().GetLast()->GetData()->Destroy();
      BetweenParts();
    }
  }
}

// Gives each page an empty list, then fills the lists of every page except the selected one.
void BidPS::HoldPages() {
  wxBookCtrlBase* book = GetBookCtrl();
  const int count = static_cast<int>(book->GetPageCount());
  held_.assign(count, {});
  for (int index = 0; index < count; ++index) {
    if (index == book->GetSelection()) continue;
    wxWindow* page = Page(index);
    // The page keeps its best size while its controls are hidden. LayOutShown releases this
    // minimum once they are shown again.
    page->SetMinSize(page->GetBestSize());
    for (wxWindow* control : page->GetChildren())
      if (control->IsShown()) held_[index].push_back(control);
    for (wxWindow* control : held_[index]) control->Hide();
  }
  showHeld_.SetOwner(this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ShowNextHeld(); }, showHeld_.GetId());
  // The show event is skipped on for other handlers, such as the one RunBidSheet binds. Only the
  // dialog's own show event starts the timer.
  Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
    e.Skip();
    // One millisecond after the sheet appears, the timer starts revealing held controls.
    if (e.IsShown() && e.GetEventObject() == this) showHeld_.StartOnce(1);
  });
}

void BidPS::ShowHeld(int index) {
  // Returns at once for an index outside held_, such as -1, or for a page with nothing held.
  if (index < 0 || index >= static_cast<int>(held_.size()) || held_[index].empty()) return;
  // A page the user turns to shows all its held controls at once, so it is never seen half filled.
  for (wxWindow* control : held_[index]) control->Show();
  held_[index].clear();
  LayOutShown(index);
}

// Drops the minimum size set in HoldPages so the page lays out from its real contents.
void BidPS::LayOutShown(int index) {
  wxWindow* page = Page(index);
  page->SetMinSize(wxDefaultSize);
  page->Layout();
}

// Works page by page in index order, taking the first page that still holds controls.
void BidPS::ShowNextHeld() {
  const auto held = [](const std::vector<wxWindow*>& controls) { return !controls.empty(); };
  const auto next = std::find_if(held_.begin(), held_.end(), held);
  if (next == held_.end()) return;
  // A few controls a turn, in the order they were made, each sized at once: the toolkit
  // works out the look of a control that comes into view (a ticked box draws its mark
  // from a vector image), and left to the next paint a whole page's is one long piece.
  std::vector<wxWindow*>& controls = *next;
  // The time check runs after the start is taken, so each turn shows at least one control. A turn
  // stops at kShownPerTurn controls or after kShowingTurn (4 ms), whichever comes first.
  const auto start = std::chrono::steady_clock::now();
  for (int shown = 0; !controls.empty() && shown < kShownPerTurn &&
                      std::chrono::steady_clock::now() - start < kShowingTurn;
       ++shown) {
    wxWindow* control = controls.front();
    // Taking controls from the front keeps them in creation order, which is the order HoldPages
    // recorded them.
    controls.erase(controls.begin());
    control->Show();
    // Computing the best size now moves the toolkit's work for this control into this turn,
    // instead of leaving it for the next paint.
    control->InvalidateBestSize();
    control->GetBestSize();
  }
  // The page's index is its list's distance from the start of held_. The page is laid out once its
  // last held control is shown.
  if (controls.empty()) LayOutShown(static_cast<int>(next - held_.begin()));
  // The next controls at the next turn of the loop: what came meanwhile goes first.
  if (std::any_of(held_.begin(), held_.end(), held)) showHeld_.StartOnce(1);
}

// Each control is followed by AfterControl, and BetweenParts comes at fixed points, so building
// the page yields at least at those points.
void BidPS::BuildStandard(wxWindow* page) {
  using namespace std_ids;
  auto* grid = Grid();
  // The engine name is shown centred and read-only. Read never takes it back into the model.
  AddField(page, grid, "Engine:", kEngine, labels_, wxTE_READONLY | wxTE_CENTRE)->SetMaxLength(80);
  AfterControl();
  AddField(page, grid, "User Name:", kUser, labels_);
  AfterControl();
  AddField(page, grid, "Password:", kPassword, labels_, wxTE_PASSWORD);
  AfterControl();
  // The token and client fields are created with label ids because Show hides both fields and
  // their labels, by id, for engines other than the Google one.
  AddField(page, grid, "Google Token:", kToken, labels_, 0, kTokenLabel);
  AfterControl();
  AddField(page, grid, "Client Username:", kClient, labels_, 0, kClientLabel);
  BetweenParts();
  // A zero spacer fills the label column, so the check box sits under the fields.
  grid->AddSpacer(0);
  grid->Add(new wxCheckBox(page, kAutotune, "Autotune"));
  AfterControl();
  AddField(page, grid, "Keyword/Phrase:", kKeyword, labels_);
  AfterControl();
  grid->AddSpacer(0);
  // The keyword type is plain text set by Show. It has no label entry, so it is never greyed.
  grid->Add(new wxStaticText(page, kKeywordType, ""));
  BetweenParts();
  grid->AddSpacer(0);
  auto* states = new wxBoxSizer(wxHORIZONTAL);
  // wxRB_GROUP starts a new group, so Active, Watch and Idle exclude one another. Read maps them
  // to state 0, 1 and 2.
  states->Add(new wxRadioButton(page, kActive, "&Active", wxDefaultPosition, wxDefaultSize,
                                wxRB_GROUP));
  AfterControl();
  states->Add(new wxRadioButton(page, kWatch, "&Watch"), 0, wxLEFT, 8);
  AfterControl();
  states->Add(new wxRadioButton(page, kIdle, "&Idle"), 0, wxLEFT, 8);
  AfterControl();
  grid->Add(states);
  AddField(page, grid, "Target Rank:", kTargetRank, labels_);
  AfterControl();
  AddField(page, grid, "Bid Max:", kBidMax, labels_);
  AfterControl();
  AddField(page, grid, "Bidder's Domain Name:", kDomain, labels_);
  AfterControl();
  grid->AddSpacer(0);
  grid->Add(new wxCheckBox(page, kFullUrl, "F&ull URL"));
  AfterControl();
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(grid, 1, wxEXPAND | wxALL, 10);
  page->SetSizer(outer);
  // Read on the Standard page never reads this box, so the model's autotune value is updated here.
  // The note appears only when the box goes from off to on.
  page->Bind(wxEVT_CHECKBOX, [this, page](wxCommandEvent&) {
    if (showing_) return;
    const int on = Checked(page, kAutotune);
    if (on && !model_.standard.autotune) ShowMessage(kAutotuneNote, wxOK, this);
    model_.standard.autotune = on;
  }, kAutotune);
}

void BidPS::BuildAdvanced(wxWindow* page) {
  using namespace adv_ids;
  auto* outer = new wxBoxSizer(wxVERTICAL);
  // The warning is a read-only multi-line text 56 pixels tall, wrapped across the full page width.
  outer->Add(new wxTextCtrl(page, kWarning, kAdvancedWarning, wxDefaultPosition, wxSize(-1, 56),
                            wxTE_READONLY | wxTE_MULTILINE),
             0, wxEXPAND | wxALL, 8);
  BetweenParts();
  auto* gap = new wxStaticBoxSizer(wxVERTICAL, page, "Gap Surfing");
  AfterControl();
  gap->Add(new wxCheckBox(page, kGapSurfing, "&Enable"));
  AfterControl();
  auto* gapGrid = Grid();
  AddField(page, gapGrid, "Target Rank:", kTargetRank, labels_);
  BetweenParts();
  gapGrid->Add(Label(page, "Rank Range", kRankRange, labels_), 0, wxALIGN_CENTER_VERTICAL);
  AfterControl();
  auto* range = new wxBoxSizer(wxHORIZONTAL);
  // Rank range runs from 1 to kMaxRank through its spin button.
  range->Add(SpinField(page, kRankRange, 1, kMaxRank));
  AfterControl();
  // The text "1-3" holds the place only until Show sets the label from RangeLabel.
  range->Add(new wxStaticText(page, kRangeLabel, "1-3"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 8);
  AfterControl();
  gapGrid->Add(range);
  AddField(page, gapGrid, "Minimum Gap", kMinimumGap, labels_);
  AfterControl();
  gap->Add(gapGrid, 0, wxEXPAND | wxTOP, 4);
  Inset(gap);
  outer->Add(gap, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  BetweenParts();
  auto* grid = Grid();
  // Each check box takes the label column, with its edit beside it. The boxes are not registered
  // as labels, so Enable greys only the edit and the box stays clickable.
  const auto checkField = [&](int checkId, const char* label, int fieldId) {
    grid->Add(new wxCheckBox(page, checkId, label), 0, wxALIGN_CENTER_VERTICAL);
    AfterControl();
    grid->Add(new wxTextCtrl(page, fieldId, ""), 1, wxEXPAND);
    AfterControl();
  };
  checkField(kBidPadCheck, "Bid &Pad:", kBidPad);
  checkField(kBidMinCheck, "Bid &Min:", kBidMin);
  checkField(kDropBackCheck, "&Drop Back Rank:", kDropBack);
  outer->Add(grid, 0, wxEXPAND | wxALL, 8);
  BetweenParts();
  auto* relative = new wxStaticBoxSizer(wxVERTICAL, page, "Relative Listing");
  AfterControl();
  auto* relativeRow = new wxBoxSizer(wxHORIZONTAL);
  relativeRow->Add(new wxCheckBox(page, kRelative, "E&nable"));
  AfterControl();
  relativeRow->Add(new wxRadioButton(page, kAbove, "Bid &Above", wxDefaultPosition,
                                     wxDefaultSize, wxRB_GROUP),
                   0, wxLEFT, 12);
  AfterControl();
  relativeRow->Add(new wxRadioButton(page, kBelow, "Bid &Below"), 0, wxLEFT, 8);
  AfterControl();
  relative->Add(relativeRow);
  auto* relativeGrid = Grid();
  AddField(page, relativeGrid, "URL/Domain:", kRelativeDomain, labels_);
  AfterControl();
  relative->Add(relativeGrid, 0, wxEXPAND | wxTOP, 4);
  Inset(relative);
  outer->Add(relative, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  BetweenParts();
  auto* texts = Grid();
  AddField(page, texts, "Category:", kCategory, labels_);
  AfterControl();
  AddField(page, texts, "Comment:", kComment, labels_);
  AfterControl();
  AddField(page, texts, "Note:", kNote, labels_);
  AfterControl();
  outer->Add(texts, 0, wxEXPAND | wxALL, 8);
  page->SetSizer(outer);
  // No id is bound, so every check box on the page comes here. After a box changes, the whole page
  // is read and the greying redone. Read's message is not shown here.
  page->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
    if (showing_) return;
    AdvancedPage& m = model_.advanced;
    wxWindow* p = Page(kSheetAdvanced);
    if (e.GetId() == kGapSurfing) {
      // At most three characters of the edit are parsed, so "1234" is taken as 123. The clamped
      // range is then written back to the edit and the spin.
      m.SetGapSurfing(e.IsChecked(), platform::ParseInt(Text(p, kRankRange).substr(0, 3)));
      SetSpin(p, kRankRange, m.rankRange);
    }
    Read(kSheetAdvanced);
    Enable(kSheetAdvanced);
  });
  // A change of the rank range or the target rank redraws the range label.
  const auto rangeChanged = [this](wxCommandEvent&) {
    // Ignored while Show fills the page, and before the Advanced model has been loaded.
    if (showing_ || !model_.advanced.loaded) return;
    wxWindow* p = Page(kSheetAdvanced);
    // Clamps only when the page's values pass their checks and target rank plus range is greater
    // than kMaxRank.
    if (Read(kSheetAdvanced).empty() &&
        model_.advanced.targetRank + model_.advanced.rankRange > kMaxRank) {
      model_.advanced.ClampRange();
      // showing_ is set around the write, so any event it raises is ignored by the handlers.
      showing_ = true;
      SetSpin(p, kRankRange, model_.advanced.rankRange);
      showing_ = false;
    }
    // The label is redrawn whether or not the checks passed.
    Get<wxStaticText>(p, kRangeLabel)->SetLabel(model_.advanced.RangeLabel());
  };
  // Typing in either the rank range or the target rank edit runs the same handler.
  page->Bind(wxEVT_TEXT, rangeChanged, kRankRange);
  page->Bind(wxEVT_TEXT, rangeChanged, kTargetRank);
  // The arrows change the edit's text without a text event: the label and the cap follow
  // them as they follow typing.
  page->Bind(
      wxEVT_SPIN,
      [this, rangeChanged](wxSpinEvent& e) {
        // Writes the new position into the edit, then runs the range handler with a text event for
        // kRankRange, as if the range had been typed.
        SetText(Page(kSheetAdvanced), kRankRange, Whole(e.GetPosition()));
        wxCommandEvent changed(wxEVT_TEXT, kRankRange);
        rangeChanged(changed);
      },
      kRankRange + kSpinOffset);
}

void BidPS::BuildAutomation(wxWindow* page) {
  using namespace auto_ids;
  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* primary = new wxStaticBoxSizer(wxVERTICAL, page, "Primary");
  AfterControl();
  auto* primaryRow = new wxBoxSizer(wxHORIZONTAL);
  primaryRow->Add(new wxCheckBox(page, kPrimary, "&Enable"), 0, wxALIGN_CENTER_VERTICAL);
  AfterControl();
  // "Delay" is registered under the primary hours id, so it greys along with that edit and its
  // "hh".
  primaryRow->Add(Label(page, "  Delay ", kPrimaryHours, labels_), 0, wxALIGN_CENTER_VERTICAL);
  AfterControl();
  primaryRow->Add(HoursMinutes(page, kPrimaryHours, kPrimaryMinutes, labels_));
  AfterControl();
  primary->Add(primaryRow);
  BetweenParts();
  auto* period = new wxStaticBoxSizer(wxVERTICAL, page, "Active Period");
  AfterControl();
  period->Add(new wxCheckBox(page, kAllDay, "&All Day"));
  AfterControl();
  auto* times = new wxBoxSizer(wxHORIZONTAL);
  times->Add(Label(page, "Start: ", kStartHour, labels_), 0, wxALIGN_CENTER_VERTICAL);
  AfterControl();
  // Start and end hours run from 0 to 23, and minutes from 0 to 59, on their spin buttons.
  times->Add(SpinField(page, kStartHour, 0, 23));
  AfterControl();
  times->Add(Label(page, ":", kStartMinute, labels_), 0, wxALIGN_CENTER_VERTICAL);
  AfterControl();
  times->Add(SpinField(page, kStartMinute, 0, 59));
  BetweenParts();
  times->Add(Label(page, "   End: ", kEndHour, labels_), 0, wxALIGN_CENTER_VERTICAL);
  AfterControl();
  times->Add(SpinField(page, kEndHour, 0, 23));
  AfterControl();
  times->Add(Label(page, ":", kEndMinute, labels_), 0, wxALIGN_CENTER_VERTICAL);
  AfterControl();
  times->Add(SpinField(page, kEndMinute, 0, 59));
  AfterControl();
  period->Add(times, 0, wxTOP, 4);
  BetweenParts();
  // Four columns place the seven day boxes in two rows.
  auto* days = new wxGridSizer(4, wxSize(6, 2));
  for (int i = 0; i < 7; ++i) {
    // The day boxes get ids kSunday to kSunday + 6, which clash with no other id on this page.
    days->Add(new wxCheckBox(page, kSunday + i, kDayNames[i]));
    AfterControl();
  }
  period->Add(days, 0, wxTOP, 4);
  Inset(period);
  primary->Add(period, 0, wxEXPAND | wxTOP, 4);
  // The period group is inset first, then the primary group that contains it, so each frame gets
  // its own margin.
  Inset(primary);
  outer->Add(primary, 0, wxEXPAND | wxALL, 8);
  BetweenParts();
  auto* secondary = new wxStaticBoxSizer(wxVERTICAL, page, "Secondary");
  AfterControl();
  auto* secondaryRow = new wxBoxSizer(wxHORIZONTAL);
  secondaryRow->Add(new wxCheckBox(page, kSecondary, "Ena&ble"), 0, wxALIGN_CENTER_VERTICAL);
  AfterControl();
  secondaryRow->Add(Label(page, "  Delay ", kSecondaryHours, labels_), 0, wxALIGN_CENTER_VERTICAL);
  AfterControl();
  secondaryRow->Add(HoursMinutes(page, kSecondaryHours, kSecondaryMinutes, labels_));
  AfterControl();
  secondary->Add(secondaryRow);
  auto* secondaryGrid = Grid();
  AddField(page, secondaryGrid, "Target Rank:", kSecondaryRank, labels_);
  AfterControl();
  AddField(page, secondaryGrid, "Bid Max:", kSecondaryBidMax, labels_);
  AfterControl();
  secondary->Add(secondaryGrid, 0, wxEXPAND | wxTOP, 4);
  Inset(secondary);
  outer->Add(secondary, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  BetweenParts();
  auto* lower = new wxBoxSizer(wxHORIZONTAL);
  auto* delay = new wxStaticBoxSizer(wxVERTICAL, page, "Initial Start Delay");
  AfterControl();
  delay->Add(new wxCheckBox(page, kStartDelay, "Enab&le"));
  AfterControl();
  delay->Add(HoursMinutes(page, kDelayHours, kDelayMinutes, labels_), 0, wxTOP, 4);
  AfterControl();
  Inset(delay);
  lower->Add(delay, 1, wxEXPAND | wxRIGHT, 8);
  auto* watchdog = new wxStaticBoxSizer(wxVERTICAL, page, "Bid Watchdog");
  AfterControl();
  watchdog->Add(new wxCheckBox(page, kWatchdog, "Enabl&e"));
  AfterControl();
  watchdog->Add(HoursMinutes(page, kWatchdogHours, kWatchdogMinutes, labels_), 0, wxTOP, 4);
  AfterControl();
  Inset(watchdog);
  lower->Add(watchdog, 1, wxEXPAND);
  outer->Add(lower, 0, wxEXPAND | wxALL, 8);
  page->SetSizer(outer);
  // The boxes are read before acting, so SetPrimary and the greying see every box as it is now.
  page->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
    if (showing_) return;
    Read(kSheetAutomation);
    if (e.GetId() == kPrimary) {
      model_.automation.SetPrimary(e.IsChecked());
      // SetPrimary can clear the Secondary and watchdog values, so the whole page is shown again.
      Show(kSheetAutomation);
    }
    Enable(kSheetAutomation);
  });
  const auto watchdogLeft = [this](wxFocusEvent& e) {
    // Skipped first so the toolkit still finishes moving the focus. The check below then runs on
    // the edit's final text.
    e.Skip();
    if (showing_) return;
    Read(kSheetAutomation);
    // When the watchdog was raised to its minimum, the raised time is shown in the edits before
    // the message is posted.
    if (model_.automation.RaiseWatchdog()) {
      Show(kSheetAutomation);
      // Said once the focus has gone where it was going: a modal window that comes up
      // while the toolkit is still moving the focus upsets it.
      PostCall(*this, "say the watchdog's least interval", [this] {
        ShowMessage(platform::Format(kWatchdogAdjusted, kWatchdogMinimumMinutes),
                    wxOK | wxICON_STOP, this);
      });
    }
  };
  // Leaving either the hours or the minutes edit runs the check.
  page->FindWindow(kWatchdogHours)->Bind(wxEVT_KILL_FOCUS, watchdogLeft);
  page->FindWindow(kWatchdogMinutes)->Bind(wxEVT_KILL_FOCUS, watchdogLeft);
}

// This page has no handlers of its own beyond the spin button's. Read parses the day range and
// does no range check.
void BidPS::BuildStatistical(wxWindow* page) {
  auto* box = new wxStaticBoxSizer(wxHORIZONTAL, page, "Average Position Parameters");
  AfterControl();
  box->Add(new wxStaticText(page, wxID_ANY, "Day Range: "), 0, wxALIGN_CENTER_VERTICAL);
  AfterControl();
  box->Add(SpinField(page, stat_ids::kDayRange, 1, kMaxStatisticsDays));
  AfterControl();
  auto* outer = new wxBoxSizer(wxVERTICAL);
  Inset(box);
  outer->Add(box, 0, wxEXPAND | wxALL, 10);
  page->SetSizer(outer);
}

namespace {

// Our own 20 x 20 mark of a Get Traffic row: the row's letters on a coloured square.
wxBitmap TrafficIcon(const std::string& mark) {
  // A simple multiplier-31 hash over the mark's bytes, so a given mark always gets the same
  // colour.
  unsigned hash = 0;
  for (char c : mark) hash = hash * 31 + static_cast<unsigned char>(c);
  wxBitmap bitmap(20, 20, 24);
  wxMemoryDC dc(bitmap);
  // The channels fall in 40..189, 60..179 and 90..229. For the mark "A": hash 65 gives red 40 + 65
  // = 105, green 60 + 9 = 69 and blue 90 + 5 = 95.
  dc.SetBackground(wxBrush(wxColour(40 + hash % 150, 60 + (hash / 7) % 120, 90 + (hash / 13) % 140)));
  dc.Clear();
  wxFont font = wxNORMAL_FONT->Bold();
  font.SetPixelSize(wxSize(0, 10));
  dc.SetFont(font);
  dc.SetTextForeground(*wxWHITE);
  const wxSize size = dc.GetTextExtent(mark);
  // The text is drawn white, in a bold font 10 pixels high, centred by its measured extent on the
  // 20 by 20 square.
  dc.DrawText(mark, (20 - size.x) / 2, (20 - size.y) / 2);
  // The bitmap is released from the memory DC before it is returned, so it can be used by the
  // static bitmap.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

}  // namespace

void BidPS::BuildTraffic(wxWindow* page, int which) {
  auto* rows = new wxFlexGridSizer(2, wxSize(8, 10));
  const platform::Profile& profile = platform::AppProfile();
  int id = kFirstTrafficLinkId;
  // Page 4 gets the first list of traffic rows, and page 5 gets the second.
  for (const TrafficRow& row : TrafficRows(which == kSheetTraffic ? 1 : 2)) {
    // The id offset counts the rows made so far, so a part ends before rows 4, 7, 10 and so on.
    if (id > kFirstTrafficLinkId && (id - kFirstTrafficLinkId) % 3 == 0)
      BetweenParts();  // three rows a part
    rows->Add(new wxStaticBitmap(page, wxID_ANY, TrafficIcon(row.icon)), 0, wxALIGN_CENTER_VERTICAL);
    AfterControl();
    const std::string address = TrafficAddress(row, profile);
    // A row without an address shows its caption as plain text. Any other row becomes a link to
    // that address.
    if (address.empty())
      rows->Add(new wxStaticText(page, id++, wxString::FromUTF8(row.caption)), 0, wxALIGN_CENTER_VERTICAL);
    else
      rows->Add(new CHyperLink(page, id++, row.caption, address), 0, wxALIGN_CENTER_VERTICAL);
    AfterControl();
  }
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(rows, 0, wxALL, 12);
  page->SetSizer(outer);
}

void BidPS::Show(int index) {
  wxWindow* page = Page(index);
  // While this is set, the check box, text and focus handlers ignore the writes below.
  showing_ = true;
  switch (index) {
    case kSheetStandard: {
      using namespace std_ids;
      const StandardPage& m = model_.standard;
      SetText(page, kEngine, m.engineName);
      SetText(page, kUser, m.userName);
      SetText(page, kPassword, m.password);
      SetText(page, kToken, m.developerToken);
      SetText(page, kClient, m.clientUserName);
      SetChecked(page, kAutotune, m.autotune);
      SetText(page, kKeyword, m.keyword);
      Get<wxStaticText>(page, kKeywordType)->SetLabel(wxString::FromUTF8(m.keywordType));
      // State 1 selects Watch and state 2 selects Idle. Any other value selects Active.
      Get<wxRadioButton>(page, m.state == 1 ? kWatch : m.state == 2 ? kIdle : kActive)->SetValue(true);
      SetText(page, kTargetRank, Whole(m.targetRank));
      SetText(page, kBidMax, platform::Money(m.bidMax));
      SetText(page, kDomain, m.domain);
      SetChecked(page, kFullUrl, m.fullUrlMatch);
      // These fields and their labels are shown or hidden by id, so the page is laid out again
      // afterwards.
      for (int id : {kToken, kTokenLabel, kClient, kClientLabel}) page->FindWindow(id)->Show(m.ShowsGoogleFields());
      page->FindWindow(kAutotune)->Show(m.ShowsAutotune());
      page->Layout();
      break;
    }
    case kSheetAdvanced: {
      using namespace adv_ids;
      const AdvancedPage& m = model_.advanced;
      SetChecked(page, kGapSurfing, m.gapSurfingEnabled);
      SetText(page, kTargetRank, Whole(m.targetRank));
      SetSpin(page, kRankRange, m.rankRange);
      SetText(page, kMinimumGap, platform::Money(m.minimumGap));
      SetChecked(page, kBidPadCheck, m.bidPadEnabled);
      SetText(page, kBidPad, platform::Money(m.bidPad));
      SetChecked(page, kBidMinCheck, m.bidMinEnabled);
      SetText(page, kBidMin, platform::Money(m.bidMin));
      SetChecked(page, kDropBackCheck, m.dropBackEnabled);
      SetText(page, kDropBack, Whole(m.dropBackRank));
      SetChecked(page, kRelative, m.relativeEnabled);
      Get<wxRadioButton>(page, m.relativeRadio == 0 ? kAbove : kBelow)->SetValue(true);
      SetText(page, kRelativeDomain, m.relativeDomain);
      SetText(page, kCategory, m.category);
      SetText(page, kComment, m.comment);
      SetText(page, kNote, m.note);
      Get<wxStaticText>(page, kRangeLabel)->SetLabel(m.RangeLabel());
      break;
    }
    case kSheetAutomation: {
      using namespace auto_ids;
      const AutomationPage& m = model_.automation;
      SetChecked(page, kPrimary, m.primaryEnabled);
      SetText(page, kPrimaryHours, Whole(m.primaryHours));
      SetText(page, kPrimaryMinutes, Whole(m.primaryMinutes));
      SetChecked(page, kAllDay, m.allDay);
      SetSpin(page, kStartHour, m.startHour);
      SetSpin(page, kStartMinute, m.startMinute);
      SetSpin(page, kEndHour, m.endHour);
      SetSpin(page, kEndMinute, m.endMinute);
      // Bit 6 - i of activeDays sets day box i. With 127, all seven boxes are ticked.
      for (int i = 0; i < 7; ++i) SetChecked(page, kSunday + i, (m.activeDays >> (6 - i)) & 1);
      SetChecked(page, kSecondary, m.secondaryEnabled);
      SetText(page, kSecondaryHours, Whole(m.secondaryHours));
      SetText(page, kSecondaryMinutes, Whole(m.secondaryMinutes));
      SetText(page, kSecondaryRank, Whole(m.secondaryTargetRank));
      SetText(page, kSecondaryBidMax, platform::Money(m.secondaryBidMax));
      SetChecked(page, kStartDelay, m.startDelayEnabled);
      SetText(page, kDelayHours, Whole(m.startDelayHours));
      SetText(page, kDelayMinutes, Whole(m.startDelayMinutes));
      SetChecked(page, kWatchdog, m.watchdogEnabled);
      SetText(page, kWatchdogHours, Whole(m.watchdogHours));
      SetText(page, kWatchdogMinutes, Whole(m.watchdogMinutes));
      break;
    }
    case kSheetStatistical: {
      // An item's 0 shows as 0 until the spin button is used.
      SetText(page, stat_ids::kDayRange, Whole(model_.statistical.dayRange));
      // The spin button cannot go below 1, but the edit shows the model's value as it is. A day
      // range of 0 shows "0" with the spin at 1, and pressing up then writes 2.
      Get<wxSpinButton>(page, stat_ids::kDayRange + kSpinOffset)
          ->SetValue(std::max(1, model_.statistical.dayRange));
      break;
    }
    default:
      break;
  }
  // Cleared before Enable, which only greys controls and writes no values.
  showing_ = false;
  Enable(index);
}

// Fills the page's model from its controls. Each number passes through FieldReader with a display
// name, whether its field is enabled, and a range. The method returns the reader's message and
// keeps the key of the field that failed.
std::string BidPS::Read(int index) {
  wxWindow* page = Page(index);
  FieldReader read;
  const auto whole = [&](int id, const char* name, bool enabled, int lo, int hi, int& out) {
    read.Whole(id, name, enabled, Text(page, id), lo, hi, out);
  };
  const auto amount = [&](int id, const char* name, bool enabled, double& out) {
    read.Amount(id, name, enabled, Text(page, id), out);
  };
  switch (index) {
    case kSheetStandard: {
      using namespace std_ids;
      StandardPage& m = model_.standard;
      // Text fields and the state radios are copied without checks.
      m.userName = Text(page, kUser);
      m.password = Text(page, kPassword);
      m.developerToken = Text(page, kToken);
      m.clientUserName = Text(page, kClient);
      m.keyword = Text(page, kKeyword);
      m.domain = Text(page, kDomain);
      m.fullUrlMatch = Checked(page, kFullUrl);
      m.state = Get<wxRadioButton>(page, kWatch)->GetValue() ? 1
                : Get<wxRadioButton>(page, kIdle)->GetValue() ? 2 : 0;
      // Target rank must be a whole number from 1 to kMaxRank.
      whole(kTargetRank, "Target Rank", true, 1, kMaxRank, m.targetRank);
      amount(kBidMax, "Bid Max", true, m.bidMax);
      break;
    }
    case kSheetAdvanced: {
      using namespace adv_ids;
      AdvancedPage& m = model_.advanced;
      m.gapSurfingEnabled = Checked(page, kGapSurfing);
      m.bidPadEnabled = Checked(page, kBidPadCheck);
      m.bidMinEnabled = Checked(page, kBidMinCheck);
      m.dropBackEnabled = Checked(page, kDropBackCheck);
      m.relativeEnabled = Checked(page, kRelative);
      m.relativeRadio = Get<wxRadioButton>(page, kAbove)->GetValue() ? 0 : 1;
      m.relativeDomain = Text(page, kRelativeDomain);
      m.category = Text(page, kCategory);
      m.comment = Text(page, kComment);
      m.note = Text(page, kNote);
      // The fields a box turns off keep their values, as the page's checks do.
      const bool gap = m.gapSurfingEnabled != 0;
      whole(kTargetRank, "Target Rank", gap, 1, kMaxRank, m.targetRank);
      whole(kRankRange, "Rank Range", gap, 0, kMaxRank, m.rankRange);
      amount(kMinimumGap, "Minimum Gap", gap, m.minimumGap);
      // Bid pad must be an amount from 0.01 to 100.
      read.AmountIn(kBidPad, "Bid Pad", m.bidPadEnabled != 0, Text(page, kBidPad), 0.01, 100.0,
                    m.bidPad);
      amount(kBidMin, "Bid Min", m.bidMinEnabled != 0, m.bidMin);
      whole(kDropBack, "Drop Back Rank", m.dropBackEnabled != 0, 1, kMaxRank, m.dropBackRank);
      break;
    }
    case kSheetAutomation: {
      using namespace auto_ids;
      AutomationPage& m = model_.automation;
      m.primaryEnabled = Checked(page, kPrimary);
      m.allDay = Checked(page, kAllDay);
      m.secondaryEnabled = Checked(page, kSecondary);
      m.startDelayEnabled = Checked(page, kStartDelay);
      m.watchdogEnabled = Checked(page, kWatchdog);
      // The day mask is rebuilt from scratch. With only Monday ticked it becomes 1 << 5 = 32.
      m.activeDays = 0;
      for (int i = 0; i < 7; ++i) m.activeDays |= Checked(page, kSunday + i) << (6 - i);
      // These flags are computed from the boxes read just above, so a field's check follows its
      // box's current state.
      const bool primary = m.IntervalEnabled(), times = m.TimesEnabled();
      const bool secondary = m.SecondaryFieldsEnabled(), watchdog = m.WatchdogFieldsEnabled();
      const bool delay = m.StartDelayFieldsEnabled();
      whole(kPrimaryHours, "Primary hours", primary, 0, kMaxPrimaryHours, m.primaryHours);
      whole(kPrimaryMinutes, "Primary minutes", primary, 0, kMaxScheduleMinutes, m.primaryMinutes);
      whole(kStartHour, "Start hour", times, 0, 23, m.startHour);
      whole(kStartMinute, "Start minute", times, 0, 59, m.startMinute);
      whole(kEndHour, "End hour", times, 0, 23, m.endHour);
      whole(kEndMinute, "End minute", times, 0, 59, m.endMinute);
      whole(kSecondaryHours, "Secondary hours", secondary, 0, kMaxSecondaryHours, m.secondaryHours);
      whole(kSecondaryMinutes, "Secondary minutes", secondary, 0, kMaxScheduleMinutes,
            m.secondaryMinutes);
      whole(kSecondaryRank, "Secondary Target Rank", secondary, 1, kMaxRank, m.secondaryTargetRank);
      amount(kSecondaryBidMax, "Secondary Bid Max", secondary, m.secondaryBidMax);
      whole(kDelayHours, "Initial Start Delay hours", delay, 0, kMaxStartDelayHours,
            m.startDelayHours);
      whole(kDelayMinutes, "Initial Start Delay minutes", delay, 0, kMaxScheduleMinutes,
            m.startDelayMinutes);
      whole(kWatchdogHours, "Bid WatchDog hours", watchdog, 0, kMaxWatchdogHours, m.watchdogHours);
      whole(kWatchdogMinutes, "Bid WatchDog minutes", watchdog, 0, kMaxScheduleMinutes,
            m.watchdogMinutes);
      // The model's order checks run after the fields are read. Only the end-before-start message
      // points at a field, End hour, and any other message names no field.
      const std::string order = m.Validate();
      read.Check(order == kEndBeforeStart ? kEndHour : 0, order);
      break;
    }
    case kSheetStatistical:
      // The day range is parsed without a range check, so this page never returns a message.
      model_.statistical.dayRange = platform::ParseInt(Text(page, stat_ids::kDayRange));
      break;
    default:
      break;
  }
  // Refuse uses this key to find the control that failed.
  failedField_ = read.FailedKey();
  return read.Error();
}

void BidPS::Refuse(const std::string& error, int page) {
  // Without a failed field, RefuseField is given no control.
  RefuseField(this, error, failedField_ == 0 ? nullptr : Page(page)->FindWindow(failedField_));
}

void BidPS::EnableFields(wxWindow* page, std::initializer_list<int> ids, bool on) {
  for (int id : ids) {
    // labels_ holds labels from every page, and the same id can appear on several pages, so only
    // the labels inside this page are touched.
    const auto [first, last] = labels_.equal_range(id);
    for (auto it = first; it != last; ++it)
      if (page->IsDescendant(it->second)) it->second->Enable(on);
    // An id with no window on the page is skipped.
    if (wxWindow* w = page->FindWindow(id)) w->Enable(on);
  }
}

// Only the Advanced and Automation pages grey anything. Standard and Statistical are left as they
// are.
void BidPS::Enable(int index) {
  wxWindow* page = Page(index);
  if (index == kSheetAdvanced) {
    using namespace adv_ids;
    const AdvancedPage& m = model_.advanced;
    const bool gap = m.gapSurfingEnabled != 0;
    // The gap box greys the range edit and its spin, the range label, target rank and minimum gap.
    // The box itself stays enabled.
    EnableFields(page, {kRankRange, kRankRange + kSpinOffset, kRangeLabel, kTargetRank, kMinimumGap}, gap);
    EnableFields(page, {kBidPad}, m.bidPadEnabled != 0);
    EnableFields(page, {kBidMin}, m.bidMinEnabled != 0);
    EnableFields(page, {kDropBack}, m.dropBackEnabled != 0);
    EnableFields(page, {kAbove, kBelow, kRelativeDomain}, m.relativeEnabled != 0);
  } else if (index == kSheetAutomation) {
    using namespace auto_ids;
    const AutomationPage& m = model_.automation;
    EnableFields(page, {kPrimaryHours, kPrimaryMinutes, kAllDay}, m.IntervalEnabled());
    // The day boxes and the All Day box follow Primary.
    for (int i = 0; i < 7; ++i) EnableFields(page, {kSunday + i}, m.IntervalEnabled());
    // The start and end times, with their spin buttons, need Primary on and All Day off.
    for (int id : {kStartHour, kStartMinute, kEndHour, kEndMinute})
      EnableFields(page, {id, id + kSpinOffset}, m.TimesEnabled());
    EnableFields(page, {kSecondary}, m.SecondaryBoxEnabled());
    EnableFields(page, {kSecondaryHours, kSecondaryMinutes, kSecondaryRank, kSecondaryBidMax},
              m.SecondaryFieldsEnabled());
    EnableFields(page, {kWatchdog}, m.WatchdogBoxEnabled());
    EnableFields(page, {kWatchdogHours, kWatchdogMinutes}, m.WatchdogFieldsEnabled());
    EnableFields(page, {kDelayHours, kDelayMinutes}, m.StartDelayFieldsEnabled());
  }
}

void BidPS::OnPageChanging(wxBookCtrlEvent& event) {
  if (event.GetEventObject() != GetBookCtrl()) return event.Skip();
  // Leaving a Get Traffic page reads and checks nothing.
  const int leaving = event.GetOldSelection();
  if (leaving >= kSheetStandard && leaving <= kSheetStatistical) {
    const std::string error = Read(leaving);
    if (!error.empty()) {
      Refuse(error, leaving);
      // The veto keeps the user on the page with the failing field.
      event.Veto();
      return;
    }
    // Once the model has merged the page, the other settings pages are redrawn from it. The page
    // being left keeps what the user typed.
    model_.LeavePage(leaving);
    for (int page = kSheetStandard; page <= kSheetStatistical; ++page)
      if (page != leaving) Show(page);
  }
  // Held controls come up before the new page is displayed, so it appears complete.
  ShowHeld(event.GetSelection());
  event.Skip();
}

bool BidPS::TryOk(bool next) {
  const int shown = GetBookCtrl()->GetSelection();
  std::string error;
  failedField_ = 0;
  // Only the page in view is read here. Any settings page left earlier was already read and
  // checked in OnPageChanging.
  if (shown >= kSheetStandard && shown <= kSheetStatistical) error = Read(shown);
  if (!error.empty()) {
    Refuse(error, shown);
    return false;
  }
  // The page models' own checks run in order Standard, Advanced, Automation, and the first message
  // found is shown.
  if (error.empty()) error = model_.standard.Validate();
  if (error.empty()) error = model_.advanced.Validate();
  if (error.empty()) error = model_.automation.Validate();
  if (!error.empty()) {
    Refuse(error, shown);
    return false;
  }
  // Records the page OK was pressed on, which StoreToBump uses to decide whose target rank is
  // kept.
  model_.activePage = shown;
  // Set before EndModal, so the caller sees the flag when ShowModal returns.
  if (next) model_.PressNext();
  EndModal(wxID_OK);
  return true;
}

namespace {
// Counts the RunBidSheet calls that are currently building or taking down a sheet.
int building = 0;  // window thread only
}  // namespace

// True only while a sheet is being made or taken down, not while it runs modally.
bool BidSheetBuilding() {
  return building > 0;
}

bool RunBidSheet(wxWindow* parent, BidSheetModel& model, std::function<void()> help,
                 std::function<void(SheetClosing)> closing) {
  // The pages take a while to make, and to take down: the windows paint between their parts,
  // not greyed, and the keys and clicks given meanwhile wait in the toolkit's queue, as do
  // posted calls. Every due timer runs here whatever the yield is given, as it does while
  // the sheet shows, and on purpose: items run meanwhile, the walks going on in their
  // slices and the rows following them, the items in the sheet held from the minute tick
  // (BidRun::EditItems). What else comes of the window system (the window manager's close,
  // a dropped file) finds the frame held (BidSheetBuilding), as while the sheet shows.
  struct Building {
    Building() { ++building; }
    ~Building() { --building; }
  };
  // The counter is held through construction, released for the modal run, and taken again for
  // TakeDown.
  std::optional<Building> making(std::in_place);
  // Set the first time the sheet hides. From then on, each part of TakeDown reports kTurn to
  // `closing`.
  bool hidden = false;
  BidPS sheet(parent, model, std::move(help), [&] {
    ui::YieldFor(wxEVT_CATEGORY_UI);
    if (hidden && closing) closing(SheetClosing::kTurn);
  });
  if (closing)
    sheet.Bind(wxEVT_SHOW, [&](wxShowEvent& e) {
      e.Skip();
      // Only the first hiding of the sheet itself is reported, as kHiding.
      if (e.IsShown() || e.GetEventObject() != &sheet || hidden) return;
      hidden = true;
      closing(SheetClosing::kHiding);
    });
  making.reset();
  const bool ok = sheet.ShowModal() == wxID_OK;
  making.emplace();
  // TakeDown runs after ShowModal returns, so the pages are emptied in parts while the counter is
  // held again.
  sheet.TakeDown();
  // kGone is reported only after a kHiding, so `closing` always sees the two in that order.
  if (hidden && closing) closing(SheetClosing::kGone);
  return ok;
}

}  // namespace halvory::ui
