/*
 * Builds Espotting test items that run against two fakes, one for SOAP and one for queries. The
 * fixture constructor registers the adapters, adds each fake's sample account, and starts both
 * fakes with the scoped profile. It keeps the running fakes in order, so index 0 is the SOAP
 * server and index 1 the query server. Tests build items through SoapItem or QueryItem from
 * default sources that carry each fake's sample login. Each item is wrapped in Probe so a test can
 * read or seed results the adapter keeps to itself. RequestsTo then picks out the captured
 * requests for one path.
 */
#pragma once
// Espotting items against the engine's fakes over HTTPS: the profile's endpoints and
// partner password pointing at them, the adapters registered, and items whose results a
// test reads and seeds.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "adapters/europe/espotting_engines.h"
#include "engine/engine_factory.h"
#include "engine/tests/test_support.h"
#include "tests/fakes/engine_fakes.h"
#include "tests/fakes/espotting_fake.h"

namespace halvory::testing {

// Reads and seeds what the adapters keep to themselves.
template <typename Adapter>
class Probe : public Adapter {
 public:
  using Adapter::Adapter;
  // The bid is written inside WithResults, the same accessor that Listing and ListingCount read
  // through.
  void SetNewBid(double bid) {
    this->WithResults([&] { this->newBid = bid; });
  }
  CListingRecord Listing(int index) const {
    // Returns a copy of the record at index, read inside WithResults. The index should be below
    // ListingCount().
    return this->WithResults([&] { return this->listings[index]; });
  }
  int ListingCount() const {
    return this->WithResults([&] { return this->listingCount; });
  }
  void SeedLandscape(int entries) {
    // Appends `entries` identical rows, each with a bid of 1.0. Zero or a negative count appends
    // nothing.
    this->FillLandscape([&](LandscapeWriter& writer) {
      for (int i = 0; i < entries; ++i) writer.Append(1.0, "seed.example", "seed");
    });
  }
};

class EspottingFixture : public ::testing::Test {
 protected:
  EspottingFixture()
      : soap_(std::make_shared<fakes::EspottingSoapFake>()),
        query_(std::make_shared<fakes::EspottingQueryFake>()) {
    // Runs before the fakes start, so the adapters are registered before any test builds an item.
    espotting::RegisterEspottingAdapters();
    soap_->AddSampleAccount();
    query_->AddSampleAccount();
    // The order of running_ follows this list. SoapServer and Namespace read element 0 and
    // QueryServer reads element 1, so swapping the two fakes here would swap those accessors.
    running_ = fakes::StartEngineFakes(
        {fakes::EspottingSoapEngineFake(soap_), fakes::EspottingQueryEngineFake(query_)},
        *profile_);
  }

  fakes::FakeServer& SoapServer() { return *running_[0].server; }
  fakes::FakeServer& QueryServer() { return *running_[1].server; }
  fakes::EspottingSoapFake& Soap() { return *soap_; }
  fakes::EspottingQueryFake& Query() { return *query_; }
  std::string Namespace() const {
    return "http://127.0.0.1:" + std::to_string(running_[0].server->Port()) + "/api/1.1";
  }

  // The source of a SOAP market item: the sample login on "garden tools".
  static Bump SoapSource() {
    Bump source;
    source.SetUserName(fakes::EspottingSoapFake::kSampleUser);
    source.SetPassword(fakes::EspottingSoapFake::kSamplePassword);
    source.SetKeyword("garden tools");
    source.SetDomain("www.garden-example.co.uk");
    source.SetKeywordId("1001", 1);
    source.SetTargetRank(1);
    source.SetBidMax(1.50);
    return source;
  }
  // The source of a query market item: the sample advertiser's listing on "garden tools".
  static Bump QuerySource() {
    Bump source;
    source.SetUserName(fakes::EspottingQueryFake::kSampleAdvertiser);
    source.SetPassword(fakes::EspottingQueryFake::kSamplePassword);
    source.SetKeyword("garden tools");
    source.SetDomain("www.tradgard-example.se");
    source.SetKeywordId("http://www.tradgard-example.se/?src=miva&c=1", 1);
    source.SetTargetRank(1);
    source.SetBidMax(10.0);
    return source;
  }

  using SoapProbe = Probe<espotting::BumpEspottingSoap>;
  using QueryProbe = Probe<espotting::BumpEspottingAsp>;
  static std::unique_ptr<SoapProbe> SoapItem(const espotting::SoapMarket& market,
                                             const Bump& source = SoapSource()) {
    return std::make_unique<SoapProbe>(source, market);
  }
  // Uses the kSoapUk market when a test names none.
  static std::unique_ptr<SoapProbe> SoapItem(const Bump& source = SoapSource()) {
    return SoapItem(espotting::kSoapUk, source);
  }
  static std::unique_ptr<QueryProbe> QueryItem(const espotting::AspMarket& market,
                                               const Bump& source = QuerySource()) {
    return std::make_unique<QueryProbe>(source, market);
  }
  // Uses the kAspSe market when a test names none.
  static std::unique_ptr<QueryProbe> QueryItem(const Bump& source = QuerySource()) {
    return QueryItem(espotting::kAspSe, source);
  }

  // Copies the captured requests whose path matches exactly, in the order they arrived. The result
  // is empty when none match.
  static std::vector<fakes::CapturedRequest> RequestsTo(fakes::FakeServer& server,
                                                        const std::string& path) {
    std::vector<fakes::CapturedRequest> out;
    for (auto& request : server.Requests())
      if (request.path == path) out.push_back(request);
    return out;
  }

  // Members are built in declaration order, so profile_ exists before the constructor body
  // dereferences it. They are destroyed in reverse, so running_ goes first and profile_ last.
  ScopedProfile profile_;
  std::shared_ptr<fakes::EspottingSoapFake> soap_;
  std::shared_ptr<fakes::EspottingQueryFake> query_;
  std::vector<fakes::RunningEngineFake> running_;
};

}  // namespace halvory::testing
