#pragma once
// BumpLookSmart: the adapter of engine 30, "LookSmart". The engine has no bid landscape:
// the check reads the keyword's report over the item's day range (and the campaign's,
// when the keyword's carries no max CPC) and decides as the statistics engines do. A
// change sets the ad keyword's max CPC. The wizard gets the account's campaigns and the
// keywords of the selected campaigns' ads.
//
// Every request is one SOAP POST to the API host ("Endpoints" key lookSmartApi); the
// item's developer token travels as the API token.

#include <string>

#include "adapters/webservice/statistics_bump.h"

namespace halvory {

class XmlReply;
struct HttpReply;
namespace looksmart {
struct Operation;
}

class BumpLookSmart : public StatisticsBump {
 public:
  explicit BumpLookSmart(const Bump& source);

  // OpCheckRank (keyword report), OpGetKeywordBid (campaign report), OpSetBid,
  // OpGetCampaigns and OpGetKeywords send their request; OpFindListing has none and
  // fails with "Error: Could not connect to SE.". The web-session steps 4, 7, 9, 10 and
  // 13 succeed without a request; every other op fails.
  bool Execute(int op) override;
  // OpGetCampaigns; OpGetKeywords after emptying the keyword list. Other jobs fail.
  bool RunXmlJob() override;
  std::string GetRankCheckUrl() const override;
  std::string GetSearchUrl() const override;

 protected:
  int OwnBidOp() const override { return OpGetKeywordBid; }

 private:
  using Reader = int (BumpLookSmart::*)(const XmlReply&, const HttpReply&);
  // Posts one operation and reads its reply with `reader`: a parse error or a fault
  // fails as every reply does.
  bool Send(const looksmart::Operation& operation, const std::string& content, Reader reader);

  bool CheckRank();
  bool GetKeywordBid();
  bool SetBid();
  bool GetCampaigns();
  bool GetKeywords();

  int ReadKeywordReport(const XmlReply& xml, const HttpReply&);
  int ReadCampaignReport(const XmlReply& xml, const HttpReply&);
  int ReadUpdate(const XmlReply& xml, const HttpReply& reply);
  int ReadCampaigns(const XmlReply& xml, const HttpReply&);
  int ReadAds(const XmlReply& xml, const HttpReply&);
};

}  // namespace halvory
