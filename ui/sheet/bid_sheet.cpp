/*
 * Keeps the bid sheet's four pages as plain fields that Load copies out of a Bump and Store writes
 * back, each page's Validate returning its first failing message or an empty string. BidSheetModel
 * loads and stores all pages together; since pages hold their own copies of shared settings such
 * as the target rank and minimum interval, leaving a page passes its values to the others through
 * a scratch Bump. The commands run the sheet through a caller's RunSheet: editing stores it into
 * the first selected item and, when the user agrees, merges the change into the rest, and NewItems
 * adds items from a template until the sheet ends without Next.
 */
#include "ui/sheet/bid_sheet.h"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <utility>

#include "engine/engine_factory.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "ui/common/items_by_id.h"

namespace halvory::ui {

namespace {

// The interval hours:minutes raised to `minimum` minutes when below it.
void RaiseTo(int minimum, int& hours, int& minutes) {
  // Both parts are replaced, so the interval becomes exactly the minimum: minimum 90 with 0:45
  // gives 1:30, while 1:00 with minimum 45 stays.
  if (hours * 60 + minutes < minimum) {
    hours = minimum / 60;
    minutes = minimum % 60;
  }
}

// `day`'s local date at hour:minute:00.
std::time_t AtTime(std::time_t day, int hour, int minute) {
  std::tm tm = platform::LocalTime(day);
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = 0;
  // -1 lets mktime work out daylight saving for the new time rather than reuse the flag of `day`'s
  // own time, which could put the result an hour off.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The first failing check of a list, in order.
template <typename... Messages>
std::string FirstError(const Messages&... messages) {
  // All messages are built before the call, so every check runs; the fold keeps the first
  // non-empty one: ("", "a", "b") gives "a".
  std::string found;
  ((found.empty() && !messages.empty() ? (found = messages, 0) : 0), ...);
  return found;
}

std::string CheckWhole(const char* field, int value, int lo, int hi) {
  return value < lo || value > hi ? std::string(field) + ": " + WholeRangeMessage(lo, hi)
                                  : std::string();
}

}  // namespace

// --- Standard ---

void StandardPage::Load(const Bump& item) {
  minimumInterval = item.GetMinimumInterval();
  engineName = item.GetEngineName();
  userName = item.GetUserName();
  password = item.GetPassword();
  domain = TrimBlanks(item.GetDomain());
  keyword = TrimBlanks(item.GetKeyword());
  clientUserName = item.GetClientUserName();
  developerToken = item.GetDeveloperToken();
  fullUrlMatch = item.GetFullUrlMatch();
  keywordType = item.GetKeywordType();
  state = static_cast<int>(item.GetState());
  targetRank = item.GetTargetRank();
  bidMax = item.GetBidMax();
  // Every strategy other than Fixed becomes 1, which Store writes back as AutoBidder.
  strategy = item.GetStrategy() == BidStrategy::Fixed ? 0 : 1;
  engineId = item.GetEngineId();
  advancedMatch = item.GetAdvancedMatch();
  autotune = item.GetAutotune();
  loaded = true;
}

void StandardPage::Store(Bump& item) const {
  item.SetMinimumInterval(minimumInterval);
  item.SetEngineName(engineName);
  item.SetUserName(userName);
  item.SetPassword(password);
  item.SetDomain(TrimBlanks(domain));
  item.SetKeyword(TrimBlanks(keyword));
  item.SetClientUserName(clientUserName);
  item.SetDeveloperToken(developerToken);
  item.SetFullUrlMatch(fullUrlMatch);
  item.SetKeywordType(keywordType);
  item.SetState(static_cast<ItemState>(state));
  item.SetTargetRank(targetRank);
  item.SetBidMax(bidMax);
  item.SetStrategy(strategy != 0 ? BidStrategy::AutoBidder : BidStrategy::Fixed);
  item.SetEngineId(engineId);
  item.SetAdvancedMatch(advancedMatch);
  item.SetAutotune(autotune);
}

std::string StandardPage::Validate() const {
  return CheckWhole("Target Rank", targetRank, 1, kMaxRank);
}

// --- Advanced ---

void AdvancedPage::ClampRange() {
  // Keeps target plus range at most kMaxRank: a target of kMaxRank - 2 with a range of 5 keeps a
  // range of 2.
  if (targetRank + rankRange > kMaxRank) rankRange = kMaxRank - targetRank;
}

void AdvancedPage::Load(Bump& item) {
  campaignId = item.GetCampaignId();
  campaignName = item.GetCampaignName();
  adGroupId = item.GetAdGroupId();
  adGroupName = item.GetAdGroupName();
  minimumInterval = item.GetMinimumInterval();
  useAccountId = item.GetUseAccountId();
  accountId = item.GetAccountId();
  comment = item.GetComment();
  note = item.GetNote();
  category = item.GetCategory();
  bidMin = item.GetBidMin();
  bidMinEnabled = item.GetBidMinEnabled();
  bidPad = item.GetBidPad();
  bidPadEnabled = item.GetBidPadEnabled();
  dropBackRank = item.GetDropBackRank();
  dropBackEnabled = item.GetDropBackEnabled();
  targetRank = item.GetTargetRank();
  gapSurfingEnabled = item.GetGapSurfingEnabled();
  rankRange = item.GetRankRange();
  minimumGap = item.GetMinimumGap();
  relativeEnabled = item.GetRelativeEnabled();
  // Flag 1 shows as choice 0 and any other value as 1; Store maps choice 0 back to 1 and anything
  // else to 0.
  relativeRadio = item.GetRelativeAbove() == 1 ? 0 : 1;
  relativeDomain = item.GetRelativeDomain();
  // An over-long stored range is clamped and written back into the item, which is why Load takes
  // the item non-const.
  if (targetRank + rankRange > kMaxRank) {
    ClampRange();
    item.SetRankRange(rankRange);
  }
  const int engine = item.GetEngineId();
  marketEngine = engine >= 500 && engine <= 513 ? 1 : 0;
  loaded = true;
}

void AdvancedPage::Store(Bump& item) {
  item.SetCampaignId(campaignId);
  item.SetCampaignName(campaignName);
  item.SetAdGroupId(adGroupId);
  item.SetAdGroupName(adGroupName);
  item.SetMinimumInterval(minimumInterval);
  item.SetUseAccountId(useAccountId);
  item.SetAccountId(accountId);
  item.SetComment(comment);
  item.SetNote(note);
  item.SetCategory(category);
  item.SetBidMin(bidMin);
  item.SetBidMinEnabled(bidMinEnabled);
  item.SetBidPad(bidPad);
  item.SetBidPadEnabled(bidPadEnabled);
  item.SetGapSurfingEnabled(gapSurfingEnabled);
  ClampRange();
  item.SetRankRange(rankRange);
  item.SetMinimumGap(minimumGap);
  item.SetTargetRank(targetRank);
  item.SetDropBackEnabled(dropBackEnabled);
  item.SetDropBackRank(dropBackRank);
  item.SetRelativeEnabled(relativeEnabled);
  item.SetRelativeAbove(relativeRadio == 0 ? 1 : 0);
  item.SetRelativeDomain(relativeDomain);
}

std::string AdvancedPage::Validate() const {
  std::string pad;
  if (bidPadEnabled && (bidPad < 0.01 || bidPad > 100.0))
    pad = "Bid Pad: Please enter a number between 0.01 and 100.";
  // Checks for disabled options yield empty strings that FirstError passes over; the rest report
  // in this order, the pad last.
  return FirstError(
      CheckWhole("Target Rank", targetRank, 1, kMaxRank),
      dropBackEnabled ? CheckWhole("Drop Back Rank", dropBackRank, 1, kMaxRank) : std::string(),
      gapSurfingEnabled ? CheckWhole("Rank Range", rankRange, 0, kMaxRank) : std::string(), pad);
}

std::string AdvancedPage::RangeLabel() const {
  // A target of 3 with a range of 2 reads "3 - 5"; any failing check reads "error".
  if (!Validate().empty()) return "error";
  return platform::Format("%d - %d", targetRank, targetRank + rankRange);
}

void AdvancedPage::SetGapSurfing(bool on, int typedRange) {
  gapSurfingEnabled = on ? 1 : 0;
  rankRange = typedRange;
  // Only when gap surfing is turned off is an out-of-range typed value replaced, 0 becoming 1;
  // when on it is kept so Validate reports it.
  if (!on && (typedRange < 1 || typedRange > kMaxRank)) rankRange = typedRange < 1 ? 1 : kMaxRank;
}

// --- Automation ---

void AutomationPage::Load(const Bump& item) {
  minimumInterval = item.GetMinimumInterval();
  primaryEnabled = item.GetPrimaryEnabled();
  primaryHours = item.GetPrimaryHours();
  primaryMinutes = item.GetPrimaryMinutes();
  startDelayEnabled = item.GetStartDelayEnabled();
  startDelayHours = item.GetStartDelayHours();
  startDelayMinutes = item.GetStartDelayMinutes();
  allDay = item.GetAllDay();
  activeFrom = item.GetActiveFrom();
  activeTo = item.GetActiveTo();
  // The times split into local hours and minutes; activeFrom and activeTo keep their dates, which
  // Store joins to the edited times through AtTime.
  const std::tm from = platform::LocalTime(activeFrom);
  const std::tm to = platform::LocalTime(activeTo);
  startHour = from.tm_hour;
  startMinute = from.tm_min;
  endHour = to.tm_hour;
  endMinute = to.tm_min;
  secondaryEnabled = item.GetSecondaryEnabled();
  secondaryHours = item.GetSecondaryHours();
  secondaryMinutes = item.GetSecondaryMinutes();
  secondaryTargetRank = item.GetSecondaryTargetRank();
  secondaryBidMax = item.GetSecondaryBidMax();
  watchdogEnabled = item.GetWatchdogEnabled();
  watchdogHours = item.GetWatchdogHours();
  watchdogMinutes = item.GetWatchdogMinutes();
  activeDays = item.GetActiveDays();
  loaded = true;
}

bool AutomationPage::RaiseWatchdog() {
  // Only the minutes of an enabled watchdog with zero hours are raised; true tells the caller a
  // raise happened.
  if (watchdogEnabled && watchdogHours == 0 && watchdogMinutes < kWatchdogMinimumMinutes) {
    watchdogMinutes = kWatchdogMinimumMinutes;
    return true;
  }
  return false;
}

void AutomationPage::Store(Bump& item) {
  item.SetMinimumInterval(minimumInterval);
  // The secondary interval is raised only with a too-short primary one: with minimum 30, primary
  // 0:20 and secondary 0:10 both become 0:30, but secondary 0:10 beside primary 1:00 stays. The
  // page's own fields change too.
  if (primaryEnabled && primaryHours * 60 + primaryMinutes < minimumInterval) {
    RaiseTo(minimumInterval, primaryHours, primaryMinutes);
    if (secondaryEnabled) RaiseTo(minimumInterval, secondaryHours, secondaryMinutes);
  }
  RaiseWatchdog();
  item.SetPrimaryEnabled(primaryEnabled);
  item.SetPrimaryHours(primaryHours);
  item.SetPrimaryMinutes(primaryMinutes);
  item.SetStartDelayEnabled(startDelayEnabled);
  item.SetStartDelayHours(startDelayHours);
  item.SetStartDelayMinutes(startDelayMinutes);
  item.SetAllDay(allDay);
  item.SetActiveFrom(AtTime(activeFrom, startHour, startMinute));
  item.SetActiveTo(AtTime(activeTo, endHour, endMinute));
  item.SetSecondaryEnabled(secondaryEnabled);
  item.SetSecondaryHours(secondaryHours);
  item.SetSecondaryMinutes(secondaryMinutes);
  item.SetSecondaryTargetRank(secondaryTargetRank);
  item.SetSecondaryBidMax(secondaryBidMax);
  item.SetWatchdogEnabled(watchdogEnabled);
  item.SetWatchdogHours(watchdogHours);
  item.SetWatchdogMinutes(watchdogMinutes);
  item.SetActiveDays(static_cast<std::uint8_t>(activeDays & 127));
}

std::string AutomationPage::Validate() const {
  std::string order;
  // Skipped for an all-day schedule; an end equal to the start passes, so 9:30 to 9:15 fails and
  // 9:30 to 9:30 does not.
  if (!allDay && (endHour < startHour || (endHour == startHour && endMinute < startMinute)))
    order = kEndBeforeStart;
  // The order message follows the end time's own checks, so a bad end minute is reported before
  // it.
  return FirstError(
      CheckWhole("Primary hours", primaryHours, 0, kMaxPrimaryHours),
      CheckWhole("Primary minutes", primaryMinutes, 0, kMaxScheduleMinutes),
      CheckWhole("Start hour", startHour, 0, 23), CheckWhole("Start minute", startMinute, 0, 59),
      CheckWhole("End hour", endHour, 0, 23), CheckWhole("End minute", endMinute, 0, 59), order,
      CheckWhole("Secondary hours", secondaryHours, 0, kMaxSecondaryHours),
      CheckWhole("Secondary minutes", secondaryMinutes, 0, kMaxScheduleMinutes),
      secondaryEnabled ? CheckWhole("Secondary Target Rank", secondaryTargetRank, 1, kMaxRank)
                       : std::string(),
      CheckWhole("Initial Start Delay hours", startDelayHours, 0, kMaxStartDelayHours),
      CheckWhole("Initial Start Delay minutes", startDelayMinutes, 0, kMaxScheduleMinutes),
      CheckWhole("Bid WatchDog hours", watchdogHours, 0, kMaxWatchdogHours),
      CheckWhole("Bid WatchDog minutes", watchdogMinutes, 0, kMaxScheduleMinutes));
}

void AutomationPage::SetPrimary(bool on) {
  primaryEnabled = on ? 1 : 0;
  if (!on) {
    secondaryEnabled = 0;
    watchdogEnabled = 0;
  }
}

// --- Statistical ---

void StatisticalPage::Load(const Bump& item) {
  dayRange = item.GetDayRange();
  loaded = true;
}

void StatisticalPage::Store(Bump& item) const { item.SetDayRange(dayRange); }

// --- Sheet ---

void BidSheetModel::LoadFromBump(Bump& item) {
  standard.Load(item);
  advanced.Load(item);
  automation.Load(item);
  statistical.Load(item);
}

void BidSheetModel::StoreToBump(Bump& item) {
  standard.Store(item);
  // Standard and advanced both write the target rank, the later winning, so each is read back
  // after its store; the minimum interval always ends as the automation page's, stored last.
  const int standardRank = item.GetTargetRank();
  advanced.Store(item);
  const int advancedRank = item.GetTargetRank();
  automation.Store(item);
  statistical.Store(item);
  // The active page's target rank is kept; with the automation or statistical page active, the
  // advanced page's stays.
  if (activePage == kSheetStandard) item.SetTargetRank(standardRank);
  else if (activePage == kSheetAdvanced) item.SetTargetRank(advancedRank);
}

void BidSheetModel::LeavePage(int page) {
  if (page < kSheetStandard || page > kSheetStatistical) return;
  // Every page stores into the scratch item, the page being left again at the end, and the other
  // pages reload from it so they show the shared values.
  Bump scratch;
  standard.Store(scratch);
  advanced.Store(scratch);
  automation.Store(scratch);
  statistical.Store(scratch);
  // The page being left writes last, so its values win.
  switch (page) {
    case kSheetStandard: standard.Store(scratch); break;
    case kSheetAdvanced: advanced.Store(scratch); break;
    case kSheetAutomation: automation.Store(scratch); break;
    default: statistical.Store(scratch); break;
  }
  // The statistical page is never reloaded: no other page writes its day range.
  if (page != kSheetStandard) standard.Load(scratch);
  if (page != kSheetAdvanced) advanced.Load(scratch);
  if (page != kSheetAutomation) automation.Load(scratch);
}

void BidSheetModel::PressNext() {
  nextPressed = 1;
  standard.loaded = advanced.loaded = automation.loaded = statistical.loaded = false;
}

// --- Commands ---

std::string MergeQuestion(int selected) {
  return platform::Format(
      "%d bids have been selected to be modified.\nDo you want the changes made to the first "
      "one reflected in the remaining %d bids?",
      selected, selected - 1);
}

bool CanEditItems(const BumpList& items, const std::vector<int>& selectedIds) {
  return CanEditSelectedItems(ItemsWithIds(items, selectedIds));
}

bool CanEditSelectedItems(const std::vector<std::shared_ptr<Bump>>& selected) {
  // One running item, or one with a change queued, blocks editing the whole selection.
  if (selected.empty()) return false;
  for (const auto& item : selected)
    if (!CanEditItem(*item)) return false;
  return true;
}

bool CanEditItem(const Bump& item) {
  return !item.GetRunning() && !item.GetChangeQueued();
}

namespace {

void MarkEdited(Bump& item) {
  item.SetStatusCode(StatusCode::Reset);
  item.SetChanged(1);
}

}  // namespace

bool EditItems(BidList& items, const std::vector<int>& selectedIds, const RunSheet& run,
               const std::function<bool(const std::string&)>& askMerge) {
  return EditSelectedItems(items, ItemsWithIds(items, selectedIds), run, askMerge);
}

StoredEdit::StoredEdit(std::shared_ptr<Bump> first, const BidSheetModel& model, bool several,
                       bool copy)
    : first_(std::move(first)), model_(model), copy_(several && copy) {
  // The sheet is stored into the copy before the first item, as the one-piece edit does.
  if (!several) return;
  // The sheet goes into a copy, so the first item keeps its old settings until Finish and Into can
  // merge from both states.
  auto after = std::make_shared<Bump>(*first_);
  model_.StoreToBump(*after);
  after_ = std::move(after);
}

void StoredEdit::Into(Bump& item) const {
  if (!copy_) return;
  // Does nothing unless the user agreed to merge; MergeSettings gets the first item as it was
  // before the sheet and as the sheet leaves it.
  item.MergeSettings(*first_, *after_);
  MarkEdited(item);
}

void StoredEdit::Finish(BidList& items) {
  // Must run after every Into: stored earlier, the first item's before state would equal the after
  // one. The item then moves to the list's end.
  model_.StoreToBump(*first_);
  MarkEdited(*first_);
  items.MoveToEnd(first_);
}

std::optional<StoredEdit> TakeEdit(const std::vector<std::shared_ptr<Bump>>& selected,
                                   const RunSheet& run,
                                   const std::function<bool(const std::string&)>& askMerge) {
  // No edit for an empty selection or when run returns false; askMerge is asked only with several
  // items selected.
  if (selected.empty()) return std::nullopt;
  BidSheetModel model;
  model.ResetNext();
  model.LoadFromBump(*selected.front());
  if (!run(model)) return std::nullopt;
  const bool several = selected.size() > 1;
  const bool copy = several && askMerge(MergeQuestion(static_cast<int>(selected.size())));
  return StoredEdit(selected.front(), model, several, copy);
}

bool EditSelectedItems(BidList& items, const std::vector<std::shared_ptr<Bump>>& selected,
                       const RunSheet& run,
                       const std::function<bool(const std::string&)>& askMerge) {
  std::optional<StoredEdit> edit = TakeEdit(selected, run, askMerge);
  if (!edit) return false;
  for (std::size_t i = 1; i < selected.size(); ++i) edit->Into(*selected[i]);
  edit->Finish(items);
  return true;
}

int NewItems(BidList& items, Bump& templateItem, const RunSheet& run) {
  BidSheetModel model;
  int added = 0;
  for (;;) {
    // The result is also stored into the template, so each next sheet opens with the last one's
    // values, the keyword cleared.
    templateItem.SetKeyword("");
    model.LoadFromBump(templateItem);
    if (!run(model)) break;
    Bump fresh;
    model.StoreToBump(fresh);
    model.StoreToBump(templateItem);
    const int engine = fresh.GetEngineId();
    // Other engine ids, or a null adapter, add nothing but do not end the loop.
    const bool known = (engine >= 2 && engine <= 31) || (engine >= 500 && engine <= 513);
    std::shared_ptr<Bump> adapter;
    if (known) adapter = CreateBumpForEngine(engine, fresh);
    if (adapter) {
      MarkEdited(*adapter);
      items.push_back(adapter);
      ++added;
    }
    // Ends on cancel or without Next: three sheets, Next pressed on the first two, add 3 items
    // when each gets an adapter.
    if (!model.WasNextPressed()) break;
  }
  return added;
}

}  // namespace halvory::ui
