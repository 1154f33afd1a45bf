#pragma once
// Fixed status texts that engine work reports.

#include <cstddef>

namespace halvory::texts {

// Every text an engine sends is held where its reply is read (see engine/reply_text.h),
// so that whatever takes it next (a status, the bid log, an item's fields, a row of a list
// or a report) takes one line of bounded length and needs no bound of its own (see
// platform::OneLine).
//
// A text the program only shows (a status, a name, a description, a report's cell) is one
// line of at most kMaxShownCharacters characters.
inline constexpr std::size_t kMaxShownCharacters = 256;
// A text the program compares with the user's or sends back to the engine (an address, an
// id, a key, a keyword) may be as long as a web address that browsers take,
// kMaxValueCharacters characters. Where it is only compared (a listing of the landscape) it
// is held to one line of that length as a shown text is; where it is kept and sent back (an
// item's id, key or token, a downloaded record's values) it is never changed: one that is
// not already such a line is refused.
inline constexpr std::size_t kMaxValueCharacters = 2048;
// The longest status text, in characters: an item's status is one line of at most this
// many, whatever an engine sent for it.
inline constexpr std::size_t kMaxStatusCharacters = kMaxShownCharacters;

inline constexpr const char* kCouldNotConnect = "Error: Could not connect to SE.";
inline constexpr const char* kCorruptData = "Error: Corrupt data from SE.";
inline constexpr const char* kIncompleteResponse = "Error: Incomplete Response from SE.";
inline constexpr const char* kMissingData = "Error: Missing data from SE.";
inline constexpr const char* kNoListings = "Error: No Listings for this keyword phrase.";

// Texts of a bid check.
inline constexpr const char* kStopped = "Stopped";
inline constexpr const char* kCheckingStatus = "Checking status...";
inline constexpr const char* kFailedToCheckStatus = "Failed to check status.";
inline constexpr const char* kDomainNotFound =
    "Bidder's domain name NOT FOUND for specified keyword(s).";
inline constexpr const char* kNoRankReported =
    "No rank reported, due to no impressions during specified period.";
inline constexpr const char* kOnTarget = "Bid and Rank are on target.";
inline constexpr const char* kBidChangedUpdating = "Bid changed. Search Engine updating...";
inline constexpr const char* kBidChanged = "Bid changed.";
inline constexpr const char* kRaiseBid = "Raise the bid.";
inline constexpr const char* kLowerBid = "Lower the bid.";
inline constexpr const char* kOutOfReachBidMax = "Rank out of reach, bid the max.";
inline constexpr const char* kOutOfReachMaxBid = "Rank is out of reach. Max has been bid.";

// Texts of the work queue and the change pipeline.
inline constexpr const char* kPending = "Pending...";
inline constexpr const char* kChangePending = "Change pending...";
inline constexpr const char* kChangingBid = "Changing bid...";
inline constexpr const char* kPreparingToChangeBid = "Preparing to change bid...";
inline constexpr const char* kKeywordNotFound = "Keyword(s) not found in this account.";
inline constexpr const char* kDailyAutomationExceeded =
    "Daily automation exceeded. Click start to update.";
inline constexpr const char* kDailyAutomationExceededShort = "Daily automation exceeded.";
inline constexpr const char* kDailyLimitExceeded = "Daily limit has been exceeded.";
inline constexpr const char* kBidChangeFailed = "Bid change failed.";

// A download cut at its record cap (a printf format of the cap).
inline constexpr const char* kRecordCapReached = "More than %zu records: the rest were left out.";
// Records of a download taken out because an id, keyword or address in each, which the
// program would send back to the engine, is not one line of its bound (a printf format of
// the count and the bound; see record_texts.h).
inline constexpr const char* kRecordsLeftOut =
    "Error: Left out %zu of the records from SE: an id, keyword or address in each is not one "
    "line of at most %zu characters.";
// A download cut at its page limit (a printf format of the limit).
inline constexpr const char* kPageCapReached = "More than %d pages: the rest were left out.";

}  // namespace halvory::texts
