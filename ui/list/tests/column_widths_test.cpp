#include "ui/list/column_widths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/texts.h"

namespace halvory::ui {
namespace {

TEST(ColumnWidthsTest, DefaultsGrowToHeadingAndValueStoredWidthsStayInBounds) {
  // A font where every character is 9 pixels wide.
  const auto wide = [](const std::string& text) { return static_cast<int>(text.size()) * 9; };
  struct Case {
    int column;
    std::optional<int> stored;
    int expected;
  } cases[] = {
      {0, std::nullopt, 25 * 9 + kCellPadding},           // "Keywords": a typical long keyword
      {18, std::nullopt, 32 * 9 + kCellPadding},          // "Domain Name": a typical domain
      {2, std::nullopt, 11 * 9 + kHeadingPadding},        // "Rank Target" grows
      {3, std::nullopt, 5 * 9 + kCellPadding},            // "#1" grows to hold "00.00"
      {1, std::nullopt, 4 * 9 + kHeadingPadding},         // "Rank" grows too
      {21, 100000, kMaxColumnWidth},                      // a runaway stored width
      {21, 0, kMinColumnWidth},
      {9, 33, 33},                                        // a stored width is the user's
  };
  for (const Case& c : cases)
    EXPECT_EQ(StartColumnWidth(c.column, c.stored, wide), c.expected) << c.column;
  // "Activity Status" holds its longest usual text after a running item's countdown,
  // beside its icon; "Comment" keeps its default.
  const std::string status = "59:58   " + std::string(texts::kDomainNotFound);
  EXPECT_EQ(WidestColumnSample(20), status);
  EXPECT_EQ(StartColumnWidth(20, std::nullopt, wide, 34),
            static_cast<int>(status.size()) * 9 + kCellPadding + 34);
  EXPECT_EQ(StartColumnWidth(21, std::nullopt, wide), 270);
}

}  // namespace
}  // namespace halvory::ui
