#pragma once
// BumpYahoo: the adapter of engine 500, "Yahoo", on the Yahoo marketing web services
// (API "V6"). Target ranks 1 to 3 are checked against the bids the engine names for the
// best rank and for the cut-off; ranks 4 and up against the keyword's own statistics from
// a keyword summary report, which the check itself fetches one step per run. A change is
// made at once inside QueueChange, the Yahoo markets' way.
//
// Every request carries, besides the item's own login, the application's WS-Security
// token ("EngineTools"/BumpYahoo.userName, built in; the password "EngineTools"/BumpYahoo,
// a secret) and the license key (yahoo_license.h). Without a secret nothing is sent and
// the item shows which setting is missing. Service calls go to the location the location
// service returned (kept in accountName) and only while that address is one of the
// engine's (yahoo_ws::AddressRefusal).

#include <ctime>
#include <optional>
#include <string>

#include "adapters/webservice/statistics_bump.h"
#include "adapters/webservice/yahoo_ws_api.h"

namespace halvory {

class XmlReply;
struct HttpReply;

class BumpYahoo : public StatisticsBump {
 public:
  explicit BumpYahoo(const Bump& source);

  // The best-rank check below target rank 4, the report check from 4 on; only
  // targetRank decides.
  void CheckStatus(int bidChanged, int deferLog) override;
  const EnginePolicy& Policy() const override;
  // Statistics settings: every day, no start delay but five minutes, the pad a tenth of
  // the max from target 4 on (0.01 below), the days and interval from the impressions.
  void Autotune() override;
  // The change is made at once; the daily limit holds for every run.
  void QueueChange() override;
  // The change run's row ("Yahoo" semaphores, "Bid change failed."); nothing queues on it.
  ChangePolicy ChangeRules() const override;
  // 17: the location, then the accounts; 19, 20, 22 as the statistics engines; 21 done
  // without a request; any other fails.
  bool RunXmlJob() override;
  // Ops 0, 11, 14 to 17, 19, 20, 22 to 24 send their request; 1, 2, 4, 8, 13 and 21 fail
  // with "Error: Could not connect to SE." at once; any other op fails without a text.
  bool Execute(int op) override;
  std::string GetRankCheckUrl() const override;
  std::string GetSearchUrl() const override;

 protected:
  int OwnBidOp() const override { return OpGetKeywordBid; }

 private:
  using Reader = int (BumpYahoo::*)(const XmlReply&, const HttpReply&);

  // The best-rank check's requests: the own bid, the two bids, autotune.
  FetchOutcome FetchBestRank();
  // The report check's requests. Nothing when the check waits for report data (its text
  // shown, the code left alone).
  std::optional<FetchOutcome> FetchReportStatistics();
  // One step of the report cycle; false when it failed (its text in the status).
  bool ReportStep(int op);
  bool StatisticsDue() const;

  // The address of a service on the location the item holds; nothing, with the status
  // text set, when that location may not be used.
  std::optional<std::string> ServiceUrl(const char* service);
  bool SendToService(const char* service, const std::string& operation, Reader reader,
                     const yahoo_ws::FaultTexts& faults, bool changesEngine = false,
                     bool createsAtEngine = false);
  // Posts the envelope with the credentials; they are checked before anything is sent.
  // `changesEngine`, `createsAtEngine`: see HttpRequest.
  bool Send(const std::string& url, const std::string& operation, Reader reader,
            const yahoo_ws::FaultTexts& faults, bool changesEngine, bool createsAtEngine = false);
  bool DownloadReport();
  // The requests of Execute's ops.
  bool GetLocation();
  bool GetAccounts();
  bool CheckRank();
  bool GetKeywordBid();
  bool SetBid();
  bool GetCampaigns();
  bool GetAdGroups();
  bool GetKeywords();
  bool RequestReport();
  bool GetReportUrl();
  bool FetchReportFile();
  // The id of the first selected record of `list` (its flag cleared) after posting the
  // progress message with the number of ad groups; `take` copies what the item keeps of
  // the record. Nothing when none is selected.
  template <typename List, typename Take>
  std::optional<std::string> NextSelected(List& list, Take take);

  int ReadLocation(const XmlReply& xml, const HttpReply& reply);
  int ReadAccounts(const XmlReply& xml, const HttpReply& reply);
  int ReadCampaigns(const XmlReply& xml, const HttpReply& reply);
  int ReadAdGroups(const XmlReply& xml, const HttpReply& reply);
  int ReadKeywords(const XmlReply& xml, const HttpReply& reply);
  int ReadKeywordMaxBid(const XmlReply& xml, const HttpReply& reply);
  int ReadBestRankBids(const XmlReply& xml, const HttpReply& reply);
  int ReadBidUpdate(const XmlReply& xml, const HttpReply& reply);
  int ReadReportId(const XmlReply& xml, const HttpReply& reply);
  int ReadReportUrl(const XmlReply& xml, const HttpReply& reply);
  int ReadReport(const XmlReply& xml, const HttpReply& reply);

  // When this item's statistics were last taken from a report (0: never), and whether
  // its bid changed since. Guarded by the item's mutex.
  std::time_t statisticsTaken_ = 0;
  bool changedSinceReport_ = false;
  bool reportRowFound_ = false;  // the report being read had a row of this item
};

}  // namespace halvory
