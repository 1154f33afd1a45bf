#include "platform/named.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/files.h"

namespace halvory::platform {
namespace {

// Said once per process: from then on the named objects of this process are private
// to it, which keeps the program running, only without coordination with other copies.
void WarnLocalOnly(const std::string& why) {
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true))
    std::fprintf(stderr, "halvory: %s; named locks and signals work within this process only\n",
                 why.c_str());
}

// A folder fit for lock files and shared memory: a real folder (not a link), the
// user's own, writable by nobody else.
bool UsableDir(const std::string& dir, std::string& why) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) {
    int error = errno;
    why = dir + ": " + std::strerror(error);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = dir + " is not a folder";
    return false;
  }
  if (st.st_uid != geteuid()) {
    why = dir + " belongs to another user";
    return false;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    why = dir + " is writable by other users";
    return false;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    int error = errno;
    why = dir + ": " + std::strerror(error);
    return false;
  }
  return true;
}

std::string FindRuntimeDir(std::string& why) {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
    std::string base = xdg;
    if (UsableDir(base, why)) {
      std::string dir = base + "/halvory";
      mkdir(dir.c_str(), 0700);
      if (UsableDir(dir, why)) return dir;
    }
  }
  std::string cache = XdgBaseDir("XDG_CACHE_HOME", ".cache");
  if (cache.empty()) {
    why = "no home folder";
    return {};
  }
  std::string dir = cache + "/halvory/run";
  MakeDirs(dir, 0700);
  if (UsableDir(dir, why)) return dir;
  return {};
}

// The file name of an object: HALVORY_NAMESPACE and the name, each with every
// character outside [A-Za-z0-9._-] written as %XX, joined by '+' (which the encoding
// never yields, so "a"+"b.c" and "a.b"+"c" stay apart). Very long names are cut and
// told apart by a hash of the whole.
void AppendEncoded(std::string_view text, std::string& out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '_' || c == '-') {
      out += ch;
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0xF];
    }
  }
}

std::string FileBaseName(const std::string& name) {
  std::string out;
  if (const char* ns = std::getenv("HALVORY_NAMESPACE"); ns && *ns) {
    AppendEncoded(ns, out);
    out += '+';
  }
  AppendEncoded(name, out);
  constexpr size_t kMaxBase = 200;  // room for the suffixes within NAME_MAX
  if (out.size() > kMaxBase) {
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : out) hash = (hash ^ c) * 1099511628211ull;
    char tail[24];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
    out = out.substr(0, kMaxBase - 17) + tail;
  }
  return out;
}

// One state per name and process, shared by every object of that name. A child made
// by fork() without exec starts its own: the inherited lock descriptors share their
// locks with the parent, so they would not exclude it.
template <class State>
class Registry {
 public:
  template <class Make>
  std::shared_ptr<State> Get(const std::string& key, Make make) {
    std::lock_guard lock(mutex_);
    if (auto it = states_.find(key); it != states_.end())
      if (auto state = it->second.lock(); state && state->pid == CurrentProcessId()) return state;
    for (auto it = states_.begin(); it != states_.end();)
      it = it->second.expired() ? states_.erase(it) : std::next(it);
    std::shared_ptr<State> state = make();
    states_[key] = state;
    return state;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::weak_ptr<State>> states_;
};

}  // namespace

pid_t CurrentProcessId() {
  static std::atomic<pid_t> known{0};  // 0: to be asked
  static const bool watched = [] {
    pthread_atfork(nullptr, nullptr, [] { known.store(0, std::memory_order_relaxed); });
    return true;
  }();
  (void)watched;
  pid_t pid = known.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = getpid();
    known.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

std::string RuntimeDir() {
  std::string why;
  return FindRuntimeDir(why);
}

// ---------------------------------------------------------------------------------
// Namespaces of a process's own
//
// A namespace entered by EnterOwnNamespace has an owner file in the runtime folder,
// "<encoded namespace>.namespace" (object files end in ".lock" or ".signal"), on which
// the process holds flock() for its whole life. The descriptor is inherited by the
// programs the process starts and shared with the children it forks, and the kernel
// drops the lock only when the last of them has ended. So "no process holds the
// namespace" is exactly "the owner file's lock can be taken": whoever takes it removes the
// namespace's files ("<encoded namespace>+...", the '+' that only ends a namespace), then
// the owner file, then lets go.

namespace {

constexpr std::string_view kOwnerSuffix = ".namespace";

// Takes the lock of the owner file open at `fd` if no process holds it, and tells whether
// that file is still the one named `path` (a remover may have taken and removed it first).
bool LockOwner(int fd, const std::string& path) {
  struct stat held {}, named {};
  return flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
         lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// The names of the entries of `dir`; empty when it cannot be read.
std::vector<std::string> EntriesOf(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Removes the files of every namespace in `dir` (among `entries`) that has an owner file
// and no holder: all of them, or only `only` (an encoded namespace) when given.
void RemoveEndedNamespaces(const std::string& dir, const std::vector<std::string>& entries,
                           std::string_view only = {}) {
  for (const std::string& owner : entries) {
    if (owner.size() <= kOwnerSuffix.size() || !owner.ends_with(kOwnerSuffix)) continue;
    const std::string_view space(owner.data(), owner.size() - kOwnerSuffix.size());
    if (!only.empty() && space != only) continue;
    const std::string path = dir + "/" + owner;
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (!LockOwner(fd, path)) {
      close(fd);
      continue;
    }
    // The folder is read again now that no process holds the namespace: a list read
    // before would miss the files its last holder made meanwhile, and they would stay
    // once the owner file is gone.
    for (const std::string& file : EntriesOf(dir))
      if (file.size() > space.size() && file.starts_with(space) && file[space.size()] == '+')
        unlink((dir + "/" + file).c_str());
    unlink(path.c_str());
    close(fd);
  }
}

struct OwnNamespace {
  std::mutex mutex;
  std::string dir;      // where its owner file is; empty: none
  std::string encoded;  // the namespace as its files begin
  int fd = -1;          // the owner file, locked
  bool left = false;    // left at the end: its files are gone and no new one is made
};

OwnNamespace& Own() {
  static OwnNamespace own;
  return own;
}

}  // namespace

namespace {

// Where a named object's file is made now, with `hold` on the process's own namespace so
// that the file is made while the namespace stands or not at all: once the process has
// left it at its end and removed its files, an object a thread still running then opens
// stays within the process (empty, with `why` empty), so no file of an ended namespace
// appears again for no one to remove. Empty with `why` said when there is no usable
// folder.
std::string FolderForNewFile(std::string& why, std::unique_lock<std::mutex>& hold) {
  OwnNamespace& own = Own();
  hold = std::unique_lock(own.mutex);
  if (own.left) return {};
  return FindRuntimeDir(why);
}

}  // namespace

void EnterOwnNamespace(const std::string& prefix) {
  OwnNamespace& own = Own();  // made before the exit handler is registered, so outlives it
  static const bool leavesAtExit = std::atexit(LeaveOwnNamespace) == 0;
  (void)leavesAtExit;
  LeaveOwnNamespace();
  const std::string space = prefix + "-" + std::to_string(getpid());
  setenv("HALVORY_NAMESPACE", space.c_str(), 1);
  std::string why;
  const std::string dir = FindRuntimeDir(why);
  if (dir.empty()) return;  // the objects stay within the process: no files
  RemoveEndedNamespaces(dir, EntriesOf(dir));
  // A namespace of this name still held (by what an earlier process of this id started,
  // or by a remover at work) is not ours to share: the next name is taken instead.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = attempt ? space + "." + std::to_string(attempt) : space;
    setenv("HALVORY_NAMESPACE", name.c_str(), 1);
    std::string encoded;
    AppendEncoded(name, encoded);
    const std::string path = dir + "/" + encoded + std::string(kOwnerSuffix);
    // Not O_CLOEXEC: the programs started from here hold the namespace too.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) return;  // no owner file: the files stay, for no one to remove
    if (LockOwner(fd, path)) {
      std::lock_guard lock(own.mutex);
      own.dir = dir;
      own.encoded = encoded;
      own.fd = fd;
      own.left = false;
      return;
    }
    close(fd);
  }
}

void LeaveOwnNamespace() {
  OwnNamespace& own = Own();
  std::lock_guard lock(own.mutex);
  if (own.fd < 0) return;
  close(own.fd);  // the lock stays while a child started or forked from here holds it
  own.fd = -1;
  own.left = true;
  RemoveEndedNamespaces(own.dir, EntriesOf(own.dir), own.encoded);
}

// ---------------------------------------------------------------------------------
// NamedSemaphore
//
// Slot i of a semaphore is the lock file "<name>.slot<i>.lock". Between processes a
// slot is held while a process holds flock() on it; the kernel drops the lock when
// the holder dies, so a crashed copy never blocks the others. Within the process,
// `held` tells which slots local holders have: flock() belongs to the open file, not
// to a thread, so the process keeps one descriptor per slot and counts its own holders
// itself, under a mutex and condition variable. That is also what lets any thread
// release a slot that another thread acquired.
//
// A slot that another process holds is waited for by trying again with a short,
// growing pause (1 to 10 ms); the pause is a wait on the condition variable, so a
// local release ends it at once.

struct NamedSemaphore::State {
  std::string name;
  pid_t pid = CurrentProcessId();
  std::vector<int> fds;    // one per slot; -1: this process only
  std::vector<char> held;  // slot held by a holder in this process
  std::mutex mutex;
  std::condition_variable released;

  ~State() {
    for (int fd : fds)
      if (fd >= 0) close(fd);  // drops any lock still held
  }

  // Takes slot i from the other processes' point of view. Called with `mutex` held.
  bool LockSlot(int i) {
    if (fds[i] < 0) return true;
    while (flock(fds[i], LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      int error = errno;
      if (error == EWOULDBLOCK) return false;
      // The file system cannot lock: carry on for this process alone.
      WarnLocalOnly("cannot lock " + name + ": " + std::strerror(error));
      close(fds[i]);
      fds[i] = -1;
      return true;
    }
    return true;
  }
};

NamedSemaphore::NamedSemaphore(const std::string& name, int slots) {
  static Registry<State> registry;
  if (slots < 1) slots = 1;
  std::string base = FileBaseName(name);
  // Like a named kernel semaphore, an existing one keeps the size it was made with.
  state_ = registry.Get(base, [&] {
    auto state = std::make_shared<State>();
    state->name = name;
    state->fds.assign(slots, -1);
    state->held.assign(slots, 0);
    std::string why;
    std::unique_lock<std::mutex> hold;
    std::string dir = FolderForNewFile(why, hold);
    if (dir.empty()) {
      if (!why.empty()) WarnLocalOnly("no usable runtime folder (" + why + ")");
      return state;
    }
    for (int i = 0; i < slots; ++i) {
      std::string path = dir + "/" + base + ".slot" + std::to_string(i) + ".lock";
      // O_CLOEXEC: a program started from here must not inherit, and so keep, the lock.
      state->fds[i] = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (state->fds[i] < 0) {
        int error = errno;
        WarnLocalOnly("cannot open " + path + ": " + std::strerror(error));
      }
    }
    return state;
  });
}

NamedSemaphore::~NamedSemaphore() = default;

const std::string& NamedSemaphore::name() const {
  return state_->name;
}

bool NamedSemaphore::Acquire(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  State& s = *state_;
  // Negative, or too long to add to the clock: no limit.
  const bool forever =
      timeout.count() < 0 ||
      timeout >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::max() / 2);
  const Clock::time_point deadline = Clock::now() + (forever ? Clock::duration() : timeout);
  std::chrono::milliseconds pause(1);
  std::unique_lock lock(s.mutex);
  for (;;) {
    bool othersHoldSome = false;
    for (size_t i = 0; i < s.held.size(); ++i) {
      if (s.held[i]) continue;
      if (s.LockSlot(static_cast<int>(i))) {
        s.held[i] = 1;
        return true;
      }
      othersHoldSome = true;
    }
    if (!forever && Clock::now() >= deadline) return false;
    if (!othersHoldSome) {
      // Every slot is held in this process: only a local release frees one.
      if (forever) {
        s.released.wait(lock);
      } else {
        s.released.wait_until(lock, deadline);
      }
      pause = std::chrono::milliseconds(1);
    } else {
      Clock::time_point until = Clock::now() + pause;
      if (!forever && until > deadline) until = deadline;
      s.released.wait_until(lock, until);
      pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
  }
}

void NamedSemaphore::Release() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    size_t i = 0;
    while (i < s.held.size() && !s.held[i]) ++i;
    if (i == s.held.size()) return;  // nothing held: a release past the maximum is ignored
    if (s.fds[i] >= 0) flock(s.fds[i], LOCK_UN);
    s.held[i] = 0;
  }
  s.released.notify_all();
}

// ---------------------------------------------------------------------------------
// SharedSignal
//
// Why not a shared manual-reset event: such an event has one state for all copies.
// When copy A counts a change and sets it, and copy B's view sees it first and resets
// it, A's own view never sees the change, so A's document is not marked modified and
// the change is missing from what A saves. Here the shared part is only a counter that
// every set advances; each process remembers the value it last reset at, so a reset is
// private to the process that makes it and every copy sees every set.
//
// The counter lives in a small file in the runtime folder, mapped shared into every
// copy and updated with lock-free atomic operations, which work across processes.

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);

struct SharedSignal::State {
  std::string name;
  pid_t pid = CurrentProcessId();
  std::uint64_t* mapping = nullptr;  // the shared counter, when mapped
  alignas(std::atomic_ref<std::uint64_t>::required_alignment) std::uint64_t local = 0;
  std::uint64_t* counter = &local;
  std::atomic<std::uint64_t> seen{0};  // the generation this process last reset at

  ~State() { UnmapFileCounter(mapping); }
  std::atomic_ref<std::uint64_t> Counter() const { return std::atomic_ref(*counter); }

  void Map(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      int error = errno;
      WarnLocalOnly("cannot open " + path + ": " + std::strerror(error));
      return;
    }
    std::uint64_t* p = MapFileCounter(fd, true);
    int error = errno;
    close(fd);
    if (!p) {
      WarnLocalOnly("cannot map " + path + ": " + std::strerror(error));
      return;
    }
    mapping = p;
    counter = p;
  }
};

SharedSignal::SharedSignal(const std::string& name) {
  static Registry<State> registry;
  std::string base = FileBaseName(name);
  state_ = registry.Get(base, [&] {
    auto state = std::make_shared<State>();
    state->name = name;
    std::string why;
    std::unique_lock<std::mutex> hold;
    std::string dir = FolderForNewFile(why, hold);
    if (!dir.empty()) {
      state->Map(dir + "/" + base + ".signal");
    } else if (!why.empty()) {
      WarnLocalOnly("no usable runtime folder (" + why + ")");
    }
    // Sets made before this process looked are not news to it.
    state->seen = state->Counter().load();
    return state;
  });
}

SharedSignal::~SharedSignal() = default;

void SharedSignal::Set() {
  state_->Counter().fetch_add(1);
}

bool SharedSignal::IsSet() const {
  return state_->Counter().load() != state_->seen.load();
}

void SharedSignal::Reset() {
  state_->seen = state_->Counter().load();
}

bool SharedSignal::TestAndReset() {
  std::uint64_t now = state_->Counter().load();
  return state_->seen.exchange(now) != now;
}

std::uint64_t SharedSignal::Generation() const {
  return state_->Counter().load();
}

}  // namespace halvory::platform
