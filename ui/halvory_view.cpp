/*
 * The list control at the centre of the frame. It loads its settings when it is built and saves
 * them when it is destroyed or when preferences are accepted. It builds its columns from those
 * settings. It posts the document's item counts and a per-minute clock refresh to the frame given
 * by SetMainFrame.
 */
#include "ui/halvory_view.h"

#include "platform/profile.h"
#include "ui/document_controller.h"
#include "ui/item_counts.h"
#include "ui/messages.h"
#include "ui/preferences_dlg.h"
#include "ui/prompter.h"

namespace halvory::ui {
namespace {

// The clock pane shows minutes; the list's minute tick refreshes it.
constexpr int kClockIntervalMs = 60000;

// Default width of each column, looked up by the column's index, not by its display position.
constexpr std::array<int, kColumnCount> kDefaultWidths = {
    150, 40, 75,  35, 35,  35,  35,  35, 35, 40, 50, 50, 80, 100, 100, 60,
    80,  80, 130, 54, 270, 270, 270, 35, 35, 35, 35, 35, 50, 35,  35};

// Columns 18 and 20 to 22 are left-aligned, and every other column is centred.
bool LeftAligned(int column) {
  return column == 18 || (column >= 20 && column <= 22);
}

}  // namespace

CHalvoryView::CHalvoryView(wxWindow* parent, DocumentController& documents)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT),
      documents_(documents),
      settings_(LoadSettings(platform::AppProfile())),
      clockTimer_(this) {
  // SetupColumns reads settings_.columns, so it must run after settings_ is loaded in the
  // initializer list.
  SetupColumns();
  Bind(wxEVT_TIMER, &CHalvoryView::OnClockTimer, this, clockTimer_.GetId());
}

CHalvoryView::~CHalvoryView() {
  // The timer is stopped first, so that no tick reaches the view while it is being torn down.
  clockTimer_.Stop();
  SaveSettings(platform::AppProfile(), settings_);
}

void CHalvoryView::SetupColumns() {
  // For each display position, only the first column whose order matches is inserted. A position
  // that no column claims inserts nothing.
  for (int position = 0; position < kColumnCount; ++position) {
    for (const Column& column : settings_.columns) {
      if (column.order != position) continue;
      InsertColumn(position, wxString::FromUTF8(column.name),
                   LeftAligned(column.index) ? wxLIST_FORMAT_LEFT : wxLIST_FORMAT_CENTRE,
                   kDefaultWidths[column.index]);
      break;
    }
  }
}

// Messages go to mainFrame_, which stays 0 until SetMainFrame is called.
void CHalvoryView::Post(unsigned message, long wParam) const {
  platform::Notifier::Instance().Post(mainFrame_, message, static_cast<platform::WParam>(wParam));
}

void CHalvoryView::OnInitialUpdate() {
  Post(msg::WM_SHOW_TIME_PANE, 0);
  Post(msg::WM_SHOW_ON_TARGET_COUNT, 0);
  Post(msg::WM_SHOW_OFF_TARGET_COUNT, 0);
  Post(msg::WM_SHOW_PENDING_COUNT, 0);
  Post(msg::WM_SHOW_ERROR_COUNT, 0);
  clockTimer_.Start(kClockIntervalMs);
  // The zeroed counters posted above are followed by the document's actual counts, including the
  // bid count, which is not zeroed above.
  OnDocumentChanged();
}

void CHalvoryView::OnDocumentChanged() {
  OnUpdateCounts();
}

void CHalvoryView::OnUpdateCounts() {
  const ItemCounts counts = CountItems(documents_.Doc().GetBidList());
  Post(msg::WM_SHOW_BID_COUNT, counts.bids);
  Post(msg::WM_SHOW_ON_TARGET_COUNT, counts.onTarget);
  Post(msg::WM_SHOW_OFF_TARGET_COUNT, counts.offTarget);
  Post(msg::WM_SHOW_PENDING_COUNT, counts.pending);
  Post(msg::WM_SHOW_ERROR_COUNT, counts.inError);
}

void CHalvoryView::OnClockTimer(wxTimerEvent&) {
  Post(msg::WM_SHOW_TIME_PANE, 0);
}

CommandContext CHalvoryView::GetCommandContext() const {
  CommandContext context = ItemContext(documents_.Doc().GetBidList());
  // The row counts come from the list control itself, while the item flags come from the document.
  context.rowCount = GetItemCount();
  context.selectedRowCount = GetSelectedItemCount();
  return context;
}

void CHalvoryView::OnPreferences() {
  PreferencesDlg dialog(this, settings_, &settings_.columns);
  if (dialog.ShowModal() != wxID_OK) return;
  // Only the fields listed below are copied from the dialog's values. Columns are passed to the
  // dialog by pointer into settings_. The settings are saved at once, and again when the view is
  // destroyed.
  const Settings& edited = dialog.Values();
  settings_.threadCount = edited.threadCount;
  settings_.autoRun = edited.autoRun;
  settings_.connection = edited.connection;
  settings_.alternateRowColors = edited.alternateRowColors;
  settings_.alertBidChange = edited.alertBidChange;
  settings_.logBids = edited.logBids;
  settings_.logPath = edited.logPath;
  settings_.logBidsType = edited.logBidsType;
  settings_.retrieveActivityReports = edited.retrieveActivityReports;
  settings_.reportPath = edited.reportPath;
  settings_.logEvents = edited.logEvents;
  settings_.logEventsPath = edited.logEventsPath;
  settings_.startMinimizedInTray = edited.startMinimizedInTray;
  ShowMessage("The settings changes will not take effect until you restart Halvory. ",
              wxOK | wxICON_INFORMATION, this);
  SaveSettings(platform::AppProfile(), settings_);
}

}  // namespace halvory::ui
