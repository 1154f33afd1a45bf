#pragma once
// The Google engine's fake: ClientLogin and the advertising API services the adapter
// uses, answering with SOAP replies shaped like the engine's (namespaces, prefixes and
// the elements the adapter does not read included), and SOAP faults carrying a
// faultstring. A test keeps the GoogleFake to script data and look at what happened;
// the server's own fault modes stand for a broken engine.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/fakes/engine_fakes.h"
#include "tests/fakes/fake_server.h"

namespace halvory::fakes {

class GoogleFake {
 public:
  struct Campaign {
    std::string id{};
    std::string name{};
  };
  struct AdGroup {
    std::string id{};
    std::string campaignId{};
    std::string name{};
    long long keywordMaxCpcMicros = 0;  // the group's default bid
  };
  struct Ad {
    std::string id{};
    std::string adGroupId{};
    std::string headline{};
    std::string description1{};
    std::string description2{};
    std::string displayUrl{};
    std::string url{};
  };
  struct Keyword {
    std::string id{};
    std::string adGroupId{};
    std::string text{};
    std::string matchType = "BROAD";
    long long maxCpcMicros = 0;  // 0: the keyword has no bid of its own
    std::string destinationUrl{};
    // Statistics. With competitors, the average position follows the keyword's bid: one
    // place below every competitor that bids more.
    std::vector<long long> competitorMicros{};
    std::string averagePosition = "0.0";
    int clicks = 0;
    int impressions = 0;
    long long costMicros = 0;
    int conversions = 0;
  };

  // Routes of ClientLogin and of the API services.
  static constexpr const char* kLoginPath = "/accounts/ClientLogin";
  static constexpr const char* kNamespacePath = "/api/adwords/cm/v200909";
  static constexpr const char* kCampaignService = "/api/adwords/cm/v200909/CampaignService";
  static constexpr const char* kAdGroupService = "/api/adwords/cm/v200909/AdGroupService";
  static constexpr const char* kAdGroupCriterionService =
      "/api/adwords/cm/v200909/AdGroupCriterionService";
  static constexpr const char* kAdGroupAdService = "/api/adwords/cm/v200909/AdGroupAdService";
  // The faultstring of a request whose token the engine does not accept.
  static constexpr const char* kTokenRefused = "AuthenticationError.GOOGLE_ACCOUNT_COOKIE_INVALID";

  // Scripts the routes on `server`; the handlers keep this fake alive.
  static void Install(const std::shared_ptr<GoogleFake>& fake, FakeServer& server);

  void AddLogin(const std::string& user, const std::string& password);
  void AddCampaign(Campaign campaign);
  void AddAdGroup(AdGroup group);
  void AddAd(Ad ad);
  void AddKeyword(Keyword keyword);
  std::optional<Keyword> FindKeyword(const std::string& adGroupId, const std::string& id) const;
  void UpdateKeyword(const std::string& adGroupId, const std::string& id,
                     const std::function<void(Keyword&)>& change);

  // Successful ClientLogins of a user.
  int Logins(const std::string& user) const;
  // Runs on the server's thread before each ClientLogin is answered (a test holds a
  // login there).
  void SetLoginHook(std::function<void()> hook);
  // Every token handed out so far is refused from now on.
  void RevokeTokens();
  // The next request of `operation` ("get", "getAdGroup", "mutate") to `path` answers a
  // SOAP fault with this faultstring.
  void FailNext(const std::string& path, const std::string& operation,
                const std::string& faultString);

  // A login, a campaign with two ad groups, their ads and keywords with statistics.
  void AddSampleAccount();

 private:
  ScriptedReply Login(const CapturedRequest& request);
  ScriptedReply Api(const std::string& path, const CapturedRequest& request);
  ScriptedReply CampaignGet(const std::string& ns) const;
  ScriptedReply AdGroupGet(const std::string& ns, const std::string& body) const;
  ScriptedReply AdGroupGetOne(const std::string& ns, const std::string& body) const;
  ScriptedReply CriterionGet(const std::string& ns, const std::string& body) const;
  ScriptedReply CriterionMutate(const std::string& ns, const std::string& body);
  ScriptedReply AdGet(const std::string& ns, const std::string& body) const;
  std::string KeywordEntry(const Keyword& keyword, bool withStats) const;
  template <typename Record>
  void Append(std::vector<Record>& list, Record record) {
    std::lock_guard lock(mutex_);
    list.push_back(std::move(record));
  }

  mutable std::mutex mutex_;
  std::function<void()> loginHook_;
  std::map<std::string, std::string> passwords_;
  std::map<std::string, int> logins_;
  std::set<std::string> liveTokens_;
  int tokenSerial_ = 0;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> failures_;
  std::vector<Campaign> campaigns_;
  std::vector<AdGroup> adGroups_;
  std::vector<Ad> ads_;
  std::vector<Keyword> keywords_;
};

// The fake of halvory-fake-engines: a GoogleFake with the sample account. Host keys
// "googleLogin" and "googleApi".
EngineFake GoogleEngineFake();
// The same around a fake the caller keeps.
EngineFake GoogleEngineFake(std::shared_ptr<GoogleFake> fake);

}  // namespace halvory::fakes
