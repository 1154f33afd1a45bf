#pragma once
// The Google advertising API as the Google adapter speaks it: the ClientLogin form and
// its reply, the SOAP envelope, the operation elements, and the readers of the replies.
// Nothing here sends a request or touches a bid item.
//
// Replies are read with namespaces off, so element names are matched as they stand
// ("entries", "microAmount"). Every value put into a request body is escaped.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/webservice/criterion_entry.h"
#include "engine/http/endpoint.h"
#include "engine/records.h"
#include "engine/xml_reply.h"

namespace halvory::google {

// The hosts, by their keys in the profile section "Endpoints".
inline constexpr Endpoint kLoginHost{"googleLogin", Scheme::kHttps};  // ClientLogin
inline constexpr Endpoint kApiHost{"googleApi", Scheme::kHttps};      // advertising API
inline constexpr char kSearchHostKey[] = "googleSearch";  // public search page (opened, not sent)
inline constexpr char kDefaultSearchHost[] = "http://www.google.com";

inline constexpr char kLoginPath[] = "/accounts/ClientLogin";
// The API's version path; with the API host named over https in front it is also the
// requests' namespace (ApiNamespace).
inline constexpr char kApiPath[] = "/api/adwords/cm/v200909";
inline constexpr char kCampaignService[] = "/api/adwords/cm/v200909/CampaignService";
inline constexpr char kAdGroupService[] = "/api/adwords/cm/v200909/AdGroupService";
inline constexpr char kAdGroupCriterionService[] =
    "/api/adwords/cm/v200909/AdGroupCriterionService";
inline constexpr char kAdGroupAdService[] = "/api/adwords/cm/v200909/AdGroupAdService";

inline constexpr char kLoginSource[] = "Halvory-HalvoryZavi-5.50";
inline constexpr char kUserAgent[] = "Halvory";
inline constexpr char kLoginFailed[] = "Error: login failed!";
inline constexpr char kLoginReplyBroken[] = "Error parsing login results.";

// --- ClientLogin ---

// The form body; user name and password are percent-encoded.
std::string ClientLoginBody(const std::string& userName, const std::string& password);
// The token of a ClientLogin reply: the rest of the line after the first "Auth=", without
// its line end. Nothing unless the reply is a success (2xx) holding a non-empty token:
// an error page that happens to contain "Auth=" signs nobody in. The token is kept and
// sent with every request: a value of the reply's (see ReplyText::ValueFor).
std::optional<ReplyText> ReadLoginToken(long httpStatus, std::string_view reply);

// --- Requests ---

struct RequestHeader {
  std::string clientEmail;
  std::string authToken;
  std::string developerToken;
};

// The requests' namespace: "https://", the configured API host and kApiPath, whatever the
// scheme the host is reached by.
std::string ApiNamespace();

// The whole SOAP request around one operation element; apiNamespace is ApiNamespace().
std::string SoapEnvelope(const std::string& apiNamespace, const RequestHeader& header,
                         const std::string& operation);

// Whole micros of an amount, rounded to the cent first: 2.01 gives 2010000.
long long MicroAmount(double amount);
// A date of the statistics range: "%Y%m%d" of the local time.
std::string StatsDate(std::time_t moment);

// Operation elements. Every value is escaped here.
std::string StatisticsGet(const std::string& adGroupId, const std::string& criterionId,
                          const std::string& minDate, const std::string& maxDate);
std::string AdGroupGet(const std::string& adGroupId);
std::string KeywordBidSet(const std::string& apiNamespace, long long micros,
                          const std::string& adGroupId, const std::string& criterionId,
                          const std::string& text, const std::string& matchType);
std::string CampaignsGet();
std::string AdGroupsGet(const std::string& campaignId);
std::string AdsGet(const std::string& adGroupId);
std::string KeywordsGet(const std::string& adGroupId);

// --- Replies ---

// A fault that says the token was refused (expired, revoked, or from another login).
bool IsAuthenticationFault(const ReplyText& faultText);

// Currency units of a micro text, as the statistics and ad group replies convert them.
double BidFromMicros(const ReplyText& micros);

struct KeywordStatistics {
  int position = 0;  // the average position, truncated
  double bid = 0.0;  // the keyword's own max CPC; below 0.01 when it has none
  int clicks = 0;
  double cost = 0.0;
  int conversions = 0;
  int impressions = 0;
};
// Nothing unless all six values came in the reply's entries.
std::optional<KeywordStatistics> ReadStatistics(const XmlReply& reply);

// The ad group's default keyword max CPC; nothing without an ad group id and a bid.
std::optional<double> ReadAdGroupBid(const XmlReply& reply);

// The bid change's operation, whose response element a change reply must hold.
inline constexpr char kMutateOperation[] = "mutate";

// Records of a download (see ReplyText::RecordValue).
std::vector<Campaign> ReadCampaigns(const XmlReply& reply);
std::vector<AdGroup> ReadAdGroups(const XmlReply& reply);  // maxCpc holds the micro text
std::vector<Creative> ReadAds(const XmlReply& reply);

using KeywordEntry = CriterionEntry;
std::vector<KeywordEntry> ReadKeywords(const XmlReply& reply);

}  // namespace halvory::google
