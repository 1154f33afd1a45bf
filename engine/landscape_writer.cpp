#include "engine/landscape_writer.h"

#include <algorithm>

#include "engine/texts.h"
#include "platform/text.h"

namespace halvory {

LandscapeWriter::LandscapeWriter(Listings& listings, int& listingCount)
    : listings_(listings), count_(listingCount) {
  // The entries past count_ are the last check's, kept as room for this one's: their
  // texts take the new texts in the memory they hold. Nothing reads past count_.
  count_ = 0;
}

LandscapeWriter::~LandscapeWriter() {
  listings_.resize(static_cast<std::size_t>(count_));
  if (listings_.capacity() > listings_.size()) listings_.shrink_to_fit();
}

CListingRecord& LandscapeWriter::Insert(std::size_t at, int position, double bid,
                                        std::string_view domain, std::string_view detail) {
  const auto used = static_cast<std::size_t>(count_);
  if (listings_.size() > used) {
    // The first spare entry moves to `at`, the entries from there one place down.
    std::rotate(listings_.begin() + static_cast<std::ptrdiff_t>(at),
                listings_.begin() + static_cast<std::ptrdiff_t>(used),
                listings_.begin() + static_cast<std::ptrdiff_t>(used) + 1);
  } else {
    listings_.emplace(listings_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  ++count_;
  return Set(listings_[at], position, bid, domain, detail);
}

CListingRecord& LandscapeWriter::Set(CListingRecord& entry, int position, double bid,
                                     std::string_view domain, std::string_view detail) {
  entry.position = position;
  entry.bid = bid;
  // The one way every reader fills the landscape: what the engine sent is held here.
  platform::AssignOneLine(entry.domain, domain, texts::kMaxValueCharacters);
  platform::AssignOneLine(entry.detail, detail, texts::kMaxValueCharacters);
  return entry;
}

bool LandscapeWriter::Append(double bid, std::string_view domain, std::string_view detail) {
  if (count_ >= kLandscapeSize) return false;
  Insert(static_cast<std::size_t>(count_), count_ + 1, bid, domain, detail);
  return true;
}

bool LandscapeWriter::Place(int rank, double bid, std::string_view domain,
                            std::string_view detail) {
  if (rank < 1 || rank > kLandscapeSize) return false;
  // Entries stay sorted by rank; find where this rank stands.
  const auto end = listings_.begin() + count_;
  const auto at = std::find_if(listings_.begin(), end,
                               [&](const CListingRecord& entry) { return entry.position >= rank; });
  if (at != end && at->position == rank) {
    Set(*at, rank, bid, domain, detail);
    return true;
  }
  if (count_ >= kLandscapeSize) return false;
  Insert(static_cast<std::size_t>(at - listings_.begin()), rank, bid, domain, detail);
  return true;
}

void LandscapeWriter::SetOwnStatistics(int position, double bid, std::string_view domain,
                                       std::string_view detail) {
  if (count_ == 0) {
    Insert(0, position, bid, domain, detail);
    return;
  }
  count_ = 1;
  Set(listings_[0], position, bid, domain, detail);
}

}  // namespace halvory
