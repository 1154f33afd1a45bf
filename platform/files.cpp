/*
 * Provides POSIX file helpers: finding the home and XDG folders, creating folder chains, opening
 * and reading only regular files under a size limit, opening files to append, mapping a shared
 * 64-bit counter, following symbolic links, and replacing a file atomically. FileReplacement
 * resolves links on the target, removes stale temporaries left by dead processes on this machine,
 * and writes into a uniquely named temporary beside the target. Callers Write (optionally
 * StartFlush or Sync), then Commit, or PutInPlace and later FlushFolder. The first failure's errno
 * is kept in error_ and makes every later step return false. Disk flushes go through a
 * process-wide replaceable function that defaults to fsync.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace halvory::platform {

std::string HomeDir() {
  // HOME is used only when it is absolute; otherwise the password database entry for the effective
  // user is tried.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  // If 16 KB is too small for the entry's strings, getpwuid_r fails and the result is empty.
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  // Empty means no absolute home was found; XdgBaseDir passes this on as its own failure.
  return {};
}

std::string XdgBaseDir(const char* variable, const char* fallback) {
  // Relative values are to be ignored, as the XDG base folder rules say.
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  std::string home = HomeDir();
  if (home.empty()) return {};
  // For example, with the variable unset, home "/home/a" and fallback ".config", the result is
  // "/home/a/.config".
  return home + "/" + fallback;
}

bool MakeDirs(const std::string& path, mode_t mode) {
  struct stat st {};
  if (path.empty()) return false;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Each prefix ending before a '/' is created in turn: "/a/b/c" tries "/a", then "/a/b", then
  // "/a/b/c". Prefixes ending in '/', from doubled slashes, are skipped.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    // EEXIST is tolerated because a prefix may already exist or be made concurrently. A prefix
    // that is a plain file makes the next mkdir fail instead.
    if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
      return false;
    if (slash == std::string::npos) break;
  }
  // True only if the whole path ends up being a folder.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Examples: "a" gives ".", "/a" gives "/", "/a/b" gives "/a".
std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Returns an open descriptor and the size for a regular file. Otherwise it returns -1, with either
// refused set and errno 0, or errno from the failing call.
int OpenPlainFile(const std::string& path, std::uint64_t& size, const char*& refused) {
  refused = nullptr;
  // Not blocking: opening a pipe must not wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    // close may overwrite errno, so fstat's error is restored for the caller.
    errno = error;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    refused = kNotAPlainFile;
    // errno 0 marks a refusal rather than a system error.
    errno = 0;
    return -1;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return fd;
}

std::string ReadPlainFile(const std::string& path, std::size_t limit, std::string& out) {
  out.clear();
  // The shown limit rounds down: 1572864 bytes reads "1 MB", and 2048 reads "2 KB".
  const std::string tooLarge =
      limit >= (1u << 20) ? "is larger than " + std::to_string(limit >> 20) + " MB"
                          : "is larger than " + std::to_string(limit >> 10) + " KB";
  std::uint64_t size = 0;
  const char* refused = nullptr;
  const int fd = OpenPlainFile(path, size, refused);
  if (fd < 0) {
    if (refused) return "is not a plain file";
    if (errno == ENOENT) return "does not exist";
    return std::string("cannot be opened (") + std::strerror(errno) + ")";
  }
  std::string problem;
  // The fstat size is checked first. ReadAll checks the limit again because the file can grow
  // while it is read.
  if (size > limit)
    problem = tooLarge;
  else if (!ReadAll(fd, out, static_cast<std::size_t>(size), limit))
    problem = errno == EFBIG ? tooLarge : std::string("cannot be read (") + std::strerror(errno) + ")";
  close(fd);
  // On any problem out is left empty. Success returns an empty message.
  if (!problem.empty()) out.clear();
  return problem;
}

int OpenPlainFileToAppend(const std::string& path, bool& created, const char*& refused) {
  created = false;
  refused = nullptr;
  // Not blocking: opening a pipe for writing must not wait for a reader.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = open(path.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    // O_EXCL makes created true only when this call made the file, with mode 0600.
    fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0)
      created = true;
    else if (errno == EEXIST)  // made by another writer in between
      fd = open(path.c_str(), kFlags);
  }
  if (fd < 0) {
    // A pipe without a reader, or a folder.
    if (errno == ENXIO || errno == EISDIR) {
      refused = kNotAPlainFile;
      errno = 0;
    }
    return -1;
  }
  struct stat st {};
  // Anything opened that is not a regular file, such as a device or a FIFO with a reader, is
  // closed and refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno;
    const bool plain = S_ISREG(st.st_mode);
    close(fd);
    if (plain) {
      errno = error;
    } else {
      refused = kNotAPlainFile;
      errno = 0;
    }
    return -1;
  }
  return fd;
}

// Reads to end of file, retrying interrupted reads. On failure, out keeps the bytes read so far.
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

// expected only sizes the first buffer. The buffer then doubles, capped at limit+1, so reading
// more than limit bytes is detected. With expected 10 and limit 10, the buffer holds 11; an
// eleventh byte fills it, and have 11 > 10 gives EFBIG.
bool ReadAll(int fd, std::string& out, std::size_t expected, std::size_t limit) {
  out.clear();
  // One byte more than expected, so that the end is seen without another pass.
  out.resize(std::min(expected, limit) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (have > limit) {
        out.clear();
        errno = EFBIG;
        return false;
      }
      // From a buffer of 1 (expected 0), growth is 2, 4, 8 and so on, until limit+1.
      out.resize(std::min(have * 2, limit + 1));
    }
    ssize_t n = read(fd, out.data() + have, out.size() - have);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return false;
    }
    have += static_cast<std::size_t>(n);
  }
  out.resize(have);
  return true;
}

// Loops over partial writes and retries interrupts. Any other error, including EAGAIN on a
// non-blocking descriptor, returns false.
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

// Maps the file's first 8 bytes shared, so every mapper sees the same counter. Read-only mapping
// of a shorter file fails with ENODATA. Release the mapping with UnmapFileCounter; it stays valid
// after fd is closed.
std::uint64_t* MapFileCounter(int fd, bool writable) {
  constexpr auto kSize = static_cast<off_t>(sizeof(std::uint64_t));
  struct stat st {};
  if (fstat(fd, &st) != 0) return nullptr;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return nullptr;
  }
  if (st.st_size < kSize) {
    // Extending never changes what is there.
    if (!writable) {
      errno = ENODATA;
      return nullptr;
    }
    if (ftruncate(fd, kSize) != 0) return nullptr;
  }
  int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
  void* p = mmap(nullptr, sizeof(std::uint64_t), protection, MAP_SHARED, fd, 0);
  // A page-aligned mapping is suitably aligned for a uint64_t.
  return p == MAP_FAILED ? nullptr : static_cast<std::uint64_t*>(p);  // page-aligned
}

void UnmapFileCounter(std::uint64_t* counter) {
  if (counter) munmap(counter, sizeof(std::uint64_t));
}

// Follows links on the last component only. Relative targets are joined to the link's folder
// without normalising, so "/x/l" pointing to "../f" becomes "/x/../f". Any error or non-link
// returns the path reached so far.
std::string ResolveLinks(const std::string& path) {
  std::string at = path;
  // As many links as the kernel itself follows; a longer chain is a loop.
  for (int links = 0; links < 40; ++links) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    // Some links report size 0, so 255 is assumed then. The extra byte lets a truncated target be
    // detected.
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(at.c_str(), target.data(), target.size());
    // A result filling the buffer may be cut short, so following stops there.
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return at;
    std::string next(target.data(), static_cast<size_t>(n));
    at = next.front() == '/' ? next : DirName(at) + "/" + next;
  }
  return at;
}

namespace {

// A temporary file of FileReplacement is "<file>.~halvory-<machine>-<pid>-XXXXXX": the
// file it stands for, and the machine and the process writing it, can be told from its
// name.
constexpr std::string_view kTempMark = ".~halvory-";

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The machine and the process that wrote a temporary file, from what its name holds after
// "<file>.~halvory-"; false for a name of another form. The machine's name may hold '-':
// the process id and the random end are read from the right.
bool TemporaryWriter(std::string_view rest, std::string_view& machine, pid_t& pid) {
  // For rest "box-a-1234-Ab3xYz", last is the dash before "Ab3xYz" and before is the one before
  // "1234", giving machine "box-a" and pid 1234. The random end is not checked.
  const size_t last = rest.rfind('-');
  if (last == std::string_view::npos || last == 0) return false;
  const size_t before = rest.rfind('-', last - 1);
  if (before == std::string_view::npos || before == 0) return false;
  const std::string_view digits = rest.substr(before + 1, last - before - 1);
  // Any number a pid_t holds.
  if (digits.empty() || digits.size() > 10) return false;
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // Ten digits cannot overflow long long. Zero and values beyond pid_t are rejected.
  if (value <= 0 || value > std::numeric_limits<pid_t>::max()) return false;
  machine = rest.substr(0, before);
  pid = static_cast<pid_t>(value);
  return true;
}

}  // namespace

namespace {
// Null means fsync. It is atomic so SetDiskFlush may run while other threads flush.
std::atomic<DiskFlush> diskFlush{nullptr};
}  // namespace

int FlushToDisk(int fd) {
  const DiskFlush flush = diskFlush.load();
  return flush ? flush(fd) : fsync(fd);
}

// Returns the previous function, so a caller can restore it.
DiskFlush SetDiskFlush(DiskFlush flush) {
  return diskFlush.exchange(flush);
}

FileVersion FileVersion::Of(const struct stat& st) {
  return FileVersion{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// A missing file or a failed stat yields a default-constructed version.
FileVersion FileVersion::At(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? Of(st) : FileVersion{};
}

// Any difference in device, inode, size, or the nanosecond times counts. A rename onto the path
// (new inode) or a same-size rewrite (new times) both differ.
bool FileVersion::operator==(const FileVersion& other) const {
  return exists == other.exists && device == other.device && inode == other.inode &&
         size == other.size && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
         changed.tv_nsec == other.changed.tv_nsec;
}

// Characters outside letters, digits, '.', '-' and '_' become '_', and the name is capped at 64.
// Naming and cleanup of temporaries both call this, so their machine parts match.
std::string MachineName() {
  char host[256] = {};
  // Passing size-1 keeps a terminating zero even if the name is truncated.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::string name;
  for (const char* c = host; *c && name.size() < 64; ++c) {
    const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                       (*c >= '0' && *c <= '9') || *c == '.' || *c == '-' || *c == '_';
    name += plain ? *c : '_';
  }
  return name.empty() ? "localhost" : name;
}

void RemoveLeftoverTemporaries(const std::string& path) {
  const std::string dir = DirName(path);
  const std::string prefix = BaseName(path) + std::string(kTempMark);
  const std::string machine = MachineName();
  DIR* folder = opendir(dir.c_str());
  if (!folder) return;
  std::vector<std::string> leftovers;
  while (dirent* entry = readdir(folder)) {
    std::string_view name = entry->d_name;
    if (name.substr(0, prefix.size()) != prefix) continue;
    std::string_view writer;
    pid_t pid = 0;
    // Only this machine's processes can be looked at: another machine's file (a folder
    // shared over the network) is left to that machine, whatever its process id is here.
    if (!TemporaryWriter(name.substr(prefix.size()), writer, pid) || writer != machine) continue;
    // A file of a process still running is its save under way (this process's too).
    if (pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    leftovers.push_back(dir + "/" + std::string(name));
  }
  closedir(folder);
  // Names are gathered first and removed after closedir, so the folder is not changed while
  // readdir walks it.
  for (const std::string& leftover : leftovers) unlink(leftover.c_str());
}

// Links are resolved so the rename replaces the link's target, not the link. The temporary sits in
// the target's folder, so the rename stays within one file system.
FileReplacement::FileReplacement(std::string path) : path_(ResolveLinks(path)) {
  RemoveLeftoverTemporaries(path_);
  temp_ =
      path_ + std::string(kTempMark) + MachineName() + "-" + std::to_string(getpid()) + "-XXXXXX";
  // mkostemp fills in XXXXXX and creates the file exclusively. On failure temp_ is emptied so the
  // destructor unlinks nothing.
  fd_ = mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    temp_.clear();
  } else if (fchmod(fd_, 0600) != 0) {
    Fail();
  }
}

// Without a commit, the temporary is deleted. After ReleaseFd, fd_ is -1 and the caller owns the
// descriptor.
FileReplacement::~FileReplacement() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
}

bool FileReplacement::Fail() {
  // Only the first error is kept; EIO stands in when errno is 0.
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  return false;
}

bool FileReplacement::Write(std::string_view bytes) {
  if (error_ != 0 || committed_) return false;
  // New bytes make the next Sync flush again.
  synced_ = false;
  if (!WriteAll(fd_, bytes)) return Fail();
  written_ += static_cast<off_t>(bytes.size());
  return true;
}

void FileReplacement::StartFlush() {
  if (error_ != 0 || committed_ || written_ == flushedFrom_) return;
  // Only the writing is begun; its failure shows where Sync waits for it.
  sync_file_range(fd_, flushedFrom_, written_ - flushedFrom_, SYNC_FILE_RANGE_WRITE);
  flushedFrom_ = written_;
}

bool FileReplacement::Sync() {
  if (error_ != 0 || committed_) return false;
  // A Sync with nothing written since the last one does not flush again.
  if (!synced_ && FlushToDisk(fd_) != 0) return Fail();
  synced_ = true;
  return true;
}

bool FileReplacement::Commit() {
  if (!PutInPlace()) return false;
  // A failure to flush the folder is ignored; the file is already in place.
  FlushFolder();
  return true;
}

bool FileReplacement::PutInPlace() {
  if (error_ != 0 || committed_) return false;
  // rename replaces the target atomically, so readers see either the old content or the complete
  // new content.
  if (!Sync() || rename(temp_.c_str(), path_.c_str()) != 0) return Fail();
  committed_ = true;
  return true;
}

void FileReplacement::FlushFolder() const {
  if (!committed_) return;
  // The rename itself reaches the disk with the folder.
  int dir = open(DirName(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    FlushToDisk(dir);
    close(dir);
  }
}

// Only a committed replacement gives up its descriptor, which then refers to the file at path_.
int FileReplacement::ReleaseFd() {
  if (!committed_) return -1;
  int fd = fd_;
  fd_ = -1;
  return fd;
}

}  // namespace halvory::platform
