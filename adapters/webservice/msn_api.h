#pragma once
// The MSN engine's requests as the MSN adapter speaks them: adCenter's customer and
// campaign management operations, and the criterion, ad group and ad operations shaped
// like the Google advertising API, all behind one envelope head that carries the
// application's adCenter credentials. Readers of the replies. Nothing here sends a
// request or touches a bid item.
//
// Replies are read with namespaces off: element names are matched as they stand,
// prefixes included ("ns1:minCpc"). Every value put into a request body is escaped.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "adapters/webservice/criterion_entry.h"
#include "engine/http/endpoint.h"
#include "engine/records.h"
#include "engine/xml_reply.h"

namespace halvory::msn {

// The hosts, by their keys in the profile section "Endpoints".
inline constexpr Endpoint kAdCenterHost{"msnAdCenter", Scheme::kHttps};  // adCenter API
inline constexpr Endpoint kApiHost{"msnApi", Scheme::kHttps};            // advertising API
inline constexpr char kSearchHostKey[] = "msnSearch";      // public search page (opened only)
inline constexpr char kDefaultSearchHost[] = "http://www.google.com";
inline constexpr char kSearchPath[] = "/search?&q=";

// Paths. The namespaces are made on the adCenter host.
inline constexpr char kV5NamespacePath[] = "/api/advertiser/v5";  // over https
inline constexpr char kSyncNamespacePath[] = "/syncapis";         // over http
inline constexpr char kCustomerManagement[] =
    "/Api/Advertiser/v5/CustomerManagement/CustomerManagement.asmx";
inline constexpr char kCampaignManagement[] =
    "/Api/Advertiser/V5/CampaignManagement/CampaignManagementService.svc";
inline constexpr char kCriterionService[] = "/api/adwords/v10/CriterionService";
inline constexpr char kAdGroupService[] = "/api/adwords/v10/AdGroupService";
inline constexpr char kAdService[] = "/api/adwords/v10/AdService";
inline constexpr char kGetCampaignsAction[] = "SOAPAction:\"GetCampaignsByAccountId\"";

// Settings of the class BumpMSN in profile section "EngineTools".
inline constexpr char kUserNameSetting[] = "userName";  // an identifier, with its default
inline constexpr char kDefaultUserName[] = "pvantorq";
inline constexpr char kPasswordSetting[] = "password";              // a secret
inline constexpr char kDeveloperTokenSetting[] = "developerToken";  // a secret

struct Credentials {
  std::string developerToken;
  std::string userName;
  std::string password;
};

// --- Requests ---

// The fifteen lines that begin every request, up to and with "<s:Body>".
std::string EnvelopeHead(const std::string& v5Namespace, const Credentials& credentials);

// What follows the head: the operation element and the closing of body and envelope.
std::string GetAccounts(const std::string& syncNamespace);
std::string GetCampaignsByAccountId(const std::string& v5Namespace, const std::string& accountId);
std::string GetCriterionStats(const std::string& adGroupId, const std::string& criterionId,
                              const std::string& startDay, const std::string& endDay);
std::string GetCriteria(const std::string& adGroupId, const std::string& criterionId);
std::string GetAdGroup(const std::string& adGroupId);
// The bid change's operation, whose response element a change reply must hold.
inline constexpr char kUpdateCriteriaOperation[] = "updateCriteria";
std::string UpdateCriteria(const std::string& adGroupId, const std::string& criterionId,
                           long long maxCpcMicros);
std::string GetAllAdGroups(const std::string& campaignId);
std::string GetActiveAds(const std::string& adGroupId);
std::string GetAllCriteria(const std::string& adGroupId);

// --- Replies ---

struct CriterionStats {
  int position = 0;  // the average position, truncated
  int clicks = 0;
  double cost = 0.0;
  int conversions = 0;
  int impressions = 0;
};
// The last complete getCriterionStatsReturn.
std::optional<CriterionStats> ReadCriterionStats(const XmlReply& reply);

struct CriterionBid {
  double bid = 0.0;               // 0 when the criterion has no max CPC
  std::optional<double> minimum;  // its min CPC, when given
};
// The first getCriteriaReturn with an ns1:id.
std::optional<CriterionBid> ReadCriterion(const XmlReply& reply);

// The max CPC of the last getAdGroupReturn with id and maxCpc.
std::optional<double> ReadAdGroupBid(const XmlReply& reply);

std::vector<Account> ReadAccounts(const XmlReply& reply);
std::vector<Campaign> ReadCampaigns(const XmlReply& reply);
std::vector<AdGroup> ReadAdGroups(const XmlReply& reply);  // maxCpc holds the micro text
// Ads whose seven fields come before a deleted or disapproved flag, and neither flag is
// "true".
std::vector<Creative> ReadAds(const XmlReply& reply);
// Keyword criteria that are not negative.
std::vector<CriterionEntry> ReadCriteria(const XmlReply& reply);

}  // namespace halvory::msn
