#include "engine/event_log.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/clock.h"
#include "platform/named.h"
#include "platform/profile.h"

namespace halvory {
namespace {

constexpr const char* kLockName = "StillwaterLogGate";

std::string GmtText(std::time_t when, const char* format) {
  std::tm tm = platform::UtcTime(when);
  char buffer[128];
  size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  passwd pw{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && pw.pw_dir)
    return pw.pw_dir;
  return {};
}

// Creates the folder and any missing parents, each 0700.
bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// A folder the log cannot be written into is told once on stderr for each folder, not on
// every entry it drops.
void ReportUnwritableFolder(const std::string& folder, int error) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  std::lock_guard hold(mutex);
  if (!reported.insert(folder).second) return;
  std::fprintf(stderr, "halvory: event log folder \"%s\": %s; its entries are dropped\n",
               folder.c_str(), std::strerror(error));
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
  std::string home = HomeFolder();
  if (home.empty()) return {};
  return home + "/.local/state/halvory";
}

std::string EventLogger::FilePathFor(std::time_t when) const {
  return folder_ + "/HalvoryZavi_Event_Log_" + GmtText(when, "%y_%m_%d") + ".txt";
}

void EventLogger::Log(const std::string& message) {
  if (!enabled_ || folder_.empty()) return;
  try {
    platform::NamedLock gate(kLockName);
    std::lock_guard hold(gate);
    if (defaultFolder_ && !MakeFolders(folder_)) {
      ReportUnwritableFolder(folder_, errno != 0 ? errno : ENOTDIR);
      return;
    }
    std::time_t now = platform::Now();
    std::string line = GmtText(now, "%m/%d/%y %H:%M:%S GMT, ") + message;
    std::string path = FilePathFor(now);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
      // A file held by another program is no fault of the folder.
      if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EROFS)
        ReportUnwritableFolder(folder_, errno);
      return;
    }
    WriteAll(fd, line);
    close(fd);
  } catch (...) {
    // The entry is dropped.
  }
}

}  // namespace halvory
