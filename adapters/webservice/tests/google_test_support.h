#pragma once
// A Google adapter against the Google fake: the fake on a loopback server, the profile's
// endpoints pointing at it, an empty login cache, a fixed clock in UTC, and items of one
// login whose results a test can read and seed.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "adapters/webservice/bump_google.h"
#include "adapters/webservice/webservice_engines.h"
#include "engine/tests/test_support.h"
#include "platform/clock.h"
#include "tests/fakes/engine_fakes.h"
#include "tests/fakes/google_fake.h"

namespace halvory::testing {

inline constexpr char kUser[] = "buyer+1@example.com";
inline constexpr char kPassword[] = "p&ss=word";

// The adapter with the results a test reads and the fields it seeds.
class TestGoogle : public BumpGoogle {
 public:
  using BumpGoogle::BumpGoogle;

  void SetNewBid(double bid) {
    WithResults([&] { newBid = bid; });
  }
  double GetNewBid() const { return Read(newBid); }
  CListingRecord Listing(int index) const { return Read(listings[index]); }
  int ListingCount() const { return Read(listingCount); }
  // The keyword id stays, but is no longer known to be the engine's (as a record may
  // hold it).
  void MarkKeywordIdUnknown() {
    WithResults([&] { keywordIdValid = 0; });
  }
  void SeedOwnStatistics(int position, double bid) {
    FillLandscape([&](LandscapeWriter& writer) {
      writer.SetOwnStatistics(position, bid, "example.com", "description");
    });
  }
};

class GoogleFixture : public ::testing::Test {
 protected:
  GoogleFixture()
      : tz_("TZ", "UTC0"),
        clock_([] { return Utc(2026, 3, 7, 9, 5, 7); }),
        fake_(std::make_shared<fakes::GoogleFake>()) {
    RegisterWebServiceAdapters();
    Bump::GetAuthorizationList().clear();
    fake_->AddLogin(kUser, kPassword);
    running_ = fakes::StartEngineFakes({fakes::GoogleEngineFake(fake_)}, *profile_);
  }
  ~GoogleFixture() override { Bump::GetAuthorizationList().clear(); }

  // Keyword k1 of ad group g1 (default bid 0.35) bids 0.40 under competitors at 0.90,
  // 0.60 and 0.45: the fake places it fourth.
  void AddGardenSpade(int impressions) {
    Fake().AddAdGroup({"g1", "c1", "Tools", 350000});
    Fake().AddKeyword({.id = "k1",
                       .adGroupId = "g1",
                       .text = "garden spade",
                       .maxCpcMicros = 400000,
                       .competitorMicros = {900000, 600000, 450000},
                       .impressions = impressions});
  }

  fakes::FakeServer& Server() { return *running_.front().server; }
  fakes::GoogleFake& Fake() { return *fake_; }
  const std::shared_ptr<fakes::GoogleFake>& FakeShared() { return fake_; }
  // Puts the fake's own routes back after a test scripted one of them.
  void Reinstall() { fakes::GoogleFake::Install(fake_, Server()); }

  std::unique_ptr<TestGoogle> Item(const std::string& user = kUser,
                                   const std::string& password = kPassword) {
    Bump source;
    source.SetUserName(user);
    source.SetPassword(password);
    source.SetDomain("example.com");
    source.SetClientUserName("client@example.com");
    source.SetDeveloperToken("dev-token");
    return std::make_unique<TestGoogle>(source);
  }

  // Requests the fake saw on one path.
  std::vector<fakes::CapturedRequest> RequestsTo(const std::string& path) {
    std::vector<fakes::CapturedRequest> out;
    for (auto& request : Server().Requests())
      if (request.path == path) out.push_back(request);
    return out;
  }

  ScopedProfile profile_;
  ScopedEnv tz_;
  platform::ScopedClock clock_;
  std::shared_ptr<fakes::GoogleFake> fake_;
  std::vector<fakes::RunningEngineFake> running_;
};

}  // namespace halvory::testing
