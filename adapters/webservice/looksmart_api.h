#pragma once
// LookSmart's advertiser SOAP API as the LookSmart adapter speaks it: the envelope, the
// operation elements with their SOAPAction lines, and the readers of the replies.
// Nothing here sends a request or touches a bid item.
//
// Every value put into a request body is escaped. The structure's xsi:type values name
// the engine's own "typens:" types, which the engine resolves itself; the prefix is not
// declared in the envelope and needs not be, since it sits in an attribute value.

#include <optional>
#include <string>
#include <vector>

#include "engine/http/endpoint.h"
#include "engine/records.h"
#include "engine/xml_reply.h"

namespace halvory::looksmart {

// The hosts, by their keys in the profile section "Endpoints".
inline constexpr Endpoint kApiHost{"lookSmartApi", Scheme::kHttps};  // the API
inline constexpr char kSearchHostKey[] = "lookSmartSearch";  // public search page (opened only)
inline constexpr char kDefaultSearchHost[] = "http://search.looksmart.com";
inline constexpr char kSearchPath[] = "/p/search?free=1&qt=";

// The API's path; on the API host over http it is also the requests' namespace.
inline constexpr char kNamespacePath[] = "/api/v3";

// One service operation: where it goes and the SOAPAction line it carries (as sent,
// without a blank after the colon; the ad list's keeps its blank before the quote), and
// whether it changes something at the engine (see HttpRequest::changesEngine).
struct Operation {
  const char* name;
  const char* path;
  const char* soapAction;
  bool changesEngine = false;
};
inline constexpr Operation kKeywordReport = {"GetKeywordReport", "/api/v3/reports/api",
                                             "SOAPAction:\"/ad_keywords/api/GetKeywordReport\""};
inline constexpr Operation kCampaignReport = {"GetCampaignReport", "/api/v3/reports/api",
                                              "SOAPAction:\"/ad_keywords/api/GetCampaignReport\""};
inline constexpr Operation kUpdateAdKeyword = {"UpdateAdKeyword", "/api/v3/ad_keywords/api",
                                               "SOAPAction:\"/ad_keywords/api/UpdateAdKeyword\"",
                                               true};
inline constexpr Operation kCampaignList = {
    "GetCampaignListForAccounts", "/api/v3/campaigns/api",
    "SOAPAction:\"/campaigns/api/GetCampaignListForAccounts\""};
inline constexpr Operation kAdList = {"GetAdListForCampaigns", "/api/v3/ads/api",
                                      "SOAPAction:\"/campaigns/api/GetAdListForCampaigns \""};

inline constexpr char kNoClicks[] = "Error: No clicks were received for the specified Day Range.";

// --- Requests ---

// The whole request: the eight-line envelope head, the operation element in namespace
// `apiNamespace` holding `content`, the envelope tail.
std::string Envelope(const std::string& apiNamespace, const Operation& operation,
                     const std::string& content);

// Operation contents. Dates are "%Y-%m-%d".
std::string KeywordReportContent(const std::string& token, const std::string& adKeywordId,
                                 const std::string& startDate, const std::string& endDate);
std::string CampaignReportContent(const std::string& token, const std::string& campaignId,
                                  const std::string& startDate, const std::string& endDate);
std::string UpdateAdKeywordContent(const std::string& token, const std::string& keyword,
                                   const std::string& adKeywordId, double maxCpc);
std::string CampaignListContent(const std::string& token, const std::string& accountId);
std::string AdListContent(const std::string& token, const std::vector<std::string>& campaignIds);

// --- Replies ---

struct KeywordReport {
  int position = 0;  // the leading digits of average_position
  double bid = 0.0;  // max_cpc; 0 when the report carries none
  int clicks = 0;
  double cost = 0.0;
  int impressions = 0;  // clicks / ctr, rounded; 0 without clicks or ctr
};

// A report reply: whether it held any "return" element, and what the complete ones gave
// (a later complete one wins).
template <typename T>
struct ReportReading {
  bool anyReturn = false;
  std::optional<T> value;
};
ReportReading<KeywordReport> ReadKeywordReport(const XmlReply& reply);
// The first max_cpc with a text of the last return element that has one.
ReportReading<double> ReadCampaignReportBid(const XmlReply& reply);

// Every item with campaign_id, name and max_cpc.
std::vector<Campaign> ReadCampaignList(const XmlReply& reply);

// The keywords that are "on" in the ads of known campaigns, filled from the ad, its
// campaign and `base` (which carries the item's values); nothing when the reply has no
// ad list.
std::optional<std::vector<Keyword>> ReadAdList(const XmlReply& reply, const CampaignList& campaigns,
                                               const Keyword& base);

}  // namespace halvory::looksmart
