#pragma once
// Small codes of a bid item that the decision and the item share.

namespace halvory {

// Result of an item's last check or change; also the index of the item's small icon.
enum class StatusCode : int {
  Reset = 1,
  OnTarget = 2,
  ChangeNeeded = 3,
  Failed = 4,  // own listing not found, request failed, or the daily cap reached
  OutOfReach = 5,
};

// What to bid when the target rank is out of reach.
enum class BidStrategy : int {
  Fixed = 0,
  AutoBidder = 1,
};

}  // namespace halvory
