// The profile file.
//
// Layout: "[section]" lines, each followed by "key=value" lines; blank lines and lines
// starting with ';' or '#' are skipped. Names and values are stored escaped, so that
// any text survives a round trip:
//   \\  backslash          \n \r \t  line feed, carriage return, tab
//   \xHH  any byte (other control characters, and a blank at either end of a field,
//         which the reader would otherwise trim)
//   \=  '=' in a key      \]  ']' in a section name
//   \[ \; \#  a key starting with that character (it would read as a section or comment)
// A backslash before any other character stands for itself, so a path typed by hand
// ("C:\Users") reads as typed.
//
// A line that does not read (one holding a NUL byte, a line that is neither section, key
// nor comment, a key before the first section, the keys under a broken section line) is
// skipped; every other line counts. A read never changes the file; the next write keeps
// the file as it was as "<profile>.corrupt" and writes every line that reads.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace halvory::platform {
namespace {

using KeyMap = std::map<std::string, std::string, std::less<>>;
using SectionMap = std::map<std::string, KeyMap, std::less<>>;

enum class Field { kSection, kKey, kValue };

void AppendHex(std::string& out, unsigned char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[c >> 4];
  out += kDigits[c & 0xF];
}

std::string Escape(std::string_view text, Field field) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    bool edge = i == 0 || i + 1 == text.size();
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || (c == ' ' && edge)) {
      AppendHex(out, c);
    } else if ((field == Field::kSection && c == ']') ||
               (field == Field::kKey &&
                (c == '=' || (i == 0 && (c == '[' || c == ';' || c == '#'))))) {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c != '\\' || i + 1 == raw.size()) {
      out += c;
      continue;
    }
    char next = raw[i + 1];
    switch (next) {
      case '\\':
      case '=':
      case ']':
      case '[':
      case ';':
      case '#':
        out += next;
        ++i;
        continue;
      case 'n':
        out += '\n';
        ++i;
        continue;
      case 'r':
        out += '\r';
        ++i;
        continue;
      case 't':
        out += '\t';
        ++i;
        continue;
      case 'x':
        if (i + 3 < raw.size() && HexValue(raw[i + 2]) >= 0 && HexValue(raw[i + 3]) >= 0) {
          out += static_cast<char>(HexValue(raw[i + 2]) * 16 + HexValue(raw[i + 3]));
          i += 3;
          continue;
        }
        break;
      default:
        break;
    }
    out += c;  // a backslash that escapes nothing stands for itself
  }
  return out;
}

// Position of the first `wanted` that no backslash escapes, or npos.
size_t FindUnescaped(std::string_view s, char wanted, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == wanted) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Reads every line that is a section, key or comment into `out`. A line that is none of
// them (one holding a NUL byte, a key before the first section, a broken section line)
// is skipped, and so are the keys under a broken section line; false when any was.
bool Parse(std::string_view text, SectionMap& out) {
  out.clear();
  bool clean = true;
  KeyMap* section = nullptr;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.find('\0') != std::string_view::npos) {
      clean = false;
      continue;
    }
    if (line.front() == '[') {
      size_t close = FindUnescaped(line, ']', 1);
      if (close == std::string_view::npos || close + 1 != line.size()) {
        clean = false;
        section = nullptr;  // its keys belong to no section that can be named
        continue;
      }
      section = &out[Unescape(line.substr(1, close - 1))];
      continue;
    }
    size_t equals = FindUnescaped(line, '=', 0);
    if (equals == std::string_view::npos || section == nullptr) {
      clean = false;
      continue;
    }
    (*section)[Unescape(Trim(line.substr(0, equals)))] = Unescape(Trim(line.substr(equals + 1)));
  }
  return clean;
}

std::string Serialize(const SectionMap& sections) {
  std::string out;
  for (const auto& [name, keys] : sections) {
    if (!out.empty()) out += '\n';
    out += '[' + Escape(name, Field::kSection) + "]\n";
    for (const auto& [key, value] : keys)
      out += Escape(key, Field::kKey) + '=' + Escape(value, Field::kValue) + '\n';
  }
  return out;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::mutex warningMutex;
std::string lastWarning;
std::string newWriteFailure;  // under warningMutex

void Warn(const std::string& path, const char* what) {
  std::fprintf(stderr, "halvory: profile %s: %s\n", path.c_str(), what);
  std::lock_guard lock(warningMutex);
  lastWarning = "Profile " + path + ": " + what;
}

// Writes `text` to a new file in the folder of `path` and renames it over `path`.
// Returns the new file's descriptor, or an empty one on failure (`path` unchanged, the
// system's reason in `error`).
Fd ReplaceFile(const std::string& path, std::string_view text, int& error) {
  FileReplacement out(path);
  if (!out.Write(text) || !out.Commit()) {
    error = out.Error();
    return Fd();
  }
  return Fd(out.ReleaseFd());
}

// errno, or `otherwise` where a failed call left none.
int ErrnoOr(int otherwise) {
  return errno != 0 ? errno : otherwise;
}

// How long a read trusts the loaded version without looking at the file: the bound on
// how late a change that no write of the program made (an edit by hand) is seen.
constexpr std::uint64_t kRecheckMs = 100;

// Counts the writes of every FileProfile of this process, so that another object of the
// same file sees them at once also where the lock file's counter cannot be mapped.
std::atomic<std::uint64_t> processWrites{0};

std::uint64_t LoadCounter(std::uint64_t* counter) {
  return counter ? std::atomic_ref(*counter).load(std::memory_order_acquire) : 0;
}

// Reads the profile into `data` for a write. False when it cannot be read, with the
// system's reason in `error`. A file with lines that do not read is kept beside the
// profile as it was and `damaged` is set: the write then replaces the file with every
// line that reads, whether or not it changes a key, so the damage is told and repaired
// once.
bool LoadForWrite(const std::string& path, SectionMap& data, bool& damaged, int& error) {
  data.clear();
  damaged = false;
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    error = errno;
    return errno == ENOENT;
  }
  std::string text;
  if (!ReadAll(fd.get(), text)) {
    error = ErrnoOr(EIO);
    return false;
  }
  if (Parse(text, data)) return true;
  damaged = true;
  if (!ReplaceFile(path + ".corrupt", text, error)) return false;
  Warn(path,
       "lines that are not a profile's were dropped; the file as it was is kept as .corrupt");
  return true;
}

// Runs `change` on the keys of `section` in `data`; false when it changed nothing. A section
// left with no keys is no section.
bool ChangeKeys(SectionMap& data, std::string_view section,
                const std::function<void(Profile::KeyValues& keys)>& change) {
  auto found = data.find(section);
  Profile::KeyValues keys;
  if (found != data.end()) keys.assign(found->second.begin(), found->second.end());
  change(keys);
  KeyMap changed;
  for (auto& [key, value] : keys) changed[key] = std::move(value);
  if (found == data.end() ? changed.empty() : changed == found->second) return false;
  if (changed.empty())
    data.erase(found);
  else
    data[std::string(section)] = std::move(changed);
  return true;
}

}  // namespace

std::string TakeProfileWarning() {
  std::lock_guard lock(warningMutex);
  return std::exchange(lastWarning, std::string());
}

std::string TakeProfileWriteFailure() {
  std::lock_guard lock(warningMutex);
  return std::exchange(newWriteFailure, std::string());
}

// Reads serve `data` without touching the disk while nothing says it is stale. Every
// write, in any process, counts up a generation kept in the first 8 bytes of the lock
// file, which readers map: a read that finds the generation moved looks at the file
// again, as does one that comes more than kRecheckMs after the last look. A reader
// takes the generation before it looks at the file, and a writer counts after its
// rename, so no write can fall between the two unseen.
struct FileProfile::State {
  std::mutex writeMutex;  // one write of this object at a time; taken before `mutex`
  std::mutex mutex;       // guards the fields below
  SectionMap data;
  // The version of the file `data` came from. The file is always replaced by a rename,
  // and the loaded version's descriptor is kept open, so its inode number cannot be
  // reused for a newer file: a different inode always means a different version. Size
  // and times catch a file edited in place.
  FileVersion stamp;
  Fd loaded;                        // that version's descriptor
  FileVersion reportedCorrupt;      // the last unparseable version, told once on stderr
  std::uint64_t* writes = nullptr;  // the lock file's generation, read-only; null unmapped
  dev_t writesDev = 0;              // the lock file `writes` maps
  ino_t writesIno = 0;
  std::string writeFailure;  // the first failed write, told; under `mutex`
  bool looked = false;  // the file has been looked at
  std::uint64_t lookedAtMs = 0;
  std::uint64_t seenWrites = 0;         // *writes when last looked
  std::uint64_t seenProcessWrites = 0;  // processWrites when last looked

  ~State() { UnmapFileCounter(writes); }

  // Makes `data` the file's current content unless nothing can have changed it since
  // the last look. Called with `mutex` held.
  void Validate(const std::string& path) {
    std::uint64_t now = TickMs();
    std::uint64_t local = processWrites.load(std::memory_order_acquire);
    if (looked && now - lookedAtMs < kRecheckMs && local == seenProcessWrites &&
        LoadCounter(writes) == seenWrites)
      return;
    if (!looked || now - lookedAtMs >= kRecheckMs) MapWrites(path + ".lock");
    looked = true;
    lookedAtMs = now;
    seenProcessWrites = local;
    seenWrites = LoadCounter(writes);
    Refresh(path);
  }

  // Maps the generation of the lock file, again when the lock file was replaced. A
  // read never creates the lock file; one too short to hold the count is left alone
  // until a write has extended it.
  void MapWrites(const std::string& lockPath) {
    struct stat st {};
    if (stat(lockPath.c_str(), &st) != 0 ||
        (writes && st.st_dev == writesDev && st.st_ino == writesIno))
      return;
    Fd fd(open(lockPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || fstat(fd.get(), &st) != 0) return;
    std::uint64_t* mapped = MapFileCounter(fd.get(), false);
    if (!mapped) return;
    UnmapFileCounter(writes);
    writes = mapped;
    writesDev = st.st_dev;
    writesIno = st.st_ino;
  }

  // Brings `data` up to the file on disk. Called with `mutex` held.
  void Refresh(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      if (stamp.exists) {
        data.clear();
        stamp = FileVersion{};
        loaded.Reset();
      }
      return;
    }
    if (stamp == FileVersion::Of(st)) return;
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd || fstat(fd.get(), &st) != 0 || !ReadAll(fd.get(), text)) {
      // Unreadable: nothing to serve, and nothing retried until the file changes.
      data.clear();
      stamp = FileVersion::Of(st);
      loaded = std::move(fd);
      return;
    }
    stamp = FileVersion::Of(st);
    loaded = std::move(fd);
    if (!Parse(text, data) && !(reportedCorrupt == stamp)) {
      reportedCorrupt = stamp;
      Warn(path, "lines that are not a profile's are skipped");
    }
  }

  // Tells the first failed write, with the file and the system's reason; false. A file
  // beside the profile that failed (its lock) is named with the reason.
  bool Failed(const std::string& path, int error, const std::string& failed = {}) {
    std::lock_guard lockData(mutex);
    if (!writeFailure.empty()) return false;
    const std::string where = failed.empty() ? std::string() : failed + ": ";
    writeFailure = "The profile " + path + " cannot be written (" + where + std::strerror(error) +
                   "): changed settings are not kept.";
    std::fprintf(stderr, "halvory: %s\n", writeFailure.c_str());
    std::lock_guard lock(warningMutex);
    newWriteFailure = writeFailure;
    return false;
  }

  // Takes the cross-process lock of `path`: the lock file's descriptor, held until it is
  // closed; an empty one on failure, the system's reason in `error` and, when the lock
  // file itself failed, its path in `failed`.
  static Fd Lock(const std::string& path, int& error, std::string& failed) {
    errno = 0;
    if (!MakeDirs(DirName(path), 0700)) {
      error = ErrnoOr(ENOTDIR);
      return Fd();
    }
    const std::string lockPath = path + ".lock";
    Fd lock(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock) {
      int taken;
      while ((taken = flock(lock.get(), LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (taken == 0) return lock;
    }
    error = ErrnoOr(EIO);
    failed = lockPath;
    return Fd();
  }

  // Does what a write does up to the rename: the lock, a read of the file, a new file
  // beside it (removed again).
  bool CheckWritable(const std::string& path) {
    std::lock_guard writeLock(writeMutex);
    int error = 0;
    std::string failed;
    Fd lock = Lock(path, error, failed);
    if (!lock) return Failed(path, error, failed);
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd && errno != ENOENT) return Failed(path, errno);
    if (fd && !ReadAll(fd.get(), text)) return Failed(path, ErrnoOr(EIO));
    FileReplacement trial(path);
    if (trial.Error() != 0) return Failed(path, trial.Error());
    return true;
  }

  // Runs `change` on a fresh copy of the file, under the cross-process lock, and
  // replaces the file with the result. `change` returns false when it changed nothing;
  // the file is then left alone, unless it had lines that do not read.
  bool Change(const std::string& path, const std::function<bool(SectionMap&)>& change) {
    std::lock_guard writeLock(writeMutex);
    int error = 0;
    std::string failed;
    Fd lock = Lock(path, error, failed);
    if (!lock) return Failed(path, error, failed);
    // Closing `lock` on return releases the lock, after the rename.
    SectionMap fresh;
    bool damaged = false;
    if (!LoadForWrite(path, fresh, damaged, error)) return Failed(path, error);
    if (!change(fresh) && !damaged) return true;
    Fd written = ReplaceFile(path, Serialize(fresh), error);
    if (!written) return Failed(path, error);
    // Readers in every process learn of the new version. A lock file that cannot hold
    // the count leaves the other processes to their periodic look.
    if (std::uint64_t* count = MapFileCounter(lock.get(), true)) {
      std::atomic_ref(*count).fetch_add(1, std::memory_order_release);
      UnmapFileCounter(count);
    }
    processWrites.fetch_add(1, std::memory_order_release);
    struct stat st {};
    if (fstat(written.get(), &st) != 0) return true;  // stored; the next read reloads
    std::lock_guard lockData(mutex);
    data = std::move(fresh);
    stamp = FileVersion::Of(st);
    loaded = std::move(written);
    return true;
  }
};

FileProfile::FileProfile(std::string path)
    : path_(std::move(path)), state_(std::make_unique<State>()) {
  // What a copy killed while writing left behind (the profile holds passwords).
  const std::string file = ResolveLinks(path_);
  RemoveLeftoverTemporaries(file);
  RemoveLeftoverTemporaries(file + ".corrupt");
}

FileProfile::~FileProfile() = default;

int FileProfile::GetInt(std::string_view section, std::string_view key, int def) const {
  std::lock_guard lock(state_->mutex);
  state_->Validate(path_);
  auto s = state_->data.find(section);
  if (s == state_->data.end()) return def;
  auto k = s->second.find(key);
  return k == s->second.end() ? def : ParseInt(k->second);
}

std::string FileProfile::GetString(std::string_view section, std::string_view key,
                                   std::string_view def) const {
  std::lock_guard lock(state_->mutex);
  state_->Validate(path_);
  auto s = state_->data.find(section);
  if (s == state_->data.end()) return std::string(def);
  auto k = s->second.find(key);
  return k == s->second.end() ? std::string(def) : k->second;
}

std::vector<std::string> FileProfile::Keys(std::string_view section) const {
  std::lock_guard lock(state_->mutex);
  state_->Validate(path_);
  std::vector<std::string> keys;
  auto s = state_->data.find(section);
  if (s != state_->data.end())
    for (const auto& [k, v] : s->second) keys.push_back(k);
  return keys;
}

bool FileProfile::WriteInt(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

bool FileProfile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  return state_->Change(path_, [&](SectionMap& data) {
    auto& keys = data[std::string(section)];
    auto it = keys.find(key);
    if (it != keys.end() && it->second == value) return false;
    keys[std::string(key)] = std::string(value);
    return true;
  });
}

bool FileProfile::WriteStrings(std::string_view section, const KeyValues& values) {
  return state_->Change(path_, [&](SectionMap& data) {
    auto& keys = data[std::string(section)];
    bool changed = false;
    for (const auto& [key, value] : values) {
      auto it = keys.find(key);
      if (it != keys.end() && it->second == value) continue;
      keys[key] = value;
      changed = true;
    }
    return changed;
  });
}

bool FileProfile::ChangeSection(std::string_view section,
                                const std::function<void(KeyValues& keys)>& change) {
  return state_->Change(path_, [&](SectionMap& data) { return ChangeKeys(data, section, change); });
}

bool FileProfile::ChangeSections(const std::vector<SectionChange>& changes) {
  return state_->Change(path_, [&](SectionMap& data) {
    bool changed = false;
    for (const SectionChange& c : changes)
      changed = ChangeKeys(data, c.section, c.change) || changed;
    return changed;
  });
}

bool FileProfile::CheckWritable() {
  return state_->CheckWritable(path_);
}

std::string FileProfile::WriteFailure() const {
  std::lock_guard lock(state_->mutex);
  return state_->writeFailure;
}

bool FileProfile::DeleteKey(std::string_view section, std::string_view key) {
  return state_->Change(path_, [&](SectionMap& data) {
    auto s = data.find(section);
    if (s == data.end()) return false;
    auto k = s->second.find(key);
    if (k == s->second.end()) return false;
    s->second.erase(k);
    return true;
  });
}

bool FileProfile::DeleteSection(std::string_view section) {
  return state_->Change(path_, [&](SectionMap& data) {
    auto s = data.find(section);
    if (s == data.end()) return false;
    data.erase(s);
    return true;
  });
}

std::string DefaultProfilePath() {
  std::string config = XdgBaseDir("XDG_CONFIG_HOME", ".config");
  if (config.empty()) config = ".";  // no home folder at all: the working folder
  return config + "/Kestlow Engineering/Halvory Zavi/profile.ini";
}

namespace {
std::mutex appProfileMutex;
std::shared_ptr<Profile>& InstalledProfile() {
  static std::shared_ptr<Profile> profile;
  return profile;
}
}  // namespace

Profile& AppProfile() {
  std::lock_guard lock(appProfileMutex);
  auto& profile = InstalledProfile();
  if (!profile) profile = std::make_shared<FileProfile>(DefaultProfilePath());
  return *profile;
}

std::shared_ptr<Profile> SetAppProfile(std::shared_ptr<Profile> profile) {
  std::lock_guard lock(appProfileMutex);
  std::swap(InstalledProfile(), profile);
  return profile;
}

}  // namespace halvory::platform
