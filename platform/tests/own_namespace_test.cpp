// A test or benchmark process leaves no files of its named objects behind: its own
// namespace's files go when it ends, also after a failed test, and a killed one's at the
// next start of a test program; the files of live processes and of the desktop program
// (which has no namespace) stay, and so do those of a namespace that a program a test
// process started still holds, or whose name only begins with an ended one's.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/named.h"
#include "platform/tests/test_support.h"
#include "tests/support/spawned_program.h"

namespace halvory::platform {
namespace {

using test_support::ScopedEnv;
using test_support::TempDir;

// A run of the test program helpers/namespace_child.cpp, ending as `end` says (see there).
class NamespaceChild {
 public:
  explicit NamespaceChild(const std::string& end)
      : program_([&] {
          ScopedEnv endEnv("NAMESPACE_CHILD_END", end);  // for the start alone
          return halvory::test_support::SpawnedProgram(NAMESPACE_CHILD_PROGRAM);
        }()) {
    // The line it prints once its objects are made: its namespace and their files.
    std::string line;
    char space[256] = {};
    while (program_.NextLine(line) &&
           std::sscanf(line.c_str(), "namespace %255s %d", space, &files) != 2) {
    }
    this->space = space;
    if (this->space.empty()) ADD_FAILURE() << "no line from the child";
  }
  // It ends of itself once its input has.
  ~NamespaceChild() {
    EndInput();
    if (program_.Running()) Wait();
  }

  void EndInput() { program_.EndInput(); }
  // The next line of its output (and of what it started) that begins with `start`;
  // empty once all of them have ended.
  std::string LineStarting(const std::string& start) {
    std::string line;
    while (program_.NextLine(line))
      if (line.starts_with(start)) return line + "\n";
    return {};
  }
  // Returns once it and every program it started have ended (their output has).
  void WaitOutputEnd() {
    while (!LineStarting("").empty()) {
    }
  }
  // Its exit status, or 128 + the signal that ended it.
  int Wait() { return program_.Wait(); }

  std::string space;
  int files = 0;

 private:
  halvory::test_support::SpawnedProgram program_;
};

class OwnNamespace : public ::testing::Test {
 protected:
  // The files of the runtime folder.
  std::set<std::string> Files() {
    auto names = halvory::test_support::FilesIn(RuntimeDir());
    return {names.begin(), names.end()};
  }
  // How many of them belong to the namespace `space`.
  int FilesOf(const std::string& space) {
    auto files = Files();
    return static_cast<int>(std::count_if(files.begin(), files.end(), [&](const std::string& f) {
      return f.starts_with(space + "+") || f == space + ".namespace";
    }));
  }

  TempDir runtime_, cache_;
  ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.path()};
  ScopedEnv cacheEnv_{"XDG_CACHE_HOME", cache_.path()};
};

// The desktop program's own objects (made without a namespace), held as a running copy
// holds them.
struct ProgramObjects {
  static ProgramObjects Make() {
    ScopedEnv noNamespace{"HALVORY_NAMESPACE", nullptr};
    return {};
  }
  ProgramObjects() {
    lock->lock();
    signal->Set();
  }
  ~ProgramObjects() {
    if (lock) lock->unlock();
  }
  ProgramObjects(ProgramObjects&&) = default;
  std::unique_ptr<NamedLock> lock = std::make_unique<NamedLock>("GoogleChanger0");
  std::unique_ptr<SharedSignal> signal = std::make_unique<SharedSignal>("BidChanged");
};

// With a namespace given (as ctest gives one) and without (a test program run by hand);
// objects opened once the process's end has begun (by a thread still running) make no file.
TEST_F(OwnNamespace, AnEndedTestProcessLeavesNothingAfterAPassOrAFailure) {
  const ProgramObjects program = ProgramObjects::Make();
  const std::set<std::string> before = Files();
  ASSERT_EQ(before, (std::set<std::string>{"BidChanged.signal", "GoogleChanger0.slot0.lock"}));
  for (const char* given : {"ctest-namespace_child", static_cast<const char*>(nullptr)}) {
    ScopedEnv space("HALVORY_NAMESPACE", given);
    for (auto [end, status] : {std::pair{"pass", 0}, {"fail", 1}, {"late", 0}}) {
      SCOPED_TRACE(std::string(end) + (given ? " with a namespace" : " without one"));
      NamespaceChild child(end);
      EXPECT_EQ(child.files, 2);  // its lock and its signal, while it ran
      EXPECT_EQ(child.Wait(), status);
      EXPECT_EQ(Files(), before);
    }
  }
}

TEST_F(OwnNamespace, AKilledProcesssFilesGoAtTheNextStartAndLiveOnesStay) {
  const ProgramObjects program = ProgramObjects::Make();
  const std::set<std::string> before = Files();
  NamespaceChild live("hold");
  NamespaceChild killed("kill");
  EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
  EXPECT_EQ(FilesOf(killed.space), 3);  // nothing removed them: its lock, signal and owner
  {
    NamespaceChild next("pass");
    EXPECT_EQ(next.Wait(), 0);
  }
  EXPECT_EQ(FilesOf(killed.space), 0);
  EXPECT_EQ(FilesOf(live.space), 3);
  live.EndInput();
  EXPECT_EQ(live.Wait(), 0);
  EXPECT_EQ(Files(), before);
}

// A program that a test process starts names its objects in the process's namespace and
// holds it: its files stay after that process has ended and through another's sweep, its
// lock still excludes, and they all go at the first sweep after it ended.
TEST_F(OwnNamespace, AProgramATestProcessStartsKeepsItsNamespace) {
  const std::set<std::string> before = Files();
  ScopedEnv starts("NAMESPACE_CHILD_STARTS", NAMED_HOLDER_PROGRAM);
  NamespaceChild parent("start");
  char space[256] = {};
  int started = 0;
  ASSERT_EQ(std::sscanf(parent.LineStarting("held ").c_str(), "held %255s %d", space, &started), 2);
  EXPECT_EQ(space, parent.space);
  EXPECT_EQ(parent.Wait(), 0);
  {
    NamespaceChild next("pass");
    EXPECT_EQ(next.Wait(), 0);
  }
  // Its owner, its process's lock and signal, and the started program's lock.
  EXPECT_EQ(FilesOf(parent.space), 4);
  {
    ScopedEnv inIt("HALVORY_NAMESPACE", parent.space);
    NamedLock probe("HeldByAStartedProgram");
    EXPECT_FALSE(probe.try_lock()) << "the started program's lock file was taken from it";
  }
  parent.EndInput();
  parent.WaitOutputEnd();  // the started program has ended
  {
    NamespaceChild next("pass");
    EXPECT_EQ(next.Wait(), 0);
  }
  EXPECT_EQ(FilesOf(parent.space), 0);
  EXPECT_EQ(Files(), before);
}

// An ended namespace's sweep takes its own files and no file of a live namespace whose
// name it begins ("tsan-a" and "tsan-a-<pid>", "tsan-ab-<pid>").
TEST_F(OwnNamespace, ANamespaceWhoseNameBeginsAnothersIsNeverSweptWithIt) {
  const std::set<std::string> before = Files();
  std::vector<std::unique_ptr<NamespaceChild>> live;
  for (const char* given : {"tsan-a", "tsan-ab"}) {
    ScopedEnv space("HALVORY_NAMESPACE", given);
    live.push_back(std::make_unique<NamespaceChild>("hold"));
  }
  // "tsan-a" as a killed process left it: an owner that no one holds, a lock and a signal.
  const std::string dir = RuntimeDir();
  for (const char* file : {"tsan-a.namespace", "tsan-a+GoogleChanger0.slot0.lock", "tsan-a+BidChanged.signal"})
    std::ofstream{dir + "/" + file};
  EXPECT_EQ(FilesOf("tsan-a"), 3);
  {
    NamespaceChild sweeper("pass");
    EXPECT_EQ(sweeper.Wait(), 0);
  }
  EXPECT_EQ(FilesOf("tsan-a"), 0);
  for (const auto& child : live) {
    SCOPED_TRACE(child->space);
    EXPECT_EQ(FilesOf(child->space), 3);  // its owner, lock and signal
    child->EndInput();
    EXPECT_EQ(child->Wait(), 0);
  }
  EXPECT_EQ(Files(), before);
}

}  // namespace
}  // namespace halvory::platform
