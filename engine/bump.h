#pragma once
// Bump: one bid item (one keyword of one advertiser account on one engine) and the base
// class of every engine adapter.
//
// Threads. The window, the automation tick and the property pages run on the GUI thread;
// a check, a change or a wizard job runs on one worker thread at a time.
//  - The run-time flags (running, stopped, changed, inWorkQueue, changeQueued,
//    xmlJobPending, watchdogPending, startDelayArmed, automatedRun, xmlJob) and the reply
//    address (notifyWindow, notifyMessage, progressMessage) are atomic words.
//  - Every other field (settings, status text and code, landscape, ranks, bids, counters,
//    countdowns, record lists) is guarded by the item's mutex. The accessors take it
//    themselves; engine code that touches fields directly writes them inside
//    WithResults() (or holding ResultsMutex()), so that a window reading Snapshot() or a
//    getter never sees half a write. An engine request fills the landscape only through
//    FillLandscape(), which holds the mutex. The mutex is recursive: accessors, SetStatus
//    and the virtual money texts may be called while it is held.
//  - The record lists are filled by a wizard job under the mutex and read by the wizard
//    after the job has posted its completion.
//  - Nothing that blocks (requests, the bid-log file, engine semaphores) is done while the
//    mutex is held, except posting a message, which never blocks.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/bid_decision.h"
#include "engine/bid_log.h"
#include "engine/engine_types.h"
#include "engine/landscape_writer.h"
#include "engine/listing_record.h"
#include "engine/records.h"
#include "engine/reply_text.h"
#include "engine/request_owner.h"
#include "platform/named.h"
#include "platform/notifier.h"

namespace halvory {

// The most records one download keeps (Settings/maxDownloadRecords; 0, negative or
// missing: the default, far above any real account).
inline constexpr int kDefaultMaxDownloadRecords = 200000;
std::size_t MaxDownloadRecords();

struct ChangePolicy;

// Name of the signal set on every counted bid change, seen by every running copy.
inline constexpr const char* kBidChangedEventName = "HarborLanternSignal";

// 1984-12-02 at `hour`:00 local time, daylight saving as the time zone has it then: the
// active period of a new item (8 to 16) and of a record that stores none. Worked out once
// for each value of TZ in the environment.
std::time_t DefaultActiveTime(int hour);

// The ranges of the schedule settings, as the properties sheet takes them: the hours of
// each interval and delay from 0 to its limit here, its minutes from 0 to 59.
inline constexpr int kMaxPrimaryHours = 168;
inline constexpr int kMaxSecondaryHours = 24;
inline constexpr int kMaxStartDelayHours = 168;
inline constexpr int kMaxWatchdogHours = 24;
inline constexpr int kMaxScheduleMinutes = 59;
// The highest rank and rank range a setting takes (0 is unset), and the longest span of
// statistics in days.
inline constexpr int kMaxRank = 40;
inline constexpr int kMaxStatisticsDays = 8760;

// A name taken from outside input, made safe as one part of a file name: path separators,
// control characters and leading dots become '_', so the name stays inside its folder.
std::string SafeNameComponent(const std::string& name);

// What the bid list shows of one item, read in one piece under the item's mutex.
struct BumpSnapshot {
  int itemId = 0;
  int engineId = 0;
  std::string engineName;
  std::string keyword;
  std::string domain;
  std::string userName;
  std::string accountId;
  int useAccountId = 0;
  std::string campaignName;
  std::string adGroupName;
  std::string category;
  std::string comment;
  std::string note;
  std::string keywordType;
  int offerType = 0;
  ItemState state = ItemState::Active;
  StatusCode statusCode = StatusCode::Reset;
  std::string status;
  int running = 0;
  int stopped = 0;
  int startDelayArmed = 0;
  int changeQueued = 0;
  int inWorkQueue = 0;
  int watchdogPending = 0;
  int automationCountdown = 0;
  int countdownHours = 0;    // GetCountdownHourPart
  int countdownMinutes = 0;  // GetCountdownMinutePart
  int watchdogCountdown = 0;
  int secondaryActive = 0;
  int targetRank = 0;
  int currentTargetRank = 0;
  int secondaryTargetRank = 0;
  int gapSurfingEnabled = 0;
  int relativeEnabled = 0;
  int dropBackActive = 0;
  int dropBackRank = 0;
  int ownRank = 0;
  double ownBid = 0.0;
  double newBid = 0.0;
  double bidMax = 0.0;
  double secondaryBidMax = 0.0;
  double bidMin = 0.0;
  int bidMinEnabled = 0;
  double bidPad = 0.0;
  int bidPadEnabled = 0;
  int bidderBelowFound = 0;
  double bidBelow = 0.0;
  int listingCount = 0;
  // The first kSnapshotPositions landscape positions, the ones the list shows.
  static constexpr int kSnapshotPositions = 5;
  std::array<int, kSnapshotPositions> listingShown{};
  std::array<double, kSnapshotPositions> listingBids{};
  int changesToday = 0;
  int clicks = 0;
  int impressions = 0;
  double cost = 0.0;
  int conversions = 0;
  int dayRange = 0;
  // Money texts from the item's own formatters (two or three decimals by engine).
  std::string ownBidText;
  std::string bidMaxText;
  std::string secondaryBidMaxText;
  std::string bidMinText;
  std::string bidBelowText;
  std::string bidPadText;
  std::array<std::string, kSnapshotPositions> listingBidTexts;
};

// --- The one dispatch from an operation (EngineOp) to what an adapter does for it ---
// An adapter's Execute lists the operations it has, each with the member that performs it
// or the fixed outcome of a step its engine has no request for, and what every other
// operation gives; Bump::RunOp finds the row and runs it.

// What an operation without a member gives.
enum class OpOutcome {
  kFails,            // false, the status text left alone
  kCouldNotConnect,  // false with "Error: Could not connect to SE." as status text
  kSucceeds,         // true: a step with nothing to do
};

// One operation an adapter has.
template <typename Adapter>
struct OpRow {
  using Serve = bool (Adapter::*)();
  using ServeOp = bool (Adapter::*)(int op);
  constexpr OpRow(int op, Serve serve, Serve first = nullptr)
      : op(op), serve(serve), first(first) {}
  constexpr OpRow(int op, ServeOp serveOp, Serve first = nullptr)
      : op(op), serveOp(serveOp), first(first) {}
  constexpr OpRow(int op, OpOutcome outcome, Serve first = nullptr)
      : op(op), outcome(outcome), first(first) {}

  int op;
  Serve serve = nullptr;                  // performs op
  ServeOp serveOp = nullptr;              // performs op, told which one
  OpOutcome outcome = OpOutcome::kFails;  // when neither member is set
  // A step that must succeed before the op (a sign-in); when it fails, the op fails.
  Serve first = nullptr;
};

template <typename Adapter>
using OpRows = std::span<const OpRow<Adapter>>;

// The account steps of an engine without sessions (OpSignIn, 7, OpOpenBidPage, 10,
// OpSignOut): nothing to do, they succeed.
template <typename Adapter>
inline constexpr OpRow<Adapter> kSessionFreeSteps[] = {
    {OpSignIn, OpOutcome::kSucceeds},      {7, OpOutcome::kSucceeds},
    {OpOpenBidPage, OpOutcome::kSucceeds}, {10, OpOutcome::kSucceeds},
    {OpSignOut, OpOutcome::kSucceeds},
};

// Sign-in and sign-out of an engine that has none: there is no address to send to, so
// they fail with "Error: Could not connect to SE.".
template <typename Adapter>
inline constexpr OpRow<Adapter> kNoSignIn[] = {
    {OpSignIn, OpOutcome::kCouldNotConnect},
    {OpSignOut, OpOutcome::kCouldNotConnect},
};

// The fields the bid decision reads and writes come from DecisionState, under the same
// names: domain, fullUrlMatch, keywordId, targetRank, secondaryTargetRank,
// gapSurfingEnabled, rankRange, minimumGap, relativeEnabled, relativeDomain, relativeAbove,
// bidPadEnabled, bidPad, bidMax, secondaryBidMax, dropBackEnabled, dropBackRank,
// bidMinEnabled, bidMin, strategy, changesToday and changesDay (stored, taken by a copy;
// a new item's changesDay is now); ownRank, ownBid, newBid, currentTargetRank, statusCode
// and listingCount (taken); secondaryActive, bidderBelowFound, bidBelow and dropBackActive
// (reset); listings and shownListings (new); minIncrement (set by every
// adapter's constructor, new in a copy).
//
// Items are owned through std::shared_ptr (the document, the work queue and the change
// lists share them), so an item deleted from the document while it waits or is being
// changed lives until the last of them lets it go.
class Bump : public RequestOwner,
             public DecisionSink,
             protected DecisionState,
             public std::enable_shared_from_this<Bump> {
 public:
  Bump();
  // Takes the settings and state of any item, adapter or not; the source is locked while
  // it is read. What is taken, reset or made new follows the field table below.
  Bump(const Bump& other);
  Bump& operator=(const Bump&) = delete;
  ~Bump() override;

  // An item built with new on a thread that builds the items of a load is carved from
  // the load's region (item_storage.h), else it comes from the heap; delete gives each
  // back where it came from.
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;

  // Display name of an engine id (2 to 31, 500 to 513); empty for other ids.
  static std::string GetEngineDisplayName(int engineId);
  // Percent-encoding for query strings and form bodies: ASCII letters, digits and
  // $ - _ . ! * ' ( ) , are kept, every other byte becomes %XX (upper-case hex).
  static std::string UrlEncode(const std::string& text);
  // A query-string value such as a keyword in a search link: blanks become '+', every
  // other byte that UrlEncode does not keep becomes %XX, so '&', '+' and '#' stay text.
  static std::string QueryEncode(const std::string& text);
  // The process-wide cache of engine logins; use it only while holding the named
  // semaphore "AuthorizationAccess".
  static AuthorizationList& GetAuthorizationList();

  // --- Virtual operations; the base serves no engine. ---
  // The bid decision for this item: Execute(OpCheckRank) fills the landscape, Policy()
  // gives the engine's differences; the status texts are shown as the check goes. The
  // bid-log line is written unless deferLog is set and a change is needed. The request
  // runs without the item's mutex; the decision runs holding it.
  virtual void CheckStatus(int bidChanged, int deferLog);
  // The engine's row of the bid decision; the base runs the model row.
  virtual const EnginePolicy& Policy() const;
  // The change pipeline with ChangeRules() (engine/change_pipeline.h): check an Active
  // item and queue its change; run the activity-report cycle; run the class's queued
  // changes (called on the changer thread's executor object); run the wizard job in
  // xmlJob (true on success).
  virtual void QueueChange();
  virtual void RetrieveActivityReport();
  virtual void ProcessChangeQueue();
  virtual bool RunXmlJob();
  // Performs one EngineOp against the engine; true on success. An adapter gives its
  // operations to RunOp. The base serves none: it fails with "Error: Could not connect to
  // SE." as status text.
  virtual bool Execute(int op);
  virtual void Autotune();
  // Appends this item's line to the daily bid log.
  virtual void LogBid();
  virtual std::string GetBidMaxText() const;
  virtual std::string GetBidMinText() const;
  virtual std::string GetListingBidText(int index) const;
  virtual std::string GetBidBelowText() const;
  virtual std::string GetBidPadText() const;
  virtual std::string GetMinimumGapText() const;
  virtual std::string GetSecondaryBidMaxText() const;
  virtual std::string GetOwnBidText() const;
  virtual std::string GetRankCheckUrl() const;
  virtual std::string GetSearchUrl() const;
  virtual void SetMinimumInterval(const int& minutes);
  virtual int GetMinimumInterval() const;
  // Sets the values that an adapter gives any item it is built from (its engine's id and
  // name, the settings it switches on); the base gives none.
  virtual void TakeEngineValues() {}

  // --- RequestOwner and DecisionSink ---
  bool IsStopped() const override { return stopped.load() != 0; }
  // Writes the status text without telling the window (a failed request's reason; the
  // caller publishes it). A status is one line of at most texts::kMaxStatusCharacters
  // characters, here as in SetStatus: a longer one is cut, between whole characters, with
  // "..." (the engine's words a refusal shows may be as long as a reply).
  void SetStatusText(const std::string& text) override;
  void OnRequestSent() override { requestsSent.fetch_add(1); }
  // Requests this item has sent so far: the change run tells by it whether a change went
  // out, whatever its result says about a stop.
  unsigned RequestsSent() const { return requestsSent.load(); }
  // The engine refused the last change in words of its own, which the status text holds:
  // the change run shows them in place of its own failure text. Set by an adapter's
  // change reader; cleared by the run before each change.
  void MarkChangeRefused(bool refused = true) { changeRefused.store(refused); }
  bool ChangeRefused() const { return changeRefused.load(); }

  // --- Status and change notification: the only way engine code reports. ---
  // status := text as one line (see SetStatusText), changed := 1, and notifyMessage (0, 0)
  // is posted to notifyWindow when one is set. statusCode is left alone.
  void SetStatus(const std::string& text) override;
  // changed := 1 and the same post, status untouched.
  void NotifyChanged();
  // Returns changed and clears it. The flag is read first and written only when set, so
  // a look at an unchanged item leaves its memory alone; a worker that sets it after the
  // read is seen by the next look.
  int TakeChanged() { return changed.load(std::memory_order_relaxed) ? changed.exchange(0) : 0; }
  void SetChanged(const int& value) { changed = value; }
  // Whether changed is set, leaving it as it is.
  bool HasChanged() const { return changed.load(std::memory_order_relaxed) != 0; }
  std::string GetStatus() const { return Read(status); }

  // --- Change pipeline ---
  // The change and job rules of this item's engine class. The base derives them from
  // the engine id (DefaultChangePolicy); an adapter returns its class's row.
  virtual ChangePolicy ChangeRules() const;
  // Counts one change of an automated run (changesToday of the local day, a new day
  // starting at 1) and sets the bid-changed signal; a run the user started counts nothing.
  void CountChange();
  // The same for a change of any run, for the engines whose daily limit holds whoever
  // started the run.
  void CountChangeOfAnyRun();
  // Sets the bid-changed signal that the view of every running copy watches.
  void SignalBidChanged();
  // The item stands in one of its class's change lists; the change run finishes it.
  int IsInChangeList() const { return inChangeList.load(); }

  // --- Consistent reads and guarded writes ---
  BumpSnapshot Snapshot() const;
  // As Snapshot and GetStatusCode without waiting: nothing while another thread holds the
  // item's mutex (a worker writing the item). The window thread reads the items that
  // change while they run this way, so that it never waits for a worker, which runs below
  // it and may be kept off the cores for long while others want them.
  std::optional<BumpSnapshot> TrySnapshot() const;
  std::optional<StatusCode> TryGetStatusCode() const;
  std::recursive_mutex& ResultsMutex() const { return mutex_; }
  // Runs fn() holding the item's mutex; fn may write any guarded field.
  template <typename Fn>
  decltype(auto) WithResults(Fn&& fn) const {
    std::lock_guard lock(mutex_);
    return fn();
  }
  template <typename Fn>
  decltype(auto) WithResults(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return fn();
  }

  // --- Utility operations ---
  // File name of yesterday's activity report: engine name, account (accountId when
  // useAccountId is set and it is not empty, else userName) and yesterday's local date
  // (the calendar day before today). Path separators, control characters and leading
  // dots in the names are replaced, so the name always stays inside the report folder.
  std::string MakeReportFileName() const;
  // The same for the report of `day` (a local date).
  std::string MakeReportFileName(const std::tm& day) const;
  // Applies one multi-item edit: every setting that differs between before and after
  // takes after's value here; intervals are raised to this item's minimumInterval.
  void MergeSettings(const Bump& before, const Bump& after);
  // The copies made of this item take the bid-log settings it read instead of reading
  // them again: for the new item that a document's load builds every item from. Call it
  // before the first copy is made.
  void ShareLogSettingsWithCopies() { sharesLogSettings_ = true; }
  // Whether this item duplicates one of a list of items; no test is made.
  template <typename List>
  bool IsDuplicate(const List&) const {
    return false;
  }
  // The bid-log line of this item at `when` (local time), in the standard (5 bidders) or
  // the full (40 bidders) layout.
  std::string FormatBidLogLine(bool fullLayout, std::time_t when,
                               BidLogForm form = BidLogForm::kModel) const;

  // --- Walks of the window thread over the document's items ---
  // The mark that the last walk of `kind` left on this item. A walk that goes over the
  // items a slice at a time meets each of them once by it, however the list is edited
  // between its slices. Read and written on the window thread only; a copy starts
  // without marks.
  static constexpr int kWalkKinds = 5;
  std::uint32_t WalkMark(int kind) const { return walkMarks_[static_cast<std::size_t>(kind)]; }
  void SetWalkMark(int kind, std::uint32_t mark) {
    walkMarks_[static_cast<std::size_t>(kind)] = mark;
  }

  // --- Schedule and countdowns (GUI thread) ---
  // Whether the item runs now: inside its active days and hours, or outside them with
  // the secondary settings on (secondaryActive tells which).
  bool IsInSchedule();
  // One minute of the automation countdown; true when the item is due now.
  bool TickAutomationCountdown();
  // Reloads the automation countdown from the interval in force, raising an interval of
  // 0 hours to the minimum interval (stored as hours and minutes). Every countdown counts
  // the minutes of its setting with each part held to its range, so that no value of a
  // field makes it overflow or start below 0.
  void ResetAutomationCountdown();
  // Loads the automation countdown with the start delay.
  void StartDelayCountdown();
  int GetCountdownHourPart() const;
  int GetCountdownMinutePart() const;
  // Loads the watchdog countdown (at least 15 minutes) and marks the next pass as a
  // watchdog pass.
  void ArmWatchdog();
  // One minute of the watchdog countdown; true when a watchdog pass is due now.
  bool TickWatchdog();
  void RestartWatchdog();
  void SetWatchdogEnabled(const int& value);
  void SetWatchdogHours(const int& value);
  void SetWatchdogMinutes(const int& value);
  int GetWatchdogEnabled() const { return Read(watchdogEnabled); }
  int GetWatchdogHours() const { return Read(watchdogHours); }
  int GetWatchdogMinutes() const { return Read(watchdogMinutes); }

  // --- Accessors ---
  // Setters that do more than store.
  void SetTargetRank(const int& value);
  void SetGapSurfingEnabled(const int& value);
  void SetKeywordId(const std::string& id, int valid);
  void SetSessionKey(std::string value) { Write(sessionKey, value); }
  std::string GetSessionKey() const { return Read(sessionKey); }

  // Run-time words.
  int GetRunning() const { return running.load(); }
  void SetRunning(const int& value) { running = value; }
  int GetStartDelayArmed() const { return startDelayArmed.load(); }
  void SetStartDelayArmed(const int& value) { startDelayArmed = value; }
  int GetChangeQueued() const { return changeQueued.load(); }
  void SetChangeQueued(const int& value) { changeQueued = value; }
  int GetXmlJobPending() const { return xmlJobPending.load(); }
  void SetXmlJobPending(const int& value) { xmlJobPending = value; }
  int IsInWorkQueue() const { return inWorkQueue.load(); }
  void SetInWorkQueue(const int& value) { inWorkQueue = value; }
  int GetWatchdogPending() const { return watchdogPending.load(); }
  // A stop also ends the item's request in flight at once.
  void SetStopped(const int& value);
  // The stop flag alone: the caller wakes the item's request in flight (WakeTransfersOf)
  // once it has stopped the run of items it stops together.
  void MarkStopped() { stopped = 1; }
  void SetAutomatedRun(const int& value) { automatedRun = value; }
  void SetXmlJob(const int& value) { xmlJob = value; }
  platform::SinkId GetNotifyWindow() const { return notifyWindow.load(); }
  void SetNotifyWindow(const platform::SinkId& value) { notifyWindow = value; }
  unsigned GetNotifyMessage() const { return notifyMessage.load(); }
  void SetNotifyMessage(const unsigned& value) { notifyMessage = value; }
  void SetProgressMessage(const unsigned& value) { progressMessage = value; }

  // Integers and flags.
  int GetItemId() const { return itemId; }
  int GetTargetRank() const { return Read(targetRank); }
  int GetGapSurfingEnabled() const { return Read(gapSurfingEnabled); }
  int GetEngineId() const { return Read(engineId); }
  void SetEngineId(const int& value) { Write(engineId, value); }
  int GetUseAccountId() const { return Read(useAccountId); }
  void SetUseAccountId(const int& value) { Write(useAccountId, value); }
  int GetOfferType() const { return Read(offerType); }
  void SetOfferType(const int& value) { Write(offerType, value); }
  int GetAdvancedMatch() const { return Read(advancedMatch); }
  void SetAdvancedMatch(const int& value) { Write(advancedMatch, value); }
  int GetAutotune() const { return Read(autotune); }
  void SetAutotune(const int& value) { Write(autotune, value); }
  int GetReservedOption() const { return Read(reservedOption); }
  void SetReservedOption(const int& value) { Write(reservedOption, value); }
  int GetDayRange() const { return Read(dayRange); }
  void SetDayRange(const int& value) { Write(dayRange, value); }
  int GetAllDay() const { return Read(allDay); }
  void SetAllDay(const int& value) { Write(allDay, value); }
  int GetSecondaryEnabled() const { return Read(secondaryEnabled); }
  void SetSecondaryEnabled(const int& value) { Write(secondaryEnabled, value); }
  int GetSecondaryHours() const { return Read(secondaryHours); }
  void SetSecondaryHours(const int& value) { Write(secondaryHours, value); }
  int GetSecondaryMinutes() const { return Read(secondaryMinutes); }
  void SetSecondaryMinutes(const int& value) { Write(secondaryMinutes, value); }
  int GetSecondaryTargetRank() const { return Read(secondaryTargetRank); }
  void SetSecondaryTargetRank(const int& value) { Write(secondaryTargetRank, value); }
  ItemState GetState() const { return Read(state); }
  void SetState(const ItemState& value) { Write(state, value); }
  StatusCode GetStatusCode() const { return Read(statusCode); }
  void SetStatusCode(const StatusCode& value) { Write(statusCode, value); }
  int GetPrimaryEnabled() const { return Read(primaryEnabled); }
  void SetPrimaryEnabled(const int& value) { Write(primaryEnabled, value); }
  int GetPrimaryHours() const { return Read(primaryHours); }
  void SetPrimaryHours(const int& value) { Write(primaryHours, value); }
  int GetPrimaryMinutes() const { return Read(primaryMinutes); }
  void SetPrimaryMinutes(const int& value) { Write(primaryMinutes, value); }
  int GetStartDelayEnabled() const { return Read(startDelayEnabled); }
  void SetStartDelayEnabled(const int& value) { Write(startDelayEnabled, value); }
  int GetStartDelayHours() const { return Read(startDelayHours); }
  void SetStartDelayHours(const int& value) { Write(startDelayHours, value); }
  int GetStartDelayMinutes() const { return Read(startDelayMinutes); }
  void SetStartDelayMinutes(const int& value) { Write(startDelayMinutes, value); }
  int GetBidMinEnabled() const { return Read(bidMinEnabled); }
  void SetBidMinEnabled(const int& value) { Write(bidMinEnabled, value); }
  int GetBidPadEnabled() const { return Read(bidPadEnabled); }
  void SetBidPadEnabled(const int& value) { Write(bidPadEnabled, value); }
  BidStrategy GetStrategy() const { return Read(strategy); }
  void SetStrategy(const BidStrategy& value) { Write(strategy, value); }
  int GetRelativeEnabled() const { return Read(relativeEnabled); }
  void SetRelativeEnabled(const int& value) { Write(relativeEnabled, value); }
  int GetRelativeAbove() const { return Read(relativeAbove); }
  void SetRelativeAbove(const int& value) { Write(relativeAbove, value); }
  int GetDropBackEnabled() const { return Read(dropBackEnabled); }
  void SetDropBackEnabled(const int& value) { Write(dropBackEnabled, value); }
  int GetDropBackRank() const { return Read(dropBackRank); }
  void SetDropBackRank(const int& value) { Write(dropBackRank, value); }
  int GetFullUrlMatch() const { return Read(fullUrlMatch); }
  void SetFullUrlMatch(const int& value) { Write(fullUrlMatch, value); }
  // Stores only; currentTargetRank is left as it is.
  int GetRankRange() const { return Read(rankRange); }
  void SetRankRange(const int& value) { Write(rankRange, value); }
  int GetClicks() const { return Read(clicks); }
  void SetClicks(const int& value) { Write(clicks, value); }
  int GetConversions() const { return Read(conversions); }
  void SetConversions(const int& value) { Write(conversions, value); }
  int GetImpressions() const { return Read(impressions); }
  void SetImpressions(const int& value) { Write(impressions, value); }
  int GetOwnRank() const { return Read(ownRank); }
  int GetSecondaryActive() const { return Read(secondaryActive); }
  int GetCurrentTargetRank() const { return Read(currentTargetRank); }
  int GetDropBackActive() const { return Read(dropBackActive); }
  int GetChangesToday() const { return Read(changesToday); }
  int HasBidderBelow() const { return Read(bidderBelowFound); }

  // Amounts.
  double GetBidMax() const { return Read(bidMax); }
  void SetBidMax(const double& value) { Write(bidMax, value); }
  double GetBidMin() const { return Read(bidMin); }
  void SetBidMin(const double& value) { Write(bidMin, value); }
  double GetBidPad() const { return Read(bidPad); }
  void SetBidPad(const double& value) { Write(bidPad, value); }
  double GetMinimumGap() const { return Read(minimumGap); }
  void SetMinimumGap(const double& value) { Write(minimumGap, value); }
  double GetSecondaryBidMax() const { return Read(secondaryBidMax); }
  void SetSecondaryBidMax(const double& value) { Write(secondaryBidMax, value); }
  double GetCost() const { return Read(cost); }
  void SetCost(const double& value) { Write(cost, value); }
  double GetReservedRateA() const { return Read(reservedRateA); }
  void SetReservedRateA(const double& value) { Write(reservedRateA, value); }
  double GetReservedRateB() const { return Read(reservedRateB); }
  void SetReservedRateB(const double& value) { Write(reservedRateB, value); }
  double GetOwnBid() const { return Read(ownBid); }
  double GetBidBelow() const { return Read(bidBelow); }
  void SetAveragePosition(const double& value) { Write(averagePosition, value); }

  // Times (seconds since the epoch; only the local time of day of activeFrom and
  // activeTo counts) and the weekday mask.
  std::time_t GetActiveFrom() const { return Read(activeFrom); }
  void SetActiveFrom(const std::time_t& value) { Write(activeFrom, value); }
  std::time_t GetActiveTo() const { return Read(activeTo); }
  void SetActiveTo(const std::time_t& value) { Write(activeTo, value); }
  std::uint8_t GetActiveDays() const { return Read(activeDays); }
  void SetActiveDays(const std::uint8_t& value) { Write(activeDays, value); }
  std::time_t GetChangesDay() const { return Read(changesDay); }

  // Texts.
  std::string GetEngineName() const { return Read(engineName); }
  void SetEngineName(const std::string& value) { Write(engineName, value); }
  std::string GetKeyword() const { return Read(keyword); }
  void SetKeyword(const std::string& value) { Write(keyword, value); }
  std::string GetDomain() const { return Read(domain); }
  void SetDomain(const std::string& value) { Write(domain, value); }
  std::string GetUserName() const { return Read(userName); }
  void SetUserName(const std::string& value) { Write(userName, value); }
  std::string GetPassword() const { return Read(password); }
  void SetPassword(const std::string& value) { Write(password, value); }
  std::string GetRelativeDomain() const { return Read(relativeDomain); }
  void SetRelativeDomain(const std::string& value) { Write(relativeDomain, value); }
  std::string GetMasterAccountId() const { return Read(masterAccountId); }
  void SetMasterAccountId(const std::string& value) { Write(masterAccountId, value); }
  std::string GetClientUserName() const { return Read(clientUserName); }
  void SetClientUserName(const std::string& value) { Write(clientUserName, value); }
  std::string GetDeveloperToken() const { return Read(developerToken); }
  void SetDeveloperToken(const std::string& value) { Write(developerToken, value); }
  std::string GetAccountId() const { return Read(accountId); }
  void SetAccountId(const std::string& value) { Write(accountId, value); }
  std::string GetAccountName() const { return Read(accountName); }
  void SetAccountName(const std::string& value) { Write(accountName, value); }
  std::string GetCategoryId() const { return Read(categoryId); }
  void SetCategoryId(const std::string& value) { Write(categoryId, value); }
  std::string GetCampaignId() const { return Read(campaignId); }
  void SetCampaignId(const std::string& value) { Write(campaignId, value); }
  std::string GetCampaignName() const { return Read(campaignName); }
  void SetCampaignName(const std::string& value) { Write(campaignName, value); }
  std::string GetAdGroupId() const { return Read(adGroupId); }
  void SetAdGroupId(const std::string& value) { Write(adGroupId, value); }
  std::string GetAdGroupName() const { return Read(adGroupName); }
  void SetAdGroupName(const std::string& value) { Write(adGroupName, value); }
  std::string GetKeywordType() const { return Read(keywordType); }
  void SetKeywordType(const std::string& value) { Write(keywordType, value); }
  std::string GetComment() const { return Read(comment); }
  void SetComment(const std::string& value) { Write(comment, value); }
  std::string GetNote() const { return Read(note); }
  void SetNote(const std::string& value) { Write(note, value); }
  std::string GetCategory() const { return Read(category); }
  void SetCategory(const std::string& value) { Write(category, value); }
  std::string GetKeywordId() const { return Read(keywordId); }

  // Landscape for display, 0-based positions 0 to 99 (0 outside that range).
  double GetListingBid(int index) const;
  int GetListingShown(int index) const;
  // The landscape of the last check: its entries, and the entries it holds memory for
  // (none before the first check).
  int GetListingCount() const;
  std::size_t GetLandscapeCapacity() const;

  // Record lists of the wizard jobs; the lists own their records.
  AccountList& GetAccountList() { return accountList; }
  CategoryList& GetCategoryList() { return categoryList; }
  CampaignList& GetCampaignList() { return campaignList; }
  AdGroupList& GetAdGroupList() { return adGroupList; }
  CreativeList& GetCreativeList() { return creativeList; }
  KeywordList& GetKeywordList() { return keywordList; }
  // A keyword download asks it after each request: whether keywordList has gone past the
  // download cap (MaxDownloadRecords()). When it has, the records past the cap are
  // dropped, the status text says the download was cut there, and the download stops
  // (failed, so the wizard shows what it has as a download that stopped early).
  bool KeywordCapReached();
  // The wizard's job thread calls it when a job has ended, before anyone takes its records:
  // every record list loses the records that would hold a value the engine's reply could
  // not give (see record_texts.h). When records were taken out, the status text says how
  // many, before what the job left when it failed, and the result is false; otherwise
  // `jobResult`.
  bool HoldDownloadedTexts(bool jobResult);

 protected:
  // Performs `op` on `item` by the first row for it in `tables` (in their order), or gives
  // `otherwise` when none has it.
  template <typename Adapter>
  static bool RunOp(Adapter& item, int op,
                    std::initializer_list<std::type_identity_t<OpRows<Adapter>>> tables,
                    OpOutcome otherwise) {
    for (const OpRows<Adapter>& rows : tables) {
      for (const OpRow<Adapter>& row : rows) {
        if (row.op != op) continue;
        if (row.first && !(item.*row.first)()) return false;
        if (row.serve) return (item.*row.serve)();
        if (row.serveOp) return (item.*row.serveOp)(op);
        return item.Settle(row.outcome);
      }
    }
    return item.Settle(otherwise);
  }
  // What an operation without a member gives (see OpOutcome).
  bool Settle(OpOutcome outcome);

  // The engine requests of a check, between its opening steps and the decision:
  // Execute(OpCheckRank) here; an adapter that asks its engine more overrides it. On
  // failure `text` is the status text the request left.
  virtual FetchOutcome FetchForCheck();

  // Opens the bid-changed signal; every adapter constructor calls it.
  void OpenChangeEvent();
  platform::SharedSignal* GetChangeEvent() const { return changeEvent.get(); }

  // Tells the wizard how far a download has come: progressMessage to notifyWindow with
  // `records`; PostKeywordProgress sends the number of records in keywordList.
  void PostProgress(size_t records);
  void PostKeywordProgress();
  // A keyword download's reader calls it when the engine says the account has no further
  // keywords: the failed request that brought that reply ends the download normally.
  void MarkKeywordsEnded() { keywordsEnded.store(1); }
  // A keyword record of this item's account for keywordList: the item's engine id, user
  // name, password, target rank and bid max, with the keyword's text, domain and id as the
  // engine's reply gave them (values of the record: see ReplyText::RecordValue).
  // Call it holding the item's mutex.
  std::unique_ptr<Keyword> NewKeywordRecord(const ReplyText& text, const ReplyText& domain,
                                            const ReplyText& id = ReplyText()) const;

  // The one way an engine request fills the landscape: `fill` gets a writer of this item's
  // landscape, emptied first, and runs holding the item's mutex.
  template <typename Fn>
  void FillLandscape(Fn&& fill) {
    std::lock_guard lock(mutex_);
    LandscapeWriter writer(listings, listingCount);
    fill(writer);
  }

  // A record of a keyword this item downloads for the wizard: the engine id, and the
  // item's login, target rank and bid max, which the new item starts from. Call it
  // holding the item's mutex.
  std::unique_ptr<Keyword> NewKeywordRecord(int keywordEngineId) const;

  template <typename T>
  T Read(const T& field) const {
    std::lock_guard lock(mutex_);
    return field;
  }
  template <typename T>
  void Write(T& field, const T& value) {
    std::lock_guard lock(mutex_);
    field = value;
  }

  // Fields in declaration order. "Stored" marks what the item's record carries; the copy
  // constructor takes every field except those marked "reset" (set to the value given)
  // or "new" (as in a new item).
  int itemId = 0;                                 // serial number in this run
  std::atomic<platform::SinkId> notifyWindow{0};  // receiver of notifyMessage
  std::atomic<int> stopped{0};                    // stop at the next step
  std::string engineName;                         // stored only in the oldest records
  std::string userName;                           // stored
  std::string password;                           // stored
  ItemState state = ItemState::Active;            // stored
  std::string keyword;                            // stored
  int primaryEnabled = 1;                         // stored
  int primaryHours = 1;                           // stored; 0 to kMaxPrimaryHours
  int primaryMinutes = 0;                         // stored; 0 to 59
  int primaryReserved = 0;                        // stored; carried only
  int startDelayEnabled = 0;                      // stored
  int startDelayHours = 0;                        // stored; 0 to kMaxStartDelayHours
  int startDelayMinutes = 0;                      // stored; 0 to 59
  int allDay = 1;                                 // stored
  std::time_t activeFrom = 0;                     // stored; new: 1984-12-02 08:00 local
  std::time_t activeTo = 0;                       // stored; new: 1984-12-02 16:00 local
  int secondaryEnabled = 0;                       // stored
  int secondaryHours = 8;                         // stored; 0 to kMaxSecondaryHours
  int secondaryMinutes = 0;                       // stored; 0 to 59
  std::uint8_t activeDays = 127;                  // stored; 64 Sunday ... 1 Saturday
  std::atomic<int> automatedRun{0};               // new; the automation tick started this run
  int watchdogEnabled = 0;                        // stored
  int watchdogHours = 1;                          // stored; 0 to kMaxWatchdogHours
  int watchdogMinutes = 0;                        // stored; 0 to 59
  std::string clientUserName;                     // stored
  std::string developerToken;                     // stored
  std::string adapterText1;                       // work text of the Yahoo market adapters
  std::string sessionKey;                         // kept between the requests of one change run
  std::string adapterText2;                       // work text of the Yahoo market adapters
  std::atomic<int> running{0};                    // queued or being worked
  std::atomic<int> startDelayArmed{0};            // takes part in the minute tick
  std::atomic<unsigned> notifyMessage{kFirstUserMessage};
  std::atomic<unsigned> progressMessage{kFirstUserMessage};
  double averagePosition = 0.0;  // new
  int clicks = -1;               // statistics; -1 = unknown
  double cost = -1.0;
  int conversions = -1;
  int impressions = -1;
  std::string keywordType;                    // stored
  int automationCountdown = 240;              // minutes
  int watchdogCountdown = 60;                 // minutes
  std::atomic<int> watchdogPending{0};        // new; the next pass is a watchdog pass
  int formOptionIndex = 0;                    // stored
  std::atomic<int> changed{0};                // the status changed since the window looked
  int engineId = 2;                           // stored; selects the adapter
  int useAccountId = 0;                       // stored
  std::string accountId;                      // stored
  std::string masterAccountId;                // stored
  std::string comment;                        // stored
  std::string note;                           // stored
  std::string category;                       // stored
  std::string categoryId;                     // stored
  std::string campaignId;                     // stored
  std::string campaignName;                   // stored
  std::string adGroupId;                      // stored
  std::string adGroupName;                    // stored
  Logger bidLog;  // new (reads the log settings again; see ShareLogSettingsWithCopies)
  int keywordIdValid = 0;                     // stored
  std::string toolId;                         // new
  std::string apiVersion;                     // new
  std::atomic<int> xmlJobPending{0};          // new
  std::atomic<int> xmlJob{0};                 // new; EngineOp 17 to 22
  std::string adapterText3;                   // new
  std::string reportDownloadUrl;              // new
  std::vector<Bump*>* reportItems = nullptr;  // new; not owned
  AccountList accountList;                    // new (empty)
  CategoryList categoryList;                  // new (empty)
  CampaignList campaignList;                  // new (empty)
  AdGroupList adGroupList;                    // new (empty)
  CreativeList creativeList;                  // new (empty)
  KeywordList keywordList;                    // new (empty)
  std::atomic<int> changeQueued{0};           // reset 0; stands in a change list
  std::atomic<int> inWorkQueue{0};            // reset 0; waits in the work queue
  int minimumInterval = 29;                   // minutes; see GetMinimumInterval
  int offerType = 0;                          // stored
  int advancedMatch = 0;                      // stored
  int reservedOption = 1;                     // stored; carried only
  double reservedRateA = 0.1;                 // stored; carried only
  double reservedRateB = 0.1;                 // stored; carried only
  int autotune = 1;                           // stored
  int dayRange = 7;                           // stored; days of statistics
  int statsDaySpan = 0;                       // new
  std::string accountName;                    // stored
  std::shared_ptr<platform::SharedSignal> changeEvent;  // new; see OpenChangeEvent
  std::string status = " ";                             // status text ("Activity Status")

  // Set by every adapter's constructor (new in a copy).
  int dailyChangeLimit = 1440;     // automated changes per item and day
  int adapterMinimumInterval = 1;  // minutes; the adapters' minimum interval

  std::atomic<int> inChangeList{0};  // new; stands in a change list (see IsInChangeList)
  std::atomic<unsigned> requestsSent{0};  // new; see RequestsSent
  std::atomic<bool> changeRefused{false};  // new; see ChangeRefused
  std::atomic<int> keywordsEnded{0};      // new; see MarkKeywordsEnded

 private:
  friend class BumpRecord;      // the stored record reads and writes the fields directly
  friend class ChangePipeline;  // queues, changes and re-checks items of every class

  // The next item number of this run.
  static int NewItemId();
  // Snapshot's reading, the item's mutex held.
  BumpSnapshot SnapshotHeld() const;

  mutable std::recursive_mutex mutex_;
  bool sharesLogSettings_ = false;  // see ShareLogSettingsWithCopies
  std::array<std::uint32_t, kWalkKinds> walkMarks_{};  // new; see WalkMark
};

}  // namespace halvory
