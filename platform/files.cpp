#include "platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

namespace halvory::platform {

std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

std::string XdgBaseDir(const char* variable, const char* fallback) {
  // Relative values are to be ignored, as the XDG base folder rules say.
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  std::string home = HomeDir();
  if (home.empty()) return {};
  return home + "/" + fallback;
}

bool MakeDirs(const std::string& path, mode_t mode) {
  struct stat st {};
  if (path.empty()) return false;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
      return false;
    if (slash == std::string::npos) break;
  }
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool ReadAll(int fd, std::string& out) {
  out.clear();
  char buffer[16384];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

FileReplacement::FileReplacement(std::string path) : path_(std::move(path)) {
  temp_ = path_ + ".XXXXXX";
  fd_ = mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    temp_.clear();
  } else if (fchmod(fd_, 0600) != 0) {
    Fail();
  }
}

FileReplacement::~FileReplacement() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
}

bool FileReplacement::Fail() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  return false;
}

bool FileReplacement::Write(std::string_view bytes) {
  if (error_ != 0 || committed_) return false;
  return WriteAll(fd_, bytes) || Fail();
}

bool FileReplacement::Commit() {
  if (error_ != 0 || committed_) return false;
  if (fsync(fd_) != 0 || rename(temp_.c_str(), path_.c_str()) != 0) return Fail();
  committed_ = true;
  // The rename itself reaches the disk with the folder.
  int dir = open(DirName(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

int FileReplacement::ReleaseFd() {
  if (!committed_) return -1;
  int fd = fd_;
  fd_ = -1;
  return fd;
}

}  // namespace halvory::platform
