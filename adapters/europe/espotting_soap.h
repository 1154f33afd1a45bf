#pragma once
// The Espotting advertiser API 1.1 as the SOAP markets speak it: the envelope with its
// two credential headers, the four operations, and the readers of their replies. Nothing
// here sends a request or touches a bid item.
//
// Every request is a POST of "Content-Type: text/xml" with the unquoted line
// "SOAPAction:<namespace>/<operation>", where the namespace is "http://" + the engine's
// public-site host + "/api/1.1". Replies are read with namespaces off: elements are
// found by their names as written, and an element's text is its first child's value (an
// element without a child has no text and counts as absent).

#include <optional>
#include <string>
#include <vector>

#include "engine/records.h"
#include "engine/xml_reply.h"

namespace halvory::espotting {

// Endpoint keys of the public web site; each market has its own API host key.
inline constexpr char kSiteHostKey[] = "espottingSite";
// The host of the site's pages the list opens (opened, never sent); without it they lie
// on the site's host.
inline constexpr char kSearchHostKey[] = "espottingSearch";
inline constexpr char kDefaultSite[] = "http://www.espotting.com";

inline constexpr char kKeywordService[] = "/WS/Advertiser/v1.1/KeywordService.asmx";
inline constexpr char kClickAdService[] = "/WS/Advertiser/v1.1/ClickAdService.asmx";
inline constexpr char kNamespacePath[] = "/api/1.1";

// The partner's settings in "EngineTools", kept under the UK class for all five markets:
// "BumpEspotting.partnerUser" (an identifier, default "halvory") and
// "BumpEspotting.partnerPassword" (a secret).
inline constexpr int kPartnerSettingsEngine = 4;
inline constexpr char kPartnerUser[] = "partnerUser";
inline constexpr char kDefaultPartnerUser[] = "halvory";
inline constexpr char kPartnerPassword[] = "partnerPassword";

inline constexpr char kGetBidLandscape[] = "GetBidLandscape";
inline constexpr char kUpdateKeywordBids[] = "UpdateKeywordBids";
inline constexpr char kGetClickAdsPaged[] = "GetClickAdsPaged";
inline constexpr char kGetKeywords[] = "GetKeywords";

// Fault texts of the readers when the faultstring carries none.
inline constexpr char kNoReasonGiven[] = "Error: SE failure, no reason given.";
inline constexpr char kNoKeywords[] = "Error: No keywords for this account.";

// The host (and port) of a site's base URL: "https://a.example:8443/x" gives
// "a.example:8443".
std::string HostOf(const std::string& baseUrl);
// The public site's base URL: "Endpoints"/espottingSite, else the engine's own.
std::string SiteBaseUrl();
// A page of the public site over plain HTTP: "http://" + the host of
// "Endpoints"/espottingSearch, else of the site, + path.
std::string PublicPageUrl(const std::string& path);
// The API namespace of a public site's base URL: "http://" + its host + "/api/1.1".
std::string ApiNamespace(const std::string& siteBaseUrl);
// The header line that names the operation.
std::string SoapActionLine(const std::string& apiNamespace, const std::string& operation);

struct Credentials {
  std::string userName;  // the advertiser's
  std::string password;
  std::string partnerUser;
  std::string partnerPassword;
};

// Amount text of whole cents: 50 gives "0.50".
std::string CentsText(int cents);

// Whole request bodies. Every value is XML-escaped.
std::string BidLandscapeRequest(const std::string& apiNamespace, const Credentials& credentials,
                                const std::string& term);
std::string UpdateKeywordBidsRequest(const std::string& apiNamespace,
                                     const Credentials& credentials, const std::string& keywordId,
                                     int bidCents);
std::string ClickAdsRequest(const std::string& apiNamespace, const Credentials& credentials);
std::string KeywordsRequest(const std::string& apiNamespace, const Credentials& credentials);

// The text of the first faultstring (maybe empty) when the reply holds one.
std::optional<ReplyText> FaultText(const XmlReply& reply);

struct LandscapeEntry {  // texts as a landscape compares them (see ReplyText::Compared)
  double bid = 0.0;
  std::string displayUrl;
  std::string keywordId;  // the entry's detail
};
// The details that carry a BidAmount and a DisplayUrl, in reply order: the first
// kLandscapeSize of them, a landscape's worth.
std::vector<LandscapeEntry> ReadLandscape(const XmlReply& reply);

// The ads of status "Normal" with all five texts, in reply order, as records of a download.
std::vector<Creative> ReadClickAds(const XmlReply& reply);

struct KeywordEntry {
  ReplyText id;
  ReplyText clickAdId;
  ReplyText term;
  double currentBid = 0.0;
};
// The "Active" keywords with all six values, in reply order; nothing when the reply
// holds no Keyword element at all.
std::optional<std::vector<KeywordEntry>> ReadKeywords(const XmlReply& reply);

}  // namespace halvory::espotting
