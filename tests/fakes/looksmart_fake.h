#pragma once
// LookSmart's fake: the advertiser SOAP API v3 services the adapter uses, routed by path
// and by the literal SOAPAction each operation carries, answering in the engine's SOAP
// encoding. The keyword report places a keyword by its max CPC among scripted
// competitors, so a change shows in the next check. Reply modes stand for an engine
// that answers without data, with a fault (with or without a text) or with garbage.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/engine_fakes.h"
#include "tests/fakes/fake_server.h"

namespace halvory::fakes {

class LookSmartFake {
 public:
  struct Campaign {
    std::string id{};
    std::string accountId{};
    std::string name{};
    std::string maxCpc = "0.25";
  };
  struct AdKeyword {
    std::string id{};
    std::string text{};
    std::string maxCpc{};  // empty: the keyword bids its campaign's max CPC
    std::string state = "on";
    // Report. With competitors the average position follows the bid: one place below
    // every competitor that bids more; without, averagePosition as it stands.
    std::vector<double> competitors{};
    std::string averagePosition = "0.0";
    int clicks = 0;
    std::string ctr = "0.0";
    std::string cost = "0.00";
  };
  struct Ad {
    std::string id{};
    std::string campaignId{};
    std::string title{};
    std::string description{};
    std::string displayUrl{};
    std::vector<AdKeyword> keywords{};
  };

  // How the next replies of an operation come.
  enum class Mode {
    Normal,
    NoReturn,          // a well-formed response without any "return"
    Fault,             // a SOAP fault with a faultstring text
    FaultWithoutText,  // a SOAP fault with an empty faultstring
    Corrupt,           // a body that is not XML
  };

  // Paths and the SOAPAction values (quotes stripped) of the five operations.
  static constexpr const char* kReportsPath = "/api/v3/reports/api";
  static constexpr const char* kAdKeywordsPath = "/api/v3/ad_keywords/api";
  static constexpr const char* kCampaignsPath = "/api/v3/campaigns/api";
  static constexpr const char* kAdsPath = "/api/v3/ads/api";
  static constexpr const char* kKeywordReportAction = "/ad_keywords/api/GetKeywordReport";
  static constexpr const char* kCampaignReportAction = "/ad_keywords/api/GetCampaignReport";
  static constexpr const char* kUpdateAction = "/ad_keywords/api/UpdateAdKeyword";
  static constexpr const char* kCampaignListAction = "/campaigns/api/GetCampaignListForAccounts";
  static constexpr const char* kAdListAction = "/campaigns/api/GetAdListForCampaigns ";
  static constexpr const char* kFaultText = "Fault from the fake engine";

  // Scripts the routes on `server`; the handlers keep this fake alive.
  static void Install(const std::shared_ptr<LookSmartFake>& fake, FakeServer& server);

  void AddToken(const std::string& token);
  void AddCampaign(Campaign campaign);
  void AddAd(Ad ad);
  std::optional<AdKeyword> FindKeyword(const std::string& id) const;
  // Replies of the operation named by its SOAPAction value, from now on.
  void SetMode(const std::string& action, Mode mode);

  // A token, an account with two campaigns, their ads and keywords with reports.
  void AddSampleAccount();
  static constexpr const char* kSampleToken = "ls-token-4417";
  static constexpr const char* kSampleAccount = "7001";

 private:
  ScriptedReply Answer(const std::string& action, const CapturedRequest& request);
  ScriptedReply KeywordReport(const std::string& body) const;
  ScriptedReply CampaignReport(const std::string& body) const;
  ScriptedReply Update(const std::string& body);
  ScriptedReply CampaignList(const std::string& body) const;
  ScriptedReply AdList(const std::string& body) const;
  const Campaign* FindCampaign(const std::string& id) const;
  // The keyword's bid: its own, else its campaign's.
  double BidOf(const Ad& ad, const AdKeyword& keyword) const;

  mutable std::mutex mutex_;
  std::vector<std::string> tokens_;
  std::vector<Campaign> campaigns_;
  std::vector<Ad> ads_;
  std::map<std::string, Mode> modes_;
};

// The fake of halvory-fake-engines: a LookSmartFake with the sample account. Hosts
// "lookSmartApi" (https) and "lookSmartSearch" (http; a page of results for GET /p/search).
EngineFake LookSmartEngineFake();
EngineFake LookSmartEngineFake(std::shared_ptr<LookSmartFake> fake);

}  // namespace halvory::fakes
