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
#include <fstream>
#include <string>
#include <vector>

namespace halvory::test_support {

class SpawnedProgram {
 public:
  // Starts `program` with `args` and the test's environment as it is now.
  explicit SpawnedProgram(const char* program, const std::vector<std::string>& args = {}) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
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
  // Writes `text` to its standard input.
  void Send(const std::string& text) {
    for (size_t at = 0; in_ >= 0 && at < text.size();) {
      const ssize_t n = write(in_, text.data() + at, text.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
  }
  void EndInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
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

// Whether the process `pid` catches `signal` (a handler of its own is in place).
inline bool Catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

}  // namespace halvory::test_support
