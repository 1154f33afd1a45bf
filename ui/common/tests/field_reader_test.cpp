#include "ui/common/field_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace halvory::ui {
namespace {

TEST(BidSheetFieldsTest, WholeNumbersAndAmountsAreReadStrictly) {
  int whole = -1;
  EXPECT_EQ(ReadWhole(" 12 ", 1, 40, whole), "");
  EXPECT_EQ(whole, 12);
  for (const char* bad : {"", "0", "41", "4x", "x", "1.5"})
    EXPECT_EQ(ReadWhole(bad, 1, 40, whole), "Please enter an integer between 1 and 40.") << bad;
  double amount = 0;
  EXPECT_EQ(ReadAmount("0.50", amount), "");
  EXPECT_DOUBLE_EQ(amount, 0.5);
  for (const char* bad : {"", "abc", "1,5", "1.2.3", "."})
    EXPECT_EQ(ReadAmount(bad, amount), "Please enter a number.") << bad;
  // Amounts lie in the one range the CSV files and the document keep too; a number too
  // long for a double is refused, never read as 0.
  const std::string tooBig[] = {"21474836.48", "99999999999", std::string(400, '9')};
  for (const std::string& big : tooBig)
    EXPECT_EQ(ReadAmount(big, amount), "Please enter a number between 0 and 21474836.47.");
  EXPECT_EQ(ReadAmount("21474836.47", amount), "");
  EXPECT_EQ(amount, 21474836.47);
  EXPECT_NE(ReadAmountIn("0", 0.01, 100.0, amount), "");
  EXPECT_EQ(ReadAmountIn("100", 0.01, 100.0, amount), "");
}

TEST(BidSheetFieldsTest, DisabledFieldsKeepTheirValuesAndAmountsAreNeverNegative) {
  double amount = 1.0;
  EXPECT_EQ(ReadAmount("-5", amount), "Please enter a number of 0 or more.");
  EXPECT_DOUBLE_EQ(amount, 1.0);

  // An unticked Bid Pad of 0 and Drop Back of 0 are neither read nor refused.
  double pad = 0.0;
  int dropBack = 0, rank = 0;
  FieldReader read;
  read.AmountIn(1, "Bid Pad", false, "0", 0.01, 100.0, pad);
  read.Whole(2, "Drop Back Rank", false, "x", 1, 40, dropBack);
  read.Whole(3, "Target Rank", true, "7", 1, 40, rank);
  EXPECT_EQ(read.Error(), "");
  EXPECT_EQ(pad, 0.0);
  EXPECT_EQ(dropBack, 0);
  EXPECT_EQ(rank, 7);

  // The first refusal names its field and keeps its key; the fields after it are left.
  double bidMax = 0.5;
  read.Amount(4, "Bid Max", true, "-5", bidMax);
  read.Whole(5, "Rank Range", true, "99", 0, 40, rank);
  EXPECT_EQ(read.Error(), "Bid Max: Please enter a number of 0 or more.");
  EXPECT_EQ(read.FailedKey(), 4);
  EXPECT_DOUBLE_EQ(bidMax, 0.5);
}

}  // namespace
}  // namespace halvory::ui
