#pragma once
// Codes that bid items, the bid decision, engine adapters and the window share.

namespace halvory {

// What a bid item does when it runs.
enum class ItemState : int {
  Active = 0,    // check and change
  Watch = 1,     // check only
  Inactive = 2,  // not run
};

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

// ownRank while the own listing has not been found.
inline constexpr int kRankNotFound = 999;

// One engine request, the argument of Bump::Execute. Each adapter serves its own subset
// and answers 0 to the others.
enum EngineOp : int {
  OpCheckRank = 0,
  OpGetCriterion = 1,
  OpGetAdGroup = 2,
  OpOpenSession = 3,
  OpSignIn = 4,
  OpOpenAccountPage = 5,
  OpSelectAccount = 6,
  OpFindListing = 8,
  OpOpenBidPage = 9,
  OpSetBid = 11,
  OpPostBidPage = 12,
  OpSignOut = 13,
  OpRequestReport = 14,
  OpGetReportUrl = 15,
  OpDownloadReport = 16,
  OpGetAccounts = 17,
  OpGetCategories = 18,
  OpGetCampaigns = 19,
  OpGetAdGroups = 20,
  OpGetCreatives = 21,
  OpGetKeywords = 22,
  OpGetKeywordBid = 23,
  OpGetLocation = 24,
  OpLogin = 25,
};

// The first message number free for the program's own messages; a new item's reply and
// progress messages until whoever starts it sets its own.
inline constexpr unsigned kFirstUserMessage = 1024;

}  // namespace halvory
