#pragma once
// MSN's fake: the adCenter services (GetAccounts, GetCampaignsByAccountId) and the
// advertising-API-shaped Criterion, AdGroup and Ad services, with the element names the
// engine answers with ("ns1:" prefixes included). Every request body must be well-formed
// XML and carry the application's credentials in its header; a bid change moves the
// keyword's max CPC, and the statistics place the keyword by that bid among scripted
// competitors.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/engine_fakes.h"
#include "tests/fakes/fake_server.h"

namespace halvory {
class XmlReply;
}

namespace halvory::fakes {

class MsnFake {
 public:
  struct Account {
    std::string id{};
    std::string name{};
  };
  struct Campaign {
    std::string id{};
    std::string accountId{};
    std::string name{};
  };
  struct AdGroup {
    std::string id{};
    std::string campaignId{};
    std::string name{};
    long long maxCpcMicros = 0;
  };
  struct Ad {
    std::string id{};
    std::string adGroupId{};
    std::string headline{};
    std::string description1{};
    std::string description2{};
    std::string displayUrl{};
    std::string destinationUrl{};
    bool deleted = false;
    bool disapproved = false;
  };
  struct Criterion {
    std::string id{};
    std::string adGroupId{};
    std::string text{};
    std::string matchType = "Broad";
    std::string criterionType = "Keyword";
    bool negative = false;
    long long maxCpcMicros = 0;  // 0: the keyword has none and bids its ad group's
    long long minCpcMicros = 50000;
    std::string destinationUrl{};
    // Statistics. With competitors the average position follows the bid.
    std::vector<long long> competitorMicros{};
    std::string averagePosition = "0.0";
    int clicks = 0;
    int impressions = 0;
    long long costMicros = 0;
    int conversions = 0;
  };

  // The application credentials the fake accepts.
  struct Credentials {
    std::string userName = "pvantorq";
    std::string password = "fake-msn-password";
    std::string developerToken = "FakeMsnToken1";
  };

  static constexpr const char* kCustomerManagement =
      "/Api/Advertiser/v5/CustomerManagement/CustomerManagement.asmx";
  static constexpr const char* kCampaignManagement =
      "/Api/Advertiser/V5/CampaignManagement/CampaignManagementService.svc";
  static constexpr const char* kCriterionService = "/api/adwords/v10/CriterionService";
  static constexpr const char* kAdGroupService = "/api/adwords/v10/AdGroupService";
  static constexpr const char* kAdService = "/api/adwords/v10/AdService";

  static void Install(const std::shared_ptr<MsnFake>& fake, FakeServer& server);

  const Credentials& Accepted() const { return credentials_; }
  void AddAccount(Account account);
  void AddCampaign(Campaign campaign);
  void AddAdGroup(AdGroup group);
  void AddAd(Ad ad);
  void AddCriterion(Criterion criterion);
  std::optional<Criterion> FindCriterion(const std::string& id) const;
  void UpdateCriterion(const std::string& id, const std::function<void(Criterion&)>& change);
  // The next request of `operation` ("getCriteria", "updateCriteria", ...) answers a
  // SOAP fault with this text.
  void FailNext(const std::string& operation, const std::string& faultString);

  // Two accounts, campaigns, ad groups, ads and keyword criteria with statistics.
  void AddSampleAccount();

 private:
  ScriptedReply Answer(const std::string& path, const CapturedRequest& request);
  ScriptedReply Accounts() const;
  ScriptedReply Campaigns(const XmlReply& body) const;
  ScriptedReply CriterionStats(const XmlReply& body) const;
  ScriptedReply Criteria(const XmlReply& body) const;
  ScriptedReply AllCriteria(const XmlReply& body) const;
  ScriptedReply UpdateCriteria(const XmlReply& body);
  ScriptedReply OneAdGroup(const XmlReply& body) const;
  ScriptedReply AllAdGroups(const XmlReply& body) const;
  ScriptedReply ActiveAds(const XmlReply& body) const;
  long long BidOf(const Criterion& criterion) const;

  Credentials credentials_;
  mutable std::mutex mutex_;
  std::vector<Account> accounts_;
  std::vector<Campaign> campaigns_;
  std::vector<AdGroup> adGroups_;
  std::vector<Ad> ads_;
  std::vector<Criterion> criteria_;
  std::map<std::string, std::vector<std::string>> failures_;
};

// The fake of halvory-fake-engines: an MsnFake with the sample account. Hosts
// "msnAdCenter" and "msnApi" (https) and "msnSearch" (http; a page of results for GET
// /search); it writes the credentials it accepts to "EngineTools".
EngineFake MsnEngineFake();
EngineFake MsnEngineFake(std::shared_ptr<MsnFake> fake);

}  // namespace halvory::fakes
