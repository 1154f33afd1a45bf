// A second signal of the kind that asked for the close ends the program at once, by that
// signal, whatever the close is doing: a close that hangs can still be ended. The program
// is helpers/end_signals_child.cpp, which watches the signals as the desktop program does.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// A run of the program, its standard input and output on pipes of the test's.
class EndSignalsChild {
 public:
  EndSignalsChild() {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    char* argv[] = {const_cast<char*>(END_SIGNALS_CHILD_PROGRAM), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(in[0]);
    out_ = fdopen(out[0], "r");
    in_ = in[1];
  }
  ~EndSignalsChild() {
    EndInput();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (out_) std::fclose(out_);
  }

  // Its next line, without the line end; empty once it has ended.
  std::string Line() {
    char line[256];
    if (!out_ || !std::fgets(line, sizeof line, out_)) return {};
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  void Signal(int number) { kill(pid_, number); }
  void EndInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // Its exit status, or 128 + the signal that ended it.
  int Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int in_ = -1;
};

TEST(EndSignals, ASecondSignalOfTheSameKindEndsTheProgramAtOnce) {
  for (int number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(number);
    EndSignalsChild child;
    ASSERT_EQ(child.Line(), "watching");
    child.Signal(number);
    ASSERT_EQ(child.Line(), "ended " + std::to_string(number));  // its close has begun, and hangs
    child.Signal(number);
    // Were the second signal taken as the first was, the close would now end with status 0.
    child.EndInput();
    EXPECT_EQ(child.Wait(), 128 + number);
  }
}

}  // namespace
