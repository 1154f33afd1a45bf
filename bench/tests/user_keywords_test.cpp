#include "tests/support/user_keywords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace halvory::test_support {
namespace {

size_t CodePoints(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The benchmarks' documents hold keywords like a user's: none made twice, of many lengths,
// a share of them past ASCII in each of the kinds; the same seed makes the same ones.
TEST(UserKeywordsTest, EveryKeywordIsItsOwnOfMixedLengthsAndScripts) {
  constexpr int kMade = 300000;
  UserKeywords maker;
  std::unordered_set<std::string> seen;
  size_t shortest = 1000, longest = 0, pastAscii = 0, longerThanALine = 0, single = 0;
  for (int i = 0; i < kMade; ++i) {
    const std::string keyword = maker.Next();
    ASSERT_TRUE(seen.insert(keyword).second) << "made twice: " << keyword << " (" << i << ")";
    const size_t characters = CodePoints(keyword);
    shortest = std::min(shortest, characters);
    longest = std::max(longest, characters);
    if (std::any_of(keyword.begin(), keyword.end(), [](char c) { return c & 0x80; })) ++pastAscii;
    // Wider than a large icon's line of 13 average characters.
    if (characters > 13) ++longerThanALine;
    if (keyword.find(' ') == std::string::npos) ++single;
  }
  EXPECT_LE(shortest, 4u);
  EXPECT_GE(longest, 60u);
  EXPECT_NEAR(static_cast<double>(pastAscii) / kMade, 0.40, 0.03);
  EXPECT_GT(longerThanALine, kMade / 2u);
  EXPECT_GT(single, kMade / 20u);
  UserKeywords again;
  EXPECT_EQ(again.Next(), UserKeywords().Next());
}

// What keeps them apart: no word holds its kind's joiner, the words written without one are
// all two characters long or no part is the start of another, and no word is in two kinds.
TEST(UserKeywordsTest, TheWordsOfEachKindMakeEachKeywordInOneWayOnly) {
  std::unordered_set<std::string_view> all;
  for (const KeywordKind& kind : kKeywordKinds) {
    SCOPED_TRACE(kind.name);
    std::unordered_set<std::string_view> words;
    for (const std::string_view word : kind.words) {
      ASSERT_FALSE(word.empty());
      EXPECT_EQ(word.find(' '), std::string_view::npos) << word;
      EXPECT_TRUE(words.insert(word).second) << word;
      EXPECT_TRUE(all.insert(word).second) << word << " in two kinds";
    }
    if (!kind.joiner.empty()) continue;
    const bool twoCharacters = std::all_of(kind.words.begin(), kind.words.end(),
                                           [](std::string_view w) { return CodePoints(w) == 2; });
    if (twoCharacters) continue;
    for (const std::string_view a : kind.words)
      for (const std::string_view b : kind.words)
        EXPECT_FALSE(a != b && b.substr(0, a.size()) == a) << a << " starts " << b;
  }
}

}  // namespace
}  // namespace halvory::test_support
