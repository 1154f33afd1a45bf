/*
 * Edits the program settings and the view's column order in a modal Preferences dialog. values_ is
 * the dialog's own modifiable copy of the settings passed in. The constructor builds the controls,
 * loads them from values_, fills the column list from editor_, and binds the handlers. The
 * checkbox, radio and Browse handlers write into values_ as the user acts, and editor_ holds the
 * working column order. OnOK reads every control back into values_, refusing a bad thread count.
 * Only after that does it apply editor_'s order to the caller's vector and close with wxID_OK.
 */
#include "ui/dialogs/preferences_window.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/numbers.h"
#include "ui/common/field_reader.h"
#include "ui/common/prompter.h"
#include "ui/dialogs/small_windows.h"

namespace halvory::ui {
namespace {

// This is the gap between the Internet Connection frame's edges and its Fast and Slow labels.
constexpr int kFrameMargin = 8;
using pref::kFastLabel;
using pref::kSlowLabel;

// Converts the UTF-8 strings held in the settings into wxString for the controls.
wxString W(const std::string& text) {
  return wxString::FromUTF8(text);
}

}  // namespace

PreferencesDlg::PreferencesDlg(wxWindow* parent, const Settings& values,
                               std::vector<Column>* viewColumns)
    : wxDialog(parent, wxID_ANY, "Preferences"),
      values_(values),
      viewColumns_(viewColumns),
      editor_(*viewColumns) {
  // Build must run first, because LoadControls and FillColumnList dereference the control pointers
  // it sets and look up its windows by id.
  Build();
  LoadControls();
  FillColumnList();
  // OnOK never calls Skip, so it replaces the dialog's default OK handling. Cancel keeps the
  // default.
  Bind(wxEVT_BUTTON, &PreferencesDlg::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &PreferencesDlg::OnMove, this, pref::kUp);
  Bind(wxEVT_BUTTON, &PreferencesDlg::OnMove, this, pref::kDown);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& e) { Browse(e.GetId()); }, pref::kLogBrowse);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& e) { Browse(e.GetId()); }, pref::kReportBrowse);
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent& e) { Browse(e.GetId()); }, pref::kEventBrowse);
  Bind(wxEVT_LISTBOX, &PreferencesDlg::OnColumnSelected, this, pref::kColumnList);
  // This has no id, so every checkbox reaches OnCheck; it handles three of them and skips the
  // rest.
  Bind(wxEVT_CHECKBOX, &PreferencesDlg::OnCheck, this);
  // This also has no id, but only the two log-type radios exist: Full gives 1 and Standard gives
  // 0.
  Bind(wxEVT_RADIOBUTTON,
       [this](wxCommandEvent& e) { values_.logBidsType = e.GetId() == pref::kLogFull ? 1 : 0; });
  // The spin button only rewrites the text field, and OnOK reads the count from that text.
  Bind(wxEVT_SPIN, &PreferencesDlg::OnSpin, this, pref::kThreadSpin);
}

void PreferencesDlg::Build() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* columns = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);

  auto* threads = new wxBoxSizer(wxHORIZONTAL);
  threads->Add(new wxStaticText(this, wxID_ANY, "Run Thread Count:"), 0,
               wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  threadCount_ = new wxTextCtrl(this, pref::kThreadCount, "", wxDefaultPosition, wxSize(60, -1));
  threads->Add(threadCount_, 0, wxALIGN_CENTER_VERTICAL);
  threadSpin_ = new wxSpinButton(this, pref::kThreadSpin, wxDefaultPosition, wxDefaultSize,
                                 wxSP_VERTICAL | wxSP_ARROW_KEYS);
  // These are the same bounds OnOK enforces on the typed count.
  threadSpin_->SetRange(kMinThreadCount, kMaxThreadCount);
  threads->Add(threadSpin_, 0, wxALIGN_CENTER_VERTICAL);
  left->Add(threads, 0, wxALL, 4);

  auto* internet = new wxStaticBoxSizer(wxHORIZONTAL, this, "Internet Connection");
  // The two words keep a margin from the group's frame, as every field inside a frame.
  internet->Add(new wxStaticText(internet->GetStaticBox(), kFastLabel, "Fast"), 0,
                wxALIGN_CENTER_VERTICAL | wxLEFT, kFrameMargin);
  // The slider is parented to the frame's static box. It starts at the minimum, and LoadControls
  // sets the real value.
  connection_ = new wxSlider(internet->GetStaticBox(), pref::kConnection, kConnectionSliderMin,
                             kConnectionSliderMin, kConnectionSliderMax);
  internet->Add(connection_, 1, wxEXPAND | wxLEFT | wxRIGHT, 4);
  internet->Add(new wxStaticText(internet->GetStaticBox(), kSlowLabel, "Slow"), 0,
                wxALIGN_CENTER_VERTICAL | wxRIGHT, kFrameMargin);
  left->Add(internet, 0, wxEXPAND | wxALL, 4);

  autoRun_ =
      new wxCheckBox(this, pref::kAutoRun, "&Automatically run last open bid file on startup");
  alternateRows_ =
      new wxCheckBox(this, pref::kAlternateRows, "&Display rows using alternating colors.");
  alertBidChange_ = new wxCheckBox(this, pref::kAlertBidChange,
                                   "Display the flashing bid alert &icon in the system tray.");
  startMinimized_ =
      new wxCheckBox(this, pref::kStartMinimized, "Start Halvory &minimized to the system tray.");
  for (wxCheckBox* box : {autoRun_, alternateRows_, alertBidChange_, startMinimized_})
    left->Add(box, 0, wxALL, 4);

  // Builds one label, edit and Browse row, storing the new edit control through the reference. The
  // label text depends only on the label id, so every id except kReportLabel, kEventLabel
  // included, reads "Log File Path:".
  auto pathRow = [this, left](int labelId, int editId, int browseId, wxTextCtrl*& edit) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(
        new wxStaticText(this, labelId,
                         labelId == pref::kReportLabel ? "Report File Path:" : "Log File Path:"),
        0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    edit = new wxTextCtrl(this, editId, "", wxDefaultPosition, wxSize(240, -1));
    row->Add(edit, 1, wxALIGN_CENTER_VERTICAL);
    row->Add(new wxButton(this, browseId, "Browse..."), 0, wxLEFT, 4);
    left->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 4);
  };

  logBids_ = new wxCheckBox(this, pref::kLogBids, "&Log daily bid activity to a file");
  left->Add(logBids_, 0, wxALL, 4);
  pathRow(pref::kLogLabel, pref::kLogPath, pref::kLogBrowse, logPath_);
  auto* kinds = new wxBoxSizer(wxHORIZONTAL);
  // wxRB_GROUP starts a new group, so Standard and Full exclude only each other.
  logStandard_ = new wxRadioButton(this, pref::kLogStandard, "&Standard", wxDefaultPosition,
                                   wxDefaultSize, wxRB_GROUP);
  logFull_ = new wxRadioButton(this, pref::kLogFull, "&Full");
  kinds->Add(logStandard_, 0, wxRIGHT, 12);
  kinds->Add(logFull_);
  left->Add(kinds, 0, wxLEFT | wxBOTTOM, 8);

  retrieveReports_ =
      new wxCheckBox(this, pref::kRetrieveReports, "Retrieve Daily Activity &Reports");
  left->Add(retrieveReports_, 0, wxALL, 4);
  pathRow(pref::kReportLabel, pref::kReportPath, pref::kReportBrowse, reportPath_);

  logEvents_ = new wxCheckBox(this, pref::kLogEvents, "&Generate a log of Halvory events");
  left->Add(logEvents_, 0, wxALL, 4);
  pathRow(pref::kEventLabel, pref::kEventPath, pref::kEventBrowse, eventPath_);

  columns->Add(left, 1, wxEXPAND);

  auto* order = new wxStaticBoxSizer(wxVERTICAL, this, "Column Display Ordering");
  columnList_ =
      new wxListBox(order->GetStaticBox(), pref::kColumnList, wxDefaultPosition, wxSize(170, 260));
  order->Add(columnList_, 1, wxEXPAND | wxALL, 4);
  auto* moves = new wxBoxSizer(wxHORIZONTAL);
  moves->Add(new wxButton(order->GetStaticBox(), pref::kUp, "&Up"), 1, wxRIGHT, 4);
  moves->Add(new wxButton(order->GetStaticBox(), pref::kDown, "Do&wn"), 1);
  order->Add(moves, 0, wxEXPAND | wxALL, 4);
  columns->Add(order, 0, wxEXPAND | wxALL, 4);

  top->Add(columns, 1, wxEXPAND | wxALL, 6);
  top->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);

  // The activity-report switch is kept but not offered.
  retrieveReports_->Hide();
  // Layout re-runs the sizers so the controls below move into the hidden checkbox's space. The
  // dialog keeps the size it was fitted to before hiding.
  Layout();
}

void PreferencesDlg::LoadControls() {
  // ChangeValue sets the text without sending a text-change event.
  threadCount_->ChangeValue(W(platform::Format("%d", values_.threadCount)));
  threadSpin_->SetValue(values_.threadCount);
  connection_->SetValue(values_.connection);
  autoRun_->SetValue(values_.autoRun != 0);
  alternateRows_->SetValue(values_.alternateRowColors != 0);
  alertBidChange_->SetValue(values_.alertBidChange != 0);
  startMinimized_->SetValue(values_.startMinimizedInTray != 0);
  logBids_->SetValue(values_.logBids != 0);
  logPath_->ChangeValue(W(values_.logPath));
  (values_.logBidsType == 1 ? logFull_ : logStandard_)->SetValue(true);
  // The hidden checkbox is still loaded, so OnOK writes back the value it already held.
  retrieveReports_->SetValue(values_.retrieveActivityReports != 0);
  reportPath_->ChangeValue(W(values_.reportPath));
  logEvents_->SetValue(values_.logEvents != 0);
  eventPath_->ChangeValue(W(values_.logEventsPath));
  // These run on every load, including after Browse, so the enabled states follow the switches in
  // values_.
  EnableLogControls();
  EnableEventControls();
}

// FindWindow searches the dialog's descendants by id, which covers every control listed here.
void PreferencesDlg::EnableLogControls() {
  const bool on = values_.logBids != 0;
  for (int id :
       {pref::kLogLabel, pref::kLogPath, pref::kLogBrowse, pref::kLogStandard, pref::kLogFull})
    FindWindow(id)->Enable(on);
}

void PreferencesDlg::EnableReportControls() {
  const bool on = values_.retrieveActivityReports != 0;
  for (int id : {pref::kReportLabel, pref::kReportPath, pref::kReportBrowse})
    FindWindow(id)->Enable(on);
}

void PreferencesDlg::EnableEventControls() {
  const bool on = values_.logEvents != 0;
  for (int id : {pref::kEventLabel, pref::kEventPath, pref::kEventBrowse})
    FindWindow(id)->Enable(on);
}

// Rebuilds the list from editor_'s headings and restores its selection. A negative selection
// leaves nothing selected and both move buttons depend on editor_.
void PreferencesDlg::FillColumnList() {
  columnList_->Clear();
  for (const std::string& heading : editor_.Headings()) columnList_->Append(W(heading));
  if (editor_.Selection() >= 0) columnList_->SetSelection(editor_.Selection());
  UpdateMoveButtons();
}

void PreferencesDlg::UpdateMoveButtons() {
  FindWindow(pref::kUp)->Enable(editor_.CanMoveUp());
  FindWindow(pref::kDown)->Enable(editor_.CanMoveDown());
}

void PreferencesDlg::OnColumnSelected(wxCommandEvent&) {
  // With nothing selected, GetSelection gives wxNOT_FOUND (-1), which is handed to editor_
  // unchanged.
  editor_.Select(columnList_->GetSelection());
  UpdateMoveButtons();
}

void PreferencesDlg::OnMove(wxCommandEvent& event) {
  const bool moved = event.GetId() == pref::kUp ? editor_.MoveUp() : editor_.MoveDown();
  // Only a move that actually happened clears and refills the list.
  if (moved) FillColumnList();
}

// values_ is updated before the Enable call, because each Enable function reads the switch from
// values_ rather than from the control.
void PreferencesDlg::OnCheck(wxCommandEvent& event) {
  switch (event.GetId()) {
    case pref::kLogBids:
      values_.logBids = event.IsChecked() ? 1 : 0;
      EnableLogControls();
      break;
    case pref::kRetrieveReports:
      values_.retrieveActivityReports = event.IsChecked() ? 1 : 0;
      EnableReportControls();
      break;
    case pref::kLogEvents:
      values_.logEvents = event.IsChecked() ? 1 : 0;
      EnableEventControls();
      break;
    default:
      // The other checkboxes are read only in OnOK. Skip lets their event carry on.
      event.Skip();
  }
}

void PreferencesDlg::OnSpin(wxSpinEvent& event) {
  threadCount_->ChangeValue(W(platform::Format("%d", event.GetPosition())));
}

// The button id picks both the prompt title and which path in values_ is updated. Any id other
// than the log or report Browse button maps to the event log path.
void PreferencesDlg::Browse(int button) {
  const char* title = button == pref::kLogBrowse      ? "Specify the log file folder"
                      : button == pref::kReportBrowse ? "Specify the report file folder"
                                                      : "Specify the event log file folder";
  std::string& target = button == pref::kLogBrowse      ? values_.logPath
                        : button == pref::kReportBrowse ? values_.reportPath
                                                        : values_.logEventsPath;
  // The current path is offered as the starting folder. An empty answer leaves the path unchanged.
  const std::string folder = CurrentPrompter().ChooseFolder(title, target, this);
  if (folder.empty()) return;
  target = folder;
  // LoadControls rewrites every control from values_. Edits not yet stored there, such as a typed
  // thread count, typed paths and the four option checkboxes, go back to their stored values.
  LoadControls();
}

void PreferencesDlg::OnOK(wxCommandEvent&) {
  // The field is named and focused as the bid sheet's are.
  FieldReader read;
  // threads starts at the stored count, so it holds a defined value whatever Whole does.
  int threads = values_.threadCount;
  // Whole gets the field id, its label, the text and the thread bounds. It writes into threads and
  // reports a problem through Error and FailedKey.
  read.Whole(pref::kThreadCount, "Run Thread Count", true, threadCount_->GetValue().utf8_string(),
             kMinThreadCount, kMaxThreadCount, threads);
  if (!read.Error().empty()) {
    // Returning before EndModal keeps the dialog open. FailedKey's window is handed to
    // RefuseField.
    RefuseField(this, read.Error(), FindWindow(read.FailedKey()));
    return;
  }
  // The remaining settings are written only after the count is accepted.
  values_.threadCount = threads;
  values_.connection = connection_->GetValue();
  values_.autoRun = autoRun_->GetValue() ? 1 : 0;
  values_.alternateRowColors = alternateRows_->GetValue() ? 1 : 0;
  values_.alertBidChange = alertBidChange_->GetValue() ? 1 : 0;
  values_.startMinimizedInTray = startMinimized_->GetValue() ? 1 : 0;
  values_.logBids = logBids_->GetValue() ? 1 : 0;
  values_.logPath = logPath_->GetValue().utf8_string();
  // This is the same encoding the radio handler uses: Full is 1, Standard is 0.
  values_.logBidsType = logFull_->GetValue() ? 1 : 0;
  values_.retrieveActivityReports = retrieveReports_->GetValue() ? 1 : 0;
  values_.reportPath = reportPath_->GetValue().utf8_string();
  values_.logEvents = logEvents_->GetValue() ? 1 : 0;
  values_.logEventsPath = eventPath_->GetValue().utf8_string();
  // Only now that every value is valid does the new column order reach the view.
  if (viewColumns_) editor_.ApplyTo(*viewColumns_);
  // ShowModal then returns wxID_OK to the caller.
  EndModal(wxID_OK);
}

}  // namespace halvory::ui
