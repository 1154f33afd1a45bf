/*
 * Builds and appends the daily bid-log lines. A Logger reads its on/off setting and its folder
 * from the application profile once. It reads them lazily, under one process-wide lock, or takes
 * them from another writer; after that, IsEnabled and GetFolder answer without the lock. Log takes
 * the cross-process named lock, opens or creates the day's file in the folder, writes the header
 * into a new file and then the line. Bump::LogBid checks IsEnabled first, builds the line under
 * the item's mutex through FormatBidLogLine, and writes it only after that mutex is released. The
 * layout, standard or full, is read once per process.
 */
#include "engine/bid_log.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include "engine/bump.h"
#include "engine/event_log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/named.h"
#include "platform/numbers.h"
#include "platform/profile.h"

namespace halvory {
namespace {

// Shared by every writer: 0 is the standard layout, 1 the full one. Two threads that both see -1
// both read the profile, and the later store stands.
std::atomic<int> bidLogType{-1};  // -1 until read

// A folder or file the log cannot write into is told once, not on every line it drops.
void SayDropped(const std::string& what, const std::string& reason) {
  // The once-key is built from `what` alone, so each distinct folder or file is reported one time,
  // whatever the reason.
  SayOnceInEventLog("bid log " + what,
                    "Bid log " + what + ": " + reason + "; its lines are dropped.");
}

std::string HeaderWithPairs(int pairs) {
  std::string text =
      "Keyword, Rank, Bid, Date and Time, Rank Target, Bid Max, Search Engine, Account, ";
  // Each pair adds two columns: pairs = 2 adds "#1 Bidder, #1 Bid, #2 Bidder, #2 Bid, ". The count
  // must match the 5 or 40 pairs that FormatBidLogLine writes.
  for (int n = 1; n <= pairs; ++n) text += platform::Format("#%d Bidder, #%d Bid, ", n, n);
  text +=
      "Bidder Below, Bid Below, Status, State, Comment, Note, Type, Clicks, Impressions, Cost, "
      "Conversions\r\n";
  return text;
}

}  // namespace

std::string DefaultDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME is taken; a relative or empty one falls through to the home
  // folder.
  if (data && data[0] == '/') return std::string(data) + "/halvory";
  const std::string home = platform::HomeDir();
  // No home gives an empty folder, which makes IsEnabled false, so nothing is logged.
  if (home.empty()) return std::string();
  return home + "/.local/share/halvory";
}

std::string BidLogFileName(std::time_t when) {
  std::tm local = platform::LocalTime(when);
  // The order is year, month, day: month 3 and day 5 are padded by %.2d to 03 and 05, and the year
  // is written in full.
  return platform::Format("HalvoryZaviLog_%.2d_%.2d_%d.csv", local.tm_year + 1900, local.tm_mon + 1,
                          local.tm_mday);
}

std::string BidLogHeader(bool fullLayout) {
  return HeaderWithPairs(fullLayout ? 40 : 5);
}

bool BidLogFullLayout() {
  int type = bidLogType.load();
  if (type < 0) {
    // Any nonzero logBidsType means the full layout; a missing setting means the standard one.
    type = platform::AppProfile().GetInt("Settings", "logBidsType", 0) != 0 ? 1 : 0;
    bidLogType.store(type);
  }
  return type != 0;
}

void ResetBidLogLayoutForTest() {
  bidLogType.store(-1);
}

namespace {

// Taken only by a writer whose settings or folder are not read yet.
std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Logger::Logger(const Logger* sameSettingsAs) {
  if (!sameSettingsAs) {
    Load();
    return;
  }
  sameSettingsAs->Load();
  // No other thread sees this writer yet.
  enabled = sameSettingsAs->enabled;
  defaultFolder = sameSettingsAs->defaultFolder;
  // A default folder is not copied: folderFound stays false here, so GetFolder looks it up for
  // this writer at its first use.
  if (!defaultFolder) folder = sameSettingsAs->folder;
  // The release pairs with the acquire in Load, so a thread that sees loaded also sees the fields
  // copied above.
  loaded.store(true, std::memory_order_release);
}

void Logger::Load() const {
  if (loaded.load(std::memory_order_acquire)) return;
  std::lock_guard lock(SettingsMutex());
  // Checked again under the lock, because another writer may have read the settings while this one
  // waited.
  if (loaded.load(std::memory_order_relaxed)) return;
  ReadSettings();
  loaded.store(true, std::memory_order_release);
}

namespace {

// Every item has a writer: they share the folder text instead of a copy each.
std::shared_ptr<const std::string> SharedFolderText(std::string path) {
  static std::mutex lastMutex;
  static std::shared_ptr<const std::string> last;
  std::lock_guard lock(lastMutex);
  // Only the last path is kept. Consecutive writers with the same folder share one string; a
  // different path replaces it, and writers holding the old one keep theirs through their own
  // shared_ptr.
  if (!last || *last != path) last = std::make_shared<const std::string>(std::move(path));
  return last;
}

}  // namespace

void Logger::ReadSettings() const {
  platform::Profile& profile = platform::AppProfile();
  std::string path = profile.GetString("Settings", "logPath", "");
  // Any nonzero logBids turns logging on.
  enabled = profile.GetInt("Settings", "logBids", 0) != 0 ? 1 : 0;
  // An empty folder setting means the program's own data folder, never the root.
  if (path.empty())
    defaultFolder = true;
  else
    folder = SharedFolderText(std::move(path));
}

const std::string& Logger::GetFolder() const {
  Load();
  // Only the default folder is looked up late; a named folder was already set by ReadSettings.
  if (defaultFolder && !folderFound.load(std::memory_order_acquire)) {
    std::lock_guard lock(SettingsMutex());
    if (!folderFound.load(std::memory_order_relaxed)) {
      folder = SharedFolderText(DefaultDataFolder());
      folderFound.store(true, std::memory_order_release);
    }
  }
  return *folder;
}

Logger::~Logger() = default;

void Logger::Log(const std::string& line, const std::string& headerText) {
  if (!IsEnabled()) return;

  platform::NamedLock logLock(kBidLogLockName);
  if (!logLock.try_lock_for(std::chrono::milliseconds(-1))) return;  // wait without limit
  // The named lock stays held until `held` leaves scope, after the file is closed.
  std::lock_guard held(logLock, std::adopt_lock);

  const std::string& folder = GetFolder();
  std::string path = folder;
  // folder is never empty here: IsEnabled above returns false for an empty one, so back() has a
  // character to read.
  if (path.back() != '/') path += '/';
  path += BidLogFileName(platform::Now());
  bool isNew = false;
  // isNew reports whether the file was just created. defaultFolder allows the program's own folder
  // to be created, and failures go out through SayDropped.
  int fd = OpenLogFile(folder, defaultFolder, path, isNew, SayDropped);
  if (fd < 0) return;  // the line is dropped
  // The line is written when the file already existed, when there is no header, or when the header
  // went in whole; a header that fails to write drops the line too.
  if (!isNew || headerText.empty() || platform::WriteAll(fd, headerText))
    platform::WriteAll(fd, line);
  ::close(fd);
}

void Bump::LogBid() {
  // The line costs as much as a small check: it is built only when it is written.
  if (!bidLog.IsEnabled()) return;
  // Read after the enabled check, so a run that never logs never reads the layout setting.
  bool full = BidLogFullLayout();
  // FormatBidLogLine takes and releases the item's mutex before Log opens the file, so no file
  // work happens under it.
  bidLog.Log(FormatBidLogLine(full, platform::Now()), BidLogHeader(full));
}

std::string Bump::FormatBidLogLine(bool fullLayout, std::time_t when, BidLogForm form) const {
  std::lock_guard lock(mutex_);
  // With gap surfing, the target shows as base plus offset: targetRank 3 and currentTargetRank 5
  // give "3+2". Otherwise it shows the secondary target rank while the secondary settings are in
  // force.
  std::string rankTarget =
      gapSurfingEnabled
          ? platform::Format("%d+%d", targetRank, currentTargetRank - targetRank)
          : platform::Format("%d", secondaryActive ? secondaryTargetRank : targetRank);
  std::tm local = platform::LocalTime(when);
  std::string moment =
      form == BidLogForm::kTimeOnly
          ? platform::Format("%.2d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec)
          : platform::Format("%.4d/%.2d/%.2d %.2d:%.2d:%.2d", local.tm_year + 1900,
                             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                             local.tm_sec);
  std::string line = platform::Format(
      "%s, %d, %0.2f, %s, %s, %0.2f, %s, %s, ", keyword.c_str(), ownRank, ownBid, moment.c_str(),
      rankTarget.c_str(), secondaryActive ? secondaryBidMax : bidMax, engineName.c_str(),
      accountId.c_str());
  // Column n holds the listing at engine position n; the bidder below is the entry after
  // the own one.
  const int count = std::min(listingCount, static_cast<int>(listings.size()));
  // Finds the entry whose engine position is `position` (1-based) among the first count entries.
  // count is the smaller of listingCount and listings.size(), so no index passes either; the
  // result is -1 when no entry has that position.
  auto at = [&](int position) {
    for (int i = 0; i < count; ++i)
      if (listings[static_cast<size_t>(i)].position == position) return i;
    return -1;
  };
  int bidders = fullLayout ? 40 : 5;
  for (int i = 0; i < bidders; ++i) {
    // Column i shows position i + 1 when shownListings marks index i, so 5 columns cover positions
    // 1 to 5. A hidden or missing position writes "n/a, 0.00".
    const int entry = shownListings.IsShown(i) ? at(i + 1) : -1;
    if (entry >= 0)
      line += platform::Format("%s, %0.2f, ", listings[static_cast<size_t>(entry)].domain.c_str(),
                               listings[static_cast<size_t>(entry)].bid);
    else
      line += "n/a, 0.00, ";
  }
  const int own = at(ownRank);
  // The own entry must be found and have a successor within count: own rank 3 found at entry 2
  // makes entry 3 the bidder below.
  if (bidderBelowFound && own >= 0 && own + 1 < count)
    line += platform::Format("%s, %0.2f, ", listings[static_cast<size_t>(own) + 1].domain.c_str(),
                             listings[static_cast<size_t>(own) + 1].bid);
  else
    line += "n/a, 0.00, ";
  // The time-only form stops after the bidder below, with the status text and no separator after
  // it; the columns from State on are left out.
  if (form == BidLogForm::kTimeOnly) return line + status + "\r\n";
  line += platform::Format("%s, %s, %s, %s, %s, %d, %d, %0.2f, %d\r\n", status.c_str(),
                           state == ItemState::Active ? "A" : "W", comment.c_str(), note.c_str(),
                           keywordType.c_str(), clicks, impressions, cost, conversions);
  return line;
}

}  // namespace halvory
