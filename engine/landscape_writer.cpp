#include "engine/landscape_writer.h"

#include <algorithm>
#include <utility>

namespace halvory {

LandscapeWriter::LandscapeWriter(Listings& listings, int& listingCount)
    : listings_(listings), count_(listingCount) {
  listings_.clear();
  count_ = 0;
}

LandscapeWriter::~LandscapeWriter() {
  if (listings_.capacity() > listings_.size()) listings_.shrink_to_fit();
}

bool LandscapeWriter::Append(double bid, std::string domain, std::string detail) {
  if (count_ >= kLandscapeSize) return false;
  listings_.push_back(CListingRecord{count_ + 1, bid, std::move(domain), std::move(detail)});
  ++count_;
  return true;
}

bool LandscapeWriter::Place(int rank, double bid, std::string domain, std::string detail) {
  if (rank < 1 || rank > kLandscapeSize) return false;
  // Entries stay sorted by rank; find where this rank stands.
  auto at = std::find_if(listings_.begin(), listings_.end(),
                         [&](const CListingRecord& entry) { return entry.position >= rank; });
  if (at != listings_.end() && at->position == rank) {
    *at = CListingRecord{rank, bid, std::move(domain), std::move(detail)};
    return true;
  }
  if (count_ >= kLandscapeSize) return false;
  listings_.insert(at, CListingRecord{rank, bid, std::move(domain), std::move(detail)});
  ++count_;
  return true;
}

void LandscapeWriter::SetOwnStatistics(int position, double bid, std::string domain,
                                       std::string detail) {
  listings_.assign(1, CListingRecord{position, bid, std::move(domain), std::move(detail)});
  count_ = 1;
}

}  // namespace halvory
