#pragma once
// Helpers every test program shares: temporary folders, environment changes for the span
// of a test, reading a file whole, a text written in any encoding, a gate that holds a
// thread, and a thread's niceness.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace halvory::test_support {

// A new, empty folder under the test temporary folder; removed with its contents, also
// when a test took the owner's rights away.
class TempDir {
 public:
  TempDir() {
    std::string pattern = ::testing::TempDir() + "halvory-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or, with nullptr, removes) an environment variable until the end of the scope.
// TZ takes effect at once.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
    ::tzset();
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() {
    old_ ? ::setenv(name_.c_str(), old_->c_str(), 1) : ::unsetenv(name_.c_str());
    ::tzset();
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Holds `lock` on a thread of its own, as a worker put off the cores while it holds it
// would, from when it is made (it returns once the lock is held) until Release() or its
// end; or until `limit` has passed, which only ends a hang (GaveUp() then says so).
class LockHeldElsewhere {
 public:
  explicit LockHeldElsewhere(std::mutex& lock,
                             std::chrono::seconds limit = std::chrono::seconds(60))
      : thread_([this, &lock, limit] {
          std::unique_lock held(lock);
          std::unique_lock state(mutex_);
          held_ = true;
          changed_.notify_all();
          if (!changed_.wait_for(state, limit, [this] { return released_; })) gaveUp_ = true;
        }) {
    std::unique_lock state(mutex_);
    changed_.wait(state, [this] { return held_; });
  }
  LockHeldElsewhere(const LockHeldElsewhere&) = delete;
  LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;
  ~LockHeldElsewhere() { Release(); }

  void Release() {
    {
      std::lock_guard state(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool GaveUp() const {
    std::lock_guard state(mutex_);
    return gaveUp_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  bool gaveUp_ = false;
  std::thread thread_;  // last: started once the rest is made
};

// The calling thread's niceness (on Linux each thread has its own, named by its id).
inline int ThreadNiceness() {
  return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

// The whole content of a file; "" when it cannot be read.
inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `text` (UTF-8) written in `encoding` by the system's converter.
inline std::string InEncoding(std::string_view text, const char* encoding) {
  const iconv_t converter = iconv_open(encoding, "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "no converter of " << encoding;
    return {};
  }
  std::string out(4 * text.size() + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  if (iconv(converter, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1))
    ADD_FAILURE() << "not all of it written in " << encoding;
  iconv_close(converter);
  out.resize(out.size() - outLeft);
  return out;
}

// The names of the entries of a folder.
inline std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    names.push_back(entry.path().filename().string());
  return names;
}

// Returns once the clock the kernel stamps change times with has moved past the change
// time of the file `path`, so that the next change of that file gets a later one (the
// clock moves in steps of milliseconds). It looks at a file of its own beside `path`.
inline void WaitForChangeTimeAfter(const std::string& path) {
  struct stat file {};
  struct stat probe {};
  if (::stat(path.c_str(), &file) != 0) {
    ADD_FAILURE() << "no file " << path;
    return;
  }
  const std::string scratch = path + ".clock";
  std::ofstream(scratch).put('x');
  for (;;) {
    // A change of the scratch file's own times is stamped with the clock as it is now.
    if (::utimensat(AT_FDCWD, scratch.c_str(), nullptr, 0) != 0 ||
        ::stat(scratch.c_str(), &probe) != 0) {
      ADD_FAILURE() << "cannot touch " << scratch;
      break;
    }
    if (probe.st_ctim.tv_sec > file.st_ctim.tv_sec ||
        (probe.st_ctim.tv_sec == file.st_ctim.tv_sec &&
         probe.st_ctim.tv_nsec > file.st_ctim.tv_nsec))
      break;
  }
  ::unlink(scratch.c_str());
}

// Holds the thread that arrives until the test opens it. A wait lasts until its event
// (ctest's limit ends a broken test).
class Gate {
 public:
  void Arrive() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void WaitArrived() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool open_ = false;
};

}  // namespace halvory::test_support
