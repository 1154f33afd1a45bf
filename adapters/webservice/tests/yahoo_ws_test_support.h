#pragma once
// The Yahoo web-services adapter against its fake: the fake on a loopback server, the
// profile's endpoints and EngineTools keys written by it, a fixed clock in UTC, a bid log
// in a folder of the test's own, and items of the fake's sample account.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "adapters/webservice/bump_yahoo.h"
#include "adapters/webservice/tests/statistics_test_support.h"
#include "engine/bid_log.h"
#include "engine/program_statics.h"
#include "tests/fakes/yahoo_ws_fake.h"

namespace halvory::testing {

// A SOAP reply around `content`, and one with a fault.
inline std::string Reply(const std::string& content) {
  return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" +
         content + "</soap:Body></soap:Envelope>";
}
inline std::string FaultReply(const std::string& text) {
  return Reply("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>" + text +
               "</faultstring></soap:Fault>");
}

// The adapter with the fields a test seeds and reads.
class TestYahoo : public Inspectable<BumpYahoo> {
 public:
  using Inspectable<BumpYahoo>::Inspectable;
  void SeedChanges(int count, std::time_t day) {
    WithResults([&] {
      changesToday = count;
      changesDay = day;
    });
  }
  void SeedReport(std::string id, std::string address) {
    WithResults([&] {
      adapterText3 = std::move(id);
      reportDownloadUrl = std::move(address);
    });
  }
  std::string ReportId() const { return Read(adapterText3); }
  std::string ReportAddress() const { return Read(reportDownloadUrl); }
  double AveragePosition() const { return Read(averagePosition); }
  double NewBid() const { return Read(newBid); }
  int StatsDaySpan() const { return Read(statsDaySpan); }
  void SetStatsDaySpan(int days) { Write(statsDaySpan, days); }
  void SetReportItems(std::vector<Bump*>* items) { Write(reportItems, items); }
  std::string ApiVersion() const { return Read(apiVersion); }
};

class YahooFixture : public EngineFakeFixture<fakes::YahooWsFake> {
 protected:
  YahooFixture() : EngineFakeFixture(&fakes::YahooWsEngineFake) {
    TheFake().AddSampleAccount();
    statics_.changeLists.SetRunPause(std::chrono::milliseconds(0));
    profile_->WriteInt("Settings", "logBids", 1);
    profile_->WriteString("Settings", "logPath", logDir_.path());
    ResetBidLogLayoutForTest();
  }
  ~YahooFixture() override { ResetBidLogLayoutForTest(); }

  std::string Base() { return Server().BaseUrl(); }

  // "garden trowel" (K1, own 0.50 against 1.00, 0.80, 0.40) of account A100.
  Bump Source(int targetRank = 1) {
    Bump source;
    source.SetUserName("shopkeeper");
    source.SetPassword("shop-pass");
    source.SetMasterAccountId("M100");
    source.SetAccountId("A100");
    source.SetAccountName(Base());
    source.SetDomain("garden.example");
    source.SetKeyword("garden trowel");
    source.SetAdGroupId("G1");
    source.SetKeywordId("K1", 1);
    source.SetTargetRank(targetRank);
    source.SetBidMax(1.50);
    source.SetAutotune(0);
    return source;
  }
  std::unique_ptr<TestYahoo> Item(int targetRank = 1) {
    return std::make_unique<TestYahoo>(Source(targetRank));
  }

  // The bid-log lines written so far, without the header; -1 without a log.
  int LogLines() {
    auto logs = FilesIn(logDir_.path());
    if (logs.size() != 1u) return logs.empty() ? 0 : -1;
    std::string log = ReadWhole(logDir_ / logs[0]);
    return static_cast<int>(std::count(log.begin(), log.end(), '\n')) - 1;
  }

  // Requests of one SOAP operation the fake saw.
  int Sent(const std::string& operation) {
    int count = 0;
    for (const auto& request : Server().Requests())
      if (request.body.find("<" + operation) != std::string::npos) ++count;
    return count;
  }

  ProgramStatics statics_;
  TempDir logDir_;
};

}  // namespace halvory::testing
