/*
 * Tests the named objects (NamedLock, NamedSemaphore, SharedSignal) and the choice of their
 * runtime folder. Each test gets fresh runtime and cache folders from the Named fixture, so names
 * used by one test never meet files left by another. Behaviour across processes is checked with
 * ChildProcess: its lambda runs as another process, parent and child order their steps by sending
 * single characters with Send and Receive, and the lambda's return value is the status that Wait
 * reports, so each distinct non-zero return marks which check failed in the child.
 */
#include "platform/named.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/tests/test_support.h"

namespace halvory::platform {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::ScopedEnv;
using test_support::TempDir;

// Every test gets runtime and cache folders of its own.
class Named : public ::testing::Test {
 protected:
  // The folders are declared before the ScopedEnv members so they exist before the variables point
  // at them, and they are removed only after the variables are restored.
  TempDir runtime_, cache_;
  ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.path()};
  ScopedEnv cacheEnv_{"XDG_CACHE_HOME", cache_.path()};
};

TEST_F(Named, LockExcludesOtherProcesses) {
  const std::string name = "{A5050CFB-EB59-478c-B402-A73FC8CED362}";
  NamedLock lock(name);
  lock.lock();
  ChildProcess child([&](ChildProcess& parent) {
    NamedLock mine(name);
    // Neither an immediate try nor a 30 ms wait may get the lock while the parent holds it;
    // getting it makes the child end with 1 and fails the Wait check below.
    if (mine.try_lock() || mine.try_lock_for(30ms)) return 1;
    parent.Send('n');
    mine.lock();  // until the parent unlocks, however long that takes
    parent.Send('y');
    parent.Receive();
    mine.unlock();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'n');
  lock.unlock();
  ASSERT_EQ(child.Receive(), 'y');
  // The child now holds the lock, so the parent is refused until the child unlocks and ends.
  EXPECT_FALSE(lock.try_lock());
  child.Send('r');
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

TEST_F(Named, KilledHolderFreesTheLock) {
  NamedSemaphore sem("GoogleChanger0");
  ChildProcess child([](ChildProcess& parent) {
    NamedSemaphore mine("GoogleChanger0");
    if (!mine.TryAcquire()) return 1;
    parent.Send('h');
    // The child keeps the slot until it is killed, so only the kill can give it back.
    pause();
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'h');
  EXPECT_FALSE(sem.TryAcquire());
  child.Kill();
  // Wait reports a process ended by a signal as 128 plus the signal number.
  EXPECT_EQ(child.Wait(), 128 + SIGKILL);
  // Getting the slot within 10 s shows that a holder's death released what it held.
  EXPECT_TRUE(sem.Acquire(10s));
  sem.Release();
}

TEST_F(Named, TimeoutsAndReleaseFromAnotherThread) {
  NamedSemaphore a("AuthorizationAccess");
  NamedSemaphore b("AuthorizationAccess");  // same name: same semaphore
  ASSERT_TRUE(a.Acquire());
  EXPECT_FALSE(b.TryAcquire());
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(b.Acquire(40ms));
  // A timed acquire that fails has waited at least its whole limit.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 40ms);

  // Waiters without limit get the slot when other threads release it.
  std::atomic<int> got{0};
  std::thread waiter([&] { got += b.Acquire(); });
  std::thread longWaiter([&] { got += b.Acquire(std::chrono::milliseconds::max()); });
  // The release is made on a thread that never acquired. The loop that follows waits until one
  // waiter has the slot before the second release, so each release is taken by a different waiter
  // and got reaches 2.
  std::thread([&] { a.Release(); }).join();
  while (got < 1) std::this_thread::yield();
  std::thread([&] { a.Release(); }).join();
  waiter.join();
  longWaiter.join();
  EXPECT_EQ(got, 2);

  // Released by a thread other than the one that acquired: other processes see it free.
  std::thread([&] { b.Release(); }).join();
  ChildProcess child([](ChildProcess&) {
    NamedSemaphore mine("AuthorizationAccess");
    // Exit status 0 shows that the release above, made by another thread, freed the slot for other
    // processes too.
    return mine.TryAcquire() ? 0 : 1;
  });
  EXPECT_EQ(child.Wait(), 0);
  a.Release();  // nothing held: ignored
  // Without a count the semaphore admits one holder: the second try is refused.
  EXPECT_TRUE(a.TryAcquire());
  EXPECT_FALSE(a.TryAcquire());
  a.Release();
}

TEST_F(Named, TwoSlotsAdmitTwoHoldersNotThree) {
  NamedSemaphore sem("TwoSlots", 2);
  ASSERT_TRUE(sem.TryAcquire());
  ChildProcess child([](ChildProcess& parent) {
    NamedSemaphore mine("TwoSlots", 2);
    if (!mine.TryAcquire()) return 1;
    // A third holder across the two processes must be refused; the child ends with 2 if it is
    // admitted.
    if (mine.TryAcquire()) return 2;
    parent.Send('2');
    parent.Receive();
    mine.Release();
    parent.Send('1');
    parent.Receive();
    return 0;
  });
  ASSERT_EQ(child.Receive(), '2');
  // One slot is held by the parent and one by the child, so none is left.
  EXPECT_FALSE(sem.TryAcquire());
  child.Send('r');
  ASSERT_EQ(child.Receive(), '1');
  EXPECT_TRUE(sem.TryAcquire());
  EXPECT_FALSE(sem.TryAcquire());
  child.Send('x');
  EXPECT_EQ(child.Wait(), 0);
  // One release for each of the two slots the parent now holds.
  sem.Release();
  sem.Release();
}

TEST_F(Named, NamesAndNamespacesKeepObjectsApart) {
  std::string dir = RuntimeDir();
  EXPECT_EQ(dir, runtime_ / "halvory");
  // The slash, its percent-encoded form, "..", and the empty name must each be a distinct object;
  // if any two shared a file, a second try_lock would fail.
  NamedLock slash("a/b"), encoded("a%2Fb"), dots(".."), empty("");
  for (NamedLock* lock : {&slash, &encoded, &dots, &empty}) EXPECT_TRUE(lock->try_lock());
  {
    ScopedEnv ns("HALVORY_NAMESPACE", "other run");
    NamedLock otherRun("a/b");
    EXPECT_TRUE(otherRun.try_lock());
    otherRun.unlock();
  }
  for (NamedLock* lock : {&slash, &encoded, &dots, &empty}) lock->unlock();

  // Every file stays inside the runtime folder, with a plain file name.
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  int files = 0;
  while (dirent* e = readdir(d)) {
    std::string file = e->d_name;
    if (file == "." || file == "..") continue;
    ++files;
    EXPECT_EQ(file.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                     "0123456789._-%+"),
              std::string::npos)
        << file;
  }
  closedir(d);
  // Four files for the four names, plus one for "a/b" in the other namespace.
  EXPECT_EQ(files, 5);
}

TEST_F(Named, RuntimeFolderChoice) {
  TempDir other;
  std::string file = other / "a file";
  std::ofstream(file) << "x";
  std::string shared = other / "shared";
  mkdir(shared.c_str(), 0700);
  chmod(shared.c_str(), 0777);
  const std::string below = file + "/below";
  const std::string cacheRun = cache_ / "halvory/run";
  struct Case {
    const char* runtime;
    const char* cache;
    std::string expected;
  } cases[] = {
      {nullptr, cache_.path().c_str(), cacheRun},
      {"relative", cache_.path().c_str(), cacheRun},
      {file.c_str(), cache_.path().c_str(), cacheRun},
      {shared.c_str(), cache_.path().c_str(), cacheRun},  // others may write there
      {file.c_str(), below.c_str(), ""},
  };
  for (const auto& c : cases) {
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    ScopedEnv cache("XDG_CACHE_HOME", c.cache);
    EXPECT_EQ(RuntimeDir(), c.expected) << (c.runtime ? c.runtime : "unset");
  }
  struct stat st {};
  ASSERT_EQ(stat(cacheRun.c_str(), &st), 0);
  // The fallback folder is made readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Named, WithoutARuntimeFolderObjectsWorkWithinTheProcess) {
  std::string file = runtime_ / "a file";
  std::ofstream(file) << "x";
  // Both paths lie below a regular file, so no runtime folder can exist.
  ScopedEnv runtime("XDG_RUNTIME_DIR", file);
  ScopedEnv cache("XDG_CACHE_HOME", file + "/below");
  NamedSemaphore sem("Local");
  EXPECT_TRUE(sem.TryAcquire());
  EXPECT_FALSE(sem.TryAcquire());
  sem.Release();
  EXPECT_TRUE(sem.TryAcquire());
  sem.Release();
  SharedSignal signal("LocalSignal");
  EXPECT_FALSE(signal.IsSet());
  signal.Set();
  EXPECT_TRUE(signal.TestAndReset());
  EXPECT_FALSE(signal.IsSet());
}

TEST_F(Named, EachCopySeesTheOtherCopysSets) {
  SharedSignal signal("HarborLanternSignal");
  SharedSignal view("HarborLanternSignal");  // another object in the same process
  EXPECT_FALSE(signal.IsSet());
  ChildProcess child([](ChildProcess& parent) {
    SharedSignal mine("HarborLanternSignal");
    if (mine.IsSet()) return 1;
    mine.Set();
    if (!mine.IsSet()) return 2;
    mine.Reset();
    if (mine.IsSet()) return 3;
    parent.Send('s');
    if (parent.Receive() != 's') return 4;
    // TestAndReset returns true for the parent's set and leaves the signal clear.
    if (!mine.TestAndReset() || mine.IsSet()) return 5;  // saw the parent's set
    parent.Send('r');
    return 0;
  });
  ASSERT_EQ(child.Receive(), 's');
  EXPECT_TRUE(view.IsSet()) << "the child's set, though the child reset its own view";
  view.Reset();
  EXPECT_FALSE(signal.IsSet()) << "objects of one name share the process's view";
  signal.Set();
  child.Send('s');
  ASSERT_EQ(child.Receive(), 'r');
  EXPECT_TRUE(signal.IsSet()) << "the child's reset hid this process's set";
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(Named, ANewProcessDoesNotSeeEarlierSets) {
  SharedSignal signal("Fresh");
  signal.Set();
  signal.Set();
  // Two sets made before the child starts; the child sees the same generation but not a set flag.
  std::uint64_t generation = signal.Generation();
  ChildProcess child([generation](ChildProcess&) {
    SharedSignal mine("Fresh");
    if (mine.Generation() != generation) return 1;
    return mine.IsSet() ? 2 : 0;
  });
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(signal.IsSet());
}

}  // namespace
}  // namespace halvory::platform
