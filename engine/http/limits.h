#pragma once
// The limits every request runs under, read from the profile's Settings: the connection
// time-out, the limit on a whole exchange derived from it, and the largest report body.
// (The largest reply parsed, Settings/maxReplyKB, is the reply helper's: MaxXmlReplyBytes.)

#include <cstddef>
#include <cstdint>

namespace halvory {

// Settings/connection in milliseconds (default 120 s), read by the first request of
// the process and kept; a change of the setting takes effect at the next start.
std::uint32_t ConnectionTimeoutMs();
// The limit on a whole exchange, redirects included: connecting, sending and receiving
// may each take the connection time-out, so a reply that trickles in without end still
// ends.
long TotalRequestLimitMs(long connectionTimeoutMs);
// The time-out in seconds that a stored Settings/connection value stands for: none or a
// negative one gives the default 120, more than a day gives a day.
long SaneConnectionSeconds(long stored);
void ResetConnectionTimeoutForTests();
// Sets the connection time-out as if read from the profile, below a second if need be.
void SetConnectionTimeoutMsForTests(std::uint32_t ms);

// The largest report body a request with a body sink takes (Settings/maxReportKB;
// 0 or missing: the default). A larger one ends its transfer as a reply that is too large.
inline constexpr std::size_t kDefaultMaxReportBytes = 256u << 20;
std::size_t MaxReportBytes();

}  // namespace halvory
