#pragma once
// The Yahoo web services' fake: the location service, the account, campaign, ad group,
// keyword, bid information and basic report services (SOAP 1.1, rpc/encoded, all on one
// server), and the report files they point to.
//
// Every request must be well-formed, carry an empty SOAPAction and a header whose values
// (blanks around them trimmed) are the WS-Security user name and password, the license
// key and the master account's login the fake accepts; the account id must be one of the
// master account's where the call works on an account. The location is the fake's own
// address. A bid change moves the keyword's bid, which moves what the bid and best-rank
// calls answer and the keyword's place in later reports. A report has an id at once, an
// address after a number of polls, and then rows for every keyword of its account.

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

class YahooWsFake {
 public:
  struct Credentials {
    std::string userName = "halvoryapi";
    std::string password = "fake-yahoo-token-password";
    std::string license = "FAKE-YAHOO-LICENSE-7Q2";
    // The advertiser.
    std::string masterAccountId = "M100";
    std::string login = "shopkeeper";
    std::string loginPassword = "shop-pass";
  };
  struct Account {
    std::string id{};
    std::string name{};
    std::string websiteUrl{};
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
    std::string maxBid{};  // as sent; may be empty
  };
  struct Keyword {
    std::string id{};
    std::string adGroupId{};
    std::string text{};
    std::string url{};
    std::string status = "On";
    std::optional<double> bid{};  // nothing: "SponsoredSearchMaxBid is not set."
    std::vector<double> competitors{};
    // Report figures; the average position follows the bid among the competitors.
    int impressions = 0;
    int clicks = 0;
    double cost = 0.0;
    int conversions = 0;
  };

  static constexpr const char* kLocationPath = "/services/V6/LocationService";
  // The engine's domain the fake writes to "Endpoints"/yahooWsDomain.
  static constexpr const char* kDomain = "ws.yahoo-fake.test";

  static void Install(const std::shared_ptr<YahooWsFake>& fake, FakeServer& server);

  const Credentials& Accepted() const { return credentials_; }
  // The scrambled license key for "EngineTools"/BumpYahoo.licenseKey.
  std::string ScrambledLicense() const;

  void AddAccount(Account account);
  void AddCampaign(Campaign campaign);
  void AddAdGroup(AdGroup group);
  void AddKeyword(Keyword keyword);
  std::optional<Keyword> FindKeyword(const std::string& id) const;
  // Accounts A100 and A200 with campaigns, ad groups and keywords.
  void AddSampleAccount();

  // The next request of `operation` ("getAccounts", ...) answers a SOAP fault with this
  // text (empty: a fault without a faultstring text).
  void FailNext(const std::string& operation, const std::string& faultString);
  // The location service answers this address instead of the fake's own.
  void SetLocation(const std::string& url);
  // Polls of a report's address that answer without one before it is ready.
  void SetReportPolls(int polls);
  // A report address that is not the fake's own.
  void SetReportHost(const std::string& base);

 private:
  ScriptedReply Answer(const std::string& service, const CapturedRequest& request);
  ScriptedReply ReportFile(const std::string& path) const;
  std::optional<std::string> CheckHeader(const XmlReply& body, bool needsAccount) const;
  double AveragePosition(const Keyword& keyword) const;

  Credentials credentials_;
  std::string base_;  // the server's own address
  mutable std::mutex mutex_;
  std::vector<Account> accounts_;
  std::vector<Campaign> campaigns_;
  std::vector<AdGroup> adGroups_;
  std::vector<Keyword> keywords_;
  std::map<std::string, std::vector<std::string>> failures_;
  std::optional<std::string> location_;
  std::optional<std::string> reportHost_;
  int reportPolls_ = 1;
  struct Report {
    std::string accountId;
    int polls = 0;
  };
  std::map<std::string, Report> reports_;
  int nextReport_ = 1;
};

// The fake of halvory-fake-engines: a YahooWsFake with the sample accounts. Hosts
// "yahooWsLocation" (https) and "yahooWsSearch" (http); it writes the token password,
// the user name and the scrambled license key to "EngineTools" and the engine's domain
// to "Endpoints".
EngineFake YahooWsEngineFake();
EngineFake YahooWsEngineFake(std::shared_ptr<YahooWsFake> fake);

}  // namespace halvory::fakes
