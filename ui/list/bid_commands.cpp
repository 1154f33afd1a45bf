#include "ui/list/bid_commands.h"

#include <algorithm>
#include <unordered_set>

#include "engine/http/endpoint.h"
#include "ui/common/browser_url.h"
#include "ui/common/items_by_id.h"
#include "ui/common/messages.h"

namespace halvory::ui {
namespace {

bool IsArmedOrRunning(const Bump& item) {
  return item.GetRunning() || item.GetStartDelayArmed();
}

}  // namespace

bool StartTakes(StartFamily family, ItemState state, bool running) {
  switch (family) {
    case StartFamily::All:
      return state == ItemState::Active || state == ItemState::Watch;
    case StartFamily::Active:
      return state == ItemState::Active;
    case StartFamily::Watch:
      return state == ItemState::Watch;
    case StartFamily::Selected:
      return !running && (state == ItemState::Active || state == ItemState::Watch);
  }
  return false;
}

void StartItem(const std::shared_ptr<Bump>& item, CBumpQueue& queue, platform::SinkId view) {
  item->ArmWatchdog();
  if (!item->GetRunning()) {
    item->SetNotifyMessage(msg::WM_BUMP_DONE);
    item->SetNotifyWindow(view);
    if (!item->GetStartDelayEnabled()) {
      item->RestartWatchdog();
      item->SetAutomatedRun(0);
      item->SetRunning(1);
      queue.Push(item);
    } else {
      item->StartDelayCountdown();
      item->SetStartDelayArmed(1);
      item->SetStatus(kDelayingStart);
      item->SetChanged(1);
      return;
    }
  }
  if (item->GetPrimaryEnabled()) {
    item->IsInSchedule();
    item->ResetAutomationCountdown();
    item->SetStartDelayArmed(1);
  }
}

int StartItems(const BumpList& items, StartFamily family, const std::vector<int>& selectedIds,
               CBumpQueue& queue, platform::SinkId view) {
  return StartRun(items, family, selectedIds).Step(items, -1, queue, view);
}

StartRun::StartRun(const BumpList& items, StartFamily family, const std::vector<int>& selectedIds)
    : family_(family) {
  if (family == StartFamily::Selected) selected_ = ItemsWithIds(items, selectedIds);
  walk_.Begin();
}

int StartRun::Step(const BumpList& items, int count, CBumpQueue& queue, platform::SinkId view,
                   const std::function<void(const Bump&)>& taken,
                   const std::function<bool()>& outOfTime) {
  int started = 0;
  walk_.Step(
      family_ == StartFamily::Selected ? selected_ : items, count,
      [&](const std::shared_ptr<Bump>& item) {
        if (!StartTakes(family_, item->GetState(), item->GetRunning() != 0)) return;
        StartItem(item, queue, view);
        if (taken) taken(*item);
        ++started;
      },
      outOfTime);
  if (Done()) Clear();
  return started;
}

bool StopItem(Bump& item) {
  bool changed = false;
  if (item.GetStartDelayArmed()) {
    item.SetStartDelayArmed(0);
    item.SetChanged(1);
    changed = true;
  }
  if (item.GetRunning()) {
    item.SetStopped(1);
    item.SetChanged(1);
    changed = true;
  }
  return changed;
}

void StopSelected(const BumpList& items, const std::vector<int>& selectedIds) {
  for (const auto& item : ItemsWithIds(items, selectedIds)) StopItem(*item);
}

namespace {

// One minute of one item's automation; true when the item is armed.
bool TickItem(const std::shared_ptr<Bump>& item, CBumpQueue& queue,
              const std::vector<int>& heldIds) {
  if (!item->GetStartDelayArmed()) return false;
  if (std::find(heldIds.begin(), heldIds.end(), item->GetItemId()) != heldIds.end()) return true;
  if (!item->GetRunning()) {
    const bool due = item->TickAutomationCountdown();
    bool watchdog = false;
    if (due) {
      item->RestartWatchdog();
      item->SetAutomatedRun(1);
      item->ResetAutomationCountdown();
    } else {
      watchdog = item->TickWatchdog();
      if (watchdog) item->ArmWatchdog();
    }
    if (due || watchdog) {
      item->SetRunning(1);
      queue.Push(item);
    }
  }
  item->SetChanged(1);
  return true;
}

}  // namespace

long TickRun::Step(const BumpList& items, long count, CBumpQueue& queue,
                   const std::vector<int>& heldIds, const std::function<bool()>& outOfTime) {
  return walk_.Step(
      items, count,
      [&](const std::shared_ptr<Bump>& item) {
        if (TickItem(item, queue, heldIds)) anyArmed_ = true;
      },
      outOfTime);
}

bool AutosaveCounter::Tick(bool modified, bool titled) {
  if (++count_ < 60) return false;
  count_ = 0;
  return modified && titled;
}

bool SetAllStates(const BumpList& items, ItemState state) {
  bool any = false;
  for (const auto& item : items) {
    if (item->GetState() == state) continue;
    item->SetState(state);
    item->SetChanged(1);
    any = true;
  }
  return any;
}

ItemState NextState(ItemState state) {
  switch (state) {
    case ItemState::Active:
      return ItemState::Watch;
    case ItemState::Watch:
      return ItemState::Inactive;
    default:
      return ItemState::Active;
  }
}

std::string DeleteQuestion(const std::string& keyword) {
  return "Are you sure you want to delete \"" + keyword + "\" ?";
}

DeleteOutcome DeleteItems(BumpList& items, const std::vector<int>& selectedIds,
                          const std::function<YesNoAllChoice(const std::string&, bool)>& ask) {
  return DeleteSelectedItems(items, ItemsWithIds(items, selectedIds), ask);
}

DeleteOutcome DeleteSelectedItems(
    BumpList& items, const std::vector<std::shared_ptr<Bump>>& selected,
    const std::function<YesNoAllChoice(const std::string&, bool)>& ask) {
  DeleteOutcome outcome;
  // Every item is checked before any goes, so a refusal leaves the document whole.
  for (const auto& item : selected) {
    if (IsArmedOrRunning(*item)) {
      outcome.blocked = true;
      return outcome;
    }
  }
  const bool several = selected.size() > 1;
  bool yesToAll = false;
  std::unordered_set<const Bump*> doomed;
  for (const auto& item : selected) {
    if (!yesToAll) {
      const YesNoAllChoice choice = ask(DeleteQuestion(item->GetKeyword()), several);
      if (choice == kChoiceNoToAll) break;
      if (choice == kChoiceNo) continue;
      yesToAll = choice == kChoiceYesToAll;
    }
    doomed.insert(item.get());
  }
  // One pass over the list, however many go.
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const auto& item) { return doomed.count(item.get()) > 0; }),
              items.end());
  outcome.removed = static_cast<int>(doomed.size());
  return outcome;
}

unsigned TrayAlertStep(bool needChange, bool alertEnabled, int& active) {
  const bool wanted = needChange && alertEnabled;
  if (wanted && !active) {
    active = 1;
    return msg::WM_TRAY_ALERT_START;
  }
  if (!wanted && active) {
    active = 0;
    return msg::WM_TRAY_ALERT_STOP;
  }
  return 0;
}

std::string MaskSecret(const std::string& secret) {
  return secret.empty() ? std::string() : std::string(8, '*');
}

std::string InfoText(const std::string& password, const std::string& token,
                     const std::string& clientUserName, bool reveal) {
  if (reveal) return password + ", " + token + ", " + clientUserName;
  // Masked, each value says what it is: the stars alone would not.
  return "Password: " + MaskSecret(password) + "\nGoogle Token: " + MaskSecret(token) +
         "\nClient Username: " + clientUserName;
}

SearchPage ItemSearchPage(const Bump& item) {
  const MissingEndpointKeys missing;
  SearchPage page{BrowserUrl(item.GetSearchUrl()), {}};
  if (!page.url.empty()) return page;
  page.message = kNoSearchPage;
  for (const std::string& key : missing.Keys())
    page.message +=
        "\nNo search page address is set (profile section \"Endpoints\", key \"" + key + "\").";
  return page;
}

}  // namespace halvory::ui
