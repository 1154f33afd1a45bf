#include "engine/landscape_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/texts.h"

namespace halvory {
namespace {

using Listings = LandscapeWriter::Listings;

// "domain@position" of the entries in use, with "/detail" when the detail is not empty
// and "$bid" when the bid is not 0.10.
std::vector<std::string> InUse(const Listings& listings, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(listings[i].domain + "@" + std::to_string(listings[i].position));
    if (!listings[i].detail.empty()) out.back() += "/" + listings[i].detail;
    if (listings[i].bid != 0.10) out.back() += "$" + std::to_string(listings[i].bid);
  }
  return out;
}

// An earlier check's landscape of 60 listings (or as many as given).
void FillEarlier(Listings& listings, int& count, int entries = 60) {
  LandscapeWriter writer(listings, count);
  for (int i = 0; i < entries; ++i) writer.Append(1.0, "an-earlier-listing.example", "old");
}

TEST(LandscapeWriter, StartsFromAnEmptyLandscape) {
  Listings listings;
  int count = 0;
  FillEarlier(listings, count);
  LandscapeWriter writer(listings, count);
  writer.Append(0.50, "a.com", "d");
  EXPECT_EQ(count, 1);
  EXPECT_EQ(listings[0], (CListingRecord{1, 0.50, "a.com", "d"}));
}

// The landscape holds memory for its listings only: none before a check, then what the
// last check received, whatever an earlier, longer one held.
TEST(LandscapeWriter, HoldsWhatTheLastCheckReceived) {
  Listings listings;
  int count = 0;
  EXPECT_EQ(listings.capacity(), 0u);
  FillEarlier(listings, count);
  EXPECT_EQ(listings.capacity(), 60u);
  {
    LandscapeWriter writer(listings, count);
    for (int i = 0; i < 12; ++i) writer.Append(1.0, "a.com", "");
  }
  EXPECT_EQ(count, 12);
  EXPECT_EQ(listings.size(), 12u);
  EXPECT_EQ(listings.capacity(), 12u);
  { LandscapeWriter nothing(listings, count); }
  EXPECT_EQ(count, 0);
  EXPECT_EQ(listings.capacity(), 0u);
}

TEST(LandscapeWriter, NeverHoldsMoreThanOneHundred) {
  Listings listings;
  int count = 0;
  LandscapeWriter writer(listings, count);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(writer.Append(1.0, "a.com", ""), i < 100) << i;
  EXPECT_EQ(count, 100);
  EXPECT_EQ(listings[99].position, 100);

  LandscapeWriter ranked(listings, count);
  for (int rank = 150; rank >= 1; --rank) ranked.Place(rank, 1.0, "r" + std::to_string(rank), "");
  EXPECT_EQ(count, 100);
  EXPECT_EQ(listings[0].domain, "r1");
  EXPECT_EQ(listings[99].domain, "r100");
}

TEST(LandscapeWriter, PlacesByRank) {
  struct Placed {
    int rank;
    const char* domain;
  };
  struct Case {
    const char* name;
    std::vector<Placed> reply;
    std::vector<std::string> landscape;
  } cases[] = {
      {"ranks in order", {{1, "a"}, {2, "b"}, {3, "c"}}, {"a@1", "b@2", "c@3"}},
      {"ranks out of order", {{3, "c"}, {1, "a"}, {2, "b"}}, {"a@1", "b@2", "c@3"}},
      {"ranks outside 1..100 are skipped",
       {{0, "zero"}, {1, "a"}, {-5, "neg"}, {101, "far"}, {100, "last"}},
       {"a@1", "last@100"}},
      {"a repeated rank keeps the later listing", {{1, "a"}, {1, "b"}, {2, "c"}}, {"b@1", "c@2"}},
      {"missing ranks leave no empty entry and keep the engine's rank",
       {{1, "a"}, {2, "b"}, {5, "e"}},
       {"a@1", "b@2", "e@5"}},
      {"ranks 1, 1, 3", {{1, "a"}, {1, "b"}, {3, "own"}}, {"b@1", "own@3"}},
  };
  // Over no earlier landscape, a shorter one and a longer one, whose entries the new
  // listings are written into.
  for (const Case& c : cases)
    for (int earlier : {0, 2, 60}) {
      SCOPED_TRACE(std::string(c.name) + ", earlier " + std::to_string(earlier));
      Listings listings;
      int count = 0;
      FillEarlier(listings, count, earlier);
      {
        LandscapeWriter writer(listings, count);
        for (const Placed& p : c.reply) writer.Place(p.rank, 0.10, p.domain, "");
        EXPECT_EQ(InUse(listings, count), c.landscape);
      }
      EXPECT_EQ(InUse(listings, count), c.landscape);
      EXPECT_EQ(listings.size(), static_cast<size_t>(count));
    }
}

TEST(LandscapeWriter, OwnStatisticsKeepTheirPosition) {
  Listings listings;
  int count = 0;
  FillEarlier(listings, count);
  {
    LandscapeWriter writer(listings, count);
    writer.SetOwnStatistics(250, 0.30, "own.com", "description");
    writer.SetOwnStatistics(0, 0.40, "own.com", "description");  // a later reply entry wins
    EXPECT_EQ(count, 1);
  }
  EXPECT_EQ(listings[0], (CListingRecord{0, 0.40, "own.com", "description"}));
  EXPECT_EQ(listings.size(), 1u);
}

// Whatever an engine sends, each listing's domain and detail are one line of at most
// kMaxValueCharacters characters, by every way in; a longer one keeps its start with "...".
TEST(LandscapeWriter, EveryTextIsOneLineOfBoundedLength) {
  const std::string megabyte = "evil.example/" + std::string(1 << 20, 'x');
  const std::string cut =
      megabyte.substr(0, texts::kMaxValueCharacters - 3) + "...";
  const struct {
    const char* name;
    std::string sent;
    std::string held;
  } cases[] = {
      {"CR LF", "evil.example\r\n2026/03/07 09:05:07, forged", "evil.example 2026/03/07 09:05:07, forged"},
      {"line separator", "evil.example\xE2\x80\xA8" "forged", "evil.example forged"},
      {"right-to-left override", "evil.example\xE2\x80\xAE" "degrof", "evil.example degrof"},
      {"NUL", std::string("evil\0.example", 13), "evil .example"},
      {"not UTF-8", "evil\xFF.example", "evil\xFF.example"},
      {"a megabyte", megabyte, cut},
      {"a plain address", "www.rival.example", "www.rival.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Listings listings;
    int count = 0;
    FillEarlier(listings, count);
    {
      LandscapeWriter writer(listings, count);
      writer.Append(0.50, c.sent, c.sent);
      writer.Place(3, 0.40, c.sent, c.sent);
    }
    ASSERT_EQ(count, 2);
    for (const CListingRecord& entry : listings) {
      EXPECT_EQ(entry.domain, c.held);
      EXPECT_EQ(entry.detail, c.held);
    }
    {
      LandscapeWriter writer(listings, count);
      writer.SetOwnStatistics(1, 0.30, c.sent, c.sent);
    }
    EXPECT_EQ(listings[0].domain, c.held);
    EXPECT_EQ(listings[0].detail, c.held);
  }
}

}  // namespace
}  // namespace halvory
