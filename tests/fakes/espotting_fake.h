#pragma once
// The Espotting engine's fakes, written from the engine's wire formats:
//  - the advertiser SOAP API 1.1 of the markets UK, DE, ES, FR and IT: KeywordService
//    (GetBidLandscape, UpdateKeywordBids, GetKeywords) and ClickAdService
//    (GetClickAdsPaged) behind the unquoted "SOAPAction:<namespace>/<operation>" line,
//    with advertiser and partner credentials in the header and faultstring faults;
//  - the query interface of the markets SE, DK and NO: search results, bid changes
//    answered "1" or otherwise, and keyword retrieval pages with record markers, under
//    "/se/", "/dk/" and "/no/" of the one query host.
// Both keep state: a bid change moves the listing in the next landscape. Both engines
// are reached over HTTPS; the public site's pages that the list opens are plain HTTP.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/engine_fakes.h"
#include "tests/fakes/fake_server.h"

namespace halvory::fakes {

class EspottingSoapFake {
 public:
  struct ClickAd {
    std::string user{};
    std::string id{};
    std::string status = "Normal";  // "Normal", "Paused", "Declined", ...
    std::string title{};
    std::string description{};
    std::string displayUrl{};
    std::string targetUrl{};
  };
  struct Keyword {
    std::string user{};
    std::string id{};
    std::string clickAdId{};
    std::string term{};
    std::string status = "Active";  // "Active", "Paused", "Deleted", ...
    int bidCents = 50;
    int minimumBidCents = 10;
  };
  // Another advertiser's listing on a term.
  struct Competitor {
    std::string term{};
    std::string displayUrl{};
    int bidCents = 0;
  };

  static constexpr const char* kKeywordService = "/WS/Advertiser/v1.1/KeywordService.asmx";
  static constexpr const char* kClickAdService = "/WS/Advertiser/v1.1/ClickAdService.asmx";
  // The partner credentials the engine accepts; the password is the sandbox's secret.
  static constexpr const char* kPartnerUser = "halvory";
  static constexpr const char* kPartnerPassword = "sandbox-partner-8c41";
  static constexpr const char* kPartnerPasswordKey = "BumpEspotting.partnerPassword";
  // The sample account's login.
  static constexpr const char* kSampleUser = "buyer@garden-example.co.uk";
  static constexpr const char* kSamplePassword = "s3cret&<co>";

  // Scripts the routes on `server`; the handlers keep this fake alive. The API namespace
  // is "http://" + the server's host + "/api/1.1": the fake serves the public site too.
  static void Install(const std::shared_ptr<EspottingSoapFake>& fake, FakeServer& server);

  void AddLogin(const std::string& user, const std::string& password);
  void AddClickAd(ClickAd ad);
  void AddKeyword(Keyword keyword);
  void AddCompetitor(Competitor competitor);
  std::optional<Keyword> FindKeyword(const std::string& id) const;
  // The next request of `operation` answers a SOAP fault with this faultstring (sent
  // with HTTP 500, as the engine does).
  void FailNext(const std::string& operation, const std::string& faultString);

  // A login with ads and keywords of every status, one of them on "garden tools" among
  // three competitors.
  void AddSampleAccount();

 private:
  ScriptedReply Handle(const std::string& ns, const std::string& operation,
                       const CapturedRequest& request);
  ScriptedReply Landscape(const std::string& ns, const std::string& body) const;
  ScriptedReply Update(const std::string& ns, const std::string& user, const std::string& body);
  ScriptedReply ClickAds(const std::string& ns, const std::string& user) const;
  ScriptedReply Keywords(const std::string& ns, const std::string& user) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::string> passwords_;
  std::vector<ClickAd> ads_;
  std::vector<Keyword> keywords_;
  std::vector<Competitor> competitors_;
  std::map<std::string, std::vector<std::string>> failures_;
};

// Host keys of the SOAP fake: the five markets' API hosts and the public site (https);
// and the host of the site's pages the list opens (plain).
std::vector<std::string> EspottingSoapHostKeys();
inline constexpr char kEspottingSearchHostKey[] = "espottingSearch";
// The fake of halvory-fake-engines: the sample account, over HTTPS, with the partner
// password written to "EngineTools".
EngineFake EspottingSoapEngineFake();
EngineFake EspottingSoapEngineFake(std::shared_ptr<EspottingSoapFake> fake);

class EspottingQueryFake {
 public:
  struct Listing {
    std::string term{};
    int bidCents = 0;
    bool sendBid = true;  // the retrieval page carries the bid attribute
  };
  struct Campaign {
    std::string advertiser{};
    std::string displayUrl{};  // empty: the campaign has no DisplayURL
    std::string targetUrl{};
    std::vector<Listing> listings{};
  };
  struct Competitor {
    std::string term{};
    std::string url{};
    int bidCents = 0;
  };

  static constexpr const char* kPartnerId = "9846";
  static constexpr int kMinimumBidCents = 200;
  static constexpr const char* kSampleAdvertiser = "annonsor 7&co";
  static constexpr const char* kSamplePassword = "hemligt+#1";

  static void Install(const std::shared_ptr<EspottingQueryFake>& fake, FakeServer& server);

  void AddAccount(const std::string& advertiser, const std::string& password);
  void AddCampaign(Campaign campaign);
  void AddCompetitor(Competitor competitor);
  // Keywords per retrieval page (default 3).
  void SetPageSize(int size);
  // The bid of an advertiser's listing; nothing when there is no such listing.
  std::optional<int> BidCents(const std::string& advertiser, const std::string& targetUrl,
                              const std::string& term) const;
  // The marker that names keyword number `index` (0-based) of an account: it holds a
  // blank, as the engine's record markers do.
  static std::string Marker(size_t index);

  // An advertiser with two campaigns (one without a DisplayURL) of five keywords, one on
  // "garden tools" between two competitors.
  void AddSampleAccount();

 private:
  ScriptedReply Search(const CapturedRequest& request) const;
  ScriptedReply ChangeBid(const CapturedRequest& request);
  ScriptedReply Retrieve(const CapturedRequest& request) const;
  bool LoggedIn(const CapturedRequest& request) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::string> passwords_;
  std::vector<Campaign> campaigns_;
  std::vector<Competitor> competitors_;
  int pageSize_ = 3;
};

// Host keys of the query fake: the query host (the SOAP fake serves the public site).
std::vector<std::string> EspottingQueryHostKeys();
EngineFake EspottingQueryEngineFake();
EngineFake EspottingQueryEngineFake(std::shared_ptr<EspottingQueryFake> fake);

}  // namespace halvory::fakes
