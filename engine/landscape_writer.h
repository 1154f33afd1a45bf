#pragma once
// The one way an adapter fills an item's bid landscape from an engine reply.
//
// Starting a writer empties the landscape, so nothing of an earlier check survives. The
// landscape always stays what the bid decision reads: entries 0 .. listingCount - 1 with
// no gaps, best place first, never more than kLandscapeSize entries. Each entry keeps the
// position the engine gave it (1, 2, 3 ... for listings in reply order). The landscape
// holds memory for the listings it holds and no more: an item that was never checked
// holds none, a check of 12 listings holds 12. The texts are copied, into the entries (and
// their texts' room) that the last check left, so that a landscape like the last one takes
// no new memory; a text handed over must therefore not be one of the landscape's own.
//
// Every reader of every engine fills its landscape here, so the engine's texts are held
// here: a listing's domain and detail are each one line of at most
// texts::kMaxValueCharacters characters (platform::OneLine), whatever the engine sent.
// The bid log, the decision and every other reader of the landscape take them so.

#include <cstddef>
#include <string_view>
#include <vector>

#include "engine/listing_record.h"

namespace halvory {

class LandscapeWriter {
 public:
  using Listings = std::vector<CListingRecord>;

  LandscapeWriter(Listings& listings, int& listingCount);
  // Gives back what a longer, earlier landscape held beyond this one.
  ~LandscapeWriter();
  LandscapeWriter(const LandscapeWriter&) = delete;
  LandscapeWriter& operator=(const LandscapeWriter&) = delete;

  // The next listing in reply order, for engines whose reply lists the listings from the
  // top down. False once the landscape is full.
  bool Append(double bid, std::string_view domain, std::string_view detail);

  // A listing that the engine numbers with its rank. The landscape is kept in rank order
  // and the entry keeps the engine's rank as its position: a rank outside
  // 1..kLandscapeSize is skipped, a rank given twice keeps the later listing, and ranks
  // the reply leaves out leave no empty entry behind (ranks 1, 2, 5 give three entries at
  // positions 1, 2 and 5).
  bool Place(int rank, double bid, std::string_view domain, std::string_view detail);

  // The keyword's own statistics of a statistics engine: the landscape becomes this one
  // entry. The position is the engine's average position as it stands (0 when the
  // keyword had no impressions); it is never used as an index.
  void SetOwnStatistics(int position, double bid, std::string_view domain, std::string_view detail);

  int Count() const { return count_; }

 private:
  // A new entry at `at` in use, taken from the entries left past the ones in use when
  // there are any.
  CListingRecord& Insert(std::size_t at, int position, double bid, std::string_view domain,
                         std::string_view detail);
  static CListingRecord& Set(CListingRecord& entry, int position, double bid,
                             std::string_view domain, std::string_view detail);

  Listings& listings_;
  int& count_;
};

}  // namespace halvory
