#pragma once
// The daily bid log: one comma-separated line for an item and a check, appended to the
// day's file "HalvoryZaviLog_<year>_<month>_<day>.csv" in the log folder. Every item owns
// a Logger; all items and all running copies share the day's file, serialised by the
// named lock "Vuvi1631_ZadavazOva".

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace halvory {

inline constexpr const char* kBidLogLockName = "Vuvi1631_ZadavazOva";

// The two forms of an item's bid-log line.
enum class BidLogForm {
  // keyword, rank, bid, date and time, target, max, engine, account, bidders, bidder
  // below, status, state, comment, note, keyword type and the statistics.
  kModel,
  // As kModel with the time of day only, ending with the status (BrainFox). Its writer
  // gives no header.
  kTimeOnly,
};

class Logger {
 public:
  // Reads Settings/logPath (default: the program's data folder) and Settings/logBids
  // (default 0, off) from the application profile, once: a copy of an item reads them
  // again. Given `sameSettingsAs`, takes what that writer read instead: for the items a
  // document's load builds from one new item.
  explicit Logger(const Logger* sameSettingsAs = nullptr);
  virtual ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Appends the line (which carries its own line end) to today's file; a new file gets
  // `header` first when it is not empty. A line that cannot be written is dropped.
  virtual void Log(const std::string& line, const std::string& header = {});

  const std::string& GetFolder() const;
  // Whether Log writes anything: logging is on and there is a folder to write to.
  bool IsEnabled() const {
    Load();
    return enabled != 0 && !GetFolder().empty();
  }

 private:
  void Load() const;
  void ReadSettings() const;

  // Set once the settings are read (and the folder found), under one lock for all
  // writers; once set they are read without it. A flag per writer that needed a system
  // call of its own to settle would cost a document's load one per item.
  mutable std::atomic<bool> loaded{false};
  // The program's data folder, when the setting names none, is looked up at the first
  // use: most items never log, and the look-up reads the environment.
  mutable std::atomic<bool> folderFound{false};
  // One text for all the writers that read the same folder.
  mutable std::shared_ptr<const std::string> folder;
  mutable int enabled = 0;
  mutable bool defaultFolder = false;  // the folder is ours to create
};

// $XDG_DATA_HOME/halvory, else ~/.local/share/halvory; empty when no home is known.
std::string DefaultDataFolder();
// File name (without folder) of the log of the local day of `when`.
std::string BidLogFileName(std::time_t when);
// Header line of the standard (5 bidders) or the full (40 bidders) layout, with "\r\n".
std::string BidLogHeader(bool fullLayout);
// The layout of this run: Settings/logBidsType, read on the first call and kept for the
// rest of the process; true for the full layout.
bool BidLogFullLayout();
// Forgets the layout read, so that a test can read it again.
void ResetBidLogLayoutForTest();

}  // namespace halvory
