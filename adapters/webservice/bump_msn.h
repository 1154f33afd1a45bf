#pragma once
// BumpMSN: the adapter of engine 31, "MSN". Its check is the statistics check with one
// more request: after the keyword's statistics it asks for the keyword's criterion,
// which gives its own max CPC and the engine's minimum bid for it. Changes, and the
// import of campaigns, ad groups, ads and keywords, go as Google's do, with the
// accounts of adCenter first.
//
// Every request carries the application's adCenter credentials: "EngineTools" keys
// BumpMSN.userName (built in), BumpMSN.password and BumpMSN.developerToken (secrets the
// program does not carry: without them nothing is sent and the item shows which setting
// is missing). The item's own login is not sent.

#include <string>

#include "adapters/webservice/statistics_bump.h"
#include "engine/http/endpoint.h"

namespace halvory {

class XmlReply;
struct HttpReply;

class BumpMSN : public StatisticsBump {
 public:
  explicit BumpMSN(const Bump& source);

  // OpCheckRank, OpGetCriterion, OpGetAdGroup, OpSetBid, OpGetAccounts, OpGetCampaigns,
  // OpGetAdGroups, OpGetCreatives and OpGetKeywords send their request; OpFindListing has
  // none and fails with "Error: Could not connect to SE."; every other op fails.
  bool Execute(int op) override;
  // As Google's: accounts in turn, only items with a keyword id, "Bid change failed.".
  ChangePolicy ChangeRules() const override;
  // OpGetAccounts, then the jobs of the statistics engines.
  bool RunXmlJob() override;
  std::string GetRankCheckUrl() const override;
  std::string GetSearchUrl() const override;

 protected:
  int OwnBidOp() const override { return OpGetAdGroup; }
  // The keyword's statistics, then its criterion, then the ad group's bid when the
  // keyword still has none; a stopped item goes no further.
  FetchOutcome FetchStatistics() override;

 private:
  using Reader = int (BumpMSN::*)(const XmlReply&, const HttpReply&);
  // Posts the envelope head and `operation` to `path` on `host`; the
  // credentials are checked before anything else.
  bool Send(const Endpoint& host, const char* path, const std::string& operation, Reader reader,
            const char* soapAction = nullptr);
  // The requests of Execute's ops.
  bool CheckRank();
  bool GetCriterion();
  bool GetAdGroupBid();
  bool SetBid();
  bool GetAccounts();
  bool GetCampaigns();
  bool GetAdGroups();
  bool GetCreatives();
  bool GetKeywords();
  // The body part of the first selected record of `list` (its flag cleared), after
  // posting the progress message with the size of `into`.
  template <typename List, typename Into>
  std::string ForFirstSelected(List& list, const Into& into,
                               std::string (*operation)(const std::string&));

  int ReadStats(const XmlReply& xml, const HttpReply&);
  int ReadCriterion(const XmlReply& xml, const HttpReply&);
  int ReadAdGroupBid(const XmlReply& xml, const HttpReply&);
  int ReadUpdate(const XmlReply& xml, const HttpReply& reply);
  int ReadAccounts(const XmlReply& xml, const HttpReply&);
  int ReadCampaigns(const XmlReply& xml, const HttpReply&);
  int ReadAdGroups(const XmlReply& xml, const HttpReply&);
  int ReadAds(const XmlReply& xml, const HttpReply&);
  int ReadKeywords(const XmlReply& xml, const HttpReply&);
};

}  // namespace halvory
