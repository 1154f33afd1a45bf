// A second signal of the kind that asked for the close ends the program at once, by that
// signal, whatever the close is doing: a close that hangs can still be ended. The program
// is helpers/end_signals_child.cpp, which watches the signals as the desktop program does.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/spawned_program.h"

namespace {

using halvory::test_support::Catches;

// A run of the program, its standard input and output on pipes of the test's.
class EndSignalsChild : public halvory::test_support::SpawnedProgram {
 public:
  explicit EndSignalsChild(const std::vector<std::string>& args = {})
      : SpawnedProgram(END_SIGNALS_CHILD_PROGRAM, args) {}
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

// The hold from the first line of main until the watch is in place: a signal that came
// while held is taken by the watch as it starts, and a second of its kind, then or later,
// ends the program at once; where none came, the watch takes the signals after it from the
// hold. Each step is seen as soon as the program has taken what was ready for it.
TEST(EndSignals, TheStartUpHoldHandsItsSignalToTheWatchAndLetsGoOfTheSignals) {
  for (int number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(number);
    const std::string ended = "ended " + std::to_string(number);
    {
      SCOPED_TRACE("one while held, then a second after the watch");
      EndSignalsChild child({"held"});
      ASSERT_EQ(child.Line(), "holding");
      child.Signal(number);  // taken by the hold before the line is read
      child.Send("\n");
      ASSERT_EQ(child.Line(), ended);
      ASSERT_EQ(child.Line(), "watching");
      child.Signal(number);
      child.EndInput();
      EXPECT_EQ(child.Line(), "");
      EXPECT_EQ(child.Wait(), 128 + number);
    }
    {
      SCOPED_TRACE("none while held, one after the watch");
      EndSignalsChild child({"held"});
      ASSERT_EQ(child.Line(), "holding");
      child.Send("\n");
      ASSERT_EQ(child.Line(), "watching");
      child.Signal(number);
      child.EndInput();
      EXPECT_EQ(child.Line(), ended);
      EXPECT_EQ(child.Line(), "settled");
      EXPECT_EQ(child.Wait(), 0);
    }
    {
      SCOPED_TRACE("two while held");
      EndSignalsChild child({"held"});
      ASSERT_EQ(child.Line(), "holding");
      child.Signal(number);
      // Once the hold has taken it, its handler is gone.
      while (Catches(child.Pid(), number)) std::this_thread::yield();
      child.Signal(number);
      EXPECT_EQ(child.Line(), "");
      EXPECT_EQ(child.Wait(), 128 + number);
    }
  }
}

}  // namespace
