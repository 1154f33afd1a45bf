#pragma once
// A test program started with its standard input and output on pipes of the test's: the
// test reads its lines, ends its input and waits for its end.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace halvory::test_support {

class SpawnedProgram {
 public:
  // Starts `program` with the test's environment as it is now.
  explicit SpawnedProgram(const char* program) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    char* argv[] = {const_cast<char*>(program), nullptr};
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
  // A program still running is killed.
  ~SpawnedProgram() {
    EndInput();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (out_) std::fclose(out_);
  }
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  // Its next line (and that of what it started), without the line end; false once all of
  // them have ended.
  bool NextLine(std::string& text) {
    char line[512];
    if (!out_ || !std::fgets(line, sizeof line, out_)) return false;
    text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return true;
  }
  void Signal(int number) { kill(pid_, number); }
  void EndInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  bool Running() const { return pid_ > 0; }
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

}  // namespace halvory::test_support
