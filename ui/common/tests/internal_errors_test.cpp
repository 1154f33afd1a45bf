#include "ui/common/internal_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvory::ui {
namespace {

// Each fault's line is written its first few times; the rest are counted and said once,
// per line; faults beyond the lines told apart are counted together, so that no stream of
// faults, repeated or each new, writes without end.
TEST(InternalErrorRepeatsTest, WritesTheFirstFewOfEachLineAndCountsTheRest) {
  InternalErrorRepeats repeats;
  int written = 0;
  for (int i = 0; i < 50; ++i) written += repeats.Count("paint") ? 1 : 0;
  EXPECT_EQ(written, InternalErrorRepeats::kWrittenRepeats);
  EXPECT_TRUE(repeats.Count("timer"));

  written = 0;
  for (std::size_t i = 0; i < InternalErrorRepeats::kKnownLines + 40; ++i)
    written += repeats.Count("new " + std::to_string(i)) ? 1 : 0;
  EXPECT_EQ(written, static_cast<int>(InternalErrorRepeats::kKnownLines) - 2);

  EXPECT_EQ(repeats.TakeCountLines(),
            (std::vector<std::string>{
                "paint It happened 47 more times, not written each time.",
                "42 more internal errors of other kinds happened and were not written."}));
  // The counts were said: they are not said again, and a line is new again.
  EXPECT_TRUE(repeats.TakeCountLines().empty());
  EXPECT_TRUE(repeats.Count("paint"));
}

}  // namespace
}  // namespace halvory::ui
