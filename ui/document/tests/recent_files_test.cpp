// The recent-file list that copies of the program on one profile share.

#include "ui/document/recent_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/common.h"

namespace halvory::ui {
namespace {

using Files = std::vector<std::string>;

// This copy's entries first, then what the profile holds now less what this copy took
// off; each once, at most the count.
TEST(RecentFilesMerge, ThisCopysEntriesFirstThenTheStoredOnesItDidNotDrop) {
  struct Case {
    const char* what;
    Files mine, dropped, stored;
    int count;
    Files merged;
  } cases[] = {
      {"another copy's entry kept", {"/a"}, {}, {"/b", "/old"}, 7, {"/a", "/b", "/old"}},
      {"this copy's entry moves up", {"/old"}, {}, {"/b", "/old"}, 7, {"/old", "/b"}},
      {"an entry this copy dropped stays out", {"/a"}, {"/gone"}, {"/gone", "/b"}, 7, {"/a", "/b"}},
      {"cut at the count", {"/a", "/b"}, {}, {"/c", "/d"}, 3, {"/a", "/b", "/c"}},
      {"nothing of this copy's", {}, {}, {"/b"}, 7, {"/b"}},
      {"repeats and blanks once", {"/a", "/a"}, {}, {"", "/a", "/b", "/b"}, 7, {"/a", "/b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MergeRecentFiles(c.mine, c.dropped, c.stored, c.count), c.merged);
  }
}

// Two copies on one profile file each write their list at their close: the one that
// closes last keeps the other's entry, and other keys of the section stay.
TEST(RecentFilesMerge, TwoCopiesOnOneProfileKeepEachOthersEntries) {
  test_support::TempDir dir;
  const std::string path = dir / "profile.ini";
  platform::FileProfile first(path), second(path);
  ASSERT_TRUE(first.WriteString("Recent File List", "File1", "/old.bid"));
  ASSERT_TRUE(first.WriteString("Recent File List", "Other", "kept"));
  // Both loaded ["/old.bid"] at their start.
  SaveRecentFiles(first, {"/first.bid"}, {}, 7);
  SaveRecentFiles(second, {"/second.bid"}, {}, 7);
  EXPECT_EQ(LoadRecentFiles(platform::FileProfile(path), 7),
            (Files{"/second.bid", "/first.bid", "/old.bid"}));
  EXPECT_EQ(platform::FileProfile(path).GetString("Recent File List", "Other", ""), "kept");
}

}  // namespace
}  // namespace halvory::ui
