// A second signal of the kind that asked for the close ends the program at once, by that
// signal, whatever the close is doing: a close that hangs can still be ended. The program
// is helpers/end_signals_child.cpp, which watches the signals as the desktop program does.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/support/spawned_program.h"

namespace {

// A run of the program, its standard input and output on pipes of the test's.
class EndSignalsChild : public halvory::test_support::SpawnedProgram {
 public:
  EndSignalsChild() : SpawnedProgram(END_SIGNALS_CHILD_PROGRAM) {}
  // Its next line; empty once it has ended.
  std::string Line() {
    std::string text;
    return NextLine(text) ? text : std::string();
  }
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
