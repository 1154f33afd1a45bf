#pragma once
// The one way an adapter fills an item's bid landscape from an engine reply.
//
// Starting a writer resets all entries and the count, so nothing of an earlier check
// survives. The landscape always stays what the bid decision reads: entries
// 0 .. listingCount - 1 with no gaps, best place first, positions 1, 2, 3 ...; never
// more than kLandscapeSize entries.

#include <array>
#include <string>

#include "engine/listing_record.h"

namespace halvory {

class LandscapeWriter {
 public:
  using Listings = std::array<CListingRecord, kLandscapeSize>;

  LandscapeWriter(Listings& listings, int& listingCount);
  LandscapeWriter(const LandscapeWriter&) = delete;
  LandscapeWriter& operator=(const LandscapeWriter&) = delete;

  // The next listing in reply order, for engines whose reply lists the listings from the
  // top down. False once the landscape is full.
  bool Append(double bid, std::string domain, std::string detail);

  // A listing that the engine numbers with its rank. The landscape is kept in rank order:
  // a rank outside 1..kLandscapeSize is skipped, a rank given twice keeps the later
  // listing, and ranks the reply leaves out leave no empty entry behind.
  bool Place(int rank, double bid, std::string domain, std::string detail);

  // The keyword's own statistics of a statistics engine: the landscape becomes this one
  // entry. The position is the engine's average position as it stands (0 when the
  // keyword had no impressions); it is never used as an index.
  void SetOwnStatistics(int position, double bid, std::string domain, std::string detail);

  int Count() const { return count_; }

 private:
  void Renumber(int from);

  Listings& listings_;
  int& count_;
  // Engine rank of each placed entry; 0 for appended ones.
  std::array<int, kLandscapeSize> ranks_{};
};

}  // namespace halvory
