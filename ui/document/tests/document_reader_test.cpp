// A document read on a thread of its own: what the window takes from it when it ends.

#include "ui/document/document_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/engine_factory.h"
#include "tests/support/common.h"

namespace halvory::ui {
namespace {

using test_support::TempDir;

TEST(DocumentReaderTest, EndsWithTheItemsOrTheMessageOfTheFailure) {
  TempDir dir;
  BumpList items;
  for (int i = 0; i < 3; ++i) {
    Bump source;
    source.SetKeyword("kw" + std::to_string(i));
    items.push_back(CreateBumpForEngine(29, source));
  }
  std::ofstream(dir / "three.bid", std::ios::binary) << WriteBidList(items);
  std::ofstream(dir / "damaged.bid", std::ios::binary) << "not a bid document";
  std::ofstream(dir / "empty.bid", std::ios::binary);
  struct Case {
    std::string name;
    bool succeeds;
    size_t items;
    std::string message;  // how the message begins
  } cases[] = {
      {"three.bid", true, 3, ""},
      {"empty.bid", true, 0, ""},
      {"damaged.bid", false, 0, kUnexpectedFileFormat},
      {"missing.bid", false, 0, kFailedToOpenDocument},
  };
  for (const Case& c : cases) {
    DocumentReader reader(dir / c.name);
    EXPECT_EQ(reader.Path(), dir / c.name);
    while (!reader.WaitFor(std::chrono::seconds(1))) {  // however long the read takes
    }
    EXPECT_EQ(reader.Succeeded(), c.succeeds) << c.name;
    EXPECT_FALSE(reader.Cancelled()) << c.name;
    EXPECT_EQ(reader.Error().substr(0, c.message.size()), c.message) << c.name;
    EXPECT_EQ(reader.Error().empty(), c.succeeds) << c.name;
    const BumpList read = reader.TakeItems();
    ASSERT_EQ(read.size(), c.items) << c.name;
    if (c.items > 0) {
      EXPECT_EQ(read[2]->GetKeyword(), "kw2");
    }
    if (c.succeeds) {
      EXPECT_EQ(reader.Percent(), c.items > 0 ? 100 : 0) << c.name;
    }
  }
}

// The user's Cancel and the read's end meet in the reader alone: a Cancel that comes after
// the read has ended, but before its result is taken, keeps the open document, whatever
// the read gave (the window takes nothing and shows no failure).
TEST(DocumentReaderTest, ACancelBeforeTheResultIsTakenWinsOverTheReadsEnd) {
  TempDir dir;
  BumpList items;
  Bump source;
  items.push_back(CreateBumpForEngine(29, source));
  std::ofstream(dir / "one.bid", std::ios::binary) << WriteBidList(items);
  std::ofstream(dir / "damaged.bid", std::ios::binary) << "not a bid document";
  for (const char* name : {"one.bid", "damaged.bid", "missing.bid"}) {
    DocumentReader reader(dir / name);
    while (!reader.WaitFor(std::chrono::seconds(1))) {  // until the read has ended
    }
    reader.Cancel();
    EXPECT_TRUE(reader.Cancelled()) << name;
    EXPECT_FALSE(reader.Succeeded()) << name;
    EXPECT_EQ(reader.Error(), "") << name;
    EXPECT_TRUE(reader.TakeItems().empty()) << name;
  }
}

}  // namespace
}  // namespace halvory::ui
