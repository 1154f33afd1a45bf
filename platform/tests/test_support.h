#pragma once
// Helpers of the platform tests: the shared ones, and child processes for what several
// running copies share.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "tests/support/common.h"

namespace halvory::platform::test_support {

using halvory::test_support::ReadWhole;
using halvory::test_support::ScopedEnv;
using halvory::test_support::TempDir;

// Runs `body` in a child made by fork(). The test program has no other threads when it
// forks, so the child may use the library as a program would; it ends with _exit() and
// the value `body` returns. Parent and child talk by single characters over pipes.
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<int(ChildProcess&)>& body) {
    int toChild[2], toParent[2];
    if (pipe(toChild) != 0 || pipe(toParent) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(toChild[1]);
      close(toParent[0]);
      in_ = toChild[0];
      out_ = toParent[1];
      int code = body(*this);
      _exit(code);
    }
    close(toChild[0]);
    close(toParent[1]);
    in_ = toParent[0];
    out_ = toChild[1];
    if (pid_ < 0) ADD_FAILURE() << "fork failed";
  }
  ~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    close(in_);
    close(out_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Send(char c) { (void)!write(out_, &c, 1); }
  // The next character from the other side, whenever it comes; 0 when the other side ended.
  char Receive() {
    char c = 0;
    ssize_t got;
    while ((got = read(in_, &c, 1)) < 0 && errno == EINTR) {
    }
    return got == 1 ? c : 0;
  }
  // The child's exit code, or 128 + the signal that ended it.
  int Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Kill() { kill(pid_, SIGKILL); }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  bool reaped_ = false;
};

}  // namespace halvory::platform::test_support
