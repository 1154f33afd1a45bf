#include "engine/reply_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halvory {
namespace {

// A text of any length is kept whole within its block: one longer than the next block
// would be (the first block, a later doubled one, past the largest block) takes a block of
// its own size, and what was kept before and after it stays as it was.
TEST(ReplyList, EveryKeptTextStaysWholeWhateverItsLength) {
  const std::size_t lengths[] = {1,     4095, 5000,   3,       9000, 17,       70000,
                                 40000, 1,    300000, 2500000, 12,   1u << 20, 5};
  ReplyList<std::string_view> list;
  std::vector<std::string> texts;
  for (std::size_t n = 0; n < std::size(lengths); ++n) {
    texts.emplace_back(lengths[n], static_cast<char>('a' + n));
    list.push_back(list.Keep(texts.back()));
  }
  ASSERT_EQ(list.size(), texts.size());
  for (std::size_t n = 0; n < texts.size(); ++n) {
    EXPECT_EQ(list[n].size(), texts[n].size()) << n;
    EXPECT_TRUE(list[n] == texts[n]) << "text " << n << " was overwritten";
  }
  // No two kept texts share a byte.
  for (std::size_t a = 0; a < list.size(); ++a)
    for (std::size_t b = a + 1; b < list.size(); ++b)
      EXPECT_TRUE(list[a].data() + list[a].size() <= list[b].data() ||
                  list[b].data() + list[b].size() <= list[a].data())
          << a << " and " << b;
}

}  // namespace
}  // namespace halvory
