// A program that the namespace tests start, as a test starts the desktop program: it has
// no namespace of its own, so its named objects are named in the namespace it was started
// in. It takes the lock "HeldByAStartedProgram", prints "held <namespace> <process id>",
// and holds the lock until its standard input ends.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/named.h"

int main() {
  halvory::platform::NamedLock lock("HeldByAStartedProgram");
  lock.lock();
  const char* space = std::getenv("HALVORY_NAMESPACE");
  std::printf("held %s %d\n", space && *space ? space : "(none)", static_cast<int>(getpid()));
  std::fflush(stdout);
  char ignored;
  while (read(STDIN_FILENO, &ignored, 1) > 0) {
  }
  lock.unlock();
  return 0;
}
