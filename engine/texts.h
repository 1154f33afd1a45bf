#pragma once
// Fixed status texts that engine work reports.

namespace halvory::texts {

inline constexpr const char* kCouldNotConnect = "Error: Could not connect to SE.";
inline constexpr const char* kCorruptData = "Error: Corrupt data from SE.";
inline constexpr const char* kIncompleteResponse = "Error: Incomplete Response from SE.";
inline constexpr const char* kMissingData = "Error: Missing data from SE.";
inline constexpr const char* kNoListings = "Error: No Listings for this keyword phrase.";

}  // namespace halvory::texts
