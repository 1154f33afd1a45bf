// Replacing a file: through symbolic links, and what a process killed mid-way leaves; and
// what tells one version of a file from another.

#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/tests/test_support.h"

namespace halvory::platform {
namespace {

using test_support::ChildProcess;
using test_support::ReadWhole;
using test_support::TempDir;

bool Replace(const std::string& path, const std::string& text) {
  FileReplacement file(path);
  return file.Write(text) && file.Commit();
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::vector<std::string> Names(const TempDir& dir) {
  return halvory::test_support::FilesIn(dir.path());
}

// A saved file reached through a link is the file saved: the link stays and points at
// the new version, for a chain of links, a relative one and one whose file is missing.
// A log's file: a plain file is appended to (made when missing); a pipe or a device is
// refused at once, never waited on.
TEST(OpenPlainFileToAppend, AppendsToPlainFilesOnlyAndNeverWaits) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    bool opens;
    bool created;
    bool refused;
  };
  const Case cases[] = {
      {dir / "log.txt", true, true, false},
      {dir / "log.txt", true, false, false},  // now it exists
      {fifo, false, false, true},
      {"/dev/null", false, false, true},
      {dir / "missing/log.txt", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    bool created = true;
    const char* refused = nullptr;
    const int fd = OpenPlainFileToAppend(c.path, created, refused);
    EXPECT_EQ(fd >= 0, c.opens);
    EXPECT_EQ(created, c.created);
    EXPECT_EQ(refused != nullptr, c.refused);
    if (fd >= 0) {
      EXPECT_TRUE(WriteAll(fd, "line\n"));
      ::close(fd);
    }
  }
  EXPECT_EQ(ReadWhole(dir / "log.txt"), "line\nline\n");
}

TEST(FileReplacement, ThroughASymbolicLinkReplacesItsTarget) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "real").c_str(), 0700), 0);
  const std::string target = dir / "real/bids.bid";
  ASSERT_TRUE(Replace(target, "old"));
  ASSERT_EQ(symlink("real/bids.bid", (dir / "relative.bid").c_str()), 0);
  ASSERT_EQ(symlink((dir / "relative.bid").c_str(), (dir / "chain.bid").c_str()), 0);

  ASSERT_TRUE(Replace(dir / "chain.bid", "new"));
  EXPECT_EQ(ReadWhole(target), "new");
  EXPECT_TRUE(IsLink(dir / "chain.bid"));
  EXPECT_TRUE(IsLink(dir / "relative.bid"));
  EXPECT_EQ(ReadWhole(dir / "chain.bid"), "new");

  ASSERT_EQ(symlink("real/later.bid", (dir / "dangling.bid").c_str()), 0);
  ASSERT_TRUE(Replace(dir / "dangling.bid", "first"));
  EXPECT_TRUE(IsLink(dir / "dangling.bid"));
  EXPECT_EQ(ReadWhole(dir / "real/later.bid"), "first");

  // The profile writes through its link the same way.
  ASSERT_EQ(symlink("real/profile.ini", (dir / "profile.ini").c_str()), 0);
  {
    FileProfile profile(dir / "profile.ini");
    ASSERT_TRUE(profile.WriteInt("Settings", "x", 7));
  }
  EXPECT_TRUE(IsLink(dir / "profile.ini"));
  EXPECT_EQ(FileProfile(dir / "real/profile.ini").GetInt("Settings", "x", 0), 7);
}

// A replacement that fails at any step says so with the system's reason, takes no place and
// leaves what was there: a folder it cannot make its new file in, and a target it cannot
// take the place of (a folder, also one with a file in it).
TEST(FileReplacement, AStepThatFailsFailsTheCommitAndLeavesTheTarget) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "empty").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "full").c_str(), 0700), 0);
  ASSERT_TRUE(Replace(dir / "full/inside", "kept"));
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir / "missing/bids.bid", ENOENT},
      {dir / "empty", EISDIR},
      {dir / "full", EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FileReplacement file(c.path);
    file.Write("new");
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(file.Error(), c.error);
    EXPECT_EQ(file.ReleaseFd(), -1);
  }
  std::vector<std::string> names = Names(dir);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty", "full"}));
  EXPECT_EQ(ReadWhole(dir / "full/inside"), "kept");
}

// A process killed while it writes leaves its temporary file; the next replacement of
// the same file removes it, but not one of a process still writing.
TEST(FileReplacement, TheNextReplacementRemovesWhatAKilledWriterLeft) {
  TempDir dir;
  const std::string path = dir / "bids.bid";
  auto writer = [&](ChildProcess& parent) {
    FileReplacement file(path);
    if (!file.Write("user=ann password=secret")) return 1;
    parent.Send('w');
    parent.Receive();
    return 0;
  };
  ChildProcess killed(writer);
  ASSERT_EQ(killed.Receive(), 'w');
  killed.Kill();
  killed.Wait();
  const std::vector<std::string> left = Names(dir);
  ASSERT_EQ(left.size(), 1u);  // the killed writer's temporary file, holding the password

  // The next writer removes it when it starts, and keeps its own while it runs.
  ChildProcess running(writer);
  ASSERT_EQ(running.Receive(), 'w');
  std::vector<std::string> names = Names(dir);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(names[0], left[0]);
  ASSERT_TRUE(Replace(path, "saved"));
  EXPECT_EQ(Names(dir).size(), 2u);  // the file and the running writer's temporary file
  running.Send('q');
  EXPECT_EQ(running.Wait(), 0);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"bids.bid"});

  // The profile removes its own leftovers when it is opened.
  const std::string profile = dir / "profile.ini";
  ChildProcess profileWriter([&](ChildProcess& parent) {
    FileReplacement file(profile);
    if (!file.Write("[Accounts]\n")) return 1;
    parent.Send('w');
    parent.Receive();
    return 0;
  });
  ASSERT_EQ(profileWriter.Receive(), 'w');
  profileWriter.Kill();
  profileWriter.Wait();
  ASSERT_EQ(Names(dir).size(), 2u);
  FileProfile opened(profile);
  EXPECT_EQ(Names(dir), std::vector<std::string>{"bids.bid"});
}

// A process id of `digits` digits that no process has: the highest such number that
// names none.
std::string EndedPid(int digits) {
  long long pid = 1;
  for (int i = 0; i < digits; ++i) pid *= 10;
  pid = std::min<long long>(pid - 1, std::numeric_limits<pid_t>::max());
  while (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) --pid;
  return std::to_string(pid);
}

// Only this machine's temporary files are judged by their writer: one of a process that
// has ended goes, whatever the length of its id, and one of a running process stays. One
// of another machine stays whatever its process id names here, and so does a name of
// another form or of another file.
TEST(FileReplacement, OnlyThisMachinesTemporariesOfEndedWritersAreRemoved) {
  TempDir dir;
  const std::string path = dir / "bids.bid";
  const std::string mine = "bids.bid.~halvory-" + MachineName() + "-";
  const std::string ended = EndedPid(5);
  const std::string running = std::to_string(getppid());
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {mine + ended + "-a1B2c3", true},
      {mine + EndedPid(6) + "-b1B2c3", true},
      {mine + EndedPid(7) + "-c1B2c3", true},
      {mine + EndedPid(10) + "-d1B2c3", true},
      {mine + running + "-e1B2c3", false},
      {mine + std::to_string(getpid()) + "-f1B2c3", false},
      // Machines whose names end or begin as this one's does.
      {"bids.bid.~halvory-other-" + MachineName() + "-" + ended + "-g1B2c3", false},
      {"bids.bid.~halvory-" + MachineName() + "-2-" + ended + "-h1B2c3", false},
      {"bids.bid.~halvory-" + ended + "-i1B2c3", false},
      {"other.bid.~halvory-" + MachineName() + "-" + ended + "-j1B2c3", false},
  };
  std::vector<std::string> kept{"bids.bid"};
  for (const auto& c : cases) {
    std::ofstream(dir / c.name) << "user=ann password=secret";
    if (!c.removed) kept.push_back(c.name);
  }
  ASSERT_TRUE(Replace(path, "saved"));
  std::vector<std::string> left = Names(dir);
  std::sort(left.begin(), left.end());
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept);
}

// A version is the file (device and inode), its size and both its times to the
// nanosecond: a file that differs in any one of them alone is another version. A file
// written in place at its own size with its modification time put back is another
// version too, by its change time.
TEST(FileVersion, EveryFieldTellsAnotherVersionAndATimePutBackIsSeen) {
  struct stat base {};
  base.st_dev = 5;
  base.st_ino = 77;
  base.st_size = 1000;
  base.st_mtim = {1700000000, 500};
  base.st_ctim = {1700000001, 600};
  const struct {
    const char* field;
    void (*change)(struct stat&);
  } cases[] = {
      {"device", [](struct stat& st) { ++st.st_dev; }},
      {"inode", [](struct stat& st) { ++st.st_ino; }},
      {"size", [](struct stat& st) { ++st.st_size; }},
      {"modification seconds", [](struct stat& st) { ++st.st_mtim.tv_sec; }},
      {"modification nanoseconds", [](struct stat& st) { ++st.st_mtim.tv_nsec; }},
      {"change seconds", [](struct stat& st) { ++st.st_ctim.tv_sec; }},
      {"change nanoseconds", [](struct stat& st) { ++st.st_ctim.tv_nsec; }},
  };
  EXPECT_TRUE(FileVersion::Of(base) == FileVersion::Of(base));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    struct stat other = base;
    c.change(other);
    EXPECT_FALSE(FileVersion::Of(other) == FileVersion::Of(base));
  }

  TempDir dir;
  const std::string path = dir / "bids.bid";
  ASSERT_TRUE(Replace(path, "first"));
  const FileVersion before = FileVersion::At(path);
  ASSERT_TRUE(before.exists);
  EXPECT_TRUE(FileVersion::At(path) == before);
  halvory::test_support::WaitForChangeTimeAfter(path);
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "other", 5, 0), 5);
  const timespec times[2] = {{0, UTIME_OMIT}, before.modified};
  ASSERT_EQ(futimens(fd, times), 0);
  close(fd);
  const FileVersion after = FileVersion::At(path);
  ASSERT_EQ(after.inode, before.inode);
  ASSERT_EQ(after.size, before.size);
  ASSERT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
  EXPECT_FALSE(after == before);
}

}  // namespace
}  // namespace halvory::platform
