#pragma once
// The operation table of the partner engines whose account steps need no request
// (7Search, BrainFox and the partner XML dialect).

#include "engine/engine_types.h"

namespace halvory::partner {

// OpCheckRank, OpSetBid and OpGetKeywords go to `send` and give its result; OpSignIn, 7,
// OpOpenBidPage, 10 and OpSignOut have nothing to do and succeed; every other op
// (OpFindListing and OpGetAccounts among them) fails and leaves the status text alone.
template <typename Send>
bool RunRequestTable(int op, Send&& send) {
  switch (op) {
    case OpCheckRank:
    case OpSetBid:
    case OpGetKeywords:
      return send(op);
    case OpSignIn:
    case 7:
    case OpOpenBidPage:
    case 10:
    case OpSignOut:
      return true;
    default:
      return false;
  }
}

}  // namespace halvory::partner
