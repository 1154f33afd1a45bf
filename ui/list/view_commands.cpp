#include "ui/list/bid_list_window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "ui/common/command_ids.h"
#include "ui/common/command_rules.h"
#include "ui/common/command_table.h"
#include "ui/common/launcher.h"
#include "ui/common/prompter.h"
#include "ui/dialogs/small_windows.h"
#include "ui/document/background_release.h"
#include "ui/document/document_controller.h"
#include "ui/list/click_selection.h"
#include "ui/list/item_counts.h"
#include "ui/list/status_texts.h"
#include "ui/list/view_parts.h"
#include "ui/sheet/bid_sheet.h"
#include "ui/sheet/bid_sheet_window.h"
#include "ui/wizard/keyword_wizard_window.h"

// The bid list view: the commands it carries out.

namespace halvory::ui {

// The commands the view carries out; the frame's are in CMainFrame::HandlerOf.
struct CHalvoryView::Handler {
  int command;
  void (*run)(CHalvoryView& view);
};

const CHalvoryView::Handler* CHalvoryView::HandlerOf(int command) {
  using namespace cmd;
  using View = CHalvoryView;
  static constexpr Handler kHandlers[] = {
      {kStartAll, [](View& v) { v.Start(StartFamily::All); }},
      {kStartActive, [](View& v) { v.Start(StartFamily::Active); }},
      {kStartWatch, [](View& v) { v.Start(StartFamily::Watch); }},
      {kStartSelected, [](View& v) { v.Start(StartFamily::Selected); }},
      {kStopAll, [](View& v) { v.StopAllCommand(true); }},
      {kStopSelected, [](View& v) { v.StopSelectedCommand(); }},
      {kSetAllActive, [](View& v) { v.SetAllStates(ItemState::Active); }},
      {kSetAllWatch, [](View& v) { v.SetAllStates(ItemState::Watch); }},
      {kSetAllInactive, [](View& v) { v.SetAllStates(ItemState::Inactive); }},
      {kSelectAll, [](View& v) { v.SelectAll(); }},
      {kSelectActive, [](View& v) { v.SelectByState(0); }},
      {kSelectWatch, [](View& v) { v.SelectByState(1); }},
      {kSelectInactive, [](View& v) { v.SelectByState(2); }},
      {kDeleteBid, [](View& v) { v.DeleteCommand(); }},
      {kSearchEngine, [](View& v) { v.SearchEngineCommand(); }},
      {kRefreshKeywordIdsAll, [](View& v) { v.RefreshKeywordIds(true); }},
      {kRefreshKeywordIdsSelected, [](View& v) { v.RefreshKeywordIds(false); }},
      {kRefresh, [](View& v) { v.RefreshList(); }},
      {kViewDetails, [](View& v) { v.SetViewMode(kViewDetails); }},
      {kViewLargeIcons, [](View& v) { v.SetViewMode(kViewLargeIcons); }},
      {kViewSmallIcons, [](View& v) { v.SetViewMode(kViewSmallIcons); }},
      {kViewList, [](View& v) { v.SetViewMode(kViewList); }},
      {kItemInfo, [](View& v) { v.InfoCommand(); }},
      {kBidProperties, [](View& v) { v.PropertiesCommand(); }},
      {kNewBid, [](View& v) { v.NewBidCommand(); }},
      {kAddKeywords, [](View& v) { v.KeywordWizardCommand(kAddKeywords); }},
      {kNewKeywordsWizard, [](View& v) { v.KeywordWizardCommand(kNewKeywordsWizard); }},
  };
  for (const Handler& handler : kHandlers)
    if (handler.command == command) return &handler;
  return nullptr;
}

bool CHalvoryView::HandlesCommand(int command) const {
  return HandlerOf(command) != nullptr;
}

bool CHalvoryView::IsChecked(int command) const {
  return command == settings_.viewMode;
}

std::string CHalvoryView::CommandText(int command) const {
  if (command != cmd::kSearchEngine) return {};
  const long row = rows_.FirstSelected();
  const std::shared_ptr<Bump> item = row < 0 ? nullptr : rows_.ItemOf(static_cast<int>(row));
  if (!item) return FindCommand(cmd::kSearchEngine)->label;
  return "Search " + Bump::GetEngineDisplayName(item->GetEngineId());
}

CommandContext CHalvoryView::GetCommandContext() const {
  CommandContext context = contextCache_.Get([this] {
    // From the counts the rows keep of their items and of the selection: the same cost
    // whatever the rows and the selection.
    CommandContext counted;
    counted.hasDocument = true;
    counted.itemCount = static_cast<int>(documents_.Doc().GetBidList().size());
    rows_.ApplyItemCounts(counted);
    counted.rowCount = GetItemCount();
    rows_.ApplySelection(counted);
    return counted;
  });
  context.selectionToCome = run_.Inputs().SelectionToCome();
  return context;
}

bool CHalvoryView::OnCommand(int command) {
  const Handler* handler = HandlerOf(command);
  if (!handler) return false;
  // A start, a stop and a state or selection walk go on in their slices: a walk joins them
  // in its turn, Stop All ends the starts, a command that reads no item runs at once, and
  // every other command follows them (InputQueue::Give).
  // Given while the selection is still to come, the rules let it through on what the
  // inputs before it may choose: in its turn it is judged on what they chose.
  const bool selectionToCome = run_.Inputs().SelectionToCome();
  Give(command, [this, command, handler, selectionToCome] {
    CommandContext context = GetCommandContext();
    context.selectionToCome = false;
    if (selectionToCome && !IsCommandEnabled(command, context)) return;
    handler->run(*this);
    // What the command did shows in the rules at once.
    contextCache_.Invalidate();
  });
  return true;
}

void CHalvoryView::KeywordWizardCommand(int command) {
  const MessagePort port{
      [this](PostedMessageTable::Handler handler) { return router_.Add(std::move(handler)); },
      [this](platform::SinkId id) { router_.Remove(id); }};
  const auto refresh = [this] { RefreshList(); };
  if (command == cmd::kAddKeywords)
    AddWizardKeywords(this, documents_, port, refresh);
  else
    OnNewKeywordFile(this, documents_, port, refresh);
}

void CHalvoryView::Start(StartFamily family) {
  // Start Selected takes the selection the rows keep in slices of its own, then starts
  // its items in slices.
  if (run_.Start(family)) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::StopSelectedCommand() {
  // The selection is taken and its items stopped in slices of a walk in its turn; each
  // slice reports the rows it stopped.
  const bool more = run_.StopSelected();
  UpdateItems();
  if (more && !startTimer_.IsRunning()) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::StopAllCommand(bool ask) {
  if (documents_.Doc().GetBidList().empty()) return;
  if (ask && !run_.ShuttingDown() &&
      ShowMessage(kStopAllQuestion, wxYES_NO | wxICON_QUESTION, this) != wxYES)
    return;
  if (!run_.StopAll()) return;
  UpdateItems();
  if (run_.WalksGoOn()) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::SetAllStates(ItemState state) {
  // Each slice rechecks the rows it changed; the rows show it with the next burst.
  if (run_.SetAllStates(state)) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::SelectAll() {
  rowInputs_.DropRange();
  rows_.SelectAll(rows_.Count() > 0);
  contextCache_.Invalidate();
  ShowSelection();
}

void CHalvoryView::SelectByState(int which) {
  const ItemState state =
      which == 0 ? ItemState::Active : which == 1 ? ItemState::Watch : ItemState::Inactive;
  // The rows are chosen in slices, in their turn after the walks before, in the rows' order
  // as it stood when the walk began, each row looked at once (a sort meanwhile moves none of
  // the places it walks). A row chosen is a mark the rows keep: nothing of it is formatted or
  // asked of the list.
  auto select = std::make_shared<SelectRun>(state);
  auto cleared = std::make_shared<bool>(false);
  auto step = [this, select, cleared](const std::function<bool()>& outOfTime) {
    if (!*cleared) {
      ClearSelection();
      *cleared = true;
    }
    select->Step(
        rows_, kItemsPerSelectSlice, [this](int place) { rows_.SelectPlace(place, true); },
        outOfTime);
    contextCache_.Invalidate();
    ShowSelection();
    return select->Done();
  };
  const bool more = run_.Walk(std::move(step), false, [this, select] {
    return ShareDone(static_cast<size_t>(select->Looked()), static_cast<size_t>(rows_.Count()));
  });
  if (more) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::DeleteCommand() {
  // The selected rows' items are taken and checked in slices, the questions asked in a
  // turn of their own, and the list without the doomed items made in slices and put in
  // place at once; the commands given meanwhile follow.
  const bool more = run_.DeleteSelection(
      [this](const std::string& question, bool several) {
        if (!several) {
          return ShowMessage(question, wxYES_NO | wxICON_QUESTION, this) == wxYES ? kChoiceYes
                                                                                  : kChoiceNoToAll;
        }
        YesNoAllDlg dialog(this);
        dialog.SetText(question);
        dialog.ShowModal();
        return dialog.GetChoice();
      },
      [this](const DeleteOutcome& outcome) {
        contextCache_.Invalidate();
        if (outcome.blocked) {
          ShowMessage(kDeleteRunningMessage, wxOK | wxICON_INFORMATION, this);
          return;
        }
        // The run has built the rows again; the status bar follows.
        if (outcome.removed > 0) OnUpdateCounts();
      });
  if (more && !startTimer_.IsRunning()) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::PropertiesCommand() {
  // The selected rows' items from the selection the rows keep, taken and checked in slices
  // of a walk in its turn; the sheet opens in a turn of its own after it.
  const bool more = run_.TakeSelection(
      [](Bump& item) { return CanEditItem(item); },
      [this](BidRun::Selection& selection) {
        if (selection.refused || selection.items.empty()) return;
        // The last hold on a large selection goes with the walk that carries the edit: it
        // is let go of on another thread.
        using Items = std::vector<std::shared_ptr<Bump>>;
        std::shared_ptr<const Items> items(
            new Items(std::move(selection.items)), [](const Items* held) {
              ReleaseInBackground(std::unique_ptr<const Items>(held));
            });
        EditSelection(std::move(items), std::move(selection.ids));
      });
  if (more && !startTimer_.IsRunning()) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::EditSelection(
    std::shared_ptr<const std::vector<std::shared_ptr<Bump>>> selectedItems,
    std::vector<int> selected) {
  // The sheet's answer is taken once; it is carried into the items, and their rows taken
  // again, in slices, each slice's rows redrawn as it goes. Only the edited items' rows
  // change, where they stand: the order, the selection and the focus stay as the user
  // left them, in every view mode.
  const BidRun::Edited edited = run_.EditItems(
      std::move(selected),
      [&]() -> std::optional<BidRun::Edit> {
        std::optional<StoredEdit> stored = TakeEdit(
            *selectedItems, [this](BidSheetModel& model) { return RunSheet(model); },
            [this](const std::string& question) {
              return ShowMessage(question, wxYES_NO | wxICON_QUESTION, this) == wxYES;
            });
        if (!stored) return std::nullopt;
        auto edit = std::make_shared<StoredEdit>(std::move(*stored));
        BidRun::Edit carried;
        if (edit->Copies())
          carried.each = [edit, selectedItems](size_t index) {
            edit->Into(*(*selectedItems)[index]);
          };
        carried.last = [this, edit] { edit->Finish(documents_.Doc().GetBidList()); };
        return carried;
      },
      [this](const std::vector<int>& rows) {
        RedrawRows(rows);
        UpdateIconItems(rows);
      },
      [this] { UpdateItems(); });
  contextCache_.Invalidate();
  if (edited.slicesLeft && !startTimer_.IsRunning()) startTimer_.StartOnce(kStartSliceMs);
}

bool CHalvoryView::RunSheet(BidSheetModel& model) {
  // The rows the closed sheet uncovers paint in a turn after the window around them: held
  // as it hides, let go once the header has painted, or when it is gone.
  return RunBidSheet(this, model, help_, [this](SheetClosing closing) {
    if (closing == SheetClosing::kHiding)
      HoldRowsPaint();
    else
      LetRowsPaint(closing == SheetClosing::kGone);
  });
}

void CHalvoryView::NewBidCommand() {
  ShowMessage(kNewBidWarning, wxOK | wxICON_EXCLAMATION, this);
  if (!templateItem_) templateItem_ = std::make_unique<Bump>();
  BidList& items = documents_.Doc().GetBidList();
  size_t shown = items.size();
  NewItems(items, *templateItem_, [&](BidSheetModel& model) {
    if (items.size() > shown) {
      // The item of the last sheet shows before the next one opens.
      shown = items.size();
      run_.ItemsAdded();
    }
    return RunSheet(model);
  });
  // A sheet cancelled at once leaves the document, its list and its selection alone.
  if (items.size() == shown) return;
  run_.ItemsAdded();
  OnUpdateCounts();
}

void CHalvoryView::SearchEngineCommand() {
  // The first selected row's engine, as the menu text names it.
  const long row = rows_.FirstSelected();
  const std::shared_ptr<Bump> item = row < 0 ? nullptr : rows_.ItemOf(static_cast<int>(row));
  if (!item) return;
  const SearchPage page = ItemSearchPage(*item);
  if (page.url.empty()) {
    ShowMessage(page.message, wxOK | wxICON_INFORMATION, this);
    return;
  }
  OpenInBrowser(page.url, this);
}

void CHalvoryView::InfoCommand() {
  // The selected rows' items are taken in slices of a walk in its turn, as Delete's are;
  // their boxes come in a turn of their own after it.
  const bool more = run_.TakeSelection(
      [](Bump&) { return true; },
      [this](BidRun::Selection& selection) {
        for (const auto& item : selection.items) {
          const std::string password = item->GetPassword();
          const std::string token = item->GetDeveloperToken();
          const std::string client = item->GetClientUserName();
          const int answer =
              ShowMessage(InfoText(password, token, client, false) +
                              "\n\nShow the password and the token in clear?",
                          wxYES_NO | wxNO_DEFAULT | wxICON_INFORMATION, this);
          if (answer != wxYES) continue;
          InfoDlg dialog(this);
          dialog.SetText(InfoText(password, token, client, true));
          dialog.ShowModal();
        }
      });
  if (more && !startTimer_.IsRunning()) startTimer_.StartOnce(kStartSliceMs);
}

void CHalvoryView::RefreshKeywordIds(bool all) {
  if (ShowMessage(kRefreshKeywordIdsQuestion, wxYES_NO | wxICON_QUESTION, this) != wxYES) return;
  const bool more = all ? run_.RefreshAllKeywordIds() : run_.RefreshSelectedKeywordIds();
  if (more && !startTimer_.IsRunning()) startTimer_.StartOnce(kStartSliceMs);
}

}  // namespace halvory::ui
