#include "engine/landscape_writer.h"

#include <utility>

namespace halvory {

LandscapeWriter::LandscapeWriter(Listings& listings, int& listingCount)
    : listings_(listings), count_(listingCount) {
  listings_.fill(CListingRecord{});
  count_ = 0;
}

bool LandscapeWriter::Append(double bid, std::string domain, std::string detail) {
  if (count_ < 0 || count_ >= kLandscapeSize) return false;
  listings_[count_] = CListingRecord{count_ + 1, bid, std::move(domain), std::move(detail)};
  ranks_[count_] = 0;
  ++count_;
  return true;
}

bool LandscapeWriter::Place(int rank, double bid, std::string domain, std::string detail) {
  if (rank < 1 || rank > kLandscapeSize) return false;
  // Entries stay sorted by rank; find where this rank stands.
  int at = 0;
  while (at < count_ && ranks_[at] != 0 && ranks_[at] < rank) ++at;
  if (at < count_ && ranks_[at] == rank) {
    listings_[at] = CListingRecord{at + 1, bid, std::move(domain), std::move(detail)};
    return true;
  }
  if (count_ >= kLandscapeSize) return false;
  for (int i = count_; i > at; --i) {
    listings_[i] = std::move(listings_[i - 1]);
    ranks_[i] = ranks_[i - 1];
  }
  listings_[at] = CListingRecord{at + 1, bid, std::move(domain), std::move(detail)};
  ranks_[at] = rank;
  ++count_;
  Renumber(at + 1);
  return true;
}

void LandscapeWriter::SetOwnStatistics(int position, double bid, std::string domain,
                                       std::string detail) {
  for (int i = 1; i < count_; ++i) listings_[i] = CListingRecord{};
  listings_[0] = CListingRecord{position, bid, std::move(domain), std::move(detail)};
  ranks_[0] = 0;
  count_ = 1;
}

void LandscapeWriter::Renumber(int from) {
  for (int i = from; i < count_; ++i) listings_[i].position = i + 1;
}

}  // namespace halvory
