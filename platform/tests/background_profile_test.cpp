#include "platform/background_profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// A profile whose writes fail, and which tells so only once one was made: a look at its
// failure waits for that, as a look just after a write is given may find the write made.
class FailingProfile : public MemoryProfile {
 public:
  bool WriteString(std::string_view, std::string_view, std::string_view) override {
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
