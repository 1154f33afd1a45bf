#include "engine/event_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/named.h"
#include "platform/profile.h"

namespace halvory {
namespace {

constexpr const char* kLockName = "StillwaterLogGate";
constexpr const char* kStamp = "%m/%d/%y %H:%M:%S GMT, ";

std::string GmtText(std::time_t when, const char* format) {
  std::tm tm = platform::UtcTime(when);
  char buffer[128];
  size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}

// Tells `text` once on stderr, not on every entry dropped for the same reason.
void SayOnce(const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  std::lock_guard hold(mutex);
  if (!reported.insert(text).second) return;
  std::fprintf(stderr, "halvory: %s\n", text.c_str());
}

// A folder or file the log cannot be written into is told once for each folder.
void ReportUnwritable(const std::string& what, const std::string& reason) {
  SayOnce("event log " + what + ": " + reason + "; its entries are dropped");
}

// The error file is named as itself, whatever of it failed (its folder or the file).
void ReportErrorFileUnwritable(const std::string&, const std::string& reason) {
  SayOnce("error file \"" + ErrorFilePath() + "\": " + reason +
          "; its lines go to standard error only");
}

// Appends `line` to the log file `path` in `folder` (made first when `makeFolder`); the
// caller holds the log's lock. False when it was dropped, which `sayDropped` tells.
bool AppendToLog(const std::string& folder, bool makeFolder, const std::string& path,
                 const std::string& line,
                 void (*sayDropped)(const std::string&, const std::string&) = ReportUnwritable) {
  bool created = false;
  const int fd = OpenLogFile(folder, makeFolder, path, created, sayDropped);
  if (fd < 0) return false;
  const bool written = platform::WriteAll(fd, line);
  close(fd);
  return written;
}

}  // namespace

EventLogger::EventLogger() {
  auto& profile = platform::AppProfile();
  folder_ = profile.GetString("Settings", "logEventsPath", "");
  enabled_ = profile.GetInt("Settings", "logEvents", 0) != 0;
  if (folder_.empty()) {
    folder_ = DefaultFolder();
    defaultFolder_ = true;
  }
}

EventLogger::~EventLogger() = default;

std::string EventLogger::DefaultFolder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
    return std::string(state) + "/halvory";
  std::string home = platform::HomeDir();
  if (home.empty()) return {};
  return home + "/.local/state/halvory";
}

std::string EventLogger::FilePathFor(std::time_t when) const {
  return folder_ + "/HalvoryZavi_Event_Log_" + GmtText(when, "%y_%m_%d") + ".txt";
}

void EventLogger::Log(const std::string& message) {
  LogAndSayWhere(message);
}

std::string EventLogger::LogAndSayWhere(const std::string& message) {
  if (!enabled_ || folder_.empty()) return {};
  try {
    platform::NamedLock gate(kLockName);
    std::lock_guard hold(gate);
    std::time_t now = platform::Now();
    std::string line = GmtText(now, kStamp) + message;
    std::string path = FilePathFor(now);
    if (AppendToLog(folder_, defaultFolder_, path, line)) return path;
  } catch (...) {
    // The entry is dropped.
  }
  return {};
}

std::string ErrorFilePath() {
  const std::string folder = EventLogger::DefaultFolder();
  return folder.empty() ? folder : folder + "/HalvoryZavi_Errors.txt";
}

std::string LogWhereTheUserFindsIt(const std::string& message) {
  std::string path = EventLogger().LogAndSayWhere(message);
  if (!path.empty()) return path;
  path = ErrorFilePath();
  if (path.empty()) return {};
  try {
    // Every running copy writes the one file, one at a time, as the event log does.
    platform::NamedLock gate(kLockName);
    std::lock_guard hold(gate);
    const std::string line = GmtText(platform::Now(), kStamp) + message;
    if (struct stat st {}; stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                           static_cast<std::size_t>(st.st_size) + line.size() > kMaxErrorFileBytes)
      std::rename(path.c_str(), (path + ".old").c_str());
    if (AppendToLog(platform::DirName(path), true, path, line, ReportErrorFileUnwritable))
      return path;
  } catch (...) {
    // Nothing could be written.
  }
  return {};
}

int OpenLogFile(const std::string& folder, bool makeFolder, const std::string& path,
                bool& created, void (*sayDropped)(const std::string&, const std::string&)) {
  if (makeFolder && !platform::MakeDirs(folder, 0700)) {
    sayDropped("folder \"" + folder + "\"", std::strerror(errno != 0 ? errno : ENOTDIR));
    return -1;
  }
  const char* refused = nullptr;
  int fd = platform::OpenPlainFileToAppend(path, created, refused);
  if (fd < 0) {
    // A file held by another program is no fault of the folder.
    if (refused)
      sayDropped("file \"" + path + "\"", refused);
    else if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EROFS)
      sayDropped("folder \"" + folder + "\"", std::strerror(errno));
  }
  return fd;
}

void SayOnceInEventLog(const std::string& key, const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> said;
  {
    std::lock_guard hold(mutex);
    if (!said.insert(key).second) return;
  }
  std::fprintf(stderr, "halvory: %s\n", text.c_str());
  EventLogger logger;
  if (logger.enabled()) logger.Log(text + "\r\n");
}

}  // namespace halvory
