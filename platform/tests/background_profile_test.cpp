#include "platform/background_profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/profile.h"
#include "platform/tests/test_support.h"

namespace halvory::platform {
namespace {

using test_support::TempDir;

// The profile's lock, held as another running copy holds it while it writes.
class HeldLock {
 public:
  explicit HeldLock(const std::string& profilePath)
      : fd_(open((profilePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX) == 0;
  }
  ~HeldLock() { Release(); }
  bool Held() const { return held_; }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool held_ = false;
};

// Runs `body` on a thread; true when it returned within a minute. The thread is joined
// after `release` either way.
bool ReturnsWhileHeld(const std::function<void()>& body, const std::function<void()>& release) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread thread([&] {
    body();
    std::lock_guard lock(mutex);
    done = true;
    ended.notify_all();
  });
  bool returned = false;
  {
    std::unique_lock lock(mutex);
    returned = ended.wait_for(lock, std::chrono::minutes(1), [&] { return done; });
  }
  release();
  thread.join();
  return returned;
}

// The program's profile: every kind of write returns and reads as given while another copy
// holds the file's lock (a write of the file would wait for it, and then for the disk); the
// file has them, in the order given, once they are made.
TEST(BackgroundProfile, WritesWaitForNoLockAndReadAsGivenBeforeTheyAreMade) {
  TempDir dir;
  const std::string path = dir / "profile.ini";
  {
    FileProfile before(path);
    ASSERT_TRUE(before.WriteStrings("Window", {{"left", "1"}, {"top", "2"}, {"gone", "x"}}));
    ASSERT_TRUE(before.WriteString("Old", "k", "v"));
  }
  std::shared_ptr<Profile> profile = ProgramProfile(path);
  HeldLock lock(path);
  ASSERT_TRUE(lock.Held());
  std::vector<std::string> failures;
  const auto expect = [&](bool ok, const std::string& what) {
    if (!ok) failures.push_back(what);
  };
  const bool returned = ReturnsWhileHeld(
      [&] {
        expect(profile->WriteInt("Settings", "Xprogress", 40), "WriteInt");
        expect(profile->WriteInt("Settings", "Xprogress", 41), "WriteInt again");
        expect(profile->WriteStrings("Window", {{"left", "10"}, {"right", "30"}}), "WriteStrings");
        expect(profile->DeleteKey("Window", "gone"), "DeleteKey");
        expect(profile->DeleteSection("Old"), "DeleteSection");
        // A section change sees the writes given before it.
        expect(profile->ChangeSection("Window",
                                      [](Profile::KeyValues& keys) {
                                        std::string left;
                                        for (const auto& [k, v] : keys)
                                          if (k == "left") left = v;
                                        keys.emplace_back("sum", left + "+2");
                                      }),
               "ChangeSection");
        expect(profile->WriteString("Window", "top", "20"), "WriteString after the change");
        // Read back before any is made.
        expect(profile->GetInt("Settings", "Xprogress", -1) == 41, "GetInt");
        expect(profile->GetString("Window", "sum", "") == "10+2", "the change's result");
        expect(profile->GetString("Window", "gone", "none") == "none", "the deleted key");
        expect(profile->GetString("Old", "k", "none") == "none", "the deleted section");
        expect(profile->Keys("Window") ==
                   std::vector<std::string>({"left", "right", "sum", "top"}),
               "Keys");
        expect(profile->GetInt("Window", "top", -1) == 20, "the write after the change");
        // The file has none of them yet.
        expect(FileProfile(path).GetInt("Settings", "Xprogress", -1) == -1, "nothing made yet");
      },
      [&] { lock.Release(); });
  ASSERT_TRUE(returned) << "a write or a read waited for the lock another copy held";
  EXPECT_EQ(failures, std::vector<std::string>{});

  profile->Flush();
  FileProfile after(path);
  EXPECT_EQ(after.GetInt("Settings", "Xprogress", -1), 41);
  EXPECT_EQ(after.Keys("Window"), (std::vector<std::string>{"left", "right", "sum", "top"}));
  EXPECT_EQ(after.GetString("Window", "left", ""), "10");
  EXPECT_EQ(after.GetString("Window", "sum", ""), "10+2");
  EXPECT_EQ(after.GetString("Window", "top", ""), "20");
  EXPECT_EQ(after.Keys("Old"), std::vector<std::string>{});
  // Made, the writes read the same through the program's profile.
  EXPECT_EQ(profile->GetString("Window", "sum", ""), "10+2");
  EXPECT_EQ(profile->Keys("Window"), after.Keys("Window"));
}

// A write that fails is told as the file profile tells it, once it is made; the writes given
// after that say so at once. The writes given before the end are all made.
TEST(BackgroundProfile, AFailedWriteIsToldAndEveryWriteIsMadeBeforeTheEnd) {
  TempDir dir;
  const std::string folder = dir / "profile.ini";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  TakeProfileWriteFailure();  // nothing left over
  {
    std::shared_ptr<Profile> profile = ProgramProfile(folder);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(profile->WriteInt("Settings", "x", 1));
    profile->Flush();
    ::testing::internal::GetCapturedStderr();
    const std::string told = "The profile " + folder +
                             " cannot be written (Is a directory): changed settings are not kept.";
    EXPECT_EQ(profile->WriteFailure(), told);
    EXPECT_EQ(TakeProfileWriteFailure(), told);
    EXPECT_FALSE(profile->WriteInt("Settings", "x", 2));
    profile->Flush();
  }
  const std::string path = dir / "fine.ini";
  {
    std::shared_ptr<Profile> profile = ProgramProfile(path);
    for (int i = 0; i < 50; ++i) profile->WriteInt("Counts", "n" + std::to_string(i), i);
  }
  FileProfile after(path);
  EXPECT_EQ(after.Keys("Counts").size(), 50u);
  EXPECT_EQ(after.GetInt("Counts", "n49", -1), 49);
}

// The program's profile on a file, each change of it counted; the first one waits at `first`
// until the test opens it.
class CountedProfile : public FileProfile {
 public:
  explicit CountedProfile(const std::string& path) : FileProfile(path) {}
  bool ChangeSections(const std::vector<SectionChange>& changes) override {
    if (changes_.fetch_add(1) == 0) first.Arrive();
    return FileProfile::ChangeSections(changes);
  }
  int Changes() const { return changes_.load(); }
  halvory::test_support::Gate first;

 private:
  std::atomic<int> changes_{0};
};

// The writes given in many sections while one is made, as a close gives its settings, are
// made together: one more change of the file, whatever their number, each as given.
TEST(BackgroundProfile, TheWritesThatWaitAreMadeInOneChange) {
  TempDir dir;
  const std::string path = dir / "profile.ini";
  {
    FileProfile before(path);
    ASSERT_TRUE(before.WriteStrings("Old", {{"k", "v"}}));
    ASSERT_TRUE(before.WriteStrings("Window", {{"left", "1"}, {"gone", "x"}}));
  }
  auto counted = std::make_shared<CountedProfile>(path);
  BackgroundProfile profile(counted);
  ASSERT_TRUE(profile.WriteInt("Settings", "first", 1));
  counted->first.WaitArrived();  // the writer makes it: every write from now on waits
  const int kSections = 12;
  for (int s = 0; s < kSections; ++s) {
    const std::string section = "Section " + std::to_string(s);
    profile.WriteInt(section, "a", s);
    profile.WriteStrings(section, {{"b", "x"}, {"c", "y"}});
    profile.DeleteKey(section, "c");
    profile.ChangeSection(section, [](Profile::KeyValues& keys) {
      for (auto& [key, value] : keys)
        if (key == "a") value += "+1";
    });
  }
  profile.WriteInt("Window", "left", 10);
  profile.DeleteKey("Window", "gone");
  profile.DeleteSection("Old");
  counted->first.Open();
  profile.Flush();
  EXPECT_EQ(counted->Changes(), 2);

  FileProfile after(path);
  EXPECT_EQ(after.GetInt("Settings", "first", -1), 1);
  for (int s = 0; s < kSections; ++s) {
    const std::string section = "Section " + std::to_string(s);
    EXPECT_EQ(after.Keys(section), (std::vector<std::string>{"a", "b"})) << section;
    EXPECT_EQ(after.GetString(section, "a", ""), std::to_string(s) + "+1") << section;
  }
  EXPECT_EQ(after.Keys("Window"), std::vector<std::string>{"left"});
  EXPECT_EQ(after.GetInt("Window", "left", -1), 10);
  EXPECT_EQ(after.Keys("Old"), std::vector<std::string>{});
}

// Every flush of the disk, by the file it flushes.
std::mutex flushedMutex;
std::vector<std::string> flushed;
int CountedFlush(int fd) {
  char named[4096] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), named, sizeof named - 1);
  {
    std::lock_guard lock(flushedMutex);
    flushed.emplace_back(named, length > 0 ? static_cast<std::size_t>(length) : 0);
  }
  return ::fsync(fd);
}

// A close: the writes given once the program's profile holds them wait for its Flush, which
// replaces the file once with all of them (one flush of the file and one of its folder),
// whatever the number of sections and keys; none is lost, and those of another copy of
// the program that came meanwhile stay.
TEST(BackgroundProfile, TheWritesOfACloseAreOneReplacementOfTheFile) {
  TempDir dir;
  const std::string path = dir / "profile.ini";
  {
    FileProfile before(path);
    ASSERT_TRUE(before.WriteStrings("Settings", {{"threadCount", "4"}, {"viewMode", "0"}}));
  }
  std::shared_ptr<Profile> profile = ProgramProfile(path);
  ASSERT_EQ(profile->GetInt("Settings", "threadCount", -1), 4);
  {
    std::lock_guard lock(flushedMutex);
    flushed.clear();
  }
  const DiskFlush before = SetDiskFlush(&CountedFlush);
  profile->HoldWrites();
  // What a close writes: the view's settings and columns, the window's place key by key,
  // the recent files.
  profile->WriteStrings("Settings", {{"threadCount", "16"}, {"viewMode", "2"}});
  for (int column = 0; column < 14; ++column)
    profile->WriteInt("ColumnWidths", "column" + std::to_string(column), 60 + column);
  profile->WriteString("ColumnOrder", "order", "0,1,2,3,4,5,6,7,8,9,10,11,12,13");
  for (const char* key : {"show", "flags", "minposx", "minposy", "maxposx", "maxposy", "left",
                          "top", "right", "bottom"})
    profile->WriteInt("Window", key, 100);
  // Another copy of the program writes meanwhile; its key stays.
  ASSERT_TRUE(FileProfile(path).WriteInt("Other", "key", 7));
  profile->ChangeSection("Recent File List", [](Profile::KeyValues& keys) {
    keys = {{"File1", "/a.bid"}, {"File2", "/b.bid"}};
  });
  profile->Flush();
  SetDiskFlush(before);
  std::vector<std::string> flushes;
  {
    std::lock_guard lock(flushedMutex);
    for (const std::string& f : flushed)
      if (f.rfind(dir.path(), 0) == 0) flushes.push_back(f);
  }
  // The other copy's write (its file and its folder), then the close's.
  EXPECT_EQ(flushes.size(), 4u) << ::testing::PrintToString(flushes);

  FileProfile after(path);
  EXPECT_EQ(after.GetInt("Settings", "threadCount", -1), 16);
  EXPECT_EQ(after.GetInt("Settings", "viewMode", -1), 2);
  EXPECT_EQ(after.Keys("ColumnWidths").size(), 14u);
  EXPECT_EQ(after.GetInt("ColumnWidths", "column13", -1), 73);
  EXPECT_EQ(after.Keys("Window").size(), 10u);
  EXPECT_EQ(after.GetInt("Window", "bottom", -1), 100);
  EXPECT_EQ(after.GetString("Recent File List", "File2", ""), "/b.bid");
  EXPECT_EQ(after.GetInt("Other", "key", -1), 7);
}

// A profile whose writes fail, and which tells so only once one was made: a look at its
// failure waits for that, as a look just after a write is given may find the write made.
class FailingProfile : public MemoryProfile {
 public:
  bool ChangeSection(std::string_view, const std::function<void(KeyValues&)>&) override {
    std::lock_guard lock(mutex_);
    failed_ = true;
    made_.notify_all();
    return false;
  }
  std::string WriteFailure() const override {
    std::unique_lock lock(mutex_);
    made_.wait(lock, [&] { return failed_; });
    return "failed";
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable made_;
  bool failed_ = false;
};

// A write's answer is what was known when it was given, however soon it is made: its own
// failure answers only the writes given after it.
TEST(BackgroundProfile, AWritesAnswerIsNotItsOwnFailure) {
  BackgroundProfile profile(std::make_shared<FailingProfile>());
  EXPECT_TRUE(profile.WriteString("Settings", "x", "1"));
  profile.Flush();
  EXPECT_EQ(profile.WriteFailure(), "failed");
  EXPECT_FALSE(profile.WriteString("Settings", "x", "2"));
  EXPECT_FALSE(profile.ChangeSection("Settings", [](Profile::KeyValues&) {}));
}

}  // namespace
}  // namespace halvory::platform
