#pragma once
// The bid-properties sheet apart from its windows: one model per settings page (its values,
// load, store, checks and which controls are shown or enabled) and the sheet model that moves
// settings between the pages and an item. The wx pages only bind controls to these values.

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/halvory_doc.h"
#include "ui/common/field_reader.h"
#include "ui/common/settings.h"

namespace halvory::ui {

inline constexpr int kSheetStandard = 0;
inline constexpr int kSheetAdvanced = 1;
inline constexpr int kSheetAutomation = 2;
inline constexpr int kSheetStatistical = 3;
inline constexpr int kSheetTraffic = 4;
inline constexpr int kSheetTraffic2 = 5;

inline constexpr int kWatchdogMinimumMinutes = 15;
inline constexpr const char* kAutotuneNote =
    "This feature will automatically adjust all settings on the Advanced, Automation and "
    "Statistical tabs during each run of the keyword.";
inline constexpr const char* kWatchdogAdjusted =
    "Bid WatchDog is limited to a minimum of %d minutes.\nThe time has been adjusted.";
inline constexpr const char* kEndBeforeStart = "The end time may not lie before the start time.";

struct StandardPage {
  bool loaded = false;
  int minimumInterval = 0;
  int engineId = 0;
  std::string engineName;
  std::string userName;
  std::string password;
  std::string developerToken;
  std::string clientUserName;
  std::string keyword;
  std::string keywordType;
  std::string domain;
  int fullUrlMatch = 0;
  int state = 0;  // 0 Active, 1 Watch, 2 Inactive
  int targetRank = 1;
  double bidMax = 0.0;
  int strategy = 0;  // never shown; carried
  int advancedMatch = 0;
  int autotune = 0;

  void Load(const Bump& item);
  void Store(Bump& item) const;
  // Empty when the values pass their checks.
  std::string Validate() const;
  bool ShowsGoogleFields() const { return engineId == 29; }
  bool ShowsAutotune() const { return engineId == 29 || engineId == 30; }
};

struct AdvancedPage {
  bool loaded = false;
  std::string campaignId, campaignName, adGroupId, adGroupName;  // carried
  int minimumInterval = 0;
  int useAccountId = 0;
  std::string accountId;  // carried (the controls are never shown)
  std::string comment, note, category;
  double bidMin = 0.0;
  int bidMinEnabled = 0;
  double bidPad = 0.01;
  int bidPadEnabled = 0;
  int dropBackRank = 1;
  int dropBackEnabled = 0;
  int targetRank = 1;
  int gapSurfingEnabled = 0;
  int rankRange = 1;
  double minimumGap = 0.0;
  int relativeEnabled = 0;
  int relativeRadio = 0;  // 0 Bid Above, 1 Bid Below
  std::string relativeDomain;
  int marketEngine = 0;  // engine ids 500 to 513

  // Clamps the rank range so that target rank + range stays within 40, in the page and
  // in the item at once.
  void Load(Bump& item);
  void Store(Bump& item);
  std::string Validate() const;
  // "%d - %d" (target rank, target rank + rank range), or "error" while the checks fail.
  std::string RangeLabel() const;
  // The rank range clamped so that target rank + range stays within 40.
  void ClampRange();
  // Gap surfing ticked or unticked, with the number the rank-range edit holds: turned off
  // with a number outside 1 to 40 it becomes 1 or 40.
  void SetGapSurfing(bool on, int typedRange);
};

struct AutomationPage {
  bool loaded = false;
  int minimumInterval = 0;
  int primaryEnabled = 0, primaryHours = 0, primaryMinutes = 0;
  int startDelayEnabled = 0, startDelayHours = 0, startDelayMinutes = 0;
  int allDay = 1;
  std::time_t activeFrom = 0, activeTo = 0;  // the dates kept; times from the fields below
  int startHour = 0, startMinute = 0, endHour = 0, endMinute = 0;
  int secondaryEnabled = 0, secondaryHours = 0, secondaryMinutes = 0;
  int secondaryTargetRank = 1;
  double secondaryBidMax = 0.0;
  int watchdogEnabled = 0, watchdogHours = 0, watchdogMinutes = 0;
  int activeDays = 127;  // 64 Sunday ... 1 Saturday

  void Load(const Bump& item);
  // Raises the intervals to the minimum and the watchdog to 15 minutes, then stores.
  void Store(Bump& item);
  std::string Validate() const;
  // Unticking Primary clears Secondary and the watchdog (the start delay stays).
  void SetPrimary(bool on);
  // The watchdog edit lost the focus: true when its time was raised to 15 minutes (the
  // page then shows kWatchdogAdjusted).
  bool RaiseWatchdog();

  // Enabling of the control groups.
  bool IntervalEnabled() const { return primaryEnabled != 0; }
  bool TimesEnabled() const { return primaryEnabled != 0 && allDay == 0; }
  bool SecondaryBoxEnabled() const { return primaryEnabled != 0; }
  bool SecondaryFieldsEnabled() const { return primaryEnabled != 0 && secondaryEnabled != 0; }
  bool WatchdogBoxEnabled() const { return primaryEnabled != 0; }
  bool WatchdogFieldsEnabled() const { return primaryEnabled != 0 && watchdogEnabled != 0; }
  bool StartDelayFieldsEnabled() const { return startDelayEnabled != 0; }
};

struct StatisticalPage {
  bool loaded = false;
  int dayRange = 0;  // an item's 0 is shown and kept until the up-down is used
  void Load(const Bump& item);
  void Store(Bump& item) const;
};

// The sheet: load and store orders, the target-rank winner and the tab sync.
class BidSheetModel {
 public:
  StandardPage standard;
  AdvancedPage advanced;
  AutomationPage automation;
  StatisticalPage statistical;
  int activePage = 0;
  int nextPressed = 1;  // a new sheet shows Next->

  void LoadFromBump(Bump& item);
  // Standard, Advanced, Automation, Statistical; then the target rank of the page on which
  // OK was pressed (Standard or Advanced) wins; any other page leaves Advanced's.
  void StoreToBump(Bump& item);
  // The user leaves page `page` (its model already holds the controls' values): the other
  // settings pages are reloaded from a scratch item holding every page's values. The Get
  // Traffic pages change nothing.
  void LeavePage(int page);
  // Next->: the flag is set and the loaded flags cleared; the caller then presses OK.
  void PressNext();
  void ResetNext() { nextPressed = 0; }
  int WasNextPressed() const { return nextPressed; }
  // A run of the sheet begins: whether it shows Next->; the flag is cleared.
  bool TakeShowNext() {
    const bool show = nextPressed != 0;
    nextPressed = 0;
    return show;
  }
};

inline constexpr const char* kNewBidWarning =
    "WARNING: It is highly recommended that you add keywords using the Keyword Wizard (Edit "
    "menu -> Add Keywords) instead of doing so manually.\nManually created keywords might not "
    "contain the data necessary to properly monitor and change bids.";

// Runs the sheet modally on a loaded model; true when it closed with OK.
using RunSheet = std::function<bool(BidSheetModel&)>;

// "%d bids have been selected to be modified. ..." for n selected rows.
std::string MergeQuestion(int selected);

// Bid Properties may open while no selected item is being worked (a pass or a queued
// change); an armed countdown does not count.
bool CanEditItems(const BumpList& items, const std::vector<int>& selectedIds);
// The same for the selected rows' items themselves.
bool CanEditSelectedItems(const std::vector<std::shared_ptr<Bump>>& selected);
// The rule for one of them (the selection must also not be empty).
bool CanEditItem(const Bump& item);

// Bid Properties on the selected rows. With several, `askMerge` gets the question and
// Yes copies the edit into the other items. Nothing is stored unless the sheet closed with
// OK; the first item then moves to the end of the list. Every edited item gets status
// Reset and is marked changed. Returns whether anything was stored.
bool EditItems(BidList& items, const std::vector<int>& selectedIds, const RunSheet& run,
               const std::function<bool(const std::string&)>& askMerge);
// The same for the selected rows' items themselves, which `items` holds.
bool EditSelectedItems(BidList& items, const std::vector<std::shared_ptr<Bump>>& selected,
                       const RunSheet& run,
                       const std::function<bool(const std::string&)>& askMerge);

// Bid Properties' edit once its sheet closed with OK, not yet in any item: Into gives one
// of the other selected items the edit (only when the user said Yes to the copy), Finish
// stores the sheet into the first item, marks it and moves it to the end of the list. Into
// for each other item, then Finish, is what EditSelectedItems does in one piece.
class StoredEdit {
 public:
  // `several`: other items were selected; `copy`: they take the edit.
  StoredEdit(std::shared_ptr<Bump> first, const BidSheetModel& model, bool several, bool copy);
  bool Copies() const { return copy_; }
  void Into(Bump& item) const;
  void Finish(BidList& items);

 private:
  std::shared_ptr<Bump> first_;
  BidSheetModel model_;
  std::shared_ptr<const Bump> after_;  // the first item as the sheet leaves it
  bool copy_;
};
// The sheet and the question of Bid Properties on the selected rows, changing no item;
// nothing when the sheet was not closed with OK.
std::optional<StoredEdit> TakeEdit(const std::vector<std::shared_ptr<Bump>>& selected,
                                   const RunSheet& run,
                                   const std::function<bool(const std::string&)>& askMerge);

// New Bid: sheets from `templateItem` (keyword cleared) until one is not closed with OK or
// closed without Next->; each OK appends the engine's adapter built from the sheet (ids
// outside 2 to 31 and 500 to 513 build nothing) and becomes the next template. Returns
// how many items were added.
int NewItems(BidList& items, Bump& templateItem, const RunSheet& run);

}  // namespace halvory::ui
