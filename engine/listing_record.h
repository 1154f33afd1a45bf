#pragma once
// One entry of a bid landscape.

#include <string>

namespace halvory {

// A landscape holds at most this many entries.
inline constexpr int kLandscapeSize = 100;

struct CListingRecord {
  int position = 0;    // 1-based place of the listing on the engine
  double bid = 0.0;    // the listing's bid, in the engine's currency
  std::string domain;  // text that identifies the listing's owner (domain or URL)
  std::string detail;  // second text of the listing; its meaning is the adapter's

  void Set(const int& newPosition, const double& newBid, const std::string& newDomain,
           const std::string& newDetail) {
    position = newPosition;
    bid = newBid;
    domain = newDomain;
    detail = newDetail;
  }
  int GetPosition() const { return position; }
  double GetBid() const { return bid; }
  std::string GetDomain() const { return domain; }
  std::string GetDetail() const { return detail; }

  friend bool operator==(const CListingRecord&, const CListingRecord&) = default;
};

}  // namespace halvory
