#pragma once
// Numbers that bid items, engine adapters and the window share.

namespace halvory {

// What a bid item does when it runs.
enum ItemState : int {
  StateActive = 0,    // check and change
  StateWatch = 1,     // check only
  StateInactive = 2,  // not run
};

// Result of the last check or change; also the index of the item's small icon.
enum StatusCode : int {
  StatusReset = 1,
  StatusOnTarget = 2,
  StatusChangeNeeded = 3,
  StatusFailed = 4,  // own listing not found, request failed or daily cap reached
  StatusOutOfReach = 5,
};

// How the bid is chosen when the target rank is out of reach.
enum BidStrategy : int {
  StrategyFixed = 0,
  StrategyAutoBidder = 1,
};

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
