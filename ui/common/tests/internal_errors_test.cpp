#include "ui/common/internal_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/common/command_ids.h"
#include "ui/common/command_table.h"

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

// What was being handled: a command by the text its menu shows (without the marks of its
// keyboard letters) and its number, one without a menu text by its keys, a recent file by
// its place; any other event by its kind and the program's id of it.
TEST(InternalErrorPlaceTest, ACommandIsNamedAsItsMenuShowsIt) {
  constexpr int kNoCommandId = 1;
  ASSERT_EQ(FindCommand(CommandOf(kNoCommandId)), nullptr);
  const struct {
    const char* kind;
    bool command;
    int id;
    const char* place;
  } cases[] = {
      {"a command", true, WxId(cmd::kSetAllActive), "the command \"Set All To Active\" (32800)"},
      {"a command", true, WxId(cmd::kNewsInfo), "the command \"News & Information\" (32810)"},
      {"a command", true, WxId(cmd::kFileOpen), "the command \"Open...\" (57601)"},
      {"a command", true, WxId(cmd::kItemInfo), "the command of Ctrl+Shift+P (32842)"},
      {"a command", true, WxId(cmd::kFileMru1 + 2), "the recent file 3 (57618)"},
      {"a command", true, kNoCommandId, "a command (id 1)"},
      {"a command", true, -100, "a command"},
      {"a timer", false, WxId(cmd::kSetAllActive), "a timer (id 32)"},
      {"a paint", false, -5, "a paint"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HandlerPlace(c.kind, c.command, c.id, "halvory::ui::CMainFrame"),
              std::string(c.place) + " in halvory::ui::CMainFrame");
}

}  // namespace
}  // namespace halvory::ui
