// Where a thread of each kind stands beside the thread that made it. Runs under
// ThreadSanitizer as well.

#include "platform/threads.h"

#include <gtest/gtest.h>

#include "tests/support/common.h"

namespace halvory::platform {
namespace {

using halvory::test_support::ThreadNiceness;

TEST(Threads, ABackgroundThreadRunsBelowItsMakerAndAnAttendedOneBesideIt) {
  const int maker = ThreadNiceness();
  if (maker >= 19) GTEST_SKIP() << "the test runs at the lowest priority there is already";
  struct Case {
    ThreadKind kind;
    bool below;
  };
  for (const Case c : {Case{ThreadKind::kBackground, true}, Case{ThreadKind::kAttended, false}}) {
    int seen = maker;
    StartThread(c.kind, [&] { seen = ThreadNiceness(); }).join();
    if (c.below)
      EXPECT_GT(seen, maker);
    else
      EXPECT_EQ(seen, maker);
  }
  // Only the new thread was lowered.
  EXPECT_EQ(ThreadNiceness(), maker);
}

}  // namespace
}  // namespace halvory::platform
