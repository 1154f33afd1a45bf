// A test program that the namespace tests start (own_namespace_test.cpp), built like every
// test program. Its one case makes a lock and a signal, prints its namespace and how many
// files of it the runtime folder holds, then ends as NAMESPACE_CHILD_END says: "pass",
// "fail" (the case fails), "kill" (killed, as by a crash or a time-out), "hold" (passes
// once its standard input ends), "late" (its end begins, then objects are opened, as by a
// thread still running when the process ends) or "start" (starts the program
// NAMESPACE_CHILD_STARTS with its own standard input and output, and passes while that
// program runs on).

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/named.h"
#include "tests/support/common.h"

namespace halvory::platform {
namespace {

TEST(NamespaceChild, MakesObjectsAndEnds) {
  NamedLock lock("GoogleChanger0");
  lock.lock();  // a process of another namespace holding it would hold this one up
  const bool locked = true;
  SharedSignal signal("BidChanged");
  signal.Set();
  const char* space = std::getenv("HALVORY_NAMESPACE");
  int files = 0;
  for (const std::string& file : test_support::FilesIn(RuntimeDir()))
    files += space && file.starts_with(std::string(space) + "+");
  std::printf("namespace %s %d\n", space ? space : "(none)", files);
  std::fflush(stdout);
  const std::string end = std::getenv("NAMESPACE_CHILD_END");
  if (end == "kill") raise(SIGKILL);
  if (end == "start") {
    const char* program = std::getenv("NAMESPACE_CHILD_STARTS");
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t started = -1;
    ASSERT_TRUE(program && posix_spawn(&started, program, nullptr, nullptr, argv, environ) == 0);
  }
  char ignored;
  if (end == "hold")
    while (read(STDIN_FILENO, &ignored, 1) > 0) {
    }
  if (locked) lock.unlock();
  if (end == "fail") ADD_FAILURE() << "failed on purpose";
  if (end == "late") {
    LeaveOwnNamespace();
    NamedLock late("BidLogGate");
    late.lock();
    late.unlock();
    SharedSignal lateSignal("LateSignal");
    lateSignal.Set();
  }
}

}  // namespace
}  // namespace halvory::platform
