#pragma once
// The Yahoo web services as the Yahoo adapter speaks them: SOAP 1.1 rpc/encoded calls
// with a WS-Security user-name token, the license key and the advertiser's accounts in
// the header; the readers of their replies; the rule that says which service addresses
// the program may send to. Nothing here sends a request or touches a bid item.
//
// Every value put into a request, header or body, is escaped. The envelope is otherwise
// the engine's own, letter cases and stray blanks included.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/http/endpoint.h"
#include "engine/records.h"
#include "engine/xml_reply.h"

namespace halvory::yahoo_ws {

// Hosts, by their keys in the profile section "Endpoints". The location service is the
// one fixed address; every other call goes to the location it returns.
inline constexpr Endpoint kLocationHost{"yahooWsLocation", Scheme::kHttps};
// The engine's domain (a host name such as "marketing.example", no scheme): a service
// location may lie on any host under it. It also names the envelope's namespace.
inline constexpr char kDomainKey[] = "yahooWsDomain";
inline constexpr Endpoint kSearchHost{"yahooWsSearch", Scheme::kHttp};  // opened only

inline constexpr char kApiVersion[] = "V6";

// Settings of the class BumpYahoo in profile section "EngineTools": the user name of
// the WS-Security token (an identifier, with its default). Its password is the class's
// tool id, "EngineTools"/BumpYahoo, a secret.
inline constexpr char kUserNameSetting[] = "userName";
inline constexpr char kDefaultUserName[] = "halvoryapi";

// The services and the location call's path.
inline constexpr char kAccountService[] = "AccountService";
inline constexpr char kCampaignService[] = "CampaignService";
inline constexpr char kAdGroupService[] = "AdGroupService";
inline constexpr char kKeywordService[] = "KeywordService";
inline constexpr char kBidInformationService[] = "BidInformationService";
inline constexpr char kBasicReportService[] = "BasicReportService";
std::string LocationPath();  // "/services/V6/LocationService"

// --- Requests ---

// What the header carries, unescaped.
struct Header {
  std::string serviceNamespace;  // "http://<domain>/V6"
  std::string userName;          // of the WS-Security token
  std::string password;
  std::string license;
  std::string masterAccountId;
  std::string accountId;
  std::string onBehalfOfUserName;  // the item's login
  std::string onBehalfOfPassword;
};

// The engine's domain: "Endpoints"/yahooWsDomain, else the location host's name.
std::string EngineDomain();
// The namespace of the envelope: an http address on the engine's domain.
std::string ServiceNamespace(std::string_view domain);

// The whole document: the head with `header`, then `operation` (one of the bodies
// below) inside the SOAP body.
std::string Envelope(const Header& header, const std::string& operation);

std::string GetMasterAccountLocation();
std::string GetAccounts();
std::string GetBidsForBestRank(const std::string& adGroupId, const std::string& keyword);
std::string GetKeywordSponsoredSearchMaxBid(const std::string& keywordId);
// The bid as whole cents, sent "%0.2f".
std::string UpdateSponsoredSearchMaxBidForKeyword(const std::string& keywordId, int cents);
std::string GetCampaignsByAccountId(const std::string& accountId);
std::string GetAdGroupsByCampaignId(const std::string& campaignId);
std::string GetKeywordsByAdGroupId(const std::string& adGroupId);
// A keyword summary report of the `days` days before `now` (local time).
std::string AddReportRequest(const std::string& accountId, std::time_t now, int days);
std::string GetReportDownloadUrl(const std::string& reportId);

// --- Addresses ---

// Why a service location or report address may not be used; "" when it may. It may when
// its scheme is https (or that of the configured location host) and its host is the
// location host or lies under the engine's domain. The text names the host.
std::string AddressRefusal(std::string_view url);

// --- Replies ---

// How a reply's SOAP fault reads: the text without a fault string, and what stands
// before the engine's own text ("" for none).
struct FaultTexts {
  const char* withoutText;
  const char* prefix;
};
inline constexpr FaultTexts kResultFault{"Error: Incomplete Response from SE.", "(gainit)SE:"};
inline constexpr FaultTexts kListFault{"Error: Incomplete failure response from SE.", ""};
// The bid change's operation, whose response element a change reply must hold.
inline constexpr char kUpdateMaxBidOperation[] = "updateSponsoredSearchMaxBidForKeyword";
inline constexpr FaultTexts kChangeFault{"Error: Incomplete Response from SE.", ""};
inline constexpr FaultTexts kReportFault{"Error: Incomplete Response from SE.", "(dwnldrpt)SE:"};

// The status text of a fault; nothing when the reply holds no faultstring.
std::optional<std::string> FaultStatus(const XmlReply& reply, const FaultTexts& texts);

// The text of the first element `name`: nothing when there is none, "" when it has no
// text (the location, the report id, the report address).
std::optional<ReplyText> ResultText(const XmlReply& reply, std::string_view name);

// The first out child of the getKeywordSponsoredSearchMaxBidResponse elements (with or
// without a namespace prefix).
std::optional<ReplyText> KeywordMaxBid(const XmlReply& reply);

// The bids of the last out element with both bid and cutOffBid; a bid equal to the
// cut-off bid is lowered by 0.01.
struct BestRankBids {
  double bid = 0.0;
  double cutOff = 0.0;
};
std::optional<BestRankBids> ReadBestRankBids(const XmlReply& reply);

// Records of a download (see ReplyText::RecordValue).
std::vector<Account> ReadAccounts(const XmlReply& reply);
std::vector<Campaign> ReadCampaigns(const XmlReply& reply);
// campaignName is left for the caller.
std::vector<AdGroup> ReadAdGroups(const XmlReply& reply);

// A keyword whose six fields were all there and whose status is "On".
struct KeywordEntry {
  ReplyText id;
  ReplyText text;
  std::optional<ReplyText> maxBid;  // nothing when its element had no text
  ReplyText adGroupId;
  ReplyText url;
};
std::vector<KeywordEntry> ReadKeywords(const XmlReply& reply);

struct ReportRow {
  ReplyText accountId;  // compared with the items' own
  ReplyText keywordId;
  int impressions = 0;
  int clicks = 0;
  double cost = 0.0;
  double averagePosition = 0.0;
  int conversions = 0;
};
// The rows with every attribute that is used; numConv counts 0 when absent, url and ctr
// are not needed.
std::vector<ReportRow> ReadReport(const XmlReply& reply);

// Minutes between runs that a report of `impressions` over `dayRange` days allows: 1 to
// a week.
int ReportInterval(int dayRange, int impressions);

}  // namespace halvory::yahoo_ws
