#include "ui/list/row_looks.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvory::ui {
namespace {

std::vector<int> Rows(const std::vector<DrawnLooks::Change>& changes) {
  std::vector<int> rows;
  for (const DrawnLooks::Change& change : changes) rows.push_back(change.row);
  return rows;
}

// The rows on screen whose look changed since they were drawn are drawn again, and only
// those: a row selected, the focus moved, another item in a row's place (a sort), another
// picture. A row not drawn whole since it came on screen is drawn again too; a span that
// moves keeps what it knew of the rows both spans hold.
TEST(DrawnLooksTest, OnlyTheRowsWhoseLookChangedSinceTheyWereDrawnAreDrawnAgain) {
  // Rows 0 to 9 show the items of places 100 on, with picture 1; row 2 has the focus.
  std::vector<RowLook> now(30);
  for (int row = 0; row < 30; ++row) now[row] = {.place = 100 + row, .picture = 1, .focus = row == 2};
  const auto look = [&](int row) { return now[static_cast<size_t>(row)]; };
  DrawnLooks looks;
  EXPECT_EQ(Rows(looks.Changed(0, 10, look)).size(), 10u);  // nothing drawn yet
  looks.Span(0, 10);
  for (int row = 0; row < 10; ++row)
    if (row != 7) looks.Drawn(row, now[row]);  // row 7 drawn in part only
  EXPECT_EQ(Rows(looks.Changed(0, 10, look)), std::vector<int>{7});
  looks.Drawn(7, now[7]);
  EXPECT_TRUE(looks.Changed(0, 10, look).empty());

  now[3].selected = true;   // a walk selects row 3
  now[2].focus = false;     // a key moves the focus from row 2 to row 4
  now[4].focus = true;
  now[6].place = 500;       // another item stands in row 6
  now[8].picture = 2;       // row 8's item took another state
  now[20].selected = true;  // off screen
  const std::vector<DrawnLooks::Change> changed = looks.Changed(0, 10, look);
  EXPECT_EQ(Rows(changed), (std::vector<int>{2, 3, 4, 6, 8}));
  EXPECT_TRUE(changed[0].drawn.focus);  // as drawn: the focus was there
  // Until they are drawn again, they are still to be drawn.
  EXPECT_EQ(Rows(looks.Changed(0, 10, look)).size(), 5u);
  for (const int row : {2, 3, 4, 6, 8}) looks.Drawn(row, now[row]);
  EXPECT_TRUE(looks.Changed(0, 10, look).empty());

  // Scrolled by five rows: rows 5 to 9 are known, 10 to 14 not; a look drawn outside the
  // span is not kept.
  looks.Drawn(25, now[25]);
  EXPECT_EQ(Rows(looks.Changed(5, 15, look)), (std::vector<int>{10, 11, 12, 13, 14}));
  EXPECT_EQ(Rows(looks.Changed(20, 26, look)).size(), 6u);
  // Forgotten (drawn again whole): every row is to be drawn.
  for (int row = 20; row < 26; ++row) looks.Drawn(row, now[row]);
  looks.Forget();
  EXPECT_EQ(Rows(looks.Changed(20, 26, look)).size(), 6u);
}

}  // namespace
}  // namespace halvory::ui
