/*
 * Implements the engine-independent part of a bid item: construction and copying, text encoders
 * for engine requests, and the download record caps. It also holds the check sequence, status
 * reporting, the guarded getters and snapshots, report file names and the merge of a multi-item
 * edit. Most methods take the item's recursive mutex themselves or run their work through
 * WithResults, while requests run outside it: CheckStatus locks for BeginCheck, fetches unlocked,
 * locks again for FinishCheck and logs afterwards. Two process-wide caches save each new item a
 * system lookup: the default active times per TZ value, and the bid-changed signal per process and
 * namespace.
 */
#include "engine/bump.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/engine_names.h"
#include "engine/hex.h"
#include "engine/http/transfers.h"
#include "engine/program_statics.h"
#include "engine/record_texts.h"
#include "engine/texts.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace halvory {
namespace {

// Counts the items built in this run; NewItemId turns it into 1, 2, 3 and so on.
std::atomic<int> itemCounter{0};

// The bytes UrlEncode keeps as they are: ASCII letters, digits and the ten marks below.
bool KeptByUrlEncode(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '$':
    case '-':
    case '_':
    case '.':
    case '!':
    case '*':
    case '\'':
    case '(':
    case ')':
    case ',':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string SafeNameComponent(const std::string& name) {
  std::string out = name;
  // Stays true while only dots have been seen, so every dot of a leading run is replaced: "../x"
  // becomes "___x", while "a.b" keeps its dot.
  bool leading = true;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    bool dot = c == '.';
    // Bytes 0x80 and above are left alone, so multibyte UTF-8 names pass through unchanged.
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F || (leading && dot)) c = '_';
    if (!dot) leading = false;
  }
  return out;
}

namespace {

// DefaultActiveTime of two hours under one look at the environment and the cache.
std::array<std::time_t, 2> DefaultActiveTimes(int firstHour, int secondHour) {
  // Every new item needs two of these, and the library's conversion looks at the time
  // zone file each time when TZ is unset.
  struct Cache {
    std::mutex mutex;
    bool valid = false;
    bool tzSet = false;
    std::string tz;
    std::array<std::time_t, 24> moments{};
    std::array<bool, 24> known{};
  };
  static Cache cache;
  const char* tz = std::getenv("TZ");
  // TZ is read before the lock; the lock then covers both the check of the cached zone and the
  // conversions.
  std::lock_guard lock(cache.mutex);
  // The cache is emptied when TZ is set, unset or given another value, since each hour's moment
  // depends on the zone. While TZ stays the same, each hour is worked out once.
  if (!cache.valid || cache.tzSet != (tz != nullptr) || (tz && cache.tz != tz)) {
    cache.valid = true;
    cache.tzSet = tz != nullptr;
    cache.tz = tz ? tz : "";
    cache.known.fill(false);
  }
  const auto moment = [](int hour) {
    // Hours outside 0 to 23 are still converted, with mktime carrying them into other days, but
    // they are not cached.
    bool cached = hour >= 0 && hour < 24;
    if (cached && cache.known[hour]) return cache.moments[hour];
    std::tm t{};
    // tm_year counts years from 1900 and tm_mon is 0-based; tm_isdst -1 leaves daylight saving to
    // mktime.
    t.tm_year = 84;
    t.tm_mon = 11;
    t.tm_mday = 2;
    t.tm_hour = hour;
    t.tm_isdst = -1;
    std::time_t value = std::mktime(&t);
    if (cached) {
      cache.moments[hour] = value;
      cache.known[hour] = true;
    }
    return value;
  };
  return {moment(firstHour), moment(secondHour)};
}

}  // namespace

std::time_t DefaultActiveTime(int hour) {
  // Both hours are the same, so the second look is a cache hit for any hour from 0 to 23.
  return DefaultActiveTimes(hour, hour)[0];
}

int Bump::NewItemId() {
  // fetch_add returns the count before the increment, so the first item gets 1 and no two threads
  // get the same id.
  return itemCounter.fetch_add(1) + 1;
}

Bump::Bump() : itemId(NewItemId()) {
  // Both defaults come from one call, under one lock and one read of TZ.
  const auto [from, to] = DefaultActiveTimes(8, 16);
  activeFrom = from;
  activeTo = to;
  // A new item's changes day is now, so its changesToday counts from today.
  changesDay = platform::Now();
}

Bump::Bump(const Bump& other)
    : RequestOwner(),
      std::enable_shared_from_this<Bump>(),
      bidLog(other.sharesLogSettings_ ? &other.bidLog : nullptr) {
  // Other's mutex is held for every field read, so the copy sees one consistent state of its
  // source.
  std::lock_guard lock(other.mutex_);
  // The item id is copied, not drawn anew, so a copy carries the number of its source.
  itemId = other.itemId;
  // Atomic fields are read with load and stored into this object's atomics one by one.
  notifyWindow = other.notifyWindow.load();
  stopped = other.stopped.load();
  engineName = other.engineName;
  userName = other.userName;
  password = other.password;
  domain = other.domain;
  state = other.state;
  targetRank = other.targetRank;
  bidMax = other.bidMax;
  bidMin = other.bidMin;
  bidMinEnabled = other.bidMinEnabled;
  keyword = other.keyword;
  primaryEnabled = other.primaryEnabled;
  primaryHours = other.primaryHours;
  primaryMinutes = other.primaryMinutes;
  primaryReserved = other.primaryReserved;
  startDelayEnabled = other.startDelayEnabled;
  startDelayHours = other.startDelayHours;
  startDelayMinutes = other.startDelayMinutes;
  gapSurfingEnabled = other.gapSurfingEnabled;
  rankRange = other.rankRange;
  currentTargetRank = other.currentTargetRank;
  allDay = other.allDay;
  activeFrom = other.activeFrom;
  activeTo = other.activeTo;
  secondaryEnabled = other.secondaryEnabled;
  secondaryHours = other.secondaryHours;
  secondaryMinutes = other.secondaryMinutes;
  secondaryTargetRank = other.secondaryTargetRank;
  secondaryBidMax = other.secondaryBidMax;
  activeDays = other.activeDays;
  changesToday = other.changesToday;
  changesDay = other.changesDay;
  watchdogEnabled = other.watchdogEnabled;
  watchdogHours = other.watchdogHours;
  watchdogMinutes = other.watchdogMinutes;
  fullUrlMatch = other.fullUrlMatch;
  bidPadEnabled = other.bidPadEnabled;
  bidPad = other.bidPad;
  strategy = other.strategy;
  relativeEnabled = other.relativeEnabled;
  relativeDomain = other.relativeDomain;
  relativeAbove = other.relativeAbove;
  clientUserName = other.clientUserName;
  developerToken = other.developerToken;
  adapterText1 = other.adapterText1;
  sessionKey = other.sessionKey;
  adapterText2 = other.adapterText2;
  statusCode = other.statusCode;
  running = other.running.load();
  startDelayArmed = other.startDelayArmed.load();
  notifyMessage = other.notifyMessage.load();
  progressMessage = other.progressMessage.load();
  listingCount = other.listingCount;
  ownRank = other.ownRank;
  ownBid = other.ownBid;
  newBid = other.newBid;
  clicks = other.clicks;
  cost = other.cost;
  conversions = other.conversions;
  impressions = other.impressions;
  keywordType = other.keywordType;
  automationCountdown = other.automationCountdown;
  watchdogCountdown = other.watchdogCountdown;
  formOptionIndex = other.formOptionIndex;
  changed = other.changed.load();
  engineId = other.engineId;
  useAccountId = other.useAccountId;
  accountId = other.accountId;
  masterAccountId = other.masterAccountId;
  comment = other.comment;
  note = other.note;
  category = other.category;
  categoryId = other.categoryId;
  campaignId = other.campaignId;
  campaignName = other.campaignName;
  adGroupId = other.adGroupId;
  adGroupName = other.adGroupName;
  minimumGap = other.minimumGap;
  dropBackEnabled = other.dropBackEnabled;
  dropBackRank = other.dropBackRank;
  keywordIdValid = other.keywordIdValid;
  keywordId = other.keywordId;
  minimumInterval = other.minimumInterval;
  offerType = other.offerType;
  advancedMatch = other.advancedMatch;
  reservedOption = other.reservedOption;
  reservedRateA = other.reservedRateA;
  reservedRateB = other.reservedRateB;
  autotune = other.autotune;
  dayRange = other.dayRange;
  accountName = other.accountName;
  status = other.status;
  // Reset or new: secondaryActive, automatedRun, listings, averagePosition,
  // shownListings, bidderBelowFound, bidBelow, watchdogPending, bidLog, dropBackActive,
  // toolId, apiVersion, xmlJobPending, xmlJob, adapterText3, reportDownloadUrl,
  // reportItems, the record lists, changeQueued, inWorkQueue, statsDaySpan, changeEvent
  // and the adapter part keep the values of a new item.
}

Bump::~Bump() = default;

std::string Bump::GetEngineDisplayName(int engineId) {
  return EngineDisplayName(engineId);
}

std::string Bump::UrlEncode(const std::string& text) {
  std::string out;
  // In the worst case every byte becomes three characters.
  out.reserve(text.size() * 3);
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (KeptByUrlEncode(u)) {
      out += c;
    } else {
      // The high nibble comes first: a blank, 0x20, becomes "%20" and '&', 0x26, becomes "%26".
      out += '%';
      out += ToHexDigit(u >> 4);
      out += ToHexDigit(u & 0x0F);
    }
  }
  return out;
}

std::string Bump::QueryEncode(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 3);
  // Each character goes through UrlEncode alone, so "a b&c" becomes "a+b%26c". A '+' in the text
  // is not kept by UrlEncode and turns into "%2B", distinct from an encoded blank.
  for (char c : text) out += c == ' ' ? std::string("+") : UrlEncode(std::string(1, c));
  return out;
}

void Bump::PostProgress(size_t records) {
  // Nothing is posted when no window is set (id 0); `records` goes as the first message value.
  if (platform::SinkId window = GetNotifyWindow())
    platform::Notifier::Instance().Post(window, progressMessage.load(), records, 0);
}

void Bump::PostKeywordProgress() {
  // The size is read under the item's mutex, and the post is made after the mutex is released.
  PostProgress(WithResults([&] { return keywordList.size(); }));
}

std::size_t MaxDownloadRecords() {
  const int stored =
      platform::AppProfile().GetInt("Settings", "maxDownloadRecords", kDefaultMaxDownloadRecords);
  // A zero or negative setting falls back to the default, so the cap is never 0.
  return static_cast<std::size_t>(stored > 0 ? stored : kDefaultMaxDownloadRecords);
}

bool Bump::KeywordCapReached() {
  // The cap is read from the profile before the lock is taken.
  const std::size_t cap = MaxDownloadRecords();
  const bool reached = WithResults([&] {
    if (keywordList.size() <= cap) return false;
    // Records past the cap are dropped while the list is locked; the status is written afterwards,
    // through its own lock.
    keywordList.resize(cap);
    return true;
  });
  if (reached) SetStatusText(platform::Format(texts::kRecordCapReached, cap));
  return reached;
}

bool Bump::HoldDownloadedTexts(bool jobResult) {
  const std::size_t out = WithResults([&] {
    // The counts of removed records add up across lists: 2 accounts and 3 keywords give 5.
    return HoldEngineTexts(accountList) + HoldEngineTexts(categoryList) +
           HoldEngineTexts(campaignList) + HoldEngineTexts(adGroupList) +
           HoldEngineTexts(creativeList) + HoldEngineTexts(keywordList);
  });
  // When nothing was removed, the job's own result stands and the status text is left alone.
  if (out == 0) return jobResult;
  std::string text = platform::Format(texts::kRecordsLeftOut, out, texts::kMaxValueCharacters);
  // On a failed job, the status it left is kept after the count, so neither message is lost.
  if (!jobResult) text += " " + GetStatus();
  SetStatusText(text);
  // Removed records make the job count as failed, even when every request succeeded.
  return false;
}

std::unique_ptr<Keyword> Bump::NewKeywordRecord(const ReplyText& text, const ReplyText& domain,
                                                const ReplyText& id) const {
  std::unique_ptr<Keyword> record = NewKeywordRecord(engineId);
  // Each value may mark the record through refusedValue when the reply could not give it.
  record->text = text.RecordValue(record->refusedValue);
  record->domain = domain.RecordValue(record->refusedValue);
  record->keywordId = id.RecordValue(record->refusedValue);
  return record;
}

AuthorizationList& Bump::GetAuthorizationList() {
  return ProgramStatics::Current().authorizationList;
}

FetchOutcome Bump::FetchForCheck() {
  if (Execute(OpCheckRank)) return {true, {}};
  // A failed fetch carries the status text its request left, for FinishCheck to use.
  return {false, GetStatus()};
}

void Bump::CheckStatus(int bidChanged, int deferLog) {
  // The item is passed as its protected DecisionState part, the fields the decision reads and
  // writes.
  DecisionState& state = *this;
  // When BeginCheck returns false, no request is sent and nothing is logged.
  if (!WithResults([&] { return BeginCheck(state, *this); })) return;
  const FetchOutcome fetch = FetchForCheck();
  // The request above ran without the mutex; the decision is made holding it, and the log line is
  // written only after the mutex is released.
  const bool log = WithResults(
      [&] { return FinishCheck(state, Policy(), fetch, bidChanged != 0, deferLog != 0, *this); });
  if (log) LogBid();
}

const EnginePolicy& Bump::Policy() const {
  return kModelPolicy;
}

std::unique_ptr<Keyword> Bump::NewKeywordRecord(int keywordEngineId) const {
  auto record = std::make_unique<Keyword>();
  record->engineId = keywordEngineId;
  record->userName = userName;
  record->password = password;
  record->targetRank = targetRank;
  record->bidMax = bidMax;
  return record;
}

// The base serves no engine; every adapter replaces these.
bool Bump::Execute(int op) {
  // With no tables, every op falls to the `otherwise` outcome, so the base always fails with the
  // connect error.
  return RunOp(*this, op, {}, OpOutcome::kCouldNotConnect);
}

bool Bump::Settle(OpOutcome outcome) {
  switch (outcome) {
    case OpOutcome::kSucceeds:
      return true;
    case OpOutcome::kCouldNotConnect:
      SetStatusText(texts::kCouldNotConnect);
      return false;
    case OpOutcome::kFails:
      // kFails leaves the status text as it stands, holding whatever reason the caller set.
      break;
  }
  return false;
}
void Bump::Autotune() {}

std::string Bump::GetBidMaxText() const {
  // Each money text reads its field under the mutex, then formats it after the mutex is released.
  return platform::Money(Read(bidMax));
}
std::string Bump::GetBidMinText() const {
  return platform::Money(Read(bidMin));
}
std::string Bump::GetListingBidText(int index) const {
  return platform::Money(GetListingBid(index));
}
std::string Bump::GetBidBelowText() const {
  return platform::Money(Read(bidBelow));
}
std::string Bump::GetBidPadText() const {
  return platform::Money(Read(bidPad));
}
std::string Bump::GetMinimumGapText() const {
  return platform::Money(Read(minimumGap));
}
std::string Bump::GetSecondaryBidMaxText() const {
  return platform::Money(Read(secondaryBidMax));
}
std::string Bump::GetOwnBidText() const {
  return platform::Money(Read(ownBid));
}
std::string Bump::GetRankCheckUrl() const {
  return " ";
}
std::string Bump::GetSearchUrl() const {
  return " ";
}
void Bump::SetMinimumInterval(const int& minutes) {
  Write(minimumInterval, minutes);
}
int Bump::GetMinimumInterval() const {
  return Read(minimumInterval);
}

void Bump::SetStopped(const int& value) {
  // The flag is set before the wake, so the woken request sees the stop; clearing the flag wakes
  // nothing.
  stopped = value;
  if (value != 0) WakeTransfersOf(*this);
}

void Bump::SetStatusText(const std::string& text) {
  // OneLine makes the text one line and cuts it to the status limit before it is stored.
  Write(status, platform::OneLine(text, texts::kMaxStatusCharacters));
}

void Bump::SetStatus(const std::string& text) {
  SetStatusText(text);
  NotifyChanged();
}

void Bump::NotifyChanged() {
  // changed is set before the post, so a window that reads it on the message finds it set.
  changed = 1;
  platform::SinkId window = notifyWindow.load();
  // Window 0 means no receiver; the flag alone stays set for the next look.
  if (window != 0) platform::Notifier::Instance().Post(window, notifyMessage.load(), 0, 0);
}

BumpSnapshot Bump::Snapshot() const {
  std::lock_guard lock(mutex_);
  return SnapshotHeld();
}

std::optional<BumpSnapshot> Bump::TrySnapshot() const {
  // try_to_lock returns at once when another thread holds the mutex. A thread that already holds
  // it gets it again, since the mutex is recursive.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock) return std::nullopt;
  return SnapshotHeld();
}

std::optional<StatusCode> Bump::TryGetStatusCode() const {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock) return std::nullopt;
  return statusCode;
}

BumpSnapshot Bump::SnapshotHeld() const {
  // The caller holds the mutex, so every field is read in one pass; the getters called below lock
  // it again, which the recursive mutex allows.
  BumpSnapshot s;
  s.itemId = itemId;
  s.engineId = engineId;
  s.engineName = engineName;
  s.keyword = keyword;
  s.domain = domain;
  s.userName = userName;
  s.accountId = accountId;
  s.useAccountId = useAccountId;
  s.campaignName = campaignName;
  s.adGroupName = adGroupName;
  s.category = category;
  s.comment = comment;
  s.note = note;
  s.keywordType = keywordType;
  s.offerType = offerType;
  s.state = state;
  s.statusCode = statusCode;
  s.status = status;
  s.running = running.load();
  s.stopped = stopped.load();
  s.startDelayArmed = startDelayArmed.load();
  s.changeQueued = changeQueued.load();
  s.inWorkQueue = inWorkQueue.load();
  s.watchdogPending = watchdogPending.load();
  s.automationCountdown = automationCountdown;
  s.countdownHours = GetCountdownHourPart();
  s.countdownMinutes = GetCountdownMinutePart();
  s.watchdogCountdown = watchdogCountdown;
  s.secondaryActive = secondaryActive;
  s.targetRank = targetRank;
  s.currentTargetRank = currentTargetRank;
  s.secondaryTargetRank = secondaryTargetRank;
  s.gapSurfingEnabled = gapSurfingEnabled;
  s.relativeEnabled = relativeEnabled;
  s.dropBackActive = dropBackActive;
  s.dropBackRank = dropBackRank;
  s.ownRank = ownRank;
  s.ownBid = ownBid;
  s.newBid = newBid;
  s.bidMax = bidMax;
  s.secondaryBidMax = secondaryBidMax;
  s.bidMin = bidMin;
  s.bidMinEnabled = bidMinEnabled;
  s.bidPad = bidPad;
  s.bidPadEnabled = bidPadEnabled;
  s.bidderBelowFound = bidderBelowFound;
  s.bidBelow = bidBelow;
  s.listingCount = listingCount;
  // Only the first five positions are read, or fewer when shownListings holds fewer.
  for (int i = 0; i < std::min(shownListings.Size(), BumpSnapshot::kSnapshotPositions); ++i) {
    s.listingShown[static_cast<size_t>(i)] = shownListings.IsShown(i) ? 1 : 0;
    s.listingBids[static_cast<size_t>(i)] = shownListings.Bid(i);
  }
  s.changesToday = changesToday;
  s.clicks = clicks;
  s.impressions = impressions;
  s.cost = cost;
  s.conversions = conversions;
  s.dayRange = dayRange;
  s.ownBidText = GetOwnBidText();
  s.bidMaxText = GetBidMaxText();
  s.secondaryBidMaxText = GetSecondaryBidMaxText();
  s.bidMinText = GetBidMinText();
  s.bidBelowText = GetBidBelowText();
  s.bidPadText = GetBidPadText();
  // All five texts go through the virtual formatter, so an adapter's own decimals show.
  for (int i = 0; i < static_cast<int>(s.listingBidTexts.size()); ++i)
    s.listingBidTexts[i] = GetListingBidText(i);
  return s;
}

std::string Bump::MakeReportFileName() const {
  // LocalYesterday of now gives the local calendar day before today.
  return MakeReportFileName(platform::LocalYesterday(platform::Now()));
}

std::string Bump::MakeReportFileName(const std::tm& day) const {
  std::string name;
  std::string account;
  {
    std::lock_guard lock(mutex_);
    name = engineName;
    // The names are copied under the lock and formatted after it. accountId is used only when
    // useAccountId is set and accountId is not empty; otherwise the user name is used.
    account = useAccountId && !accountId.empty() ? accountId : userName;
  }
  // Engine name "E/x" and account "..a" give "E_x___a_" followed by the year, month and day.
  return platform::Format("%s_%s_%.4d_%.2d_%.2d.csv", SafeNameComponent(name).c_str(),
                          SafeNameComponent(account).c_str(), day.tm_year + 1900, day.tm_mon + 1,
                          day.tm_mday);
}

void Bump::MergeSettings(const Bump& before, const Bump& after) {
  // scoped_lock takes all three mutexes without deadlock, whatever order another merge locks them
  // in.
  std::scoped_lock lock(mutex_, before.mutex_, after.mutex_);
  auto take = [&](auto member) {
    // A field is taken only when the edit changed it, so settings the edit left alone keep this
    // item's own value.
    if (before.*member != after.*member) this->*member = after.*member;
  };
  // An interval that changed is taken when it is at least the minimum interval, else
  // the minimum interval is taken in its place.
  auto takeInterval = [&](int Bump::*hours, int Bump::*minutes) {
    if (before.*hours == after.*hours && before.*minutes == after.*minutes) return;
    // With minimumInterval 29, an edit to 0 h 45 min is taken, while one to 0 h 15 min stores 0 h
    // 29 min; with 90, a short edit stores 1 h 30 min.
    if (after.*hours * 60 + after.*minutes >= minimumInterval) {
      this->*hours = after.*hours;
      this->*minutes = after.*minutes;
    } else {
      this->*hours = minimumInterval / 60;
      this->*minutes = minimumInterval - this->*hours * 60;
    }
  };
  take(&Bump::engineId);
  take(&Bump::userName);
  take(&Bump::password);
  take(&Bump::domain);
  take(&Bump::useAccountId);
  take(&Bump::accountId);
  take(&Bump::comment);
  take(&Bump::note);
  take(&Bump::category);
  take(&Bump::categoryId);
  take(&Bump::campaignId);
  take(&Bump::campaignName);
  take(&Bump::adGroupId);
  take(&Bump::adGroupName);
  take(&Bump::state);
  take(&Bump::targetRank);
  take(&Bump::bidMax);
  take(&Bump::bidMin);
  take(&Bump::bidMinEnabled);
  // Gap surfing and its range move together. The running target rank restarts from targetRank,
  // which was already taken above, so a new target becomes the start.
  if (before.gapSurfingEnabled != after.gapSurfingEnabled || before.rankRange != after.rankRange) {
    take(&Bump::gapSurfingEnabled);
    take(&Bump::rankRange);
    currentTargetRank = targetRank;
  }
  take(&Bump::primaryEnabled);
  takeInterval(&Bump::primaryHours, &Bump::primaryMinutes);
  take(&Bump::startDelayEnabled);
  take(&Bump::startDelayHours);
  take(&Bump::startDelayMinutes);
  take(&Bump::allDay);
  take(&Bump::activeFrom);
  take(&Bump::activeTo);
  take(&Bump::activeDays);
  take(&Bump::secondaryEnabled);
  takeInterval(&Bump::secondaryHours, &Bump::secondaryMinutes);
  take(&Bump::secondaryTargetRank);
  take(&Bump::secondaryBidMax);
  take(&Bump::minimumGap);
  take(&Bump::dropBackRank);
  take(&Bump::dropBackEnabled);
  take(&Bump::watchdogEnabled);
  take(&Bump::watchdogHours);
  take(&Bump::watchdogMinutes);
  take(&Bump::bidPad);
  take(&Bump::bidPadEnabled);
  take(&Bump::fullUrlMatch);
  take(&Bump::strategy);
  take(&Bump::relativeEnabled);
  take(&Bump::relativeDomain);
  take(&Bump::clientUserName);
  take(&Bump::developerToken);
  take(&Bump::relativeAbove);
  take(&Bump::advancedMatch);
  take(&Bump::autotune);
  take(&Bump::reservedOption);
  take(&Bump::reservedRateA);
  take(&Bump::reservedRateB);
  take(&Bump::keywordType);
  take(&Bump::dayRange);
  take(&Bump::masterAccountId);
}

void Bump::SetTargetRank(const int& value) {
  std::lock_guard lock(mutex_);
  targetRank = value;
  // Moving the target restarts the gap-surfing target from it.
  currentTargetRank = value;
}

void Bump::SetGapSurfingEnabled(const int& value) {
  std::lock_guard lock(mutex_);
  gapSurfingEnabled = value;
  // Switching gap surfing either way drops any offset the running target had.
  currentTargetRank = targetRank;
}

void Bump::SetKeywordId(const std::string& id, int valid) {
  std::lock_guard lock(mutex_);
  // An invalid id is stored empty, so a stale id never outlives its flag.
  keywordId = valid ? id : std::string();
  keywordIdValid = valid;
}

double Bump::GetListingBid(int index) const {
  std::lock_guard lock(mutex_);
  return shownListings.Bid(index);
}

int Bump::GetListingShown(int index) const {
  std::lock_guard lock(mutex_);
  return shownListings.IsShown(index) ? 1 : 0;
}

int Bump::GetListingCount() const {
  std::lock_guard lock(mutex_);
  return listingCount;
}

std::size_t Bump::GetLandscapeCapacity() const {
  std::lock_guard lock(mutex_);
  // Capacity is the memory the landscape has reserved, which can exceed GetListingCount.
  return listings.capacity();
}

void Bump::OpenChangeEvent() {
  // Every item of a process signals through one object: opening one for each item would
  // cost a document's load a lookup per item. A forked process or another namespace
  // opens its own.
  static std::mutex mutex;
  static std::shared_ptr<platform::SharedSignal> shared;
  static pid_t owner = 0;
  static std::string space;
  // The namespace is read on each call; a change of it, or of the process id as after a fork,
  // opens a new signal.
  const char* ns = std::getenv("HALVORY_NAMESPACE");
  const std::string_view current = ns ? ns : "";
  const pid_t pid = platform::CurrentProcessId();
  std::lock_guard lock(mutex);
  if (!shared || owner != pid || space != current) {
    // Items that got the old signal keep it through their own shared_ptr; only items opened later
    // get the new one.
    shared = std::make_shared<platform::SharedSignal>(kBidChangedEventName);
    owner = pid;
    space = current;
  }
  // Each item shares the one object instead of opening its own.
  changeEvent = shared;
}

}  // namespace halvory
